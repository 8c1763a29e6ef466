# shellcheck shell=bash disable=SC2154  # the variables come from scripts/demo.sh and scripts/demo-drive.sh
# Sourced by scripts/demo.sh --windows beside scripts/demo-drive.sh: how the
# Windows program's window is reached under Wine. Its controls are Windows
# controls without X windows of their own, so they are reached as a mouse
# user reaches them: a click into a field, then typing; a click on a button. Where each control is on the screen comes
# from Windows itself (window-controls.exe in the demo's prefix). A click on
# a disabled button would do nothing, so the demo fails there instead.
#
# The software key, as the system's webauthn.dll, shows no prompt (Windows
# shows its own): the demo knows that the key waits for its touch from the
# key's trace file, to which the key writes each request as it arrives.
#
# Expects also: $demo_window_controls (window-controls.exe) and
# VELTARIS_SOFT_AUTHENTICATOR_TRACE (the trace file, as a path of this machine).

# The main window's controls, one a line (see tests/wine/window_controls.c).
demo_controls() {
  wine "$demo_window_controls" "$demo_main_title" 2>/dev/null | tr -d '\r'
}

# demo_control_at button CAPTION | field LABEL: "x y enabled" of the button
# with that caption, or of the field to the right of that label on its row
# (x y: its centre on the screen; enabled: 1 or 0); nothing when there is
# none.
demo_control_at() {
  demo_controls | awk -F '\t' -v kind="$1" -v name="$2" '
    $3 != 1 { next }
    { split($4, r, " ") }
    kind == "button" && $1 == "Button" && $5 == name {
      printf "%d %d %d\n", (r[1] + r[3]) / 2, (r[2] + r[4]) / 2, $2; found = 1; exit
    }
    $1 == "Static" && $5 == name { top = r[2]; bottom = r[4]; right = r[3]; labelled = 1 }
    $1 == "Edit" { n++; x1[n] = r[1]; y1[n] = r[2]; x2[n] = r[3]; y2[n] = r[4]; on[n] = $2 }
    END {
      if (found || kind != "field" || !labelled) exit
      best = 0
      for (i = 1; i <= n; i++) {
        middle = (y1[i] + y2[i]) / 2
        if (x1[i] >= right && middle >= top && middle <= bottom && (!best || x1[i] < x1[best])) best = i
      }
      if (best) printf "%d %d %d\n", (x1[best] + x2[best]) / 2, (y1[best] + y2[best]) / 2, on[best]
    }'
}

# demo_click button CAPTION | field LABEL
demo_click() {
  local at x y enabled what="the $1 \"$2\""
  [ "$1" = field ] && what="the field beside \"$2\""
  at=$(demo_control_at "$1" "$2")
  [ -n "$at" ] || demo_fail "$what is not in the window"
  read -r x y enabled <<<"$at"
  [ "$enabled" = 1 ] || demo_fail "$what is disabled"
  demo_focus "$demo_main_window"
  xdotool mousemove --sync "$x" "$y" click 1
}

demo_enter_admin_address() {
  demo_click field "Admin User Email Address:"
  demo_type "$1"
}

demo_press_login() {
  demo_click button "Login"
}

demo_key_has_request() {
  grep -q '^rp=localhost ' "$VELTARIS_SOFT_AUTHENTICATOR_TRACE" 2>/dev/null
}

demo_key_request_or_box() {
  demo_key_has_request || demo_find_box
}

# A login that fails before it reaches the key (the server not reached,
# say) shows its box at once: the demo fails with its text then.
demo_await_key_request() {
  demo_wait 60 "request at the security key" demo_key_request_or_box
  demo_key_has_request && return 0
  demo_fail_on_error_box
  demo_fail "the box \"$(demo_box_title)\" came before a request at the security key"
}

demo_enter_new_user() {
  demo_click field "New User Email Address:"
  demo_type "$1"
  demo_click field "User Device PIN:"
  demo_type "$2"
}

demo_press_enroll() {
  demo_click button "Enroll New User Device"
}
