#!/usr/bin/env bash
# The Windows installer's test under Wine (run inside xvfb-run):
#   1. a silent install into a fresh Wine prefix with a machine-wide server
#      URL: the program's files in Program Files, no module library, the
#      Start-menu entry, the uninstall entry and the URL in the registry;
#   2. the installed program starts (with the virtual token placed beside it
#      as an administrator places the maker's krym.dll), shows its window,
#      loads the module, writes its log and ends with status 0 when the
#      window is closed;
#   3. a silent uninstall removes everything the installer put there, and
#      leaves the library the administrator placed.
# Usage: scripts/windows-installer-test.sh <setup.exe> <build-windows dir> <linux build dir>
set -euo pipefail
setup=$(realpath "${1:?usage: windows-installer-test.sh <setup.exe> <build-windows> <build>}")
winbuild=$(realpath "${2:?}")
linuxbuild=$(realpath "${3:?}")
product="Veltaris Device Enroller"
url=https://signing.example.test

fail() {
  echo "windows-installer-test: FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
dir="$WINEPREFIX/drive_c/Program Files/$product"
lnk="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product.lnk"

echo "== silent install"
wine "$setup" /S "/SERVERURL=$url"
wineserver -w
for file in veltaris-enroller.exe uninstall.exe Copyright.txt logo.png public_suffix_list.dat; do
  [ -f "$dir/$file" ] || fail "$file not installed"
done
[ ! -e "$dir/krym.dll" ] || fail "the installer placed a krym.dll"
[ -f "$lnk" ] || fail "no Start-menu entry"
grep -q "\"ServerURL\"=\"$url\"" "$WINEPREFIX/system.reg" || fail "machine-wide server URL not written"
grep -q "CurrentVersion\\\\\\\\Uninstall\\\\\\\\$product\]" "$WINEPREFIX/system.reg" || fail "no uninstall entry"
echo "installed: program files, Start-menu entry, uninstall entry, server URL"

echo "== installed program"
cp "$winbuild/lib/vtoken.dll" "$dir/krym.dll"
mkdir -p "$work/vtoken"
VTOKEN_DIR="$(winepath -w "$work/vtoken")" wine "$dir/veltaris-enroller.exe" >"$work/output.txt" 2>&1 &
pid=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name "^Veltaris Device Enrollment\$" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
[ -n "$window" ] || fail "no main window: $(cat "$work/output.txt")"
# shellcheck source=close-window.sh
. "$(dirname "$0")/close-window.sh"
close_window_until_ended "$linuxbuild/bin/x11-close-window" "$window" "$pid"
status=$close_status
[ "$status" = 0 ] || fail "the program did not end with status 0 after its window was closed (${status:-still running})"
wineserver -w
log=$(find "$WINEPREFIX/drive_c/users" -path "*/AppData/Roaming/$product/veltaris-enroller-*.log" | head -n 1)
[ -n "$log" ] || fail "no log file in the roaming application data"
grep -q "(I): Loading module at C:\\\\Program Files\\\\$product\\\\krym.dll" "$log" || fail "module not loaded: $(cat "$log")"
head -n 1 "$log" | grep -q $'starting\\.\\.\\.\r$' || fail "log lines do not end with CR LF"
if grep -q '(E): ' "$log"; then fail "the run logged errors: $(cat "$log")"; fi
echo "window shown and closed, module loaded, log written with CR LF lines"

echo "== silent uninstall"
wine "$dir/uninstall.exe" /S
wineserver -w
# The uninstaller copies itself away and runs from there; wait for its end.
for _ in $(seq 100); do
  [ -e "$dir/uninstall.exe" ] || break
  sleep 0.2
done
for file in veltaris-enroller.exe uninstall.exe Copyright.txt logo.png public_suffix_list.dat; do
  [ ! -e "$dir/$file" ] || fail "$file left after uninstall"
done
[ -f "$dir/krym.dll" ] || fail "the administrator's krym.dll was removed"
[ ! -e "$lnk" ] || fail "Start-menu entry left"
! grep -q "$product" "$WINEPREFIX/system.reg" || fail "registry entries left: $(grep "$product" "$WINEPREFIX/system.reg")"
echo "uninstalled: files, Start-menu entry and registry entries gone, krym.dll kept"
echo "windows-installer-test: passed"
