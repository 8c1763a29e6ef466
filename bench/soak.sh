#!/usr/bin/env bash
# Soak of the enrollment: one run of bench-enroll (the real main window under
# Xvfb, logged in with the software key, the reference server over HTTPS)
# that enrolls N users in a row, each on a new virtual module, and prints the
# process's peak and current resident memory, the heap in use (mallinfo2),
# open file descriptors and threads at the start, after the login, every 50
# enrollments and at the end, then whether they grew from the first 50
# enrollments to the end.
#
#   bench/soak.sh [N] [--clear-status] [--build DIR]   (N defaults to 200)
#
# --clear-status empties the window's status pane before each enrollment, to
# tell the growth of the pane (it keeps every status line of the session)
# from the rest.
#
# Needs a display; without DISPLAY it runs itself under xvfb-run. Its
# temporary directory under $TMPDIR is removed at the end (BENCH_KEEP=1
# keeps it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench

count=200
every=50
build=$root/build
driver_options=()
args=("$@")
# shellcheck source=bench/lib.sh
source "$bench/lib.sh"
bench_option() {
  case "$1" in
    --clear-status) driver_options+=(--clear-status) ;;
    *[!0-9]*|"") return 1 ;;
    *) count=$1 ;;
  esac
}
bench_options 18 "$@"
bench_need_display "$0" "${args[@]}"

bench_build

# The seed of lib.sh: the enrollment users enroll-p-001 ... of the program
# (and as many unused tools users); no further users.
users=0
reps=$count
page_size=20
bench_setup
trap bench_teardown EXIT

program_users=()
for i in $(seq "$count"); do program_users+=("$(printf 'enroll-p-%02d@bench.test' "$i")"); done
echo "== soak: $count enrollments in one run, a new module each" >&2
# Each enrollment of the run takes well under a second; an hour is ample.
timeout 3600 "$build/bin/bench-enroll" --resources-every "$every" "${driver_options[@]}" --admin "$admin" --pin "$pin" \
  "${program_users[@]}" > "$work/soak.txt"

awk -v every="$every" '
  $1 == "enroll_ms" { n++; block = int((n - 1) / every); sum[block] += $2; cnt[block]++ }
  $1 == "resources" {
    if ($2 != "start" && $2 != "login") cpu[nb++] = ($15 - prev_cpu) / ($3 - prev_n)
    prev_cpu = $15; prev_n = $3
    printf "%-6s %4d enrollments  VmHWM %7.1f MiB  VmRSS %7.1f MiB  heap in use %6.1f MiB  fds %4d  threads %3d\n",
      $2, $3, $5 / 1024, $7 / 1024, $13 / 1024, $9, $11
    if ($2 == "every" && !base) { base = 1; b_hwm = $5; b_rss = $7; b_fds = $9; b_thr = $11; b_heap = $13; b_n = $3 }
    if ($2 == "end") { e_hwm = $5; e_rss = $7; e_fds = $9; e_thr = $11; e_heap = $13; e_n = $3 }
  }
  END {
    printf "\nmean enrollment time per block of %d (ms):", every
    for (b = 0; b in cnt; b++) printf " %.1f", sum[b] / cnt[b]
    printf "\nprocessor time of the process per enrollment, per block (ms):"
    for (b = 0; b in cpu; b++) printf " %.1f", cpu[b]
    printf "\n"
    if (!base) { print "fewer than " every " enrollments: no growth to compare"; exit }
    printf "from %d to %d enrollments: VmHWM %+.1f MiB, VmRSS %+.1f MiB, heap in use %+.1f MiB, fds %+d, threads %+d\n",
      b_n, e_n, (e_hwm - b_hwm) / 1024, (e_rss - b_rss) / 1024, (e_heap - b_heap) / 1024, e_fds - b_fds, e_thr - b_thr
  }' "$work/soak.txt"
