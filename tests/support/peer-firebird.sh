#!/usr/bin/env bash
# Starts or stops the local Firebird 3 SuperServer on 127.0.0.1:3050 (no systemd here),
# with the SYSDBA password set to the settings' default administrator password.
# Also makes a data folder that the server's own user can write.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/peer-common.sh"
PORT=3050
# Database locations in the configuration file are cut at 80 characters, so the data folder
# lives at a short path of its own (one per checkout) and build/peers/firebird-data points there.
LINK="$PEERS_DIR/firebird-data"
DATA="${ZARVO_FB_DATA_DIR:-/tmp/zfb-$(printf '%s' "$PEERS_DIR" | md5sum | cut -c1-8)}"
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

set_password() {
  local target; target=$(ini_get Firebird DefaultPassword)
  if gsec -user sysdba -password "$target" -display sysdba >/dev/null 2>&1; then return 0; fi
  local recorded
  recorded=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password 2>/dev/null || true)
  gsec -user sysdba -password "$recorded" -modify sysdba -pw "$target" >/dev/null
  gsec -user sysdba -password "$target" -display sysdba >/dev/null
}

case "${1:-start}" in
  start)
    mkdir -p "$DATA"
    chmod 0777 "$DATA"
    if [ "$(readlink -f "$LINK" 2>/dev/null)" != "$(readlink -f "$DATA")" ]; then
      rm -rf -- "$LINK"
      ln -s "$DATA" "$LINK"
    fi
    # The server must be able to reach the data folder through every parent.
    d="$DATA"; while [ "$d" != / ]; do chmod o+x "$d" 2>/dev/null || true; d=$(dirname "$d"); done
    if ! port_open $PORT; then
      as_root mkdir -p /run/firebird3.0
      as_root chown firebird:firebird /run/firebird3.0
      as_root su -s /bin/sh firebird -c "/usr/sbin/fbguard -daemon -forever"
      wait_port $PORT firebird
      touch "$PEERS_DIR/firebird.started"
    fi
    set_password
    ;;
  stop)
    if [ -f "$PEERS_DIR/firebird.started" ]; then
      as_root pkill -x fbguard 2>/dev/null || true
      as_root pkill -x firebird 2>/dev/null || true
      rm -f "$PEERS_DIR/firebird.started"
    fi
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
