# Shared by the maintainer scripts: tools/package.sh puts this text in place of their
# "#HELPERS#" line, so that each script stays one file in the package.
ZARVO_DIR=/opt/zarvo-backup
ZARVO_STATE=/var/lib/zarvo-backup
# The Firebird server's own folder for the backups it writes (firebird:firebird 0750).
ZARVO_SERVER_BACKUP=$ZARVO_STATE/firebird
# The program folder's permission override that versions up to 19.003.01-1 set.
ZARVO_OLD_OVERRIDE="root firebird 1775 $ZARVO_DIR"
# Each daemon as program:unit.
ZARVO_DAEMONS="ZarvoBackupService:ZarvoBackup ZarvoIPService:ZarvoIP"

# True when systemd runs this machine (a container or a chroot usually has none).
zarvo_systemd_running() { [ -d /run/systemd/system ]; }

# systemctl without a word, also when it cannot act (not installed, systemd not running).
zarvo_systemctl() {
  command -v systemctl >/dev/null 2>&1 || return 1
  systemctl --quiet "$@" >/dev/null 2>&1
}

# "enabled", "disabled" ... as systemctl reads the unit files, or nothing.
zarvo_unit_state() {
  command -v systemctl >/dev/null 2>&1 || return 0
  systemctl is-enabled "$1" 2>/dev/null || true
}

# Start, stop or restart through policy-rc.d where the helper exists.
zarvo_invoke() {
  if command -v deb-systemd-invoke >/dev/null 2>&1; then
    deb-systemd-invoke "$@" >/dev/null 2>&1
  else
    zarvo_systemctl "$@"
  fi
}

# Runs a command and shows what it printed only when it fails.
zarvo_quiet() {
  local out rc
  out=$("$@" 2>&1) && return 0
  rc=$?
  printf '%s\n' "$out" >&2
  return $rc
}

# The daemons' unit folder: Platform/UnitDir of the settings (as the programs read it: section
# and key in any case, blanks around the value dropped), else the one recorded at the last
# configuration, else the default.
zarvo_unit_dir() {
  local dir=""
  if [ -r "$ZARVO_DIR/ZarvoSettings.ini" ]; then
    dir=$(awk '
      { sub(/\r$/, "") }
      /^[ \t]*\[/ { s = tolower($0); gsub(/^[ \t]*\[|\][ \t]*$/, "", s); next }
      s == "platform" {
        i = index($0, "="); if (i == 0) next
        k = tolower(substr($0, 1, i - 1)); gsub(/^[ \t]+|[ \t]+$/, "", k)
        if (k == "unitdir") { v = substr($0, i + 1); gsub(/^[ \t]+|[ \t]+$/, "", v); print v; exit }
      }' "$ZARVO_DIR/ZarvoSettings.ini")
  fi
  if [ -z "$dir" ] && [ -r "$ZARVO_STATE/unitdir" ]; then
    dir=$(cat "$ZARVO_STATE/unitdir")
  fi
  printf '%s\n' "${dir:-/etc/systemd/system}"
}
