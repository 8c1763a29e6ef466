# shellcheck shell=bash disable=SC2154  # the variables come from scripts/demo.sh and scripts/demo-drive.sh
# Sourced by scripts/demo.sh beside scripts/demo-drive.sh: how the Linux
# program's window is reached. Its widgets have no X windows of their own
# (GTK draws them), so they are reached as a keyboard user reaches them: Tab
# moves to the next field or button, space presses the button that has the
# focus. The software key asks for its touch in a prompt window of its own.

demo_prompt_title="Security key"

# The administrator's address in the field that has the focus when the
# window opens, then Tab to the Login button.
demo_enter_admin_address() {
  demo_focus "$demo_main_window"
  demo_type "$1"
  demo_key Tab
}

demo_press_login() {
  demo_key space
}

demo_find_prompt() {
  demo_prompt=$(xdotool search --onlyvisible --name "^$demo_prompt_title\$" 2>/dev/null | head -n 1 || true)
  [ -n "$demo_prompt" ]
}

# What the key prompt shows: it mirrors its texts in an X property.
demo_prompt_says() {
  xprop -id "$demo_prompt" _WEBAUTHN_PROMPT_TEXT 2>/dev/null | grep -qF "$1"
}

demo_await_key_request() {
  demo_wait 60 "prompt \"Touch your security key\"" demo_find_prompt
  demo_wait 30 "text \"Touch your security key\" in the prompt" demo_prompt_says "Touch your security key"
}

# The user's address and PIN. The Login button that had the focus is
# disabled now, so no widget has it: the first Tab goes to the first field
# still enabled, the new user's address; the last Tab goes to the Enroll
# button.
demo_enter_new_user() {
  demo_focus "$demo_main_window"
  demo_key Tab
  demo_type "$1"
  demo_key Tab
  demo_type "$2"
  demo_key Tab
}

demo_press_enroll() {
  demo_key space
}
