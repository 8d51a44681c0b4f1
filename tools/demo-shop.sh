#!/usr/bin/env bash
# Makes a demo shop database for one of the two ERP products, of any size, the same for
# the same seed (only the dates move: the window of days always ends today):
#   demo-shop.sh dirorav|vevivuvi TARGET_FDB_PATH [--products N] [--days D] [--branches B] [--seed S]
# The schema comes from tests/fixtures/build-fixture.sh --schema-only; the rows are made
# by the server itself (EXECUTE BLOCK loops in tools/demo-shop/*.sql), one isql session
# and one commit per phase. Any SQL error stops the run with a non-zero status and the
# server's message, and the half-made database is removed.
# The local Firebird server (127.0.0.1/3050) writes the file, so the target's folder must
# be writable by its user (build/peers/firebird-data is made 0777 for this).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"
SQL_DIR="$HERE/demo-shop"
SETTINGS="${ZARVO_SETTINGS_FILE:-$ROOT/packaging/ZarvoSettings.ini}"
SERVER="127.0.0.1/3050"
ISQL="${ISQL:-/usr/bin/isql-fb}"

die() { echo "demo-shop: $*" >&2; exit 1; }
usage() {
  cat >&2 <<EOF
usage: $0 dirorav|vevivuvi TARGET_FDB_PATH [--products N] [--days D] [--branches B] [--seed S]
  --products N  products in the catalogue (default 2000, 1..900000)
  --days D      days of cash and sales ending today (default 60, 1..3650)
  --branches B  branches of company 1, vevivuvi only (default 3, 1..99)
  --seed S      seed of the pseudo-random data (default 1, 0..2147483647)
EOF
  exit 2
}

# Integer option value within [min, max]; anything else is a usage error.
int_arg() {
  local name="$1" value="$2" min="$3" max="$4"
  [[ "$value" =~ ^[0-9]{1,10}$ ]] || { echo "demo-shop: $name needs a whole number, got '$value'" >&2; usage; }
  value=$((10#$value))
  [ "$value" -ge "$min" ] && [ "$value" -le "$max" ] \
    || { echo "demo-shop: $name must be between $min and $max" >&2; usage; }
  echo "$value"
}

[ $# -ge 2 ] || usage
kind="$1"
case "$kind" in
  dirorav|vevivuvi) ;;
  *) usage ;;
esac
target_arg="$2"
shift 2
products=2000 days=60 branches=3 seed=1
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --products) products="$(int_arg "$1" "$2" 1 900000)" ;;
    --days)     days="$(int_arg "$1" "$2" 1 3650)" ;;
    --branches) branches="$(int_arg "$1" "$2" 1 99)" ;;
    --seed)     seed="$(int_arg "$1" "$2" 0 2147483647)" ;;
    *) usage ;;
  esac
  shift 2
done
[ "$kind" = vevivuvi ] || branches=1

[ -x "$ISQL" ] || die "isql not found at $ISQL"
[ -r "$SETTINGS" ] || die "settings file not readable: $SETTINGS"

# The server resolves a relative path against its own working folder.
target="$(realpath -m -- "$target_arg")"
[ -d "$(dirname "$target")" ] || die "folder does not exist: $(dirname "$target")"

# The service tells the point-of-sale database from the store-management one by its file name.
upper_target="${target^^}"
if [ "$kind" = dirorav ] && [[ "$upper_target" != *DIRORAV.FDB* && "$upper_target" != *ZAVEDUDIDE.RUR* ]]; then
  echo "demo-shop: note: the service only takes a file named DIRORAV.FDB or ZAVEDUDIDE.RUR for a point-of-sale database" >&2
elif [ "$kind" = vevivuvi ] && [[ "$upper_target" == *DIRORAV.FDB* || "$upper_target" == *ZAVEDUDIDE.RUR* || "$upper_target" == *LEDGER.FDB* ]]; then
  echo "demo-shop: note: the service will not take a file with this name for a store-management database" >&2
fi

# The settings reader the peer scripts share.
source "$ROOT/tests/support/peer-common.sh"
password="$(ini_get Firebird DefaultPassword)"
[ -n "$password" ] || die "no Firebird/DefaultPassword in $SETTINGS"

# Credentials through the environment keep the password off the command line.
export ISC_USER=SYSDBA
export ISC_PASSWORD="$password"

# Runs isql; fails when isql fails or reports any error, showing what the server said.
run_isql() {
  local out rc=0
  out="$("$ISQL" -q -bail -ch UTF8 -sqldialect 3 "$@" 2>&1)" || rc=$?
  if [ "$rc" -ne 0 ] || grep -qiE 'Statement failed|SQLSTATE|^Unable|error' <<<"$out"; then
    printf '%s\n' "$out" >&2
    die "isql failed (status $rc) in ${phase_label:-?} on $kind: $target"
  fi
  [ -z "$out" ] || printf '%s\n' "$out"
}

if ! (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
  echo "starting the local Firebird server"
  (cd "$ROOT" && ./run peers start) >/dev/null
fi

dsn="$SERVER:$target"
work="$(mktemp -d)"
created=0 done_ok=0
cleanup() {
  rm -rf -- "$work"
  [ "$done_ok" -eq 0 ] || return 0
  # build-fixture.sh removes what it began itself; an older file it could not drop is not ours.
  if [ "$created" -eq 1 ] && [ -e "$target" ]; then
    # Dropping through the server releases its hold on the file; what is no database is just removed.
    "$ISQL" -q "$dsn" >/dev/null 2>&1 <<<"DROP DATABASE;" || true
    rm -f -- "$target"
    echo "demo-shop: removed the unfinished database $target" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
phase_start=$SECONDS
phase_no=0
progress() {
  phase_no=$((phase_no + 1))
  printf '[%s] %-48s %4ss\n' "$phase_no" "$1" "$((SECONDS - phase_start))"
  phase_start=$SECONDS
}

echo "demo shop: $kind, $products products, $days days$([ "$kind" = vevivuvi ] && echo ", $branches branches"), seed $seed -> $target"

"$ROOT/tests/fixtures/build-fixture.sh" "$kind" "$target" --schema-only >/dev/null
created=1
progress "schema"

# The parameters reach the PSQL blocks as session context variables.
header="$work/header.sql"
cat >"$header" <<EOF
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER;
BEGIN
  I = RDB\$SET_CONTEXT('USER_SESSION', 'DEMO_SEED', '$seed');
  I = RDB\$SET_CONTEXT('USER_SESSION', 'DEMO_PRODUCTS', '$products');
  I = RDB\$SET_CONTEXT('USER_SESSION', 'DEMO_DAYS', '$days');
  I = RDB\$SET_CONTEXT('USER_SESSION', 'DEMO_BRANCHES', '$branches');
END^
SET TERM ; ^
EOF

# Runs one phase after the header; the phase file keeps its source's line numbers, so
# the line isql names in an error is the line of the source file.
run_phase() {
  local label="$1" body="$2" source="$3"
  { cat "$header"; printf "INPUT '%s';\n" "${body//\'/\'\'}"; } >"$work/phase.sql"
  phase_label="$label ($source)"
  run_isql "$dsn" -i "$work/phase.sql"
  progress "$label"
}

run_phase "classifications" "$SQL_DIR/classifications.sql" "tools/demo-shop/classifications.sql"

# The product's script is cut into phases at its "--@phase LABEL" lines; each phase file
# holds the same lines as the script with the other phases' lines left empty.
script="$SQL_DIR/$kind.sql"
mapfile -t labels < <(sed -n 's/^--@phase //p' "$script")
[ "${#labels[@]}" -gt 0 ] || die "no phases in $script"
for i in "${!labels[@]}"; do
  part="$work/phase-$((i + 1)).sql"
  awk -v want=$((i + 1)) '/^--@phase / { n++; print ""; next } { print (n == want ? $0 : "") }' \
    "$script" >"$part"
  run_phase "${labels[$i]}" "$part" "tools/demo-shop/$kind.sql"
done
phase_label="row counts"

if [ "$kind" = dirorav ]; then
  tables=(PROPSISTEMA FILIAL MOEDA COR GRUPO MARCA COLECAO MODELO PRODUTO ESTOQUETERCEIROS
          CAIXA MOVIMENTOCAIXA MOVIMENTO MOVIMENTOITENS)
  generator=GEN_MCX_UAM
else
  tables=(PROPSISTEMA EMPRESA FILIAL FORMAPAGTO COR GRUPO MARCA COLECAO MODELO PRODUTO
          PRODUTOFILIAL PRODUTOLOCAL ESTOQUETERCEIROS EMPRESAPAUTAPRODUTO
          EMPRESAPAUTAMODELOARTIGO EMPRESAPAUTAMODELOTAMANHO CAIXA MOVIMENTO
          MOVIMENTOPARCELAS MOVIMENTOITENS)
  generator=GEN_CXA_UAM
fi
{
  echo "SET HEADING OFF;"
  sep="SELECT"
  for t in "${tables[@]}"; do
    printf "%s '%s', COUNT(*) FROM %s\n" "$sep" "$t" "$t"
    sep="UNION ALL SELECT"
  done
  printf "UNION ALL SELECT 'generator %s', GEN_ID(%s, 0) FROM RDB\$DATABASE;\n" "$generator" "$generator"
} >"$work/summary.sql"
counts="$(run_isql "$dsn" -i "$work/summary.sql")"

done_ok=1
echo "done in $((SECONDS - start))s: $target"
awk 'NF >= 2 { printf "  %-28s %12s\n", $1 " " (NF > 2 ? $2 : ""), $NF }' <<<"$counts"
