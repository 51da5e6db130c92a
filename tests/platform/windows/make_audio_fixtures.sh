#!/usr/bin/env bash
# Makes the Windows audio decoding test's files with sox: one second of a
# 440 Hz tone at half scale, in the left channel only when stereo, in each
# format the decoder reads; copies of some cut short (a little over half their bytes); a zip of
# some of them beside a config.json.
# Usage: make_audio_fixtures.sh <dir>
set -euo pipefail
dir="${1:?usage: make_audio_fixtures.sh <dir>}"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

tone() {  # tone <file> <rate> <channels> [sox output options...]
  local file="$1" rate="$2" channels="$3"
  shift 3
  local remix=(remix 1)
  if [ "$channels" -eq 2 ]; then remix=(remix 1 0); fi
  sox -V1 -n -r "$rate" "$@" "$file" synth 1 sine 440 vol 0.5 "${remix[@]}"
}
tone tone-s16.wav 44100 2 -b 16 -e signed-integer
tone tone-u8.wav 22050 1 -b 8 -e unsigned-integer
tone tone-s24.wav 48000 1 -b 24 -e signed-integer
tone tone-f32.wav 48000 2 -b 32 -e floating-point
tone tone.ogg 44100 2
tone tone-mono.ogg 48000 1
tone tone.mp3 44100 2
tone tone-mono.mp3 48000 1
tone tone.flac 44100 2 -b 16
tone tone-mono.flac 48000 1 -b 24

for file in tone-s16.wav tone.ogg tone.mp3 tone.flac; do
  size="$(stat -c %s "$file")"
  # Off any frame's edge: an MP3 cut between two frames is a good, shorter one.
  head -c "$((size / 2 + 101))" "$file" >"cut-$file"
done

printf 'just some text, not a sound\n' >not-audio.txt
printf '{"id":"fixture","name":"Fixture","key_define_type":"multi","defines":{"30":"tone.ogg"}}\n' >config.json
zip -q -X pack.zip config.json tone.ogg tone-s16.wav
