#!/usr/bin/env bash
# The package under a real systemd: boots one as PID 1 of private pid and mount namespaces (the
# machine's own systemd, if any, is not involved), then runs the test program that installs the
# package built from this build's programs into it and drives it as a shop would. Whatever
# happens, systemd is powered off, the package purged and the machine left as found.
#   systemd-test.sh BIN_DIR WORK_DIR TEST_PROGRAM [gtest arguments]
# Exits 77 (skipped) where it cannot run: not root, no unshare/nsenter/systemd, or something of
# the package already here.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="$1"
WORK="$2"
TESTPROG="$3"
shift 3
source "$ROOT/tests/package/package-common.sh"

[ "$(id -u)" -eq 0 ] || skip "booting systemd in a namespace and dpkg -i need root"
for c in unshare nsenter setsid dpkg; do command -v $c >/dev/null || skip "no $c here"; done
[ -x /lib/systemd/systemd ] || skip "no /lib/systemd/systemd here"
machine_is_clear

rm -rf -- "$WORK"
mkdir -p "$WORK"
# The namespaces' /tmp, /var/tmp and /run are their own: what must be seen inside (the package,
# the start script, the policy) lies in a folder outside them, wherever the checkout is.
SHARED=$(mktemp -d /var/lib/zarvo-systemd-test.XXXXXX)
# A file of the machine's /tmp that must outlive the boot.
CANARY=$(mktemp /tmp/zarvo-systemd-canary.XXXXXX)

NS_PID=""
# NS_PID is PID 1 of pid namespaces of our own, never the machine's init: only then is it told
# to power off.
own_namespace() {
  local theirs ours
  theirs=$(readlink "/proc/$NS_PID/ns/pid" 2>/dev/null) || return 1
  ours=$(readlink /proc/self/ns/pid)
  [ -n "$theirs" ] && [ "$theirs" != "$ours" ]
}
cleanup() {
  local rc=$?
  set +e
  if [ -n "$NS_PID" ] && kill -0 "$NS_PID" 2>/dev/null && own_namespace; then
    # Before the poweroff the package goes, with its units' stop, inside.
    if known; then nsenter -t "$NS_PID" -a dpkg --purge $PKG >/dev/null 2>&1; fi
    nsenter -t "$NS_PID" -a systemctl poweroff >/dev/null 2>&1
    for _ in $(seq 1 100); do kill -0 "$NS_PID" 2>/dev/null || break; sleep 0.1; done
    # PID 1 of the namespace takes every process in it with it.
    kill -0 "$NS_PID" 2>/dev/null && kill -KILL "$NS_PID"
  fi
  purge_everything
  if [ ! -e "$CANARY" ]; then
    echo "FAIL: $CANARY of the machine's /tmp is gone" >&2
    rc=1
  fi
  rm -f -- "$CANARY"
  rm -rf -- "$WORK" "$SHARED"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step "building the package from $BIN"
DEB=$(ZARVO_DEB_FAST=1 bash "$ROOT/tools/package.sh" "$BIN" "$WORK/deb" | tail -n 1)
[ -f "$DEB" ] || fail "no package made"
mv "$DEB" "$SHARED/" && DEB="$SHARED/${DEB##*/}"

step "booting systemd in its own namespaces"
printf '#!/bin/sh\nexit 0\n' >"$SHARED/policy-rc.d"
chmod 0755 "$SHARED/policy-rc.d"
cp "$ROOT/tests/systemd/pid1.sh" "$SHARED/pid1.sh"
# Its own host name and IPC too; the package lock (fd 9) is not handed to it.
setsid unshare --pid --fork --mount --mount-proc --propagation private --uts --ipc \
  bash "$SHARED/pid1.sh" zarvo-test "$SHARED/policy-rc.d" >"$WORK/pid1.log" 2>&1 9>&- &
UNSHARE=$!
for _ in $(seq 1 100); do
  NS_PID=$(pgrep -P "$UNSHARE" 2>/dev/null | head -n 1 || true)
  [ -n "$NS_PID" ] && [ "$(readlink "/proc/$NS_PID/exe" 2>/dev/null)" = /usr/lib/systemd/systemd ] && break
  [ -n "$NS_PID" ] && [ "$(readlink "/proc/$NS_PID/exe" 2>/dev/null)" = /lib/systemd/systemd ] && break
  sleep 0.1
done
exe=$(readlink "/proc/$NS_PID/exe" 2>/dev/null || true)
if [ -z "$NS_PID" ] || { [ "$exe" != /usr/lib/systemd/systemd ] && [ "$exe" != /lib/systemd/systemd ]; } || ! own_namespace; then
  NS_PID=""
  fail "systemd did not start in namespaces of its own: $(cat "$WORK/pid1.log")"
fi
state=""
for _ in $(seq 1 100); do
  state=$(nsenter -t "$NS_PID" -a systemctl is-system-running 2>/dev/null || true)
  [ "$state" = running ] && break
  sleep 0.1
done
[ "$state" = running ] || fail "systemd is $state: $(cat "$WORK/pid1.log")"

step "the package under it"
ZARVO_SYSTEMD_PID="$NS_PID" ZARVO_DEB="$DEB" "$TESTPROG" "$@"

step "powered off"
own_namespace || fail "PID $NS_PID is no longer our systemd"
nsenter -t "$NS_PID" -a systemctl poweroff >/dev/null 2>&1 || true
for _ in $(seq 1 100); do kill -0 "$NS_PID" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$NS_PID" 2>/dev/null || fail "systemd did not power off"
NS_PID=""
for t in "${TRACES[@]}"; do [ ! -e "$t" ] || fail "$t is still there"; done
echo "OK"
