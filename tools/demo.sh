#!/usr/bin/env bash
# The backup job on a local demo shop: a Firebird server, the Azure emulator and the fake web
# service on loopback; two generated ERP databases; the real ZarvoBackupService with slot 1 a
# few seconds ahead. Shows what happened, then keeps the service running until Ctrl-C
# (--once: stops after the first run). Called by `./run demo` after the build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${ZARVO_DEMO_BIN:-$ROOT/build/debug/bin}"
ONCE=0
[ "${1:-}" = "--once" ] && ONCE=1

say() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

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
mkdir -p "$PROG/destino"
chmod 0777 "$PROG" "$PROG/destino"   # the Firebird server writes the backups here

say "Generating the demo shop (point of sale and store management)"
bash "$ROOT/tools/demo-shop.sh" dirorav "$PROG/DIRORAV.FDB" --products 2000 --days 30
bash "$ROOT/tools/demo-shop.sh" vevivuvi "$PROG/VEVIVUVI.FDB" --products 1000 --days 30 --branches 2

say "Fake web service"
"$BIN/FakeWebService" --log "$WEBLOG" > "$PROG/webservice.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep -q 'listening on' "$PROG/webservice.out" 2>/dev/null && break; sleep 0.1; done
WSHOST=$(sed -n 's/.*listening on \([0-9.:]*\).*/\1/p' "$PROG/webservice.out" | head -1)
[ -n "$WSHOST" ] || { echo "the fake web service did not start" >&2; exit 1; }
echo "listening on $WSHOST"

# Settings: the shipped ones, pointed at the local peers.
awk -v ws="$WSHOST" '
  /^\[/ { sec = $0 }
  sec == "[WebService]" && /^Host=/ { print "Host=" ws; next }
  sec == "[Cloud]" && /BlobEndpoint=/ { print "BlobEndpoint=http://127.0.0.1:10000/zarvobackupcloud"; next }
  sec == "[Platform]" && /^UnitDir=/ { print "UnitDir=" ENVIRON["PROG"] "/units"; next }
  { print }' PROG="$PROG" "$ROOT/packaging/ZarvoSettings.ini" > "$PROG/ZarvoSettings.ini"
chmod 0640 "$PROG/ZarvoSettings.ini"

HORA=$(date -d '+8 seconds' +%H:%M:%S)
printf '%s\r\n' "[TFrmPrincipal]" \
  "Banco01=LOCALHOST/3050:$PROG/DIRORAV.FDB" "NomeBackup01=" "Autentica01=Nao" "Web01=S" "Filial01=1" \
  "Contrato01=" "VersaoFB01=" \
  "Banco02=LOCALHOST/3050:$PROG/VEVIVUVI.FDB" "NomeBackup02=LOJA" "Autentica02=Nao" "Web02=S" "Filial02=1" \
  "Contrato02=" "VersaoFB02=" \
  "Backup=$PROG/destino" "Hora=$HORA" "Backup2=" "Hora2=  :  :  " "Backup3=" "Hora3=  :  :  " \
  > "$PROG/ZarvoBackup.ini"
say "ZarvoBackup.ini (slot 1 at $HORA)"
cat "$PROG/ZarvoBackup.ini" | tr -d '\r'

say "Starting ZarvoBackupService"
ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoBackupService" &
SERVICE=$!
pids+=($SERVICE)

# The run is over when every database has its closing line.
for _ in $(seq 1 600); do
  n=$(grep -c 'Finalizado!' "$PROG/LogBackup.log" 2>/dev/null || true)
  [ "${n:-0}" -ge 2 ] && break
  kill -0 "$SERVICE" 2>/dev/null || { echo "the service ended early" >&2; exit 1; }
  sleep 0.5
done

say "Run log (LogBackup.log)"
tr -d '\r' < "$PROG/LogBackup.log"
say "Archives in the slot folder"
ls -l "$PROG/destino"
say "Objects in the cloud"
for c in $(ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoCloudList"); do
  echo "container $c:"
  ZARVO_PROGRAM_DIR="$PROG" "$BIN/ZarvoCloudList" "$c" | sed 's/^/  /'
done
say "Reports received by the web service"
grep -o '<SetZarvoBackupEnvioZipSistema .*</SetZarvoBackupEnvioZipSistema>' "$WEBLOG" | sed 's/></>\n  </g' || true

if [ "$ONCE" = 1 ]; then
  say "Done (--once)."
  exit 0
fi
say "The service keeps running (the Malote runs every 90 s; see $PROG/LogZarvoBusiness.log). Ctrl-C to stop."
wait "$SERVICE"
