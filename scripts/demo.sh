#!/usr/bin/env bash
# The demo: installs the Debian packages that are missing, builds into build/,
# starts the demo environment (reference signing server over HTTPS, a virtual
# security module, a software security key; see scripts/demo-env.sh) and runs
# the Veltaris Device Enroller against it.
#
#   scripts/demo.sh             with a display ($DISPLAY set): the program runs
#                               for you until you close its window (README.md
#                               walks you through a login and an enrollment);
#                               without one: as --headless
#   scripts/demo.sh --headless  runs the program under Xvfb and drives it
#                               through its window with key presses
#                               (scripts/demo-drive.sh with
#                               scripts/demo-drive-linux.sh): the administrator's
#                               login with the software key, then the
#                               enrollment of the demo user on the virtual
#                               module. Screenshots of the main moments go to
#                               out/demo-*.png. Then the module is checked
#                               with pkcs11-tool and openssl
#                               (scripts/demo-check.sh); exit status 0 only
#                               when every step and check passed.
#   scripts/demo.sh --windows   the same headless demo with the Windows
#                               program (scripts/build-windows.sh into
#                               build-windows/) under Wine, in a Wine prefix
#                               of the demo's own that is set up as an
#                               administrator's Windows machine
#                               (scripts/demo-wine.sh); the window is driven
#                               with clicks and key presses
#                               (scripts/demo-drive-windows.sh), the screenshots
#                               go to out/demo-windows-*.png, and the module
#                               is checked on Linux in the same way.
#
# The demo run keeps its data out of your home directory: XDG_DATA_HOME and
# XDG_CONFIG_HOME point into out/demo/ (recreated on every run), so the run's
# log file lies in "out/demo/data/Veltaris Device Enroller/" and no settings of
# yours are read or written. The Windows demo keeps everything in
# out/demo-windows/ (its Wine prefix in wine-prefix/, the log file under the
# prefix's roaming application data).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
out=$root/out
demo=$out/demo
program=$build/bin/veltaris-enroller
# shellcheck source=scripts/demo-env.sh
source "$root/scripts/demo-env.sh"

mode=${1:-}
case "$mode" in
  "" | --headless | --windows) ;;
  *) echo "usage: scripts/demo.sh [--headless | --windows]" >&2; exit 2 ;;
esac
[ -n "${DISPLAY:-}" ] || [ "$mode" = --windows ] || mode=--headless

scripts/install-deps.sh
echo "== build (build/)"
scripts/build.sh build
# The screenshots' names: out/<prefix>-<step>.png.
demo_shots=demo
if [ "$mode" = --windows ]; then
  winbuild=$root/build-windows
  demo=$out/demo-windows
  demo_shots="demo-windows"
  echo "== Windows build (build-windows/)"
  scripts/build-windows.sh "$winbuild"
  demo_window_controls=$winbuild/bin/window-controls.exe
fi

rm -rf "$demo"
mkdir -p "$demo"
trap demo_stop_environment EXIT
logdir="$demo/data/Veltaris Device Enroller"

if [ "$mode" = "" ]; then
  demo_start_environment
  demo_describe_environment
  echo "== running $program (close its window to end the demo)"
  status=0
  "$program" || status=$?
  echo "== the run's log file is in: ${logdir#"$root"/}"
  exit $status
fi

# --- Headless: the program driven through its window on an X server of its own
# shellcheck source=scripts/demo-drive.sh
source "$root/scripts/demo-drive.sh"
# shellcheck source=scripts/demo-check.sh
source "$root/scripts/demo-check.sh"
if [ "$mode" = --windows ]; then
  # shellcheck source=scripts/demo-drive-windows.sh
  source "$root/scripts/demo-drive-windows.sh"
  # shellcheck source=scripts/demo-wine.sh
  source "$root/scripts/demo-wine.sh"
  demo_settings_writer=demo_wine_write_settings
else
  # shellcheck source=scripts/demo-drive-linux.sh
  source "$root/scripts/demo-drive-linux.sh"
fi

# A command that fails where no check expects it ends the demo with its line.
set -E
trap 'echo "demo: FAILED: unexpected failure (status $?) at ${BASH_SOURCE[0]#"$root"/}:$LINENO: $BASH_COMMAND" >&2' ERR

program_pid=""
cleanup() {
  if [ -n "$program_pid" ]; then
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  [ "$mode" != --windows ] || demo_wine_stop
  demo_stop_environment
  demo_stop_display
}
trap cleanup EXIT
rm -f "$out/$demo_shots"-[0-9]-*.png "$out/$demo_shots-failed.png"
demo_start_display
echo "== X server: Xvfb on display $DISPLAY"

# Only the demo's own key behaviour: the key waits for its touch, which the
# demo gives once it has seen the prompt.
unset VELTARIS_SOFT_AUTHENTICATOR_FAIL VELTARIS_SOFT_AUTHENTICATOR_TOUCH_DELAY_MS \
      VELTARIS_SOFT_AUTHENTICATOR_TIMEOUT_MS
export VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE=$demo/touch
if [ "$mode" = --windows ]; then
  export VELTARIS_SOFT_AUTHENTICATOR_TRACE=$demo/key-requests.txt
  echo "== Wine prefix of the demo's own (${demo#"$root"/}/wine-prefix)"
  mkdir -p "$demo"
  demo_wine_make_ca
  demo_wine_prepare
fi
demo_start_environment
demo_describe_environment
# The user PIN for the module, drawn for this run (never printed).
user_pin=$(openssl rand -hex 4)

if [ "$mode" = --windows ]; then
  demo_wine_start_program
else
  "$program" > "$demo/program-output.txt" 2>&1 &
  program_pid=$!
fi
demo_drive "$demo_user" "$user_pin"

demo_close_program
program_pid=""
if [ $demo_program_terminated = no ]; then
  [ "$demo_program_status" = 0 ] ||
    demo_fail "the program ended with status $demo_program_status: $(cat "$demo/program-output.txt")"
  echo "   window closed, the program ended with status 0"
fi
if grep ' (E): ' "$logdir"/*.log; then demo_fail "the program logged errors"; fi
for log in "$logdir"/*.log; do echo "== the run's log file: ${log#"$root"/}"; done
sed 's/^/   /; s/\r$//' "$logdir"/*.log
demo_stop_display

demo_check_module "$demo_user" "$demo_user_alias" "$demo_user_subject" "$user_pin"
