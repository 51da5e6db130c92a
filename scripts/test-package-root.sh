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

exit $((failures > 0))
