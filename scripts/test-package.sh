#!/usr/bin/env bash
# Checks the Debian package in dist/ (scripts/package.sh makes it) and proves
# it on a clean system:
#   1. desktop-file-validate, appstreamcli validate --pedantic and lintian
#      (no errors) on the files the package carries; the desktop entry takes
#      the sound file's type and passes the file, whose glob shared-mime-info
#      takes;
#   2. a minimal Debian 12 root (debootstrap --variant=minbase, cached in
#      $PLINKMOOR_TEST_ROOT_CACHE, default /var/cache/plinkmoor-test-root, so a
#      rerun only copies it): `apt-get install --no-install-recommends
#      ./plinkmoor_...deb` resolves every dependency from the archive (Depends
#      alone must be enough), `plinkmoor --version` prints the version, and the
#      installed program, started in the root on a private X display with a
#      null audio sink, opens its window "Plinkmoor" and its audio; with the
#      recommended shared-mime-info and desktop-file-utils, GIO (what file
#      managers ask) names a .plinkmoor-sound file's type and Plinkmoor as
#      the program that opens it;
#   3. `apt-get remove` leaves none of the package's files behind.
# Needs root (chroot, mounts); the mounts live in a private mount namespace,
# so nothing of them outlives the run. Usage: scripts/test-package.sh [package.deb]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PLINKMOOR_TEST_ROOT_CACHE "$0" "$@"
fi

deb="${1:-}"
if [ -z "$deb" ]; then
  shopt -s nullglob
  found=(dist/plinkmoor_*_amd64.deb)
  shopt -u nullglob
  if [ ${#found[@]} -ne 1 ]; then
    echo "test-package: expected one dist/plinkmoor_*_amd64.deb (scripts/package.sh), found ${#found[@]}" >&2
    exit 1
  fi
  deb="${found[0]}"
fi
deb="$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
version="$(dpkg-deb -f "$deb" Version)"
id="com.plinkmoor.desktop"

work="$(mktemp -d /tmp/plinkmoor-package.XXXXXX)"
cleanup() {
  # Never delete through a mount left behind (the namespace should have taken them all).
  if findmnt -rn -o TARGET | grep -q "^$work/"; then
    echo "test-package: mounts remain under $work; leaving it" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

echo "== checks of the package's files"
dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work/contents/usr/share/applications/$id.desktop"
echo "desktop-file-validate: clean"
# The shared sound file's type: opening one from a file manager runs `plinkmoor FILE`.
entry="$work/contents/usr/share/applications/$id.desktop"
grep -qx 'MimeType=application/x-plinkmoor-sound;' "$entry" ||
  { echo "test-package: the desktop entry does not list application/x-plinkmoor-sound" >&2; exit 1; }
grep -qx 'Exec=plinkmoor %f' "$entry" ||
  { echo "test-package: the desktop entry's Exec= does not pass the file (plinkmoor %f)" >&2; exit 1; }
mkdir -p "$work/mime/packages"
cp "$work/contents/usr/share/mime/packages/$id.xml" "$work/mime/packages/"
# Named in XDG_DATA_DIRS, the folder is one the tool expects to build for.
XDG_DATA_DIRS="$work" update-mime-database "$work/mime"
grep -qx 'application/x-plinkmoor-sound:\*\.plinkmoor-sound' "$work/mime/globs" ||
  { echo "test-package: update-mime-database made no glob for *.plinkmoor-sound" >&2; exit 1; }
echo "desktop entry and shared-mime-info: application/x-plinkmoor-sound for *.plinkmoor-sound"
appstreamcli validate --pedantic --no-net "$work/contents/usr/share/metainfo/$id.metainfo.xml"
# Errors fail the run; warnings and below are printed for the reader.
lintian --allow-root --fail-on error --display-info "$deb"
echo "lintian: no errors"

echo "== clean Debian 12 root"
cache="${PLINKMOOR_TEST_ROOT_CACHE:-/var/cache/plinkmoor-test-root}"
base="$cache/bookworm-minbase"
# The machine's own Debian mirror, the one that is reachable from here.
mirror="$(sed -n 's/^URIs: *\(.*debian\/\?\) *$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)"
if [ -z "$mirror" ]; then
  mirror="$(sed -n 's/^deb \+\(http[^ ]*\) \+bookworm .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)"
fi
mirror="${mirror:-http://deb.debian.org/debian}"
mkdir -p "$cache"
# One run at a time uses the cache (another worktree may be testing too).
exec 9>"$cache/lock"
flock 9
if [ ! -f "$base/etc/debian_version" ]; then
  echo "test-package: making the cached root in $base from $mirror (once)"
  rm -rf "$base.partial"
  debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; exit 1; }
  mv "$base.partial" "$base"
fi
mkdir -p "$cache/archives/partial"

system="$work/root"
started="$(date +%s)"
cp -a "$base" "$system"
# The same suites as this machine (updates and security too), so every version
# the package was built against is in reach.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  rm -f "$system/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/debian.sources "$system/etc/apt/sources.list.d/"
else
  cp /etc/apt/sources.list "$system/etc/apt/sources.list"
fi
cp /etc/resolv.conf "$system/etc/resolv.conf"
# The copy is thrown away after the run: dpkg need not sync every file.
echo force-unsafe-io >"$system/etc/dpkg/dpkg.cfg.d/plinkmoor-test-unsafe-io"
cp "$deb" "$system/tmp/"
echo "test-package: root copied in $(($(date +%s) - started)) s"

# Everything else happens in a private mount namespace and on a private
# display and audio server (scripts/test-env.sh).
export PLINKMOOR_DEB="/tmp/$(basename "$deb")" PLINKMOOR_SYSTEM="$system" PLINKMOOR_VERSION_EXPECTED="$version"
export PLINKMOOR_ARCHIVES="$cache/archives" PLINKMOOR_WORK="$work" PLINKMOOR_ID="$id"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's#^\./#/#' >"$work/files"
# 9>&-: daemons started in there (the audio server) must not hold the lock.
scripts/test-env.sh --own-display unshare --mount --propagation private bash "$root/scripts/test-package-root.sh" 9>&-
echo "test-package: passed"
