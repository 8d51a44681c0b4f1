# Shared helpers of the peer start/stop scripts (sourced, not run).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PEERS_DIR="${ZARVO_PEERS_DIR:-$ROOT/build/peers}"
SETTINGS="${ZARVO_SETTINGS_FILE:-$ROOT/packaging/ZarvoSettings.ini}"
NODE_BIN="$ROOT/tests/peers/node_modules/.bin"
mkdir -p "$PEERS_DIR"

# ini_get SECTION KEY: the value of KEY in SECTION of the settings file.
ini_get() {
  awk -v s="$1" -v k="$2" '
    BEGIN { IGNORECASE = 1 }
    /^[ \t]*\[/ { gsub(/^[ \t]*\[|\][ \t\r]*$/, ""); sec = $0; next }
    tolower(sec) == tolower(s) {
      i = index($0, "="); if (i == 0) next
      key = substr($0, 1, i - 1); gsub(/^[ \t]+|[ \t]+$/, "", key)
      if (tolower(key) == tolower(k)) { v = substr($0, i + 1); gsub(/^[ \t]+|[ \t\r]+$/, "", v); print v; exit }
    }' "$SETTINGS"
}

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

wait_port() {
  local port=$1 what=$2
  for _ in $(seq 1 150); do port_open "$port" && return 0; sleep 0.2; done
  echo "$what did not open port $port" >&2
  return 1
}

stop_pidfile() {
  local f="$PEERS_DIR/$1.pid"
  [ -f "$f" ] || return 0
  local pid; pid=$(cat "$f")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$f"
}
