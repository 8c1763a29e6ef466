# Sourced by the scripts that close the program's window as a user does.
#
# close_window_until_ended <x11-close-window> <window> <pid>: asks the window
# to close (WM_DELETE_WINDOW) and waits for the program, a child of the
# calling shell, to end; sets close_status to its exit status, or leaves it
# empty when it still runs after 30 seconds. Without a window manager the
# toolkit can drop a close request that arrives soon after the window
# appeared (a plain toolkit window does the same on a busy machine): the
# request is repeated every second, as a user clicks the close box again.
close_window_until_ended() {
  local tool=$1 window=$2 pid=$3
  close_status=""
  for _ in $(seq 30); do
    "$tool" "$window" 2>/dev/null || true
    for _ in $(seq 10); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if ! kill -0 "$pid" 2>/dev/null; then
      close_status=0
      wait "$pid" || close_status=$?
      return
    fi
  done
}
