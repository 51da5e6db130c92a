#!/usr/bin/env bash
# Runs a command inside a private desktop for tests and headless runs:
#   - an X display (Xvfb) when none is reachable, or always with --own-display,
#   - a private PulseAudio server whose default sink is a null sink "plinkmoor_test".
# Everything it started is stopped when the command ends, however it ends.
# Usage: scripts/test-env.sh [--own-display] [--quiet] command [args...]
set -euo pipefail

own_display=0
quiet=0
while [ $# -gt 0 ]; do
  case "$1" in
    --own-display) own_display=1; shift ;;
    --quiet) quiet=1; shift ;;
    *) break ;;
  esac
done
say() { [ "$quiet" -eq 1 ] || echo "test-env: $*" >&2; }

state="$(mktemp -d /tmp/plinkmoor-env.XXXXXX)"
pids=()
cleanup() {
  set +e
  if [ -n "${PULSE_RUNTIME_PATH:-}" ]; then pulseaudio --kill >/dev/null 2>&1; fi
  for pid in "${pids[@]}"; do kill "$pid" >/dev/null 2>&1; done
  for pid in "${pids[@]}"; do wait "$pid" >/dev/null 2>&1; done
  rm -rf "$state"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- X display ---------------------------------------------------------------
display_works() { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }
if [ "$own_display" -eq 1 ] || ! display_works; then
  # -displayfd lets Xvfb pick a free number and tell us once it accepts clients.
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  pids+=($!)
  number=""
  # Up to 60 s: a loaded 2-core machine has been seen to need more than 10.
  for _ in $(seq 1 600); do
    if read -r -t 0.1 number <&"$fd" && [ -n "$number" ]; then break; fi
  done
  if [ -z "$number" ]; then echo "test-env: Xvfb did not start" >&2; cat "$state/xvfb.log" >&2; exit 1; fi
  export DISPLAY=":$number"
  say "no usable display: started a virtual X display (Xvfb) on $DISPLAY"
fi

# --- Audio server with a null sink -------------------------------------------
export XDG_RUNTIME_DIR="$state/runtime"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
mkdir -p "$PULSE_RUNTIME_PATH"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER
"$(dirname "$0")/audio-server.sh" start "$state/pulse.log"
export PLINKMOOR_TEST_SINK=plinkmoor_test
say "started a private audio server (PulseAudio) with a null sink as the default output"

set +e
"$@"
status=$?
exit $status
