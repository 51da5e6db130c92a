#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and runs every one, printing
# its figures; then the key-to-sound run of the Release program (build/release). With no sound server reachable, runs inside scripts/test-env.sh
# so the output-device benchmarks have a (null-sink) device.
# Extra arguments go to every benchmark, e.g. --benchmark_filter=MixOutput.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="build/bench"

scripts/install-deps.sh >/dev/null

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_BENCH=ON \
  -DPLINKMOOR_TESTS=OFF -DPLINKMOOR_APP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

run_all() {
  local status=0
  for bench in "$build"/bench/bench_*; do
    [ -x "$bench" ] || continue
    echo
    echo "== $(basename "$bench")"
    "$bench" "$@" || status=1
  done
  return $status
}

status=0
if pactl info >/dev/null 2>&1; then
  run_all "$@" || status=1
else
  scripts/test-env.sh --quiet bash -c "build='$build'; $(declare -f run_all); run_all \"\$@\"" bench "$@" || status=1
fi

echo
echo "== key to sound: the Release program against a trivial 10 ms player (bench/key-to-sound.sh)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_TESTS=OFF >/dev/null
cmake --build build/release --target plinkmoor -j "$(nproc)"
bench/key-to-sound.sh build/release/src/plinkmoor "$build/bench/key_to_sound" || status=1

echo
echo "== synthesis: native renders against Chromium and WebKitGTK (bench/synth-agreement.sh)"
bench/synth-agreement.sh || status=1

echo
echo "== page: sound preparation (bench/page-bench.mjs)"
node bench/page-bench.mjs || status=1

# The footprint runs the Release program itself, on a display and audio
# server of its own. FOOTPRINT_SECONDS shortens each CPU measurement.
if [ -x "$build/bench/footprint" ]; then
  echo
  echo "== footprint: the program's memory and CPU in the tray (bench/footprint.cpp)"
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_TESTS=OFF >/dev/null
  cmake --build build/release --target plinkmoor -j "$(nproc)" >/dev/null
  scripts/test-env.sh --own-display --quiet "$build/bench/footprint" --seconds "${FOOTPRINT_SECONDS:-60}" || status=1
fi
exit $status
