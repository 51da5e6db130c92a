#!/usr/bin/env bash
# The resident never links or loads a web engine: plinkmoor.exe imports no
# WebView2Loader.dll and does not even name it (nothing to LoadLibrary), while
# plinkmoor-window.exe, which loads it at run time, names it.
# Usage: test_imports.sh <objdump> <plinkmoor.exe> <plinkmoor-window.exe>
set -euo pipefail
objdump="$1"
resident="$2"
window="$3"
failures=0
check() { # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAIL: $what" >&2
    failures=$((failures + 1))
  fi
}
imports() { "$objdump" -p "$1" | awk '/DLL Name:/ { print tolower($3) }'; }
# Its name in the file, in ASCII or UTF-16 (a LoadLibraryW argument).
names_loader() { grep -aqi 'webview2loader' "$1" || strings -el "$1" | grep -qi 'webview2loader'; }

echo "plinkmoor.exe imports: $(imports "$resident" | tr '\n' ' ')"
check "plinkmoor.exe imports DLLs (the listing works)" test -n "$(imports "$resident")"
check "plinkmoor.exe imports no WebView2Loader.dll" bash -c "! grep -qx 'webview2loader.dll' <<<'$(imports "$resident")'"
check "plinkmoor.exe names no WebView2Loader anywhere" bash -c "! { grep -aqi webview2loader '$resident' || strings -el '$resident' | grep -qi webview2loader; }"
check "plinkmoor-window.exe names WebView2Loader.dll, which it loads" names_loader "$window"
check "plinkmoor-window.exe imports no WebView2Loader.dll either (loaded at run time)" \
  bash -c "! grep -qx 'webview2loader.dll' <<<'$(imports "$window")'"

if [ "$failures" -ne 0 ]; then
  echo "test_imports: $failures check(s) failed" >&2
  exit 1
fi
echo "test_imports: passed"
