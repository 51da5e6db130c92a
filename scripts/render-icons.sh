#!/usr/bin/env bash
# Renders the program's bitmap icons from their hand-written SVG sources.
# The outputs are committed, so builds never need this; run it after editing
#   ui/assets/logo.svg  (application icon, page icon)
#   art/tray.svg        (tray image and the 16 px Windows icon)
# The Linux package's hicolor icons (packaging/linux/icons/<size>.png) come
# from the logo too; the package installs the logo itself as the scalable one.
# Needs rsvg-convert (librsvg2-bin) and icotool (icoutils).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

render() { rsvg-convert --width "$2" --height "$2" --format png --output "$3" "$1"; }

render ui/assets/logo.svg 256 ui/assets/icon.png
cp ui/assets/icon.png resources/icon.png
# tray.png (32 px) is what the tray shows; panels that want 22 or 24 px get their own.
render art/tray.svg 32 resources/tray.png
for size in 22 24; do
  render art/tray.svg "$size" "resources/tray-$size.png"
done

render art/tray.svg 16 "$tmp/16.png"
render ui/assets/logo.svg 32 "$tmp/32.png"
render ui/assets/logo.svg 48 "$tmp/48.png"
# The 256 px image is stored as PNG inside the icon, as Windows expects for that size.
icotool --create --output resources/plinkmoor.ico "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" --raw="ui/assets/icon.png"
for size in 16 22 24 32 48 64 128 256 512; do
  render ui/assets/logo.svg "$size" "packaging/linux/icons/$size.png"
done
echo "render-icons: done"
