#!/usr/bin/env bash
# Installs every package Plinkmoor needs to build, run and test on Debian.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git clang-format
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  # audio
  libcubeb-dev pulseaudio pulseaudio-utils
  # Linux desktop layer
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libx11-dev libxi-dev libxcb1-dev libxcb-randr0-dev libxcb-ewmh-dev
  # the key-to-sound benchmark (bench/key_to_sound): XTest keys and the PulseAudio simple API
  libxtst-dev libpulse-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
  # virtual desktop and input for tests and headless runs
  xvfb xdotool x11-utils dbus dbus-x11 webkit2gtk-driver openbox
  # fuzzing
  clang libclang-rt-14-dev
  # the synthesis as WebAssembly for the page's browser preview (clang-14 for wasm32-wasi)
  lld-14 wasi-libc libclang-rt-14-dev-wasm32 libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
  # reading exported WAV files back in tests; decoding sound packs (WAV, Ogg Vorbis, MP3, FLAC)
  libsndfile1-dev
  # sound packs: their zips (minizip), and the tests' own packs encoded into every format
  libminizip-dev sox libsox-fmt-all
  # Windows cross-build and its tests
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  # sound packs on Windows: zlib for minizip (scripts/minizip-source.sh), stb_vorbis for Ogg Vorbis,
  # zip for the test's zip; under Wine, Media Foundation reads WAV, MP3 and FLAC through the host's
  # gstreamer1.0-plugins-good (above)
  libz-mingw-w64-dev libstb-dev zip
  # page tests
  chromium
  # packages (scripts/package.sh) and their checks (scripts/test-package.sh)
  nsis dpkg-dev fakeroot desktop-file-utils appstream lintian debootstrap
  # icon rendering (scripts/render-icons.sh; its outputs are committed)
  librsvg2-bin icoutils
)
# Node.js may come from another source that bundles npm; only take Debian's when none is there.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then packages+=(nodejs npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all Debian packages present"
fi

# Page test tooling (playwright-core drives the system Chromium), exactly as locked.
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$root/package.json" ]; then
  stamp="$root/node_modules/.package-lock.json"
  if [ ! -d "$root/node_modules/playwright-core" ] || [ "$root/package.json" -nt "$stamp" ] ||
     [ "$root/package-lock.json" -nt "$stamp" ]; then
    (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
