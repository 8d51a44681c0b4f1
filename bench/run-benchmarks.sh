#!/usr/bin/env bash
# Runs the benchmarks of bench/ on demo shops made for the run (./run bench calls it after the
# release build and the peers):
#   run-benchmarks.sh BIN_DIR [--small]
# BIN_DIR holds BackupBench, UploadBench, MaloteBench, RecoveryBench and ZarvoRestore. --small makes small databases: a quick check that
# everything runs, not a measure. The databases and every file the benchmarks make live in one
# folder of build/peers/firebird-data (the server must write there), removed at the end.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/.." && pwd)"

[ $# -ge 1 ] || { echo "usage: $0 BIN_DIR [--small]" >&2; exit 2; }
BIN="$(realpath -- "$1")"
shift
small=0
case "${1:-}" in
  "") ;;
  --small) small=1 ;;
  *) echo "usage: $0 BIN_DIR [--small]" >&2; exit 2 ;;
esac
for p in BackupBench UploadBench MaloteBench RecoveryBench ZarvoRestore; do
  [ -x "$BIN/$p" ] || { echo "run-benchmarks: $BIN/$p not built" >&2; exit 1; }
done
command -v zip >/dev/null || { echo "run-benchmarks: the zip command is missing (./run deps)" >&2; exit 1; }
for c in unzip fbsvcmgr; do
  command -v "$c" >/dev/null || { echo "run-benchmarks: the $c command is missing (./run deps)" >&2; exit 1; }
done

if [ "$small" -eq 1 ]; then
  backup_shop=(--products 20000 --days 7 --branches 3)
  malote_sizes=(2500 5000)
  malote_days=10
  repeat=1
  backup_repeat=1
  upload_repeat=3
  throttled=(--throttled-repeat 1 --throttled-megabytes 3)
  recovery_sizes=(5000 20000)
  recovery_repeat=1
else
  # About 500 MB of store-management database: the catalogue and its branch rows grow the file
  # far faster per second of generation than the sales do (590,000 products in three branches
  # take about a minute; a week of sales keeps the movement tables in the backup).
  backup_shop=(--products 590000 --days 7 --branches 3)
  # Two shop sizes: the transmission's memory must not grow with the rows.
  malote_sizes=(50000 100000)
  malote_days=60
  # The host's speed swings by a tenth or more from second to second: five pairs make a
  # steadier median than three; the backup's phases take three turns.
  repeat=5
  backup_repeat=3
  # An upload takes a fraction of a second: many turns, for a median the host's swings and
  # Azurite's own pauses move less.
  upload_repeat=15
  # Through a 20 Mbit/s uplink a turn takes seconds: fewer turns of a smaller archive.
  throttled=(--throttled-repeat 5 --throttled-megabytes 17)
  # Two backup sizes: the one-step restore's memory must not grow with the backup.
  recovery_sizes=(100000 400000)
  recovery_repeat=3
fi

work="$(readlink -f "$ROOT/build/peers/firebird-data")/bench-$$"
mkdir -- "$work"
chmod 0777 "$work"
trap 'rm -rf -- "$work"' EXIT
trap 'exit 130' INT TERM

shop() {
  "$ROOT/tools/demo-shop.sh" "$@" | grep -E '^(demo shop|done in)'
}

echo "== Backup benchmark"
shop vevivuvi "$work/VEVIVUVI.FDB" "${backup_shop[@]}"
sync
"$BIN/BackupBench" --database "$work/VEVIVUVI.FDB" --work "$work/backup" --verify-restore 1 --repeat "$backup_repeat"
rm -f -- "$work/VEVIVUVI.FDB"

echo
echo "== Upload benchmark"
"$BIN/UploadBench" --work "$work/upload" --repeat "$upload_repeat" --uplink-mbit 20 "${throttled[@]}"

echo
echo "== Malote benchmark"
for products in "${malote_sizes[@]}"; do
  shop dirorav "$work/DIRORAV.FDB" --products "$products" --days "$malote_days"
  sync
  "$BIN/MaloteBench" --database "$work/DIRORAV.FDB" --work "$work/malote" --repeat "$repeat"
  rm -f -- "$work/DIRORAV.FDB"
  echo
done

echo "== Recovery benchmark"
for products in "${recovery_sizes[@]}"; do
  shop vevivuvi "$work/VEVIVUVI.FDB" --products "$products" --days 7 --branches 3
  sync
  "$BIN/RecoveryBench" --database "$work/VEVIVUVI.FDB" --work "$work/recovery" --repeat "$recovery_repeat"
  rm -f -- "$work/VEVIVUVI.FDB"
  echo
done
