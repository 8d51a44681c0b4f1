#!/usr/bin/env bash
# The whole system on a local demo shop: a Firebird server, the Azure emulator and the fake web
# service on loopback; two generated ERP databases; the real ZarvoBackupService with slot 1 a
# few seconds ahead, and ZarvoIPService. Shows the backup run, the IP report and the first
# Malote transmission (the service's first 90-second tick) as the web service received them,
# then keeps the services running until Ctrl-C.
#   demo.sh [--once] [--gui]
# --once: ends after the first Malote. --gui: opens ZarvoBackupConfig on the demo's program
# folder when a display is present. Called by `./run demo` after the build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${ZARVO_DEMO_BIN:-$ROOT/build/release/bin}"
ONCE=0 GUI=0
for a in "$@"; do
  case "$a" in
    --once) ONCE=1 ;;
    --gui) GUI=1 ;;
    *) echo "usage: $0 [--once] [--gui]" >&2; exit 2 ;;
  esac
done

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }
die() { echo "demo: $*" >&2; exit 1; }

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

say "Peers: Firebird 127.0.0.1:3050, Azurite 127.0.0.1:10000"
bash "$ROOT/tests/support/peer-firebird.sh" start
bash "$ROOT/tests/support/peer-azurite.sh" start

# The data folder is a link to a short path: locations in the configuration stay under 80 characters.
PROG="$(readlink -f "$ROOT/build/peers/firebird-data")/demo"
WEBLOG="$PROG/webservice-requests.log"
say "Demo program folder: $PROG"
rm -rf "$PROG"
mkdir -p "$PROG/destino" "$PROG/servidor"
chmod 0777 "$PROG" "$PROG/destino"   # the Firebird server makes the demo shop's databases here
# and writes its backup files into a folder of its own, as the package sets it up
chown firebird:firebird "$PROG/servidor" 2>/dev/null || chmod 0777 "$PROG/servidor"

say "Generating the demo shop (point of sale and store management)"
bash "$ROOT/tools/demo-shop.sh" dirorav "$PROG/DIRORAV.FDB" --products 2000 --days 30
bash "$ROOT/tools/demo-shop.sh" vevivuvi "$PROG/VEVIVUVI.FDB" --products 1000 --days 30 --branches 2

say "Fake web service"
"$BIN/FakeWebService" --log "$WEBLOG" > "$PROG/webservice.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'listening on' "$PROG/webservice.out" 2>/dev/null && break; sleep 0.1; done
WSHOST=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$PROG/webservice.out" | head -1)
[ -n "$WSHOST" ] || die "the fake web service did not start"
echo "listening on $WSHOST"

# Settings: the shipped ones, pointed at the local peers; restart tasks go to the demo's own
# unit folder through the built ZarvoTasks.
awk -v ws="$WSHOST" -v prog="$PROG" -v bin="$BIN" '
  /^\[/ { sec = $0 }
  sec == "[WebService]" && /^Host=/ { print "Host=" ws; next }
  sec == "[Cloud]" && /BlobEndpoint=/ { print "BlobEndpoint=http://127.0.0.1:10000/zarvobackupcloud"; next }
  sec == "[Platform]" && /^UnitDir=/ { print "UnitDir=" prog "/units"; next }
  sec == "[Platform]" && /^TaskCommand=/ { print "TaskCommand=" bin "/ZarvoTasks"; next }
  sec == "[Firebird]" && /^DefaultPassword=/ { print; print "ServerBackupFolder=" prog "/servidor"; next }
  { print }' "$ROOT/packaging/ZarvoSettings.ini" > "$PROG/ZarvoSettings.ini"
chmod 0640 "$PROG/ZarvoSettings.ini"

# The demo shop's databases through isql, the password kept off the command line.
source "$ROOT/tests/support/peer-common.sh"
FB_PASSWORD="$(ini_get Firebird DefaultPassword)"
sql() {
  ISC_USER=SYSDBA ISC_PASSWORD="$FB_PASSWORD" /usr/bin/isql-fb -q -ch UTF8 "127.0.0.1/3050:$PROG/$1" \
    <<<"SET HEADING OFF; $2" | awk 'NF'
}
# The Malote's markers: "label value" per line, in a fixed order.
markers() {
  sql DIRORAV.FDB "SELECT 'DIRORAV.FDB PROPSISTEMA.PRS_UAM', PRS_UAM FROM PROPSISTEMA;" |
    awk '{ print $1 "  " $2, $3 }'
  sql VEVIVUVI.FDB "SELECT FIL_EMP, FIL_COD, FIL_UAM FROM FILIAL
      WHERE FIL_SBU = 'S' and FIL_EMP = 1 and FIL_SEN is null ORDER BY FIL_COD;" |
    awk '{ printf "VEVIVUVI.FDB  FILIAL %s-%s FIL_UAM %s\n", $1, $2, $3 }'
}
markers > "$PROG/markers.before"
[ -s "$PROG/markers.before" ] || die "the demo shop's markers cannot be read"

HORA=$(date -d '+8 seconds' +%H:%M:%S)
printf '%s\r\n' "[TFrmPrincipal]" \
  "Banco01=LOCALHOST/3050:$PROG/DIRORAV.FDB" "NomeBackup01=" "Autentica01=Nao" "Web01=S" "Filial01=1" \
  "Contrato01=" "VersaoFB01=" \
  "Banco02=LOCALHOST/3050:$PROG/VEVIVUVI.FDB" "NomeBackup02=LOJA" "Autentica02=Nao" "Web02=S" "Filial02=1" \
  "Contrato02=" "VersaoFB02=" \
  "Backup=$PROG/destino" "Hora=$HORA" "Backup2=" "Hora2=  :  :  " "Backup3=" "Hora3=  :  :  " \
  > "$PROG/ZarvoBackup.ini"
say "ZarvoBackup.ini (slot 1 at $HORA)"
tr -d '\r' < "$PROG/ZarvoBackup.ini"

say "Starting ZarvoBackupService"
ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoBackupService" &
SERVICE=$!
pids+=($SERVICE)
MALOTE_AT=$(date -d '+90 seconds' +%H:%M:%S)

# The run is over when every database has its closing line.
for _ in $(seq 1 600); do
  n=$(grep -c 'Finalizado!' "$PROG/LogBackup.log" 2>/dev/null || true)
  [ "${n:-0}" -ge 2 ] && break
  kill -0 "$SERVICE" 2>/dev/null || die "the service ended early"
  sleep 0.5
done

say "Run log (LogBackup.log)"
tr -d '\r' < "$PROG/LogBackup.log"
say "Archives in the slot folder"
ls -l "$PROG/destino"
say "Objects in the cloud"
# The emulator may hold other runs' containers: this shop's are its contracts, as reported.
mapfile -t CONTAINERS < <(grep -o '<Contrato>[^<]*</Contrato>' "$WEBLOG" | sed 's/<[^>]*>//g' | awk '!seen[$0]++')
[ "${#CONTAINERS[@]}" -gt 0 ] || echo "(no backup was reported, so no container is known)"
for c in "${CONTAINERS[@]}"; do
  echo "container $c:"
  ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoCloudList" "$c" | sed 's/^/  /'
done
say "Reports received by the web service"
grep -o '<SetZarvoBackupEnvioZipSistema .*</SetZarvoBackupEnvioZipSistema>' "$WEBLOG" | sed 's/></>\n  </g' || true

# The IP service reports under the shop's contract: the point-of-sale database's container.
CONTRATO="${CONTAINERS[0]:-}"
say "Starting ZarvoIPService (contract ${CONTRATO:-none})"
printf '[TFrmPrincipal]\r\nNROCONTRATO=%s\r\n' "$CONTRATO" > "$PROG/ZarvoIP.ini"
ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoIPService" &
pids+=($!)
# Its cycle ends with the address (or why there is none) in the log.
for _ in $(seq 1 150); do
  grep -qE '\] (127\.0\.0\.1|Não foi possível|Contrato não definido)' "$PROG/LogIP.log" 2>/dev/null && break
  sleep 0.2
done
echo "LogIP.log:"
tr -d '\r' < "$PROG/LogIP.log" 2>/dev/null | sed 's/^/  /' || echo "  (not written)"
echo "received by the web service:"
grep -o '<ZarvoIP .*</ZarvoIP>' "$WEBLOG" | sed 's/></>\n    </g; s/^/  /' || echo "  (nothing)"

if [ "$GUI" = 1 ]; then
  if [ -n "${DISPLAY:-}" ]; then
    say "Opening ZarvoBackupConfig on the demo's program folder"
    # The cloud browser's menu item is a maintainer function: switched on for the demo.
    touch "$PROG/acessowebservice.dsm"
    ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoBackupConfig" > "$PROG/config.out" 2>&1 &
    CONFIG=$!
    pids+=($CONFIG)
  else
    say "No display (DISPLAY is not set): ZarvoBackupConfig is not opened"
  fi
fi

# Every transmission of the first tick: the point-of-sale database and each store-management
# branch whose marker the tick reads.
expected=$(wc -l < "$PROG/markers.before")
say "Waiting for the first Malote (the service's first 90-second tick, at $MALOTE_AT; $expected transmissions)"
# Malote requests the web service has answered (each exchange starts with a "----" line).
answered() {
  awk '/^----$/ { n += m && a; m = a = 0; next } /SetZarvoMaloteBusinessByte/ { m = 1 } /^==> / { a = 1 }
       END { print n + (m && a) }' "$WEBLOG"
}
deadline=$((SECONDS + 600))
while :; do
  n=$(answered)
  [ "$n" -ge "$expected" ] && break
  kill -0 "$SERVICE" 2>/dev/null || die "the service ended early"
  [ "$SECONDS" -lt "$deadline" ] || { echo "only $n of $expected transmissions arrived in time" >&2; break; }
  sleep 1
done
# The markers move after the answer: wait until they have (or the tick has plainly ended).
for _ in $(seq 1 60); do
  markers > "$PROG/markers.after"
  if ! awk '{ k = $0; sub(/[^ ]+$/, "", k) } NR == FNR { before[k] = $NF; next } before[k] == $NF { same = 1 }
            END { exit !same }' "$PROG/markers.before" "$PROG/markers.after"; then
    break
  fi
  sleep 1
done

say "The Malote as the web service received it"
python3 "$ROOT/tools/malote-summary.py" "$WEBLOG" || true
echo
echo "Markers (last change sent), before -> after:"
paste -d ' ' "$PROG/markers.before" <(awk '{ print $NF }' "$PROG/markers.after") |
  awk '{ after = $NF; before = $(NF - 1); $NF = ""; $(NF - 1) = ""; printf "  %-40s %8s -> %s\n", $0, before, after }'
echo "Malote log (LogZarvoBusiness.log, its last transmission):"
tr -d '\r' < "$PROG/LogZarvoBusiness.log" | tail -n 12 | sed 's/^/  /'

say "Where everything is"
printf '  %-15s %s\n' \
  "Program folder" "$PROG (ZarvoBackup.ini, ZarvoSettings.ini, ZarvoIP.ini, the demo shop's databases)" \
  "Logs" "$PROG/LogBackup.log" \
  "" "$PROG/LogZarvoBusiness.log" \
  "" "$PROG/LogIP.log" \
  "" "$WEBLOG (the web service's requests and answers)" \
  "Slot folder" "$PROG/destino" \
  "Containers" "${CONTAINERS[*]:-(none)} in Azurite, http://127.0.0.1:10000/zarvobackupcloud" \
  "" "(ZARVO_PROGRAM_DIR=$PROG $BIN/ZarvoCloudList CONTAINER lists one)"

if [ "$ONCE" = 1 ]; then
  if [ -n "${CONFIG:-}" ] && kill -0 "$CONFIG" 2>/dev/null; then
    say "Done (--once). Close ZarvoBackupConfig to end the demo."
    wait "$CONFIG" || true
  else
    say "Done (--once)."
  fi
  exit 0
fi
say "The services keep running (the Malote runs every 90 s, the IP report every 30 min). Ctrl-C to stop."
wait "$SERVICE"
