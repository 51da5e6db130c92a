#!/usr/bin/env bash
# Installs what is needed, builds Plinkmoor in Release and starts it.
# With no usable display it first starts a virtual X display and a virtual
# audio sink, and says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLINKMOOR_TESTS=OFF >/dev/null
cmake --build build/release --target plinkmoor

program="$root/build/release/src/plinkmoor"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "run: starting Plinkmoor on $DISPLAY"
  exec "$program"
fi
echo "run: no display here; Plinkmoor will run on a virtual display with a virtual audio sink"
exec scripts/test-env.sh "$program"
