#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (GUI tests under Xvfb),
# then the benchmarks at their smoke size (bench/run.sh --smoke), the crash
# sweep (bench/crash-sweep.sh), the Debian package's install test
# (scripts/package-test.sh, as root or with sudo) and the headless demo
# (scripts/demo.sh --headless), then builds and runs the same tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz programs
# for a short fixed number of inputs (scripts/fuzz.sh runs them for longer),
# and last the Windows program under Wine: its tests, the installer's test
# (scripts/windows-installer-test.sh) and the headless demo
# (scripts/demo.sh --windows).
# Usage: scripts/test.sh [ctest arguments, e.g. -L unit]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# -noreset: Xvfb otherwise resets when its last client leaves, and a test
# program that connects during the reset cannot open the display.
run_tests() {
  local dir=$1; shift
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
      ctest --output-on-failure --timeout 600 "$@")
}

# The later builds run in the background at a low priority while the tests
# of the build before them run (the window tests mostly wait on the server,
# the module and the display), so that a run stays short. Each writes to
# <dir>.log, which is shown when it fails.
declare -A build_pids
trap 'for pid in "${build_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done' EXIT
# start_build <dir> <niceness> <command...>
start_build() {
  local dir=$1 niceness=$2; shift 2
  echo "== building $dir/ in the background ($dir.log)"
  # A session of its own, so that an early exit stops the whole build. The
  # kernel shares the processors between sessions first (autogroups), so a
  # nice value alone would count only among the build's own processes: the
  # session's share is lowered too.
  setsid bash -c 'echo "$1" > /proc/self/autogroup 2>/dev/null || true; shift; exec nice -n "$0" "$@"' \
    "$niceness" "$niceness" "$@" > "$dir.log" 2>&1 &
  build_pids[$dir]=$!
}
finish_build() {
  local dir=$1
  if ! wait "${build_pids[$dir]}"; then
    cat "$dir.log"
    echo "== the build of $dir/ failed" >&2
    exit 1
  fi
  echo "== $dir/ built"
}
# The sanitizer tree builds without optimisation and with line tables only
# (-g1, all that the sanitizers' reports need), which shortens its build,
# and without the benchmark programs, which run in the normal tree only.
sanitizer_build=(scripts/build.sh build-sanitize -DVELTARIS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O0" -DCMAKE_C_FLAGS_DEBUG="-g1 -O0" -DVELTARIS_BENCH=OFF)

# The Windows program (scripts/build-windows.sh), with the whole suite only.
# On a machine without its dependency prefix cached the toolkit and the
# network library are built first, which is the longest build of a run, so it
# starts first, at the lowest priority: it takes what the other builds and
# the tests leave of the processors. Its tools are installed before, so that
# its apt-get never runs at the same time as the package test's.
if [ $# -eq 0 ]; then
  echo "== Windows build tools"
  VELTARIS_WINDOWS_TOOLS_ONLY=1 scripts/build-windows.sh
  start_build build-windows 19 scripts/build-windows.sh build-windows
fi

echo "== build (build/)"
scripts/build.sh build
start_build build-sanitize 10 "${sanitizer_build[@]}"
echo "== tests (build/)"
run_tests build "$@"

# The benchmarks at their smoke size, so that they keep working; no figure
# is checked (times on a shared machine are no test).
if [ $# -eq 0 ]; then
  echo "== benchmarks, smoke size (bench/run.sh --smoke)"
  bench/run.sh --smoke --build build
fi

# Crash consistency: the process ended by the module at every call of an
# enrollment, then a second run must complete it (bench/crash-sweep.sh); the
# two other ways of ending on a sample of the calls. With the whole suite only.
if [ $# -eq 0 ]; then
  echo "== crash sweep"
  bench/crash-sweep.sh --build build --action exit
  bench/crash-sweep.sh --build build --action exit-after --stride 8
  bench/crash-sweep.sh --build build --action exit-in-save --stride 8
  # The re-issue of a module's certificate: a sample, the replacement's
  # destruction and creation always included.
  bench/crash-sweep.sh --build build --reissue --action exit --stride 3
  bench/crash-sweep.sh --build build --reissue --action exit-after --stride 8
  bench/crash-sweep.sh --build build --reissue --action exit-in-save --stride 8
fi

# The Debian package, installed on this machine and removed again. It needs
# root (CI) or sudo, and runs with the whole suite only.
if [ $# -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
    echo "== package install test"
    scripts/package-test.sh
  else
    echo "== package install test skipped: needs root or sudo"
  fi
fi

# The headless demo: the program driven through its window from the
# administrator's login to an enrolled module, checked with pkcs11-tool and
# openssl (scripts/demo.sh). With the whole suite only.
if [ $# -eq 0 ]; then
  echo "== demo (headless)"
  bash scripts/demo.sh --headless
fi

finish_build build-sanitize
# The fuzz programs (clang, libFuzzer), with the whole suite only.
if [ $# -eq 0 ]; then
  start_build build-fuzz 10 scripts/build-fuzz.sh build-fuzz
fi
echo "== tests with sanitizers (build-sanitize/)"
UBSAN_OPTIONS=print_stacktrace=1 run_tests build-sanitize "$@"

# Each fuzz program over its seed corpus and a fixed number of mutated inputs.
if [ $# -eq 0 ]; then
  finish_build build-fuzz
  echo "== fuzz programs, regression run (build-fuzz/)"
  (cd build-fuzz && ctest --output-on-failure -L fuzz)
  finish_build build-windows
  echo "== Windows tests under Wine (build-windows/)"
  run_tests build-windows
  echo "== Windows installer test (out/windows/)"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    scripts/windows-installer-test.sh out/windows/veltaris-enroller-1.6-setup.exe build-windows build
  echo "== demo (Windows, headless)"
  bash scripts/demo.sh --windows
fi
