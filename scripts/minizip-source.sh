#!/usr/bin/env bash
# Lays out minizip's sources for the mingw-w64 build, which has no packaged
# minizip: Debian's zlib source tarball (the one libminizip-dev is built from
# upstream) is fetched once, checked against the checksum its .dsc gives, and
# contrib/minizip is unpacked:
#   <dest>/minizip/unzip.h, unzip.c, ioapi.h, ioapi.c, ...
# The tarball stays in <dest> as the cache; a second run with it there and
# unpacked does nothing.
# Usage: scripts/minizip-source.sh <dest>
set -euo pipefail
tarball="zlib_1.2.13.dfsg.orig.tar.bz2"
url="http://deb.debian.org/debian/pool/main/z/zlib/$tarball"
# Checksums-Sha256 of zlib_1.2.13.dfsg-1.dsc.
sha256="71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1"
dest="${1:?usage: minizip-source.sh <dest>}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
stamp="$dest/minizip/.source"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sha256" ]; then
  exit 0
fi

verified() { [ -f "$1" ] && echo "$sha256  $1" | sha256sum --check --status; }
if ! verified "$dest/$tarball"; then
  echo "minizip-source: fetching $url"
  rm -f "$dest/$tarball.part"
  if ! curl -fsSL --retry 3 -o "$dest/$tarball.part" "$url"; then
    echo "minizip-source: could not fetch $url" >&2
    exit 1
  fi
  if ! verified "$dest/$tarball.part"; then
    rm -f "$dest/$tarball.part"
    echo "minizip-source: $tarball does not have the expected SHA-256 $sha256" >&2
    exit 1
  fi
  mv "$dest/$tarball.part" "$dest/$tarball"
fi

rm -rf "$dest/minizip" "$dest/unpack"
mkdir -p "$dest/unpack"
tar -xjf "$dest/$tarball" -C "$dest/unpack" zlib-1.2.13.dfsg/contrib/minizip
mv "$dest/unpack/zlib-1.2.13.dfsg/contrib/minizip" "$dest/minizip"
rm -rf "$dest/unpack"
echo "$sha256" >"$stamp"
