#!/usr/bin/env bash
# Starts or stops the S3 emulator on 127.0.0.1:4568.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/peer-common.sh"
PORT=4568
case "${1:-start}" in
  start)
    port_open $PORT && exit 0
    mkdir -p "$PEERS_DIR/s3rver"
    nohup "$NODE_BIN/s3rver" -a 127.0.0.1 -p $PORT -d "$PEERS_DIR/s3rver" --silent \
      >"$PEERS_DIR/s3rver.log" 2>&1 &
    echo $! >"$PEERS_DIR/s3rver.pid"
    wait_port $PORT s3rver
    ;;
  stop) stop_pidfile s3rver ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
