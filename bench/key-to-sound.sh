#!/usr/bin/env bash
# Key-to-sound, end to end, on a private Xvfb and PulseAudio null sink (with
# the test environment's keep-awake stream): the Release program plays on the
# default sink, bench/key_to_sound's trivial 10 ms player on a second null
# sink, and both are timed from the same XTest keys.
#   1. RUNS latency runs of 40 keys (4 a second): program vs floor; then
#      (PACK=1) the same with an imported sound pack selected, a recorded
#      click of its own for every key, in the same run.
#   0. Launch to first key heard: RUNS launches with the window shown and
#      RUNS with --background (keys every 100 ms from the launch); the last
#      --background launch is watched for 60 s for web processes, and the
#      program's PSS then.
#   2. 60 s of typing at 15 keys/s at idle, then with both cores busy; the
#      underruns the sound server saw on the program's stream, and the
#      program's "audio: " lines.
# Usage: bench/key-to-sound.sh [PROGRAM] [TOOL]   (RUNS=3, TYPING=1, LAUNCH=1 by default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$root/build/release/src/plinkmoor}"
tool="${2:-$root/build/bench/bench/key_to_sound}"
runs="${RUNS:-3}"
typing="${TYPING:-1}"  # 0 skips the two 60 s typing runs
launch="${LAUNCH:-1}"  # 0 skips the launch runs
pack="${PACK:-1}"      # 0 skips the runs with a sound pack selected
for f in "$program" "$tool"; do
  [ -x "$f" ] || { echo "key-to-sound: $f is missing (scripts/bench.sh builds it)" >&2; exit 1; }
done

inside() {
  set -euo pipefail
  local data log busy=() status=0
  data="$(mktemp -d /tmp/plinkmoor-k2s.XXXXXX)"
  # The server's underrun notes are debug lines; its log is test-env's pulse.log.
  log="$(dirname "$(dirname "$PULSE_RUNTIME_PATH")")/pulse.log"
  pactl load-module module-null-sink sink_name=plinkmoor_floor rate=48000 >/dev/null
  pactl load-module module-cli-protocol-unix >/dev/null
  pacmd set-log-level 4 >/dev/null
  # One sound per key: onsets are looked for until the next key.
  echo '{"release":false}' >"$data/settings.json"
  if [ "$launch" = 1 ]; then
    # One session bus for every launch (each program gone before the next),
    # so its start is not counted; no accessibility bus is started per launch.
    NO_AT_BRIDGE=1 dbus-run-session -- bash -c '
      status=0
      for arguments in "" "--background"; do
        for run in $(seq 1 "$runs"); do
          fresh="$(mktemp -d /tmp/plinkmoor-launch.XXXXXX)"
          cp "$0/settings.json" "$fresh/"
          watch=0
          [ -n "$arguments" ] && [ "$run" = "$runs" ] && watch=60
          echo "-- launch ${arguments:-shown} run $run"
          PLINKMOOR_TEST_DATA="$fresh" "$tool" --launch --watch-s "$watch" -- "$program" $arguments || status=1
          rm -rf "$fresh"
        done
      done
      exit $status' "$data" || status=1
  fi
  PLINKMOOR_TEST_DATA="$data" dbus-run-session -- "$program" ${HIDDEN:+--background} 2>"$data/stderr" &
  local pid=$!
  trap 'kill "${busy[@]}" "$pid" 2>/dev/null; rm -rf "$data"' RETURN

  underruns() { grep -c "underrun of '${1:-Keyboard sounds}'" "$log" || true; }

  for run in $(seq 1 "$runs"); do
    echo "-- latency run $run"
    "$tool" --keys 40 --interval-ms 250 --release-ms 80 || status=1
  done

  if [ "$pack" = 1 ]; then
    # A multi pack of 48 kHz clicks, one file per key of the letter rows.
    local folder="$data/Clicks" defines="" id
    mkdir -p "$folder"
    for key in $(seq 16 50); do
      sox -q -n -r 48000 -c 1 "$folder/$key.wav" synth 0.04 sine "$((800 + key * 20))" fade 0 0.04 0.03
      defines="$defines${defines:+,}\"$key\":\"$key.wav\""
    done
    echo "{\"name\":\"Clicks\",\"key_define_type\":\"multi\",\"defines\":{$defines}}" >"$folder/config.json"
    id="$(PLINKMOOR_TEST_DATA="$data" "$program" --import "$folder" | tail -n 1)"
    # The program reads the settings file again when it changes on disk.
    echo "{\"release\":false,\"sound\":\"$id\"}" >"$data/settings.json"
    sleep 2
    for run in $(seq 1 "$runs"); do
      echo "-- latency run $run, sound pack $id"
      "$tool" --keys 40 --interval-ms 250 --release-ms 80 || status=1
    done
    echo '{"release":false}' >"$data/settings.json"
    sleep 2
  fi

  [ "$typing" = 1 ] || return $status
  local before floor_before
  before="$(underruns)" floor_before="$(underruns floor)"
  echo "-- 60 s of typing at 15 keys/s, idle"
  "$tool" --keys 900 --interval-ms 66 --release-ms 30 --warm-up-s 10 | sed -n '3,3p' || status=1
  echo "server underruns on the program's stream: $(($(underruns) - before)), on the floor's: $(($(underruns floor) - floor_before))"

  for _ in 1 2; do (while :; do :; done) & busy+=($!); done
  before="$(underruns)" floor_before="$(underruns floor)"
  echo "-- 60 s of typing at 15 keys/s, both cores busy"
  "$tool" --keys 900 --interval-ms 66 --release-ms 30 --warm-up-s 10 | sed -n '3,3p' || status=1
  echo "server underruns on the program's stream: $(($(underruns) - before)), on the floor's: $(($(underruns floor) - floor_before))"
  kill "${busy[@]}" 2>/dev/null || true
  busy=()
  echo "-- the program's audio lines"
  grep '^audio: ' "$data/stderr" || echo "(none)"
  return $status
}

export program tool runs typing launch pack
"$root/scripts/test-env.sh" --own-display --quiet bash -c "$(declare -f inside); inside"
