#!/usr/bin/env bash
# How far the native renders are from the browser engines': renders every
# buffer with the reference Web Audio code in Chromium and in WebKitGTK (on a
# private display, scripts/test-env.sh) and natively (Release, build/bench),
# then prints the per-sound table and summary (bench/agreement/agreement.mjs;
# tables also in build/agreement/agreement.md). Extra arguments go to
# agreement.mjs, e.g. --check or --reuse-engines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="build/bench"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_BENCH=ON \
  -DPLINKMOOR_TESTS=OFF -DPLINKMOOR_APP=OFF >/dev/null
cmake --build "$build" --target synth_dump webkit_render -j "$(nproc)" >/dev/null

exec scripts/test-env.sh --quiet node bench/agreement/agreement.mjs \
  --synth-dump "$build/bench/agreement/synth_dump" --webkit-render "$build/bench/agreement/webkit_render" \
  --out build/agreement "$@"
