#!/usr/bin/env bash
# Builds every libFuzzer target with clang (build/fuzz) and runs each for a
# bounded time, starting from its seeds in fuzz/seeds/<target> and the corpus
# earlier runs left in build/fuzz/corpus/<target>. A crash, sanitizer report
# or broken invariant fails the run; the input is kept in build/fuzz/artifacts.
# Usage: scripts/fuzz.sh [seconds per target]   (default: $PLINKMOOR_FUZZ_SECONDS or 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-${PLINKMOOR_FUZZ_SECONDS:-60}}"
build="build/fuzz"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLINKMOOR_FUZZ=ON -DPLINKMOOR_TESTS=OFF -DPLINKMOOR_APP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

mkdir -p "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  echo "== fuzzing $name for ${seconds}s"
  "$target" "${options[@]}" "$corpus" "fuzz/seeds/$name" 2>"$build/$name.log" || {
    tail -n 60 "$build/$name.log"
    echo "fuzz: $name FAILED (log: $build/$name.log)"
    exit 1
  }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$name.log" || true
done
echo "fuzz: no failures"
