# shellcheck shell=bash disable=SC2154,SC2034  # "Expects" names what scripts/demo.sh sets; it reads what this file sets
# Sourced by scripts/demo.sh on a display without a person in front of it
# (Xvfb): drives the running program through its window with keyboard and
# mouse events sent through the X server (xdotool), as an administrator
# would type and click, and saves screenshots of the main moments.
#
# The program has no switch or hook for this: it sees only key presses and
# clicks. How a field or a button is reached differs between the builds
# (the gestures: scripts/demo-drive-linux.sh, scripts/demo-drive-windows.sh,
# one of which demo.sh sources beside this file); the steps, the waits and
# the message boxes are the same. Message boxes are found as the X windows
# that the program shows on top of its main window; their titles tell them
# apart ("Error", "Retry", none for information), and Return answers them
# with their default button.
#
# Expects: $program_pid (once the program runs), $demo (the demo's directory), $out (where the
# screenshots go), $demo_shots (the screenshots' name prefix), $logdir (the
# program's log directory), the demo environment's variables
# (scripts/demo-env.sh), and VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE set: the
# software key waits for that file as a real key waits for its touch.
# The gestures file defines demo_enter_admin_address ADDRESS,
# demo_press_login, demo_await_key_request (returns once the key waits for
# its touch), demo_enter_new_user ADDRESS PIN and demo_press_enroll.

demo_main_title="Veltaris Device Enrollment"
demo_xvfb_pid=""

# Starts an X server of the demo's own (Xvfb) and points DISPLAY at it. The
# server picks a free display number itself (-displayfd), so demos and tests
# that start X servers at the same time never take the same one; only clients
# with the demo's cookie may connect.
demo_start_display() {
  local x=$demo/x cookie
  mkdir -p "$x"
  cookie=$(openssl rand -hex 16)
  export XAUTHORITY=$x/xauthority
  : > "$XAUTHORITY"
  # The server loads every cookie of the file, whatever display it names; the
  # clients look for one under the display number, added once it is known.
  xauth -q -f "$XAUTHORITY" add :0 MIT-MAGIC-COOKIE-1 "$cookie"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp -auth "$XAUTHORITY" \
      3> "$x/display" 2> "$x/xvfb.log" &
  demo_xvfb_pid=$!
  local deadline=$((SECONDS + 30))
  until [ -s "$x/display" ]; do
    kill -0 "$demo_xvfb_pid" 2>/dev/null || { cat "$x/xvfb.log" >&2; demo_fail "Xvfb did not start"; }
    [ $SECONDS -lt $deadline ] || demo_fail "Xvfb did not start within 30 seconds"
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$x/display")
  export DISPLAY
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" MIT-MAGIC-COOKIE-1 "$cookie"
  # GTK chooses X11 here even when the demo was started on a Wayland desktop.
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11
}

demo_stop_display() {
  if [ -n "$demo_xvfb_pid" ]; then
    kill "$demo_xvfb_pid" 2>/dev/null || true
    wait "$demo_xvfb_pid" 2>/dev/null || true
    demo_xvfb_pid=""
  fi
}

demo_fail() {
  echo "demo: FAILED: $*" >&2
  if [ -n "$demo_xvfb_pid" ] && import -window root png:- 2>/dev/null | convert - -trim +repage "$out/$demo_shots-failed.png" 2>/dev/null; then
    echo "demo: the screen at that moment: out/$demo_shots-failed.png" >&2
  fi
  if ls "$logdir"/*.log >/dev/null 2>&1; then
    echo "demo: the program's log:" >&2
    sed 's/^/    /; s/\r$//' "$logdir"/*.log >&2
  fi
  exit 1
}

# demo_wait SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds; fails with WHAT after SECONDS, or at once when the program ended.
demo_wait() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      "$@" && return 0 # it came true as the program ended
      demo_fail "the program ended while waiting for $what"
    fi
    [ $SECONDS -lt $deadline ] || demo_fail "no $what within $seconds seconds"
    sleep 0.1
  done
}

# The program's windows that are visible now, one X window ID a line.
demo_visible_windows() {
  xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null || true
}

demo_find_main_window() {
  demo_main_window=$(xdotool search --onlyvisible --pid "$program_pid" --name "^$demo_main_title\$" \
      2>/dev/null | head -n 1 || true)
  [ -n "$demo_main_window" ]
}

# A message box: a visible window of the program that is not the main window.
demo_find_box() {
  demo_box=$(demo_visible_windows | grep -vx "$demo_main_window" | head -n 1 || true)
  [ -n "$demo_box" ]
}

demo_no_box() {
  ! demo_find_box
}

demo_box_title() {
  xdotool getwindowname "$demo_box" 2>/dev/null || true
}

# Gives a window the keyboard focus (there is no window manager to do it).
demo_focus() {
  timeout 10 xdotool windowfocus --sync "$1" || demo_fail "could not focus X window $1"
}

demo_type() {
  xdotool type --delay 30 -- "$1"
}

demo_key() {
  xdotool key --delay 50 "$@"
}

# The screen's pixels, as a hash: two equal hashes 0.2 s apart mean that
# nothing is being drawn any more.
demo_screen_hash() {
  import -window root rgb:- 2>/dev/null | md5sum
}

# demo_screenshot NAME: waits until the screen stops changing, then saves it,
# trimmed of the black screen around the windows, as $out/NAME.png.
demo_screenshot() {
  local file=$out/$1.png before="" now
  local deadline=$((SECONDS + 20))
  while :; do
    now=$(demo_screen_hash)
    [ "$now" = "$before" ] && break
    [ $SECONDS -lt $deadline ] || break # a blinking text cursor: take it as it is
    before=$now
    sleep 0.2
  done
  import -window root png:- | convert - -trim +repage "$file"
  echo "   screenshot: ${file#"$root"/}"
}

# Answers the box on screen with its default button and waits until it has
# gone.
demo_answer_box() {
  local box=$demo_box
  for _ in 1 2 3; do
    demo_focus "$box"
    demo_key Return
    demo_wait_quietly 10 demo_box_gone "$box" && return 0
    echo "   the box is still open after Return: pressing it again"
  done
  demo_fail "the message box \"$(demo_box_title)\" did not close on Return"
}

demo_box_gone() {
  ! demo_visible_windows | grep -qx "$1"
}

# demo_wait_quietly SECONDS COMMAND...: as demo_wait, but returns 1 when the
# time is up.
demo_wait_quietly() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

# Fails with the box's text (the program logs every failure at warning level).
demo_fail_on_error_box() {
  local title
  title=$(demo_box_title)
  [ "$title" = "Error" ] || return 0
  demo_fail "the program shows an error: $(grep ' (W): ' "$logdir"/*.log | tail -n 1 | sed 's/^.* (W): //; s/\r$//')"
}

demo_log_has() {
  grep -qF -- "$1" "$logdir"/*.log 2>/dev/null
}

demo_drive() {
  local user=$1 pin=$2
  echo "== driving the program (X display $DISPLAY)"
  demo_wait 60 "main window \"$demo_main_title\"" demo_find_main_window
  echo "   main window shown"

  # 1. The administrator's address, then the Login button.
  demo_enter_admin_address "$demo_admin"
  demo_screenshot "$demo_shots-1-login"
  demo_press_login
  echo "   Login pressed for $demo_admin"

  # 2. The security key waits for its touch; the demo touches it.
  demo_await_key_request
  demo_screenshot "$demo_shots-2-touch-key"
  : > "$VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE"
  echo "   security key touched"

  # 3. The login's result.
  demo_wait 60 "message box after the login" demo_find_box
  demo_fail_on_error_box
  demo_screenshot "$demo_shots-3-login-succeeded"
  echo "   box: \"Admin login succeeded - remove the admin key now.\""
  demo_answer_box

  # 4. The user's address and PIN, then the Enroll button.
  demo_enter_new_user "$user" "$pin"
  demo_screenshot "$demo_shots-4-enroll"
  demo_press_enroll
  echo "   Enroll New User Device pressed for $user"

  # 5. "Insert the user key to enroll for ... then click OK to continue."
  demo_wait 30 "message box asking for the user's module" demo_find_box
  demo_fail_on_error_box
  demo_answer_box
  echo "   box: \"Insert the user key to enroll for $user then click OK to continue.\" - OK"

  # 6. The enrollment's result; a module that already holds the user's
  # certificate is asked about first.
  demo_wait 120 "message box after the enrollment" demo_find_box
  if [ "$(demo_box_title)" = "Retry" ]; then
    echo "   box: \"Do you want to re-issue the certificate?\" - Yes"
    demo_answer_box
    demo_wait 120 "message box after the re-issue" demo_find_box
  fi
  demo_fail_on_error_box
  demo_log_has "(M): Done." || demo_fail "the enrollment's box came without the status line \"Done.\""
  demo_screenshot "$demo_shots-5-enrolled"
  echo "   box: \"User enrollment succeeded.\""
  demo_answer_box
}

demo_program_ended() {
  ! kill -0 "$program_pid" 2>/dev/null
}

demo_program_ended_or_box() {
  demo_program_ended || demo_find_box
}

# Closes the main window as its close box does (the window manager's close
# request) and waits for the program's end; sets demo_program_status to its
# exit status. The request is sent again when nothing happened after a while
# (a person clicks the close box again), and a box that the window shows
# instead (an action still running) is answered. A program that has ignored
# the requests for a minute is ended with SIGTERM and reported: the module's
# state is complete by then, and the check that follows still runs.
demo_close_program() {
  demo_program_terminated=no
  local deadline=$((SECONDS + 60))
  while [ $SECONDS -lt $deadline ]; do
    "$build/bin/x11-close-window" "$demo_main_window" ||
      demo_fail "could not ask the main window to close"
    demo_wait_quietly 5 demo_program_ended_or_box || true
    demo_program_ended && break
    if demo_find_box; then
      echo "   box on closing: \"$(demo_box_title)\" - OK"
      demo_answer_box
    else
      echo "   the program is still running: asking the window again to close"
    fi
  done
  if ! demo_program_ended; then
    echo "demo: WARNING: the program ignored the close requests for 60 seconds; ending it with SIGTERM" >&2
    demo_program_terminated=yes
    kill "$program_pid"
  fi
  demo_program_status=0
  wait "$program_pid" || demo_program_status=$?
}
