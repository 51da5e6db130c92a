#!/usr/bin/env bash
# Starts or stops the private test audio server: PulseAudio at
# $PULSE_RUNTIME_PATH whose default sink is the null sink "plinkmoor_test".
# scripts/test-env.sh starts it; tests stop and start it again to see the
# program lose and regain its output.
# Usage: scripts/audio-server.sh start LOG_FILE | stop
set -euo pipefail

if [ -z "${PULSE_RUNTIME_PATH:-}" ]; then
  echo "audio-server: PULSE_RUNTIME_PATH is not set (run inside scripts/test-env.sh)" >&2
  exit 1
fi

case "${1:-}" in
  start)
    log="${2:?a log file}"
    # -n: no default.pa, so nothing probes real hardware. The daemon keeps no
    # stream of its caller open: a test runner reading a test's output would
    # otherwise wait for the server to end.
    pulseaudio -D -n --exit-idle-time=-1 --log-target=file:"$log" \
      --load=module-native-protocol-unix \
      --load="module-null-sink sink_name=plinkmoor_test rate=48000 sink_properties=device.description=Plinkmoor_test_sink" \
      </dev/null >/dev/null 2>&1
    for _ in $(seq 1 300); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    if ! pactl info >/dev/null 2>&1; then
      echo "audio-server: PulseAudio did not start" >&2
      cat "$log" >&2
      exit 1
    fi
    pactl set-default-sink plinkmoor_test
    # An idle null sink stalls new streams for up to 2 s; a low-latency stream
    # keeps it awake. It ends with the server, and holds none of its caller's
    # descriptors (a test runner waits for its output pipe to close).
    setsid bash -c 'for fd in /proc/$$/fd/*; do
        fd="${fd##*/}"; [ "$fd" -gt 2 ] && eval "exec $fd>&-"
      done 2>/dev/null; exec pacat --latency-msec=10' </dev/zero >/dev/null 2>&1 &
    ;;
  stop)
    pulseaudio --kill >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 || exit 0; sleep 0.1; done
    echo "audio-server: PulseAudio did not stop" >&2
    exit 1
    ;;
  *)
    echo "usage: scripts/audio-server.sh start LOG_FILE | stop" >&2
    exit 2
    ;;
esac
