#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#   build/asan     native build with address and undefined-behaviour sanitizers, all tests
#   build/tsan     ThreadSanitizer build of the threaded tests
#   build/windows  mingw-w64 cross-build; its tests run under Wine
#   build/fuzz     clang libFuzzer targets, each run for a bounded time (scripts/fuzz.sh)
#   dist/          the Debian package and the Windows installer (scripts/package.sh); the
#                  installer's proof is a build/windows test, the package's is
#                  scripts/test-package.sh (checks, then a clean Debian 12 root)
# All inside a private X display and audio server (scripts/test-env.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="$(nproc)"

scripts/install-deps.sh
# Debian 12 ships Node.js 18; playwright-core and ESLint need 20.19 (this machine image has it).
node_major="$(node -p 'process.versions.node.split(".")[0]')"
node_minor="$(node -p 'process.versions.node.split(".")[1]')"
if [ "$node_major" -lt 20 ] || { [ "$node_major" -eq 20 ] && [ "$node_minor" -lt 19 ]; }; then
  echo "test: the page tests and the linters need Node.js 20.19 or newer (found $(node --version))" >&2
  exit 1
fi

echo "== formatting and lint"
scripts/lint.sh

echo "== native build (address + undefined sanitizers)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLINKMOOR_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"

echo "== native build (thread sanitizer, threaded tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLINKMOOR_TSAN=ON -DPLINKMOOR_APP=OFF >/dev/null
cmake --build build/tsan -j "$jobs"

echo "== Windows cross-build (mingw-w64)"
scripts/windows-build.sh

echo "== packages"
scripts/package.sh

status=0
run_ctest() {
  local dir="$1"; shift
  echo "== tests in $dir"
  (cd "$dir" && ctest --output-on-failure --timeout 900 "$@") || status=1
}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
scripts/test-env.sh bash -c "$(declare -f run_ctest); status=0;
  run_ctest build/asan; run_ctest build/tsan -L threaded; run_ctest build/windows; exit \$status" || status=1

echo "== the Debian package: checks and a clean Debian 12 root"
scripts/test-package.sh || status=1

echo "== fuzzing (clang, libFuzzer)"
scripts/fuzz.sh "${PLINKMOOR_FUZZ_SECONDS:-60}" || status=1

if [ "$status" -ne 0 ]; then echo "test: FAILED"; exit 1; fi
echo "test: all tests passed"
