#!/bin/bash
# PID 1 of private pid and mount namespaces: a systemd that runs only the units it is asked to,
# with /run, /tmp and /var/tmp of its own, so that nothing it starts can touch the machine's
# temporary files, kernel settings or devices.
#   pid1.sh TARGET_NAME POLICY_SCRIPT
set -eu
TARGET="$1"
POLICY="$2"
# The machine's kernel settings are not this systemd's to change.
mount --bind /proc/sys /proc/sys
mount -o remount,bind,ro /proc/sys
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /var/tmp
mkdir -p /run/systemd/system /run/lock
# Maintainer scripts may start services in here, as on a shop's machine.
[ -e /usr/sbin/policy-rc.d ] && mount --bind "$POLICY" /usr/sbin/policy-rc.d
mask() { ln -sf /dev/null "/run/systemd/system/$1"; }
keep="systemd-journald.socket systemd-journald-dev-log.socket systemd-journald.service"
for w in /lib/systemd/system/*.wants/* /etc/systemd/system/*.wants/*; do
  u=${w##*/}
  [[ " $keep " == *" $u "* ]] || mask "$u"
done
for u in systemd-tmpfiles-setup.service systemd-tmpfiles-setup-dev.service systemd-tmpfiles-clean.timer \
  systemd-remount-fs.service systemd-sysctl.service systemd-modules-load.service systemd-sysusers.service \
  systemd-update-utmp.service systemd-journal-flush.service systemd-random-seed.service ldconfig.service \
  systemd-machine-id-commit.service systemd-firstboot.service systemd-binfmt.service systemd-udevd.service \
  systemd-udev-trigger.service kmod-static-nodes.service systemd-hwdb-update.service systemd-pstore.service \
  systemd-journald-audit.socket dev-hugepages.mount dev-mqueue.mount sys-kernel-debug.mount \
  sys-kernel-tracing.mount sys-kernel-config.mount sys-fs-fuse-connections.mount tmp.mount \
  proc-sys-fs-binfmt_misc.automount proc-sys-fs-binfmt_misc.mount firebird3.0.service postgresql.service \
  systemd-timesyncd.service systemd-networkd-wait-online.service NetworkManager-wait-online.service \
  systemd-logind.service dbus.service dbus.socket getty.target; do
  mask "$u"
done
printf '[Unit]\nDescription=Zarvo systemd test\nWants=systemd-journald.socket systemd-journald.service\n' \
  >"/run/systemd/system/$TARGET.target"
export container=zarvo-systemd-test
exec /lib/systemd/systemd --system --unit="$TARGET.target"
