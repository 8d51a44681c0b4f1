#!/usr/bin/env bash
# Runs ZarvoBackupConfig on a virtual X display as an operator would (keys typed and clicks
# made with xdotool) and keeps a screenshot of each window in docs/. Needs xvfb, xdotool,
# imagemagick. With DEMO_DIR (the folder `./run demo --once` leaves, its peers running) it
# also downloads a backup in the browser and restores it over the demo shop's database.
#   xvfb-run -a -s "-screen 0 1024x768x24" tools/config-screenshots.sh [BIN_DIR [DEMO_DIR]]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${1:-$ROOT/build/debug/bin}"
DEMO="${2:-}"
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
xdotool key alt+s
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
xdotool key alt+s
sleep 1
if xdotool search --name "Zarvo Backup - 19.001" >/dev/null 2>&1; then echo "the window is still open" >&2; exit 1; fi
echo "the program ended"

[ -n "$DEMO" ] || exit 0

# The backup browser and the restore window on the demo shop.
rm -rf "$DIR"/*
cp "$DEMO/ZarvoSettings.ini" "$DIR/"
touch "$DIR/acessowebservice.dsm"
printf '[TFrmPrincipal]\r\nBanco01=LOCALHOST/3050:%s/DIRORAV.FDB\r\nNomeBackup01=DIRORAV\r\nAutentica01=Nao\r\nWeb01=S\r\nFilial01=1\r\nContrato01=01232015\r\nVersaoFB01=2.5\r\nBanco02=LOCALHOST/3050:%s/VEVIVUVI.FDB\r\nNomeBackup02=LOJA\r\nAutentica02=Nao\r\nWeb02=S\r\nFilial02=1\r\nContrato02=04562016\r\nVersaoFB02=2.5\r\nBackup=%s/destino\r\nHora=02:00:00\r\nBackup2=\r\nHora2=  :  :  \r\nBackup3=\r\nHora3=  :  :  \r\n' "$DEMO" "$DEMO" "$DEMO" > "$DIR/ZarvoBackup.ini"
rm -f "$DEMO"/1-01-*.zip "$DEMO"/1-01-*.fbk

"$BIN/ZarvoBackupConfig" &
W=$(window "Zarvo Backup - 19.001")
xdotool windowfocus --sync "$W"
sleep 1
xdotool key Down          # the second database: its backups live in a folder of their own
eval "$(xdotool getwindowgeometry --shell "$W")"
# A menu item of "Ferramentas", by its height below the menu bar.
menu() {
  eval "$(xdotool getwindowgeometry --shell "$W")"
  xdotool mousemove $((X + 45)) $((Y + 8)) click 1
  sleep 0.5
  xdotool mousemove $((X + 100)) $((Y + $1)) click 1
}
menu 51                   # "Download Backup Cloud"
B=$(window "Lista Backups")
sleep 1
shot config-browser.png 1024x768+0+0
xdotool key Menu          # the grid's pop-up menu: "Download", "Refresh"
shot config-browser-menu.png 1024x768+0+0
xdotool key Escape
eval "$(xdotool getwindowgeometry --shell "$B")"
xdotool mousemove $((X + 350)) $((Y + 87)) click --repeat 2 --delay 80 1   # a double click on the backup
# The archive is named after the day of the demo's run.
baixado() { compgen -G "$DEMO/1-01-*-loja.zip" | head -1; }
for _ in $(seq 1 50); do [ -n "$(baixado)" ] && break; sleep 0.2; done
shot config-browser-downloaded.png 1024x768+0+0
ZIP="$(baixado)"
[ -n "$ZIP" ] || { echo "the download did not arrive" >&2; exit 1; }
xdotool key Escape
sleep 0.5
menu 28                   # "Restauração de Banco de Dados"
R=$(window "Restauração")
xdotool windowfocus --sync "$R"
xdotool type --delay 5 "$ZIP"
shot config-restore.png 1024x768+0+0
xdotool key Tab Tab space
# First the question that names the database and the backup (No by default), then the result.
for _ in $(seq 1 100); do xdotool search --name "^ZarvoBackup$" >/dev/null 2>&1 && break; sleep 0.2; done
shot config-restore-question.png 1024x768+0+0
xdotool key alt+s
sleep 1
for _ in $(seq 1 100); do xdotool search --name "^ZarvoBackup$" >/dev/null 2>&1 && break; sleep 0.2; done
shot config-restore-done.png 1024x768+0+0
xdotool key Return
sleep 0.5
if xdotool search --name "^Restauração$" >/dev/null 2>&1; then echo "the restore window is still open" >&2; exit 1; fi
echo "restored $ZIP over VEVIVUVI.FDB"
sleep 0.5
xdotool windowfocus --sync "$W"
xdotool key Escape
sleep 0.5
xdotool key alt+s
for _ in $(seq 1 25); do xdotool search --name "Zarvo Backup - 19.001" >/dev/null 2>&1 || break; sleep 0.2; done
if xdotool search --name "Zarvo Backup - 19.001" >/dev/null 2>&1; then echo "the window is still open" >&2; exit 1; fi
wait
echo "the program ended"
