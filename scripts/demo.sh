#!/usr/bin/env bash
# The demo: installs the Debian packages that are missing, builds into build/,
# starts the demo environment (reference signing server over HTTPS, a virtual
# security module, a software security key; see scripts/demo-env.sh) and runs
# the Veltaris Device Enroller against it.
#
#   With a display ($DISPLAY set): the program runs until you close its window.
#   Without one: it runs under Xvfb; once the main window is up a screenshot is
#   saved to out/demo-main-window.png, and the program is stopped.
#
# The demo run keeps its data out of your home directory: XDG_DATA_HOME and
# XDG_CONFIG_HOME point into out/demo/ (recreated on every run), so the run's
# log file lies in "out/demo/data/Veltaris Device Enroller/" and no settings of
# yours are read or written.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build
demo=$root/out/demo
program=$build/bin/veltaris-enroller
screenshot=$root/out/demo-main-window.png
# shellcheck source=scripts/demo-env.sh
source "$root/scripts/demo-env.sh"

if [ "${1:-}" != "--inside-xvfb" ]; then
  scripts/install-deps.sh
  echo "== build (build/)"
  scripts/build.sh build
fi

if [ -z "${DISPLAY:-}" ] && [ "${1:-}" != "--inside-xvfb" ]; then
  echo "== no display: running under Xvfb"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --inside-xvfb
fi

rm -rf "$demo"
mkdir -p "$demo"
trap demo_stop_environment EXIT
demo_start_environment
demo_describe_environment
logdir="$XDG_DATA_HOME/Veltaris Device Enroller"

if [ "${1:-}" != "--inside-xvfb" ]; then
  echo "== running $program (close its window to end the demo)"
  status=0
  "$program" || status=$?
  echo "== the run's log file is in: $logdir"
  exit $status
fi

# Under Xvfb. There is no window manager: the window has no title bar, and it
# is the only thing on the black screen, so the screen trimmed of its black
# border is the window. (import -window NAME is no use here: while the window
# does not exist yet it waits for a mouse click and holds the X server.)
"$program" &
pid=$!
root_shot=$(mktemp --suffix=.png)
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$root_shot"
  demo_stop_environment
}
trap stop EXIT
mkdir -p "$(dirname "$screenshot")"
rm -f "$screenshot"
shown=0
for _ in $(seq 1 300); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "demo: the program ended before its window appeared" >&2
    exit 1
  fi
  if import -window root "$root_shot" 2>/dev/null &&
     [ "$(convert "$root_shot" -format '%[fx:maxima>0]' info:)" = 1 ]; then
    shown=1
    break
  fi
  sleep 0.2
done
if [ $shown != 1 ]; then
  echo "demo: the main window did not appear within 60 seconds" >&2
  exit 1
fi
sleep 1 # let the window finish drawing, then take the picture
import -window root "$root_shot"
convert "$root_shot" -trim +repage "$screenshot"
stop
trap - EXIT
echo "== screenshot of the main window: $screenshot"
echo "== the run's log file: $(ls "$logdir"/*.log)"
cat "$logdir"/*.log
