#!/usr/bin/env bash
# Checks formatting and lint: Prettier and ESLint over the page, its tests and
# benchmarks, the shell's page-side scripts and the JSON configs. Prints one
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

# C++ formatting:

exit "$status"
