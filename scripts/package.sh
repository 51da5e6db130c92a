#!/usr/bin/env bash
# Builds the two packages into dist/:
#   plinkmoor_<version>_amd64.deb     CPack's DEB generator over the install() rules
#                                     (packaging/linux), from the Release build in build/package
#   Plinkmoor-<version>-setup.exe     NSIS over the cross-built program (packaging/windows),
#                                     from build/windows
# The version is the one in CMakeLists.txt's project(). Installs what it needs first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh

echo "== Debian package"
build="build/package"
# Debian's hardening flags (stack protector, fortify, full RELRO, bind now).
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >/dev/null)

echo "== Windows installer"
rm -f build/windows/Plinkmoor-*-setup.exe
scripts/windows-build.sh plinkmoor_installer

mkdir -p dist
shopt -s nullglob
made=("$build"/packages/plinkmoor_*_amd64.deb build/windows/Plinkmoor-*-setup.exe)
if [ ${#made[@]} -ne 2 ]; then
  echo "package: expected one .deb and one setup.exe, found: ${made[*]:-nothing}" >&2
  exit 1
fi
for file in "${made[@]}"; do
  cp "$file" dist/
  echo "package: dist/$(basename "$file") ($(stat -c %s "$file") bytes)"
done
