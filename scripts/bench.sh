#!/usr/bin/env bash
# Runs the benchmarks and prints their figures:
#   page sound preparation in headless Chromium (bench/page-bench.mjs)
# Usage: scripts/bench.sh [--runs N]   (options go to the page benchmark)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh >/dev/null

echo "== page: sound preparation"
node bench/page-bench.mjs "$@"
