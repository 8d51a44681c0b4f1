#!/usr/bin/env bash
# The Debian package on this machine: builds it from this build's programs, installs it with
# dpkg, then checks what an install, a reinstall over an edited settings file, a removal, a
# second install and a purge leave behind; last, that a purge right after an install leaves
# nothing. On the way: the program folder is root's alone, the Firebird server has a folder of
# its own, an old permission override goes, and the units' exposure is printed (and held at
# 3.5 at most). Whatever happens, the machine is left as it was found.
#   package-test.sh BIN_DIR WORK_DIR
# Exits 77 (skipped) when not run as root or when something of the package is already here.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="$1"
WORK="$2"
source "$ROOT/tests/package/package-common.sh"

[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
machine_is_clear

# Daemons this test started in the foreground.
DAEMONS=()
cleanup() {
  local rc=$?
  set +e
  for pid in "${DAEMONS[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  purge_everything
  command -v systemctl >/dev/null && [ -d /run/systemd/system ] && systemctl daemon-reload >/dev/null 2>&1
  rm -rf -- "$WORK"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf -- "$WORK"
mkdir -p "$WORK"
step "building the package from $BIN"
# The programs of a debug build are large: the fastest compression saves the test most of its time.
DEB=$(ZARVO_DEB_FAST=1 bash "$ROOT/tools/package.sh" "$BIN" "$WORK" | tail -n 1)
[ -f "$DEB" ] || fail "no package made"

field() { dpkg-deb -f "$DEB" "$1"; }
[[ "$(field Version)" =~ ^[0-9]{2}\.[0-9]{3}\.[0-9]{2}-[0-9]+$ ]] || fail "version $(field Version)"
for dep in libfbclient2 libqt6widgets6 libcurl4 qt6-translations-l10n; do
  deps=", $(field Depends),"
  [[ "$deps" == *", $dep "* || "$deps" == *", $dep,"* ]] || fail "Depends lacks $dep: $(field Depends)"
done
[[ "$(field Recommends)" == *firebird3.0-server* ]] || fail "Recommends lacks the Firebird server"
lint=$(lintian --fail-on error "$DEB" 2>&1) || fail "lintian: $lint"

SYSTEMD_RUNS=0
[ -d /run/systemd/system ] && SYSTEMD_RUNS=1
HAVE_SYSTEMCTL=0
command -v systemctl >/dev/null && HAVE_SYSTEMCTL=1

# dpkg with a program folder in the environment, which must never reach a unit. Without
# systemd the scripts say nothing of their own.
install_pkg() {
  local out
  out=$(ZARVO_PROGRAM_DIR=/tmp/not-the-program-folder dpkg -i "$DEB" 2>&1) || fail "dpkg -i: $out"
  if [ "$SYSTEMD_RUNS" = 0 ] && grep -viE '^(Selecting|\(Reading|Preparing|Unpacking|Setting up|Processing triggers)' <<<"$out" |
    grep -q .; then
    fail "dpkg -i printed more than dpkg's own lines: $out"
  fi
}

# "path mode owner:group", checked with stat.
check_modes() {
  local line path mode owner got
  for line in "$@"; do
    read -r path mode owner <<<"$line"
    got=$(stat -c '%a %U:%G' "$path" 2>/dev/null) || fail "$path is missing"
    [ "$got" = "$mode $owner" ] || fail "$path is $got, expected $mode $owner"
  done
}
absent() { for p in "$@"; do [ ! -e "$p" ] && [ ! -L "$p" ] || fail "$p is still there"; done; }
present() { for p in "$@"; do [ -e "$p" ] || fail "$p is missing"; done; }
linked() { # whether systemctl enabled the unit (its link in the target's wants folder)
  [ "$HAVE_SYSTEMCTL" = 0 ] && return 0
  if [ "$1" = yes ]; then [ -L "$UNITS/$2" ] || fail "$2 is not enabled"; else absent "$UNITS/$2"; fi
}

# Nothing in the program folder that another account could write: root's programs run and read it.
root_only() {
  local loose
  loose=$(find "$DIR" \( -perm /022 -o ! -user root -o ! -group root \) -printf '%P %m %u:%g\n')
  [ -z "$loose" ] || fail "$1: writable by another account in $DIR: $loose"
}

PROGRAM_FILES=(ZarvoBackupService ZarvoBackupConfig ZarvoIPService ZarvoTasks ZarvoCloudList ZarvoRestore)
# The Firebird server's own folder exists once its account does.
HAVE_FIREBIRD=0
getent passwd firebird >/dev/null && getent group firebird >/dev/null && HAVE_FIREBIRD=1
server_folder() {
  if [ "$HAVE_FIREBIRD" = 1 ]; then check_modes "$SERVER_DIR 750 firebird:firebird"; else absent "$SERVER_DIR"; fi
}
INSTALLED=("$DIR 755 root:root" "$DIR/ZarvoSettings.ini 640 root:root" "$DIR/ZarvoIP.ini 644 root:root"
  "/usr/share/applications/zarvo-backup-config.desktop 644 root:root"
  "/usr/share/icons/hicolor/scalable/apps/zarvo-backup.svg 644 root:root"
  "/usr/share/polkit-1/actions/com.zarvo.backup.config.policy 644 root:root"
  "/usr/share/doc/$PKG/copyright 644 root:root" "/usr/share/doc/$PKG/changelog.Debian.gz 644 root:root")
for p in "${PROGRAM_FILES[@]}"; do INSTALLED+=("$DIR/$p 755 root:root"); done

step "install"
install_pkg
check_modes "${INSTALLED[@]}"
[ "$(dpkg-query -W -f='${Conffiles}' $PKG | awk 'NF { print $1 }' | sort | tr '\n' ' ')" = \
  "$DIR/ZarvoIP.ini $DIR/ZarvoSettings.ini " ] || fail "conffiles: $(dpkg-query -W -f='${Conffiles}' $PKG)"
cmp -s "$DIR/ZarvoSettings.ini" "$ROOT/packaging/ZarvoSettings.ini" || fail "ZarvoSettings.ini is not the shipped one"
for u in ZarvoBackup:ZarvoBackupService ZarvoIP:ZarvoIPService; do
  unit="$UNITS/${u%%:*}.service"
  present "$unit"
  grep -qx "ExecStart=$DIR/${u#*:}" "$unit" || fail "$unit: $(cat "$unit")"
  grep -qx "WorkingDirectory=$DIR" "$unit" || fail "$unit: $(cat "$unit")"
  ! grep -q '^Environment=' "$unit" || fail "the caller's environment reached $unit"
  linked yes "multi-user.target.wants/${u%%:*}.service"
done
grep -qx 'Description=O ZarvoIPService está na versão 14.001' "$UNITS/ZarvoIP.service" ||
  fail "ZarvoIP.service has no version: $(cat "$UNITS/ZarvoIP.service")"
# Labelled at install: the confined service cannot write its unit folder.
grep -qx 'Description=O ZarvoBackupService está na versão [0-9.]*' "$UNITS/ZarvoBackup.service" ||
  fail "ZarvoBackup.service has no version: $(cat "$UNITS/ZarvoBackup.service")"
server_folder
root_only "after the install"
# A Firebird server installed after the package: its trigger makes the folder.
if [ "$HAVE_FIREBIRD" = 1 ]; then
  rmdir "$SERVER_DIR"
  "$(dpkg-query --control-path $PKG postinst)" triggered /usr/sbin/fbguard || fail "the trigger failed"
  server_folder
fi

# The units as the daemons wrote them, rated by systemd (0 is the best, 10 the worst).
if command -v systemd-analyze >/dev/null; then
  for u in ZarvoBackup ZarvoIP; do
    rating=$(systemd-analyze security --offline=true "$UNITS/$u.service" 2>&1) || fail "systemd-analyze: $rating"
    level=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<<"$rating")
    [ -n "$level" ] || fail "no exposure level for $u.service: $rating"
    echo "exposure $u.service: $level"
    awk -v l="$level" 'BEGIN { exit !(l <= 3.5) }' || fail "$u.service is exposed at $level (at most 3.5)"
  done
fi

# The daemons started by hand from the program folder write their logs there, still root's
# alone; the backup service leaves its labelled unit as it is. Where systemd runs, the units
# run them already.
if [ "$SYSTEMD_RUNS" = 0 ]; then
  step "the daemons in the foreground"
  unit_id=$(stat -c '%i %Y' "$UNITS/ZarvoBackup.service")
  env -u ZARVO_PROGRAM_DIR "$DIR/ZarvoBackupService" >"$WORK/service.out" 2>&1 &
  DAEMONS+=($!)
  env -u ZARVO_PROGRAM_DIR "$DIR/ZarvoIPService" >"$WORK/ip.out" 2>&1 &
  DAEMONS+=($!)
  # The IP service's first cycle, a second after its start, ends with this line.
  for _ in $(seq 1 600); do
    grep -q 'Contrato não definido!' "$DIR/LogIP.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q 'Contrato não definido!' "$DIR/LogIP.log" 2>/dev/null || fail "no IP cycle: $(cat "$WORK/ip.out")"
  for i in 0 1; do
    kill -TERM "${DAEMONS[$i]}"
    wait "${DAEMONS[$i]}" || fail "a daemon did not end cleanly: $(cat "$WORK/service.out" "$WORK/ip.out")"
  done
  DAEMONS=()
  [ "$(stat -c '%i %Y' "$UNITS/ZarvoBackup.service")" = "$unit_id" ] || fail "the service rewrote its unchanged unit"
  root_only "after the daemons ran"
fi

# What the shop and the programs make over time: the shop's files stay through a purge, the
# programs' working files and the restart task the configuration program registered do not.
# The server's backup that an earlier version had it write into the program folder is one of
# the working files; so is the one it writes into its own folder now.
SHOP=(ZarvoBackup.ini LogBackup.log LogZarvoBusiness.log LogIP.log acessowebservice.dsm ZarvoBackup/1-01-Seg-LOJA.zip)
WORKING=(mMaloteBusiness.json mMaloteBusiness.zip ReiniciaBackup.bat ZarvoBackup_1.xml ExecucaoBackup.pendente
  UltimasExecucoes.json ZarvoBackup.ini.tmpQ1w2E3 1-01-Seg-LOJA.FBK)
mkdir -p "$DIR/ZarvoBackup"
for f in "${SHOP[@]}" "${WORKING[@]}"; do echo "$f" >"$DIR/$f"; done
if [ "$HAVE_FIREBIRD" = 1 ]; then
  chown firebird:firebird "$DIR/1-01-Seg-LOJA.FBK"
  echo backup >"$SERVER_DIR/1-01-Seg-LOJA.FBK"
  chown firebird:firebird "$SERVER_DIR/1-01-Seg-LOJA.FBK"
fi
printf '[Unit]\nDescription=Zarvo Backup restart task zarvo-task-1\n\n[Timer]\nOnCalendar=*-*-* 01:59:00\nUnit=zarvo-task-1.service\n\n[Install]\nWantedBy=timers.target\n' \
  >"$UNITS/zarvo-task-1.timer"
printf '[Unit]\nDescription=Zarvo Backup restart task zarvo-task-1\n\n[Service]\nType=oneshot\nExecStart=systemctl stop ZarvoBackup.service\nExecStart=systemctl start ZarvoBackup.service\n' \
  >"$UNITS/zarvo-task-1.service"
if [ "$HAVE_SYSTEMCTL" = 1 ]; then
  systemctl enable zarvo-task-1.timer >/dev/null 2>&1 || fail "cannot enable the test's restart task"
  # A unit the technician disabled stays disabled through an upgrade.
  systemctl disable ZarvoIP.service >/dev/null 2>&1 || fail "cannot disable ZarvoIP.service"
fi

step "reinstall over an edited ZarvoSettings.ini"
echo "; edited by the technician" >>"$DIR/ZarvoSettings.ini"
edited=$(md5sum <"$DIR/ZarvoSettings.ini")
install_pkg
[ "$(md5sum <"$DIR/ZarvoSettings.ini")" = "$edited" ] || fail "the edited ZarvoSettings.ini was replaced"
check_modes "${INSTALLED[@]}"
linked yes multi-user.target.wants/ZarvoBackup.service
linked no multi-user.target.wants/ZarvoIP.service
linked yes timers.target.wants/zarvo-task-1.timer
[ "$HAVE_SYSTEMCTL" = 0 ] || systemctl enable ZarvoIP.service >/dev/null 2>&1

# An upgrade takes away the override earlier versions set (the server's group could write the
# program folder) and keeps any other a technician chose: "override|folder after|override after".
UPGRADES=("root root 700|700 root:root|root root 700")
[ "$HAVE_FIREBIRD" = 1 ] && UPGRADES=("root firebird 1775|755 root:root|" "${UPGRADES[@]}")
for c in "${UPGRADES[@]}"; do
  IFS='|' read -r override folder after <<<"$c"
  step "upgrade over the override $override"
  read -r o_user o_group o_mode <<<"$override"
  dpkg-statoverride --update --add "$o_user" "$o_group" "$o_mode" "$DIR"
  install_pkg
  check_modes "$DIR $folder"
  got=$(dpkg-statoverride --list "$DIR" 2>/dev/null || true)
  [ "$got" = "${after:+$after $DIR}" ] || fail "after an upgrade over '$override' the override is '$got'"
  dpkg-statoverride --remove "$DIR" >/dev/null 2>&1 || true
  chown root:root "$DIR"
  chmod 0755 "$DIR"
done

step "remove"
dpkg -r $PKG >/dev/null 2>&1 || fail "dpkg -r failed"
[ "$(dpkg-query -W -f='${db:Status-Abbrev}' $PKG)" = "rc " ] || fail "status $(dpkg-query -W -f='${db:Status-Abbrev}' $PKG)"
for p in "${PROGRAM_FILES[@]}"; do absent "$DIR/$p"; done
absent "$UNITS/ZarvoBackup.service" "$UNITS/ZarvoIP.service" /usr/share/applications/zarvo-backup-config.desktop
linked no multi-user.target.wants/ZarvoBackup.service
linked no multi-user.target.wants/ZarvoIP.service
# The restart task rests while its service is gone.
present "$UNITS/zarvo-task-1.timer"
linked no timers.target.wants/zarvo-task-1.timer
[ "$(md5sum <"$DIR/ZarvoSettings.ini")" = "$edited" ] || fail "removal touched ZarvoSettings.ini"
for f in "${SHOP[@]}" "${WORKING[@]}"; do present "$DIR/$f"; done
server_folder
[ "$HAVE_FIREBIRD" = 0 ] || present "$SERVER_DIR/1-01-Seg-LOJA.FBK"

step "install after the removal"
install_pkg
present "$UNITS/ZarvoBackup.service" "$UNITS/ZarvoIP.service"
linked yes timers.target.wants/zarvo-task-1.timer
[ "$(md5sum <"$DIR/ZarvoSettings.ini")" = "$edited" ] || fail "reinstall replaced ZarvoSettings.ini"

step "remove and purge"
dpkg -r $PKG >/dev/null 2>&1 || fail "dpkg -r failed"
dpkg --purge $PKG >/dev/null 2>&1 || fail "dpkg --purge failed"
! known || fail "dpkg still knows $PKG"
for t in "${TRACES[@]}"; do [ "$t" = "$DIR" ] || absent "$t"; done
! dpkg-statoverride --list "$DIR" >/dev/null 2>&1 || fail "the override of $DIR is still there"
absent "$SERVER_DIR"
left=$(cd "$DIR" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | sort | tr '\n' ' ')
want=$(printf '%s\n' "${SHOP[@]}" | sort | tr '\n' ' ')
[ "$left" = "$want" ] || fail "after purge $DIR holds: $left (expected: $want)"

step "purge right after an install"
rm -rf -- "$DIR"
install_pkg
dpkg --purge $PKG >/dev/null 2>&1 || fail "dpkg --purge failed"
for t in "${TRACES[@]}"; do absent "$t"; done
echo "OK"
