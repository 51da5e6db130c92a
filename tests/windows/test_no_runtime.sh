#!/usr/bin/env bash
# plinkmoor.exe, the resident, without the WebView2 runtime still sounds
# every key, under Wine, in a fresh prefix of its own, while its window's
# process, plinkmoor-window.exe, fails for want of the runtime (Wine has none;
# the loader beside the programs is asked to make sure):
#   - Wine's audio is pinned to winepulse, so WASAPI plays on the test audio
#     server's null sink, and the program's stream is seen there;
#   - a Wine notepad, another process of the same Wine session, has the
#     focus and gets the keys through XTest: Wine calls WH_KEYBOARD_LL hooks
#     only for keys its own X11 driver receives, which is keys aimed at one of
#     its windows; keys into a window of another X client never reach it;
#   - bench/key_to_sound types there and hears each key on the sink's monitor
#     (key-to-onset times, beside a trivial player on a second null sink);
#   - started with --background no message box comes; started plainly, and on
#     a second launch, the window's opening starts plinkmoor-window.exe, which
#     shows the missing-runtime message and ends; the resident notes why on its
#     standard error and keeps running (and sounding) after it is dismissed.
# Runs inside scripts/test-env.sh (its X display and null sink).
# Usage: test_no_runtime.sh <plinkmoor.exe> <windows_test_helper.exe> <key_to_sound> <work folder>
# (plinkmoor-window.exe and WebView2Loader.dll beside plinkmoor.exe)
set -euo pipefail
program="$1"
helper="$2"
timer="$3"
work="$4"
if [ -z "${PLINKMOOR_TEST_SINK:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "test_no_runtime: run inside scripts/test-env.sh (it needs the null sink and an X display)" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/data"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
program_pid=""
floor_module=""
cleanup() {
  set +e
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w 2>/dev/null
  [ -n "$floor_module" ] && pactl unload-module "$floor_module" 2>/dev/null
  # The prefix is some 700 MB; the timings and standard errors stay.
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

failures=0
check() { # check <description> <command...>
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAIL: $what" >&2
    failures=$((failures + 1))
  fi
}
win() { "$wine" "$@" </dev/null; }
# The helper's exit status, its output on standard output.
helper_status() {
  local status=0
  win "$helper" "$@" 2>/dev/null | tr -d '\r' || status=$?
  return $status
}
running() { kill -0 "$program_pid" 2>/dev/null; }
# Still running a moment later: a program that ends once its message box is
# dismissed has ended by then.
still_running() {
  sleep 3
  running
}
# No message box titled Plinkmoor comes within 5 s (one that does is dismissed).
no_box() {
  local status=0
  helper_status runtime-box 5 dismiss >/dev/null || status=$?
  [ "$status" -eq 3 ]
}
# The missing-runtime message comes within <seconds>, from the window's
# process, and is dismissed.
window_process_box() {
  local status=0 said
  said="$(helper_status runtime-box "$1" dismiss)" || status=$?
  echo "$said"
  [ "$status" -eq 0 ] && grep -qx 'from plinkmoor-window.exe' <<<"$said"
}
# The resident's standard error says why the window could not open (the
# window's process tells it once its box is dismissed).
noted_missing_runtime() {
  for _ in $(seq 1 50); do
    tr -d '\r' <"$1" |
      grep -qx "window: the window could not open: The Microsoft Edge WebView2 Runtime is not installed\." && return 0
    sleep 0.1
  done
  return 1
}

echo "== a fresh prefix"
win wineboot -i >/dev/null 2>&1
"$wineserver" -w
# Every audio driver but PulseAudio is left out, so WASAPI cannot fall back
# to ALSA and play where the recording does not listen.
win reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null 2>&1
windows_path() { win winepath -w "$1" 2>/dev/null | tr -d '\r'; }
program_folder="$(windows_path "$(dirname "$program")")"
set +e
answer="$(helper_status runtime-version "$program_folder")"
answer_status=$?
set -e
echo "loader: $answer"
check "the WebView2 loader beside the program finds no runtime (status $answer_status)" test "$answer_status" -eq 3

# One sound per key, so each key's onset is looked for until the next key.
printf '%s' '{"release":false}' >"$work/data/settings.json"
export PLINKMOOR_TEST_DATA
PLINKMOOR_TEST_DATA="$(windows_path "$work/data")"
floor_module="$(pactl load-module module-null-sink sink_name=plinkmoor_floor rate=48000)"

echo "== a notepad for the keys"
"$wine" notepad </dev/null >/dev/null 2>&1 &
target="Untitled - Notepad"
for _ in $(seq 1 300); do
  xdotool search --name "^$target\$" >/dev/null 2>&1 && break
  sleep 0.1
done
check "notepad's window is up" bash -c "xdotool search --name '^$target\$' >/dev/null"

# key_to_sound's table: the program's row is "program median p95 min max missed".
missed_keys() { awk '$1 == "program" { print $6 }' "$1"; }
# type <name> <keys> <warm-up seconds>: types into notepad, times each key.
type_and_time() {
  local name="$1" keys="$2" warm_up="$3" status=0
  "$timer" --target-name "$target" --keys "$keys" --interval-ms 400 --release-ms 80 --warm-up-s "$warm_up" --per-key \
    >"$work/$name.timing" 2>&1 || status=$?
  cat "$work/$name.timing"
  check "$name: each of $keys keys typed into notepad is heard" \
    test "$status" -eq 0 -a "$(missed_keys "$work/$name.timing")" = 0
}
# The program's stream is a sink input of its own process (winepulse runs in
# it, as the Unix side of the process) on the null sink.
stream_on_sink() {
  local sink_index
  sink_index="$(pactl list short sinks | awk -v name="$PLINKMOOR_TEST_SINK" '$2 == name { print $1 }')"
  pactl list sink-inputs | awk -v sink="$sink_index" -v pid="$program_pid" '
    /^Sink Input #/ { on = 0 }
    $1 == "Sink:" { on = ($2 == sink) }
    on && index($0, "application.process.id = \"" pid "\"") { found = 1 }
    END { exit !found }'
}

run() { # run <name> [program arguments...]
  local name="$1"
  shift
  echo "== plinkmoor.exe $* ($name)"
  "$wine" "$program" "$@" </dev/null >/dev/null 2>"$work/$name.stderr" &
  program_pid=$!
  if [ "$#" -gt 0 ]; then
    check "$name: no message box while the window stays closed" no_box
  else
    check "$name: opening the window shows the missing-runtime message, from the window's process" \
      window_process_box 60
    check "$name: the resident notes why there is no window" noted_missing_runtime "$work/$name.stderr"
  fi
  check "$name: the program runs" still_running
  type_and_time "$name" 20 60
  check "$name: its stream plays on the null sink through winepulse" stream_on_sink
  check "$name: the program still runs" running

  echo "-- a second launch opens the window"
  if running; then
    # Bounded: a launch that finds no first instance shows its own box and waits.
    local second=0
    timeout 60 "$wine" "$program" </dev/null >/dev/null 2>&1 || second=$?
    check "$name: the second launch hands over and ends with 0 (got $second)" test "$second" -eq 0
    check "$name: the window's opening shows the missing-runtime message, from the window's process" \
      window_process_box 30
    check "$name: the program still runs after the message" still_running
    type_and_time "$name-after-message" 5 10
    check "$name: and still runs" running
  else
    echo "FAIL: $name: no program left to open the window of" >&2
    failures=$((failures + 1))
  fi

  echo "-- the program's standard error"
  cat "$work/$name.stderr"
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}

run background --background
run window

if [ "$failures" -ne 0 ]; then
  echo "test_no_runtime: $failures check(s) failed" >&2
  exit 1
fi
echo "test_no_runtime: passed"
