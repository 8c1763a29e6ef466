#!/usr/bin/env bash
# Benchmarks of the program against standard tools and a minimal program of
# the same toolkit, side by side in one run; prints one table (min and median
# of the repetitions, and the ratios of the medians).
#
#   bench/run.sh [--smoke] [--build DIR] [--reps N]
#
#   --smoke      a small size (1,000 users, 2 repetitions, a list of 40) that only shows that
#                everything still runs; its figures mean little
#   --build DIR  the build directory (default build/); its benchmark programs
#                and the programs they drive are built first
#   --reps N     repetitions of each figure (default 5, smoke 2)
#   --only LIST  only these figures, comma-separated: lookup, enrollment,
#                batch, startup, memory (default all)
#
# Needs a display for the window figures; without DISPLAY it runs itself
# under xvfb-run. Everything it lays out lives in a temporary directory under
# $TMPDIR that is removed at the end (BENCH_KEEP=1 keeps it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench

smoke=0
build=$root/build
reps=""
only=",lookup,enrollment,batch,startup,memory,"
args=("$@")
# shellcheck source=bench/lib.sh
source "$bench/lib.sh"
bench_option() {
  case "$1" in
    --smoke) smoke=1 ;;
    --reps) reps=${2:?--reps needs a number}; bench_taken=2 ;;
    --only) only=",${2:?--only needs a list of figures},"; bench_taken=2 ;;
    *) return 1 ;;
  esac
}
bench_options 18 "$@"
bench_need_display "$0" "${args[@]}"

if [ "$smoke" = 1 ]; then
  users=1000; reps=${reps:-2}; batch_users=40
else
  users=10000; reps=${reps:-5}; batch_users=200
fi
page_size=20

bench_build bench-lookup bench-minimal-frame bench-controls-frame bench-batch veltaris-enroller x11-close-window

bench_setup
trap bench_teardown EXIT

wanted() { [[ $only == *",$1,"* ]]; }
if wanted lookup; then
  echo "== user lookup: $users users, page size $page_size, $reps repetitions" >&2
  bench_lookup
fi
if wanted enrollment; then
  echo "== enrollment: $reps repetitions each" >&2
  bench_enrollment
fi
if wanted batch; then
  echo "== list enrollment: $batch_users users" >&2
  bench_batch
fi
if wanted startup; then
  echo "== start-up: $reps repetitions each" >&2
  bench_startup
fi
if wanted memory; then
  echo "== memory of a login and an enrollment" >&2
  bench_login_enrollment_memory
fi

bench_table
