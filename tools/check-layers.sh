#!/usr/bin/env bash
# Checks that includes between the folders of src/ follow the layer order written at the top of
# src/CMakeLists.txt: a folder uses only itself and the layers before it; folders of one layer
# and the programs never use each other. Headers never include <ibase.h> (programs include
# them). Prints each offending include and exits 1 when there is one. Run by ctest.
set -euo pipefail
SRC="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../src" && pwd)}"
# The tools are programs too: they sit on the layers like the programs of src/.
TOOLS="$(cd "$SRC/../tools" && pwd)"
declare -A layer=([platform]=0 [common]=1 [firebird]=2 [identificacao]=3 [http]=4 [cloud]=5 [webservice]=5
                  [backupset]=6 [service]=7 [config]=7 [ipservice]=7 [tasks]=7 [restore]=7 [tools]=7)
bad=0
while IFS= read -r file; do
  case "$file" in "$TOOLS"/*) from=tools ;; *) from="${file#"$SRC"/}"; from="${from%%/*}" ;; esac
  [ -n "${layer[$from]+x}" ] || { echo "$file: folder '$from' has no layer"; bad=1; continue; }
  while IFS= read -r to; do
    [ "$to" = "$from" ] && continue
    if [ -z "${layer[$to]+x}" ]; then echo "$file: includes unknown folder '$to'"; bad=1; continue; fi
    if [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
      echo "$file: $from (layer ${layer[$from]}) includes $to (layer ${layer[$to]})"; bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)\/.*/\1/p' "$file" | sort -u)
  case "$file" in
    *.h) if grep -q '^[[:space:]]*#[[:space:]]*include[[:space:]]*<ibase.h>' "$file"; then
           echo "$file: a header includes <ibase.h>"; bad=1
         fi ;;
  esac
done < <(find "$SRC" "$TOOLS" -name '*.h' -o -name '*.cpp' | sort)
[ "$bad" = 0 ] && echo "layers: every include follows the order"
exit "$bad"
