#!/usr/bin/env bash
# Starts or stops the Azure Blob emulator on 127.0.0.1:10000 with the built-in account.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/peer-common.sh"
PORT=10000
case "${1:-start}" in
  start)
    port_open $PORT && exit 0
    account=$(ini_get Cloud AccountName); key=$(ini_get Cloud AccountKey)
    mkdir -p "$PEERS_DIR/azurite"
    AZURITE_ACCOUNTS="$account:$key" nohup "$NODE_BIN/azurite-blob" --blobHost 127.0.0.1 --blobPort $PORT \
      --disableTelemetry --skipApiVersionCheck --loose -l "$PEERS_DIR/azurite" \
      >"$PEERS_DIR/azurite.log" 2>&1 &
    echo $! >"$PEERS_DIR/azurite.pid"
    wait_port $PORT azurite
    ;;
  stop) stop_pidfile azurite ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
