#!/usr/bin/env bash
# Builds the benchmarks (Release, build/bench) and runs each one inside the
# private desktop of scripts/test-env.sh. Arguments go to every benchmark,
# e.g. scripts/bench.sh --benchmark_filter=Dispatch
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh >/dev/null
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_BENCH=ON -DPLINKMOOR_TESTS=OFF \
  -DPLINKMOOR_APP=OFF >/dev/null
cmake --build build/bench -j "$(nproc)"
run_all() {
  local status=0
  for bench in build/bench/bench/bench_*; do
    [ -x "$bench" ] || continue
    echo "== $(basename "$bench")"
    "$bench" "$@" || status=1
  done
  return $status
}
scripts/test-env.sh --quiet bash -c "$(declare -f run_all); run_all \"\$@\"" bench "$@"
