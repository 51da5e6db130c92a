#!/usr/bin/env bash
# Checks formatting and lint: Prettier and ESLint over the page, its tests and
# benchmarks, the shell's page-side scripts and the JSON configs; clang-format
# over the C++. Prints one
# line per tool that found something and exits non-zero if any did.
set -euo pipefail
cd "$(dirname "$0")/.."

prettier_files=(
  'ui/**/*.{js,css,html}'
  'tests/page/**/*.{mjs,js,html}'
  'bench/**/*.{mjs,js,html}'
  'resources/*.js'
  package.json .prettierrc.json eslint.config.js
)
eslint_files=(ui tests/page bench resources eslint.config.js)

status=0
if ! npx --no-install prettier --check --log-level warn "${prettier_files[@]}"; then
  echo "lint: Prettier: the files above are not formatted (npx prettier --write FILE)" >&2
  status=1
fi
if ! npx --no-install eslint --max-warnings 0 "${eslint_files[@]}"; then
  echo "lint: ESLint: the problems above need fixing" >&2
  status=1
fi

# C++ formatting: the native half, its tests, benchmarks and fuzz targets.
mapfile -t cpp_files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp')
if ! clang-format --dry-run --Werror "${cpp_files[@]}"; then
  echo "lint: clang-format: the files above are not formatted (clang-format -i FILE)" >&2
  status=1
fi

exit "$status"
