#!/usr/bin/env bash
# The Debian package's install test (scripts/test.sh runs it after the normal
# build's tests; it needs root or sudo):
#   1. builds the package from build/ (scripts/package.sh) and checks it with
#      lintian (no errors);
#   2. installs it with apt-get and checks the installed layout, the desktop
#      entry and AppStream metadata, and the installed program's command line
#      without a display;
#   3. starts /usr/bin/veltaris-enroller under its own Xvfb in a fresh home
#      with none of the program's environment variables: the main window is
#      shown, libwebauthn.so and the module library (the virtual token, linked
#      as krym.so the way an administrator links the maker's library) are
#      loaded from the program's directory, the run's log file is written in
#      the user's data directory, and closing the window ends it with status 0;
#   4. purges the package and checks that the machine has the packages and
#      groups it had before.
# Usage: scripts/package-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
package=veltaris-enroller
private_dir=/usr/lib/veltaris-enroller
settings="/etc/Veltaris Device Enroller.conf"
group=veltaris-admin
main_title="Veltaris Device Enrollment"

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

fail() {
  echo "package-test: FAILED: $*" >&2
  exit 1
}

# apt-get with its output in $work/apt.log, shown when it fails.
apt_get() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get $*"; }
}

# --- 3. The installed program on a display (runs inside xvfb-run) -----------
if [ "${1:-}" = --start-installed ]; then
  work=$2
  home=$work/home
  # A desktop session has created ~/.local/share; the program makes only its
  # own directory in it.
  mkdir -p "$home/.local/share"
  mkdir -p "$work/vtoken"
  "${as_root[@]}" ln -s "$root/build/lib/libvtoken.so" "$private_dir/krym.so"

  # No LD_LIBRARY_PATH, KRYM_LIBRARY or XDG_* variables: the program finds
  # everything from its own directory. VTOKEN_DIR is the virtual token's own
  # state directory, which it cannot do without.
  env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" \
    VTOKEN_DIR="$work/vtoken" /usr/bin/veltaris-enroller >"$work/output.txt" 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT

  window=""
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --name "^$main_title\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no main window; the program said: $(cat "$work/output.txt")"
  xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "main window not viewable"
  echo "main window shown (X window $window)"

  [ "$(readlink "/proc/$pid/exe")" = "$private_dir/veltaris-enroller" ] ||
    fail "the running program is $(readlink "/proc/$pid/exe")"
  grep -q " $private_dir/libwebauthn.so\$" "/proc/$pid/maps" ||
    fail "libwebauthn.so of $private_dir not loaded"
  grep -q " $root/build/lib/libvtoken.so\$" "/proc/$pid/maps" ||
    fail "the module library $private_dir/krym.so not loaded"
  echo "loaded from $private_dir: libwebauthn.so, krym.so"

  # shellcheck source=close-window.sh
  . "$root/scripts/close-window.sh"
  close_window_until_ended "$root/build/bin/x11-close-window" "$window" "$pid"
  status=$close_status
  trap - EXIT
  [ "$status" = 0 ] || fail "the program did not end with status 0 after its window was closed (${status:-still running})"
  echo "window closed, exit status 0"

  logdir="$home/.local/share/Veltaris Device Enroller"
  mapfile -t logs < <(ls "$logdir")
  [ "${#logs[@]}" -eq 1 ] || fail "expected one log file in $logdir, found: ${logs[*]:-none}"
  log=$logdir/${logs[0]}
  [[ ${logs[0]} =~ ^veltaris-enroller-[0-9]{4}-[0-9]{2}-[0-9]{2}\.log$ ]] || fail "log file name ${logs[0]}"
  head -n 1 "$log" | grep -q '(M): Veltaris Device Enroller V[0-9.]* starting\.\.\.$' ||
    fail "start line missing: $(head -n 1 "$log")"
  grep -q "(I): Loading module at $private_dir/krym.so\$" "$log" || fail "no module load in the log"
  if grep '(E): ' "$log"; then fail "the run logged errors"; fi
  echo "log file written: $log"
  exit 0
fi

# --- 1.-4. -------------------------------------------------------------------
package_state() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true; }
case "$(package_state)" in
  "" | not-installed) ;;
  *) fail "$package is on this machine already ($(package_state)); the test would remove it" ;;
esac

packages_before=$(dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | sort)
group_before=$(getent group "$group" || true)
work=$(mktemp -d)

restore_machine() {
  case "$(package_state)" in
    "" | not-installed) ;;
    *) apt_get purge "$package" ;;
  esac
  if [ -z "$group_before" ] && getent group "$group" >/dev/null; then
    "${as_root[@]}" delgroup --quiet "$group"
  fi
}
trap 'restore_machine; rm -rf "$work"' EXIT

echo "== package"
deb=$(scripts/package.sh build)
version=$(dpkg-deb -f "$deb" Version)
echo "$deb"

echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

echo "== install"
apt_get install --no-install-recommends "$deb"
dpkg-query -W "$package"

echo "== installed layout"
[ "$(readlink -f /usr/bin/veltaris-enroller)" = "$private_dir/veltaris-enroller" ] ||
  fail "/usr/bin/veltaris-enroller does not lead to $private_dir/veltaris-enroller"
[ -f "$private_dir/libwebauthn.so" ] || fail "no $private_dir/libwebauthn.so"
for resource in Copyright.txt logo.png; do
  cmp -s "$private_dir/$resource" "app/resources/$resource" || fail "resource $resource not in $private_dir"
done
[ "$(stat -c '%U:%G %a' "$settings")" = "root:$group 640" ] ||
  fail "$settings is $(stat -c '%U:%G %a' "$settings"), not root:$group 640"
dpkg-query -W -f='${Conffiles}\n' "$package" | grep -qF " $settings " || fail "$settings is no conffile"
[ "$(man -w veltaris-enroller)" = /usr/share/man/man1/veltaris-enroller.1.gz ] || fail "no manual page"
desktop=/usr/share/applications/example.veltaris.DeviceEnroller.desktop
desktop-file-validate "$desktop" || fail "desktop entry"
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 22 24 32 48 64 128; do
  [ -f "/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}x$size icon $icon"
done
appstreamcli validate --no-net /usr/share/metainfo/example.veltaris.DeviceEnroller.metainfo.xml ||
  fail "AppStream metadata"
echo "layout, settings file, manual page, desktop entry, icons and metadata in place"

echo "== command line without a display"
run_without_display() { env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/veltaris-enroller "$@"; }
[ "$(run_without_display --version)" = "Veltaris Device Enroller $version" ] || fail "--version"
run_without_display --help | grep -q '^Usage: veltaris-enroller ' || fail "--help"
status=0
run_without_display --bogus >"$work/bogus.out" 2>"$work/bogus.err" || status=$?
[ "$status" = 2 ] && [ ! -s "$work/bogus.out" ] && grep -q "Unknown long option 'bogus'" "$work/bogus.err" ||
  fail "--bogus: status $status, $(cat "$work/bogus.err")"
echo "--version, --help and --bogus answered"

echo "== installed program on a display"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" --start-installed "$work"

echo "== purge"
apt_get purge "$package"
for path in "$private_dir" /usr/bin/veltaris-enroller "$settings" /usr/share/veltaris-enroller; do
  if [ -e "$path" ] || [ -L "$path" ]; then fail "$path is left after the purge"; fi
done
restore_machine
packages_after=$(dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | sort)
[ "$packages_after" = "$packages_before" ] ||
  fail "the packages differ from before: $(diff <(echo "$packages_before") <(echo "$packages_after") || true)"
[ "$(getent group "$group" || true)" = "$group_before" ] || fail "group $group differs from before"
echo "package-test: passed"
