#!/usr/bin/env bash
# The clean-root half of scripts/test-package.sh, which runs it inside a
# private mount namespace and scripts/test-env.sh (DISPLAY, PULSE_RUNTIME_PATH).
# Its input comes from the environment test-package.sh sets.
set -euo pipefail
system="$PLINKMOOR_SYSTEM"
deb="$PLINKMOOR_DEB"
id="$PLINKMOOR_ID"

mount -t proc proc "$system/proc"
mount -t sysfs sys "$system/sys"
mount --rbind /dev "$system/dev"
mount -t tmpfs tmpfs "$system/dev/shm"
mount --bind "$PLINKMOOR_ARCHIVES" "$system/var/cache/apt/archives"
# The display's and the audio server's sockets, at the same paths inside.
mkdir -p "$system/tmp/.X11-unix" "$system$PULSE_RUNTIME_PATH"
mount --bind /tmp/.X11-unix "$system/tmp/.X11-unix"
mount --bind "$PULSE_RUNTIME_PATH" "$system$PULSE_RUNTIME_PATH"

in_root() { chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 "$@"; }

echo "== apt-get install --no-install-recommends $deb"
step="$(date +%s)"
apt_in_root update >/dev/null
# Without the recommended packages: what Depends names must be enough.
apt_in_root install -y --no-install-recommends "$deb" >"$PLINKMOOR_WORK/install.log" 2>&1 || { tail -n 40 "$PLINKMOOR_WORK/install.log" >&2; exit 1; }
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$PLINKMOOR_WORK/install.log" || true
echo "installed in $(($(date +%s) - step)) s"

failures=0
fail() { echo "test-package: FAIL: $*" >&2; failures=$((failures + 1)); }

echo "== the installed program"
printed="$(in_root /usr/bin/plinkmoor --version)"
if [ "$printed" = "Plinkmoor $PLINKMOOR_VERSION_EXPECTED" ]; then
  echo "plinkmoor --version: $printed"
else
  fail "plinkmoor --version printed \"$printed\", not \"Plinkmoor $PLINKMOOR_VERSION_EXPECTED\""
fi

log="$PLINKMOOR_WORK/program.log"
# Started without a function in between, so $! is the program itself.
chroot "$system" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
  PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native" /usr/bin/plinkmoor >"$log" 2>&1 &
program=$!
window=""
for _ in $(seq 1 120); do
  window="$(xdotool search --onlyvisible --name '^Plinkmoor$' 2>/dev/null | head -n1 || true)"
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$window" ]; then
  fail "no window titled \"Plinkmoor\" appeared"
  cat "$log" >&2
else
  echo "window \"Plinkmoor\" appeared ($window)"
  # Docks group the window with its menu entry by this class.
  wm_class="$(xprop -id "$window" WM_CLASS | sed 's/.*= //')"
  expected="$(sed -n 's/^StartupWMClass=//p' "$system/usr/share/applications/$id.desktop")"
  case "$wm_class" in
    *"\"$expected\""*) echo "WM_CLASS $wm_class matches StartupWMClass=$expected" ;;
    *) fail "WM_CLASS $wm_class does not name StartupWMClass=$expected" ;;
  esac
fi
if grep -q "Native audio unavailable" "$log"; then fail "the installed program found no audio: $(cat "$log")"; fi
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
# The web view's helpers end with their parent; give them a moment, then end
# whatever still runs inside the root.
in_system() {
  local p
  for p in /proc/[0-9]*; do
    [ "$p/root/" -ef "$system/" ] 2>/dev/null && echo "${p#/proc/}"
  done
  return 0
}
for _ in $(seq 1 30); do
  [ -z "$(in_system)" ] && break
  sleep 0.1
done
for pid in $(in_system); do kill "$pid" 2>/dev/null || true; done

echo "== the sound file's type, with the recommended packages"
# What a desktop has: the MIME database and the desktop entries' index, built
# by these packages' triggers; GIO answers for the file managers.
apt_in_root install -y --no-install-recommends shared-mime-info desktop-file-utils libglib2.0-bin \
  >"$PLINKMOOR_WORK/mime.log" 2>&1 || { tail -n 40 "$PLINKMOOR_WORK/mime.log" >&2; exit 1; }
sound_file=/tmp/soft-red.plinkmoor-sound
echo '{"format":"plinkmoor-sound","version":1,"name":"Soft red","base":"cream","formula":{}}' >"$system$sound_file"
file_type() { in_root gio info -a standard::content-type "$sound_file" | sed -n 's/^ *standard::content-type: //p'; }
type="$(file_type)"
if [ "$type" = "application/x-plinkmoor-sound" ]; then
  echo "gio: $sound_file is $type"
else
  fail "gio names $sound_file \"$type\", not application/x-plinkmoor-sound"
fi
opener="$(in_root gio mime application/x-plinkmoor-sound 2>&1 || true)"
case "$opener" in
  # GLib quotes the type with curly quotes.
  *"Default application for "*"application/x-plinkmoor-sound"*": $id.desktop"*)
    echo "gio: $id.desktop opens application/x-plinkmoor-sound" ;;
  *) fail "gio offers no $id.desktop for application/x-plinkmoor-sound: $opener" ;;
esac
if grep -q "^application/x-plinkmoor-sound=.*$id.desktop" "$system/usr/share/applications/mimeinfo.cache"; then
  echo "mimeinfo.cache: application/x-plinkmoor-sound=$id.desktop"
else
  fail "update-desktop-database did not list $id.desktop for application/x-plinkmoor-sound"
fi

echo "== apt-get remove plinkmoor"
apt_in_root remove -y plinkmoor >"$PLINKMOOR_WORK/remove.log" 2>&1 || { cat "$PLINKMOOR_WORK/remove.log" >&2; exit 1; }
state="$(in_root dpkg-query -W -f='${db:Status-Abbrev}' plinkmoor 2>/dev/null || true)"
case "$state" in
  "" | un*) echo "dpkg: plinkmoor is not installed and keeps no configuration" ;;
  *) fail "dpkg still knows plinkmoor after remove: \"$state\"" ;;
esac
left=0
while read -r file; do
  if [ -e "$system$file" ] || [ -L "$system$file" ]; then
    fail "left behind: $file"
    left=1
  fi
done <"$PLINKMOOR_WORK/files"
if [ -d "$system/usr/share/doc/plinkmoor" ]; then fail "left behind: /usr/share/doc/plinkmoor/"; left=1; fi
[ "$left" -eq 0 ] && echo "none of the package's $(wc -l <"$PLINKMOOR_WORK/files") files is left"
# The database is built again without the package's type.
type="$(file_type)"
if [ "$type" = "application/x-plinkmoor-sound" ]; then
  fail "after remove, $sound_file is still $type"
else
  echo "after remove, gio names $sound_file \"$type\""
fi

exit $((failures > 0))
