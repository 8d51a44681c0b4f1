#!/usr/bin/env bash
# Runs ZarvoBackupConfig on a virtual X display as an operator would (keys typed with
# xdotool) and keeps a screenshot of each window in docs/. Needs xvfb, xdotool, imagemagick.
#   xvfb-run -a -s "-screen 0 1024x768x24" tools/config-screenshots.sh [BIN_DIR]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${1:-$ROOT/build/debug/bin}"
OUT="$ROOT/docs"
DIR="$(mktemp -d /tmp/zarvo-config-shots.XXXXXX)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$DIR"' EXIT
mkdir -p "$OUT"
cp "$ROOT/packaging/ZarvoSettings.ini" "$DIR/"
printf '[TFrmPrincipal]\r\nBanco01=LOCALHOST/3050:/srv/dados/DIRORAV.FDB\r\nNomeBackup01=DIRORAV\r\nAutentica01=Nao\r\nWeb01=S\r\nFilial01=7\r\nContrato01=01232015\r\nVersaoFB01=2.5\r\nBanco02=LOCALHOST/3050:/srv/dados/VEVIVUVI.FDB\r\nNomeBackup02=LOJA\r\nAutentica02=Nao\r\nWeb02=N\r\nFilial02=1\r\nContrato02=04562016\r\nVersaoFB02=2.5\r\nBackup=/srv/backup/manha\r\nHora=02:00:00\r\nBackup2=/srv/backup/tarde\r\nHora2=13:00:00\r\nBackup3=\r\nHora3=  :  :  \r\n' > "$DIR/ZarvoBackup.ini"
export ZARVO_PROGRAM_DIR="$DIR"

shot() { sleep 1; import -window root -crop "${2:-600x460+200+150}" +repage "$OUT/$1"; echo "docs/$1"; }
window() { xdotool search --sync --name "$1" | head -1; }

"$BIN/ZarvoBackupConfig" &
W=$(window "Zarvo Backup - 19.001")
xdotool windowfocus --sync "$W"
shot config-main.png
xdotool key F3
shot config-edit.png
xdotool key Escape
shot config-question.png
xdotool key alt+y
"$BIN/ZarvoBackupConfig" &
SECOND=$!
shot config-second-copy.png
xdotool key Return
wait "$SECOND"
echo "second copy ended"
xdotool windowfocus --sync "$W"
xdotool key F2
shot config-open-dialog.png 1024x768+0+0
xdotool key Escape
sleep 0.5
xdotool windowfocus --sync "$W"
xdotool key Escape
shot config-finalizar.png
xdotool key alt+y
sleep 1
if xdotool search --name "Zarvo Backup - 19.001" >/dev/null 2>&1; then echo "the window is still open" >&2; exit 1; fi
echo "the program ended"
