#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own:
#   - an earlier version (the same script, built here as 0.9.0) installs
#     silently: files, Start menu shortcut, Apps & features entry;
#   - the installed program starts its window's process, which gets as far as
#     its WebView2 runtime check (Wine has no runtime) and shows its message
#     box, the program running on;
#   - the real installer upgrades over it silently: it finds the program by its
#     channel, ends it and its window's process, replaces the files and keeps
#     settings.json;
#   - the silent uninstaller removes files, shortcut, entry and the login
#     item's Run value and keeps settings.json; with /REMOVESETTINGS it
#     removes that too.
# Usage: test_installer.sh <setup.exe> <plinkmoor.nsi> <folder of plinkmoor.exe> <icon>
set -euo pipefail
setup="$1"
nsi="$2"
program_dir="$3"
icon="$4"

work="$(mktemp -d /tmp/plinkmoor-installer.XXXXXX)"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
program_pid=""
cleanup() {
  set +e
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() {  # check <description> <command...>
  local what="$1"; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}
absent() { [ ! -e "$1" ]; }
win() { "$wine" "$@" </dev/null; }
# Waits until every process of the prefix has ended (an uninstaller runs
# from a copy of itself that outlives the one we started).
# Bounded: a program nobody closed would keep it waiting.
settle() { timeout 120 "$wineserver" -w || echo "Wine processes still run after 120 s" >&2; }

version="$(basename "$setup" | sed 's/^Plinkmoor-\(.*\)-setup\.exe$/\1/')"
echo "installer: $(basename "$setup"), version $version"

# The installer and (below) the uninstaller carry the icon and the version.
check "the installer has an icon" bash -c "wrestool -l '$setup' | grep -q -- '--type=14'"
check "the installer has a version resource for $version" \
  bash -c "wrestool -x --raw --type=16 '$setup' | strings -el | grep -qx '$version'"

# An earlier version, from the same script.
earlier="$work/Plinkmoor-0.9.0-setup.exe"
makensis -V1 -NOCD -DVERSION=0.9.0 -DVERSION_QUAD=0.9.0.0 "-DPROGRAM_DIR=$program_dir" "-DICON=$icon" \
  -DHOMEPAGE=https://example.invalid "-DOUTFILE=$earlier" "$nsi"

win wineboot -i >/dev/null 2>&1
settle
windows_path() { "$wine" cmd /c echo "$1" </dev/null 2>/dev/null | tr -d '\r'; }
unix_path() { "$wine" winepath -u "$1" </dev/null 2>/dev/null; }
install_windows="$(windows_path '%LOCALAPPDATA%')\Programs\Plinkmoor"
install="$(unix_path "$install_windows")"
install="${install%/}"
roaming="$(unix_path "$(windows_path '%APPDATA%')")"
roaming="${roaming%/}"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Plinkmoor.lnk"
settings_dir="$roaming/com.plinkmoor.desktop"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.plinkmoor.desktop'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
reg_value() { win reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }

echo "== silent install of 0.9.0"
win "$earlier" /S
settle
check "plinkmoor.exe installed" test -f "$install/plinkmoor.exe"
check "plinkmoor-window.exe installed" test -f "$install/plinkmoor-window.exe"
check "WebView2Loader.dll installed" test -f "$install/WebView2Loader.dll"
check "uninstall.exe installed" test -f "$install/uninstall.exe"
check "Start menu shortcut" test -f "$shortcut"
check "Apps & features entry 0.9.0" test "$(reg_value "$uninstall_key" DisplayVersion)" = "0.9.0"

echo "== the installed program runs"
mkdir -p "$settings_dir"
settings='{"enabled":false,"volume":12.0,"sound":"thock","variation":false,"release":false,"startup":true}'
printf '%s' "$settings" >"$settings_dir/settings.json"
# What the program registers while "Launch at login" is on.
win reg add "$run_key" /v Plinkmoor /d "\"$install_windows\\plinkmoor.exe\"" /f >/dev/null
"$wine" "$install/plinkmoor.exe" </dev/null >/dev/null 2>&1 &
program_pid=$!
# Its one window without the runtime: the message box titled "Plinkmoor"
# that says the runtime is missing (the loader beside it was found).
box=""
for _ in $(seq 1 300); do
  box="$(xdotool search --onlyvisible --name '^Plinkmoor$' 2>/dev/null | head -n1 || true)"
  [ -n "$box" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.2
done
check "the installed program reached its WebView2 runtime check (its message box)" test -n "$box"
check "and still runs" kill -0 "$program_pid"
# (The bracket keeps pgrep from finding the shell that runs it.)
window_process() { pgrep -f '[P]rograms.Plinkmoor.plinkmoor-window.exe' >/dev/null; }
no_window_process() { ! window_process; }
check "the box is its window's process's" window_process

echo "== silent upgrade to $version over the running program"
win "$setup" /S
settle
ended=1
for _ in $(seq 1 100); do
  kill -0 "$program_pid" 2>/dev/null || { ended=0; break; }
  sleep 0.1
done
check "the upgrade ended the running program" test "$ended" -eq 0
check "and its window's process" no_window_process
program_pid=""
check "Apps & features entry $version" test "$(reg_value "$uninstall_key" DisplayVersion)" = "$version"
check "entry names Plinkmoor and its publisher" \
  test "$(reg_value "$uninstall_key" DisplayName)/$(reg_value "$uninstall_key" Publisher)" = "Plinkmoor/Orlenhaus"
check "entry has the uninstall string" \
  test "$(reg_value "$uninstall_key" UninstallString)" = "\"$install_windows\\uninstall.exe\""
check "entry has an icon" bash -c "[[ '$(reg_value "$uninstall_key" DisplayIcon)' == *plinkmoor.exe,0 ]]"
size="$(reg_value "$uninstall_key" EstimatedSize)"
check "entry has a size ($((size)) KB)" test "$((size))" -gt 1000
check "the program is the new one" cmp -s "$install/plinkmoor.exe" "$program_dir/plinkmoor.exe"
check "settings.json kept as it was" test "$(cat "$settings_dir/settings.json")" = "$settings"
printed="$("$wine" "$install/plinkmoor.exe" --version </dev/null 2>/dev/null | tr -d '\r')"
check "the installed plinkmoor.exe --version prints \"Plinkmoor $version\" ($printed)" test "$printed" = "Plinkmoor $version"
check "the uninstaller has an icon" bash -c "wrestool -l '$install/uninstall.exe' | grep -q -- '--type=14'"
check "the uninstaller has the version resource" \
  bash -c "wrestool -x --raw --type=16 '$install/uninstall.exe' | strings -el | grep -qx '$version'"

echo "== silent uninstall"
win "$install/uninstall.exe" /S
settle
check "program files removed" absent "$install"
check "shortcut removed" absent "$shortcut"
check "Apps & features entry removed" bash -c "! '$wine' reg query '$uninstall_key' </dev/null >/dev/null 2>&1"
check "login item's Run value removed" test -z "$(reg_value "$run_key" Plinkmoor)"
check "settings.json kept" test "$(cat "$settings_dir/settings.json" 2>/dev/null)" = "$settings"

echo "== silent install, then uninstall with /REMOVESETTINGS"
win "$setup" /S
settle
check "installed again" test -f "$install/plinkmoor.exe"
win "$install/uninstall.exe" /S /REMOVESETTINGS
settle
check "program files removed" absent "$install"
check "settings removed" absent "$settings_dir"

if [ "$failures" -ne 0 ]; then echo "test_installer: $failures check(s) failed" >&2; exit 1; fi
echo "test_installer: passed"
