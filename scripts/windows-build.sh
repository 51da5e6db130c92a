#!/usr/bin/env bash
# Cross-builds plinkmoor.exe and the Windows tests with mingw-w64. The tests
# run under Wine (ctest in build/windows), in a prefix the build folder owns.
# Usage: scripts/windows-build.sh [target...]   (default: everything)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="build/windows"
scripts/webview2-sdk.sh "$build/webview2"
scripts/minizip-source.sh "$build/minizip"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
