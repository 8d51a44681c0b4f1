#!/usr/bin/env bash
# ZarvoBackupConfig on a real X display, stopped by SIGTERM or SIGINT after F8 has attached to
# the database server (whose client library may install signal handlers of its own): the
# program ends with status 0 at once, as "Sair" would, and saves nothing more.
#   xvfb-run -a config-signal-test.sh BIN_DIR
set -euo pipefail
# The real display, whatever the tests around it use.
export QT_QPA_PLATFORM=xcb
BIN="$(realpath -- "$1")"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PEERS="${ZARVO_PEERS_DIR:-$ROOT/build/peers}"
DATA="$(readlink -f "$PEERS/firebird-data")"
PW="$(sed -n 's/^DefaultPassword=//p' "$ROOT/packaging/ZarvoSettings.ini" | tr -d '\r')"
DB="$DATA/sinal-$$.FDB"
WORK="$(mktemp -d /tmp/zarvo-config-signal.XXXXXX)"
fail() { echo "config-signal-test: $*" >&2; exit 1; }
cleanup() {
  kill -9 $(jobs -p) 2>/dev/null || true
  rm -rf "$WORK"
  echo "drop database;" | isql-fb -q -user SYSDBA -password "$PW" "localhost:$DB" >/dev/null 2>&1 || true
}
trap cleanup EXIT
echo "create database 'localhost:$DB' user 'SYSDBA' password '$PW';" | isql-fb -q >/dev/null

for sinal in TERM INT; do
  dir="$WORK/$sinal"
  mkdir -p "$dir"
  cp "$ROOT/packaging/ZarvoSettings.ini" "$dir/"
  printf '[TFrmPrincipal]\r\nBanco01=LOCALHOST/3050:%s\r\nNomeBackup01=SINAL\r\nAutentica01=Nao\r\nWeb01=N\r\nFilial01=1\r\nContrato01=01232015\r\nVersaoFB01=3.0\r\nBackup=\r\nHora=  :  :  \r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n' "$DB" >"$dir/ZarvoBackup.ini"
  ZARVO_PROGRAM_DIR="$dir" "$BIN/ZarvoBackupConfig" >"$WORK/$sinal.log" 2>&1 &
  pid=$!
  w="$(timeout 30 xdotool search --sync --name "Zarvo Backup - 19.001" | head -1)" || fail "no window ($sinal)"
  # F3 then F8 identifies the database (an attachment) and saves the file: a new file in its
  # place. A busy machine may drop keys sent before the window is ready: tried again.
  antes="$(stat -c %i "$dir/ZarvoBackup.ini")"
  for _ in 1 2 3 4 5 6; do
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    xdotool key F3
    sleep 0.5
    xdotool key F8
    for _ in $(seq 1 50); do [ "$(stat -c %i "$dir/ZarvoBackup.ini")" != "$antes" ] && break 2; sleep 0.1; done
  done
  [ "$(stat -c %i "$dir/ZarvoBackup.ini")" != "$antes" ] || fail "F8 saved nothing ($sinal)"
  sleep 0.5  # the save's own steps end
  salvo="$(stat -c %i:%Y "$dir/ZarvoBackup.ini")"
  kill -"$sinal" "$pid"
  for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "still running 30 s after SIG$sinal"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "SIG$sinal: status $rc: $(cat "$WORK/$sinal.log")"
  [ "$(stat -c %i:%Y "$dir/ZarvoBackup.ini")" = "$salvo" ] || fail "SIG$sinal saved the configuration again"
  left="$(cd "$dir" && ls -A | grep -v -x -e ZarvoSettings.ini -e ZarvoBackup.ini || true)"
  [ -z "$left" ] || fail "SIG$sinal left: $left"
  echo "SIG$sinal after F8: ended with 0, nothing saved, nothing left"
done
