#!/usr/bin/env bash
# Builds the Debian package from the programs of one build:
#   tools/package.sh BIN_DIR OUT_DIR
# writes OUT_DIR/zarvo-backup_<version>_<arch>.deb (replaced only once complete) and prints its
# path on the last line. The version is the service's own ("1900301" in "99.999.99" gives
# 19.003.01) with the Debian revision of packaging/debian/changelog, whose newest entry must be
# for that version. Depends come from dpkg-shlibdeps. ZARVO_DEB_FAST=1 packs with gzip -1
# instead of xz (for tests, on a debug build's large programs).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PKG=zarvo-backup
DEST=opt/zarvo-backup
PROGRAMS=(ZarvoBackupService ZarvoBackupConfig ZarvoIPService ZarvoTasks ZarvoCloudList ZarvoRestore)
DEB_SRC="$ROOT/packaging/debian"

die() { echo "package: $*" >&2; exit 1; }
[ $# -eq 2 ] || { echo "usage: $0 BIN_DIR OUT_DIR" >&2; exit 2; }
BIN="$(cd "$1" 2>/dev/null && pwd)" || die "no folder $1"
mkdir -p "$2"
OUT="$(cd "$2" && pwd)"
for tool in dpkg-deb dpkg-gencontrol dpkg-shlibdeps dpkg-parsechangelog dpkg-architecture strip; do
  command -v "$tool" >/dev/null || die "$tool is missing (./run deps installs it)"
done
for p in "${PROGRAMS[@]}"; do
  [ -x "$BIN/$p" ] || die "$BIN/$p is missing: build the programs first"
done

# The version text the service writes into its unit: the digits laid into the edit mask.
service_version() {
  local header="$ROOT/src/service/uService.h" digits mask out="" i=0 c
  digits=$(sed -n 's/.*kVersion = "\([0-9]*\)".*/\1/p' "$header")
  mask=$(sed -n 's/.*kVersionMask = "\([^;"]*\).*/\1/p' "$header")
  [ -n "$digits" ] && [ -n "$mask" ] || die "no version in $header"
  for ((k = 0; k < ${#mask}; k++)); do
    c=${mask:k:1}
    if [ "$c" = 9 ]; then out+=${digits:i:1}; i=$((i + 1)); else out+=$c; fi
  done
  [ "$i" -eq "${#digits}" ] || die "the version $digits does not fit the mask $mask"
  echo "$out"
}

UPSTREAM=$(service_version)
VERSION=$(dpkg-parsechangelog -l "$DEB_SRC/changelog" -S Version)
[ "${VERSION%-*}" = "$UPSTREAM" ] \
  || die "packaging/debian/changelog starts with $VERSION, the service is $UPSTREAM: add an entry for $UPSTREAM-1"
ARCH=$(dpkg-architecture -qDEB_HOST_ARCH)
# Every file of the package carries the date of the newest changelog entry.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$DEB_SRC/changelog" -S Timestamp)

WORK="$OUT/.work-$PKG"
STAGE="$WORK/root"
rm -rf "$WORK"
trap 'rm -rf "$WORK"' EXIT
umask 022
mkdir -p "$STAGE/DEBIAN" "$WORK/debian"

# The program folder.
install -d -m 0755 "$STAGE/$DEST"
for p in "${PROGRAMS[@]}"; do
  install -m 0755 "$BIN/$p" "$STAGE/$DEST/$p"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$STAGE/$DEST/$p"
done
# Passwords and keys: root and the administrators' group may read them, nobody else.
install -m 0640 "$ROOT/packaging/ZarvoSettings.ini" "$STAGE/$DEST/ZarvoSettings.ini"
install -m 0644 "$ROOT/packaging/ZarvoIP.ini" "$STAGE/$DEST/ZarvoIP.ini"

# Desktop entry, icon, the authorisation pkexec asks for, documents.
install -D -m 0644 "$ROOT/packaging/zarvo-backup-config.desktop" \
  "$STAGE/usr/share/applications/zarvo-backup-config.desktop"
install -D -m 0644 "$ROOT/packaging/zarvo-backup.svg" "$STAGE/usr/share/icons/hicolor/scalable/apps/zarvo-backup.svg"
install -D -m 0644 "$ROOT/packaging/com.zarvo.backup.config.policy" \
  "$STAGE/usr/share/polkit-1/actions/com.zarvo.backup.config.policy"
install -D -m 0644 "$DEB_SRC/copyright" "$STAGE/usr/share/doc/$PKG/copyright"
gzip -9nc "$DEB_SRC/changelog" >"$STAGE/usr/share/doc/$PKG/changelog.Debian.gz"
chmod 0644 "$STAGE/usr/share/doc/$PKG/changelog.Debian.gz"
install -D -m 0644 "$DEB_SRC/lintian-overrides" "$STAGE/usr/share/lintian/overrides/$PKG"

# Maintainer scripts with the shared helpers in place of their "#HELPERS#" line.
for s in postinst prerm postrm; do
  awk -v helpers="$DEB_SRC/maintscript-helpers.sh" '
    $0 == "#HELPERS#" { while ((getline line < helpers) > 0) print line; next }
    { print }' "$DEB_SRC/$s" >"$STAGE/DEBIAN/$s"
  chmod 0755 "$STAGE/DEBIAN/$s"
done
install -m 0644 "$DEB_SRC/triggers" "$STAGE/DEBIAN/triggers"
printf '/%s/ZarvoSettings.ini\n/%s/ZarvoIP.ini\n' "$DEST" "$DEST" >"$STAGE/DEBIAN/conffiles"
chmod 0644 "$STAGE/DEBIAN/conffiles"

# Control file: Depends from the libraries the programs load, sizes from the tree.
cp "$DEB_SRC/control" "$DEB_SRC/changelog" "$WORK/debian/"
(
  cd "$WORK"
  objs=()
  for p in "${PROGRAMS[@]}"; do objs+=("root/$DEST/$p"); done
  dpkg-shlibdeps -Tdebian/substvars "${objs[@]}"
  dpkg-gencontrol -p"$PKG" -v"$VERSION" -Proot -Tdebian/substvars -fdebian/files
)
grep -q '^Depends:.*libfbclient2' "$STAGE/DEBIAN/control" || die "Depends lacks the Firebird client library"
# dpkg keeps the conffiles' sums itself.
(cd "$STAGE" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  grep -zvxF -e "$DEST/ZarvoSettings.ini" -e "$DEST/ZarvoIP.ini" | xargs -0 md5sum) >"$STAGE/DEBIAN/md5sums"
chmod 0644 "$STAGE/DEBIAN/md5sums"
find "$STAGE" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

DEB="$OUT/${PKG}_${VERSION}_${ARCH}.deb"
compress=(-Zxz)
[ "${ZARVO_DEB_FAST:-0}" = 1 ] && compress=(-Zgzip -z1)
dpkg-deb --root-owner-group "${compress[@]}" --build "$STAGE" "$WORK/out.deb" >/dev/null
mv -f "$WORK/out.deb" "$DEB"
echo "$DEB"
