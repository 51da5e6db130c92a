#!/usr/bin/env bash
# Keeps one Wine server (and its desktop process) up for a whole test run, so
# each test process starts in a fraction of a second instead of ~3 s.
#   start: ends any server left from an earlier run (it would hold a stale
#          display), creates the prefix if needed and starts a lingering server
#   stop:  ends the server and every Wine process of the prefix
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$root/build/wineprefix}"
wineserver=/usr/lib/wine/wineserver
case "${1:-}" in
  start)
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # wine-run.sh creates the prefix with an ordinary server; let it end first.
      "$root/scripts/wine-run.sh" cmd /c exit 0 </dev/null >/dev/null 2>&1
      "$wineserver" -w
    fi
    # -p: stay up this many seconds after the last Wine process ends; a run
    # that is cut short leaves nothing behind for long.
    # Their output goes nowhere: a daemon holding the test runner's pipes open
    # would keep the runner waiting for it.
    "$wineserver" -p 60 </dev/null >/dev/null 2>&1
    "$root/scripts/wine-run.sh" cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: wine-server.sh start|stop" >&2
    exit 2
    ;;
esac
