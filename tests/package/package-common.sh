# What the package tests share, sourced by each: the package's names, everything it or its
# scripts may create outside the test's folder, and the checks before a test may install it.
PKG=zarvo-backup
DIR=/opt/zarvo-backup
UNITS=/etc/systemd/system
STATE=/var/lib/zarvo-backup
SERVER_DIR=$STATE/firebird
TRACES=("$DIR" "$STATE" "$UNITS/ZarvoBackup.service" "$UNITS/ZarvoIP.service" "$UNITS/zarvo-task-1.timer"
  "$UNITS/zarvo-task-1.service" "$UNITS/multi-user.target.wants/ZarvoBackup.service"
  "$UNITS/multi-user.target.wants/ZarvoIP.service" "$UNITS/timers.target.wants/zarvo-task-1.timer"
  /usr/share/doc/$PKG /usr/share/applications/zarvo-backup-config.desktop
  /usr/share/icons/hicolor/scalable/apps/zarvo-backup.svg
  /usr/share/polkit-1/actions/com.zarvo.backup.config.policy /usr/share/lintian/overrides/$PKG)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# Installed, unpacked, half-configured or removed with its configuration kept.
known() {
  local s
  s=$(dpkg-query -W -f='${db:Status-Status}' $PKG 2>/dev/null) || return 1
  [ -n "$s" ] && [ "$s" != not-installed ]
}

# Skips unless the machine holds nothing of the package. One package test at a time per
# machine (another checkout's tests may run at the same time): its cleanup would take this
# run's package away.
machine_is_clear() {
  exec 9>/run/lock/zarvo-backup-package-test.lock
  flock -w 120 9 || skip "another package test held the machine's package lock for 2 minutes"
  ! known || skip "$PKG is known to dpkg here ($(dpkg-query -W -f='${db:Status-Abbrev}' $PKG))"
  local t
  for t in "${TRACES[@]}"; do
    [ ! -e "$t" ] && [ ! -L "$t" ] || skip "$t already exists"
  done
  ! dpkg-statoverride --list "$DIR" >/dev/null 2>&1 || skip "dpkg-statoverride already has $DIR"
  # dpkg removes /opt with the package when no other package owns it and it is empty.
  OPT_MODE=$(stat -c '%a' /opt 2>/dev/null || true)
}

# Purges the package even when a maintainer script of it fails, removes every trace and gives
# /opt back.
purge_everything() {
  if known; then
    if ! dpkg --purge $PKG >/dev/null 2>&1; then
      for s in prerm postrm; do printf '#!/bin/sh\nexit 0\n' >"/var/lib/dpkg/info/$PKG.$s"; done
      dpkg --purge --force-remove-reinstreq $PKG >/dev/null 2>&1 || echo "cleanup: $PKG could not be purged" >&2
    fi
  fi
  dpkg-statoverride --remove "$DIR" >/dev/null 2>&1
  for t in "${TRACES[@]}"; do rm -rf -- "$t"; done
  [ -z "${OPT_MODE:-}" ] || [ -d /opt ] || install -d -m "$OPT_MODE" /opt
}
