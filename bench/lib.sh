# Sourced by bench/run.sh, soak.sh and crash-sweep.sh: the environment of the benchmarks and each of
# them. Expects $root, $bench, $build, $users, $page_size, $reps.
# Every figure is appended to $results as "sample <figure> <value>".

# The option loop of the scripts: bench_options HELP_LINES "$@" reads the
# calling script's command line. Common to all: --build DIR (sets $build) and
# -h/--help (prints lines 2 to HELP_LINES of the script's opening comment and
# ends). Every other word goes to the script's bench_option WORD [NEXT...],
# which sets bench_taken to 2 when it used the next word as well, and returns
# 1 for a word it does not know: the script then ends with status 2.
bench_options() {
  local help_lines=$1
  shift
  while [ $# -gt 0 ]; do
    bench_taken=1
    case "$1" in
      --build) build=$(cd "${2:?--build needs a directory}" && pwd); bench_taken=2 ;;
      -h|--help) sed -n "2,${help_lines}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
      *) bench_option "$@" || { echo "${0##*/}: unknown argument $1" >&2; exit 2; } ;;
    esac
    shift "$bench_taken"
  done
}

# Runs the calling script again under Xvfb when there is no display (with
# -noreset: Xvfb otherwise resets when its last client leaves, and a program
# that connects during the reset cannot open the display):
# bench_need_display "$0" "${args[@]}".
bench_need_display() {
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"
  fi
}

# Builds in $build what an enrollment run needs, and any further targets.
bench_build() {
  echo "== building the benchmark programs in $build" >&2
  cmake --build "$build" -j2 --target bench-enroll veltaris-reference-server \
    soft-authenticator-credential webauthn_platform_soft vtoken "$@" >/dev/null
}

bench_setup() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/veltaris-bench-XXXXXX")
  results=$work/results.txt
  : > "$results"
  admin=admin@bench.test
  token=bench-$(openssl rand -hex 16)
  so_pin=$(openssl rand -hex 6)
  pin=$(openssl rand -hex 4)
  module=$build/lib/libvtoken.so

  # The program's environment, as the demo lays it out.
  mkdir -p "$work/config" "$work/data" "$work/vtoken"
  export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  export VTOKEN_DIR=$work/vtoken KRYM_LIBRARY=$module
  : > "$VTOKEN_DIR/slots"
  export VELTARIS_SOFT_AUTHENTICATOR_FILE=$work/admin-key.txt
  export LD_LIBRARY_PATH=$build/lib/webauthn-soft${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  "$build/bin/soft-authenticator-credential" --rp-id localhost "$VELTARIS_SOFT_AUTHENTICATOR_FILE" \
    > "$work/admin-credential.json"

  bench_write_seed > "$work/seed.json"
  "$build/bin/veltaris-reference-server" --seed "$work/seed.json" --https --ca-dir "$work/ca" \
    --url-host localhost --token "$token" > "$work/url.txt" 2> "$work/server.log" &
  server_pid=$!
  for _ in $(seq 300); do
    [ -s "$work/url.txt" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.log" >&2; return 1; }
    sleep 0.1
  done
  url=$(head -n 1 "$work/url.txt")
  [ -n "$url" ] || { echo "bench: the server did not start" >&2; return 1; }
  export SSL_CERT_FILE=$work/ca/ca.pem
  (umask 077; printf '[Connection]\nServerURL=%s\n[Device]\nSOPin=%s\n' "$url" "$so_pin" \
    > "$work/config/Veltaris Device Enroller.conf")
}

bench_teardown() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    echo "bench: kept $work" >&2
  else
    rm -rf "$work"
  fi
}

# The users sort by address: first the enrollment users of the program
# (enroll-p-NN) and of the tools (enroll-t-NN), on the first page; then
# user-NNNNN up to $users users in all. The last one, on the last page, is
# the one the lookup looks for.
bench_write_seed() {
  awk -v users="$users" -v reps="$reps" -v page="$page_size" -v admin="$admin" \
      -v cred="$work/admin-credential.json" 'BEGIN {
    printf "{\"pageSize\": %d, \"rpId\": \"localhost\",\n", page
    printf " \"administrators\": [{\"email\": \"%s\", \"name\": \"Bench Administrator\", \"uid\": \"a-1\",", admin
    printf " \"userVerification\": false, \"credentials\": [{\"file\": \"%s\"}]}],\n \"users\": [\n", cred
    n = 0
    for (side = 0; side < 2; side++)
      for (i = 1; i <= reps + 1; i++)
        user(sprintf("enroll-%s-%02d", side ? "t" : "p", i))
    while (n < users)
      user(sprintf("user-%05d", n + 1))
    printf "\n]}\n"
  }
  function user(name) {
    printf "%s  {\"uid\": \"uid-%s\", \"email\": \"%s@bench.test\", \"name\": \"%s\", \"enabled\": true,", \
      n ? ",\n" : "", name, name, name
    printf " \"organisation\": {\"id\": 1, \"name\": \"Veltaris LTD\", \"city\": \"London\", \"country\": \"GB\"},"
    printf " \"role\": {\"id\": 2, \"name\": \"Signer\", \"slug\": \"signer\"},"
    printf " \"alias\": \"%s\", \"dn\": \"CN=%s,O=Veltaris LTD,C=GB\"}", name, name
    n++
  }'
}

# Appends "sample FIGURE VALUE" for every line "KEY VALUE" (or "KEY STEP
# VALUE", as "sample KEY.STEP VALUE") of standard input.
bench_record() {
  local prefix=$1
  awk -v p="$prefix" 'NF == 2 { print "sample " p $1 " " $2 }
                      NF == 3 { print "sample " p $1 "." $2 " " $3 }' >> "$results"
}

bench_elapsed_ms() { # bench_elapsed_ms START_US
  local end=${EPOCHREALTIME/./}
  awk -v us=$((end - $1)) 'BEGIN { printf "%.3f", us / 1000 }'
}

bench_lookup() {
  local last pages t
  last=$(printf 'user-%05d' "$users")
  pages=$(( (users + page_size - 1) / page_size ))
  timeout 600 "$build/bin/bench-lookup" --url "$url" --admin "$admin" --email "$last@bench.test" \
    --uid "uid-$last" --reps "$reps" | bench_record ""

  local curl=(curl -sS --fail --cacert "$work/ca/ca.pem" -H "Authorization: Bearer $token")
  local range="$url/api/v1/users?page=[0-$((pages - 1))]&sort=email"
  # One URL glob on one command line: curl keeps the connection.
  for _ in $(seq "$reps"); do
    t=${EPOCHREALTIME/./}
    "${curl[@]}" "$range" > "$work/pages.json"
    echo "curl_keepalive_ms $(bench_elapsed_ms "$t")" | bench_record ""
  done
  grep -q "\"$last@bench.test\"" "$work/pages.json" || { echo "bench: curl did not reach $last" >&2; return 1; }
  # The same requests, each over a new connection (the request asks the
  # server to close it) with a full TLS handshake (no session resumption).
  for _ in $(seq "$reps"); do
    t=${EPOCHREALTIME/./}
    "${curl[@]}" -H "Connection: close" --no-sessionid "$range" > /dev/null
    echo "curl_newconn_ms $(bench_elapsed_ms "$t")" | bench_record ""
  done
}

bench_enrollment() {
  local program_users=() i
  for i in $(seq "$reps"); do program_users+=("$(printf 'enroll-p-%02d@bench.test' "$i")"); done
  timeout 600 "$build/bin/bench-enroll" --admin "$admin" --pin "$pin" "${program_users[@]}" | bench_record ""

  mkdir -p "$work/tools"
  for i in $(seq "$reps"); do
    printf '1 TOOLS-%02d\n' "$i" > "$VTOKEN_DIR/slots"
    BENCH_URL=$url BENCH_TOKEN=$token BENCH_CA=$work/ca/ca.pem BENCH_MODULE=$module \
      BENCH_SO_PIN=$so_pin BENCH_PIN=$pin BENCH_WORK=$work/tools \
      "$bench/tools-enroll.sh" "$(printf 'enroll-t-%02d@bench.test' "$i")" | bench_record ""
  done
}

# A list of $batch_users users (the first user-NNNNN of the seed, which lie
# on the first pages after the enrollment users) enrolled by the list
# enrollment: each user's time, and the resident memory, the heap and the
# threads after 20 users, half the list and the last. Then the next
# $batch_users users with glibc's per-thread caches of freed blocks off, so
# that its heap in use holds only the blocks in use: the heap figures of
# that run are batch_live_heap_*.
bench_batch() {
  local first=$((2 * (reps + 1) + 1))
  bench_batch_list "$first" > "$work/batch-list.csv"
  timeout 1800 "$build/bin/bench-batch" --admin "$admin" --url "$url" --so-pin "$so_pin" \
    --report "$work/batch-report.csv" --list "$work/batch-list.csv" | bench_record ""
  bench_batch_list $((first + batch_users)) > "$work/batch-list-2.csv"
  GLIBC_TUNABLES=glibc.malloc.tcache_count=0 timeout 1800 "$build/bin/bench-batch" --admin "$admin" \
    --url "$url" --so-pin "$so_pin" --report "$work/batch-report-2.csv" --list "$work/batch-list-2.csv" \
    --module-prefix BATCH-LIVE- | awk '$1 ~ /^batch_heap_used_/ { sub(/^batch_heap_used_/, "batch_live_heap_", $1); print }' |
    bench_record ""
}

# bench_batch_list FIRST: the list of bench_batch as a list file (header
# row, one address a line): $batch_users users from user-FIRST on.
bench_batch_list() {
  local i
  echo email
  for i in $(seq "$1" $(($1 + batch_users - 1))); do
    printf 'user-%05d@bench.test\n' "$i"
  done
}

# Starts PROGRAM under /usr/bin/time, waits until a visible window named
# TITLE is on the display, asks it to close and records the time to the
# window (FIGURE_ms) and the peak resident memory (FIGURE_rss_kb).
bench_window_start() {
  local figure=$1 title=$2; shift 2
  local t pid window="" ms
  t=${EPOCHREALTIME/./}
  /usr/bin/time -f "%M %U %S" -o "$work/rss.txt" "$@" > "$work/window-start.out" 2>&1 &
  pid=$!
  while [ -z "$window" ]; do
    window=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1) || true
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "bench: $1 ended before its window showed; its output:" >&2
      cat "$work/window-start.out" "$work/rss.txt" >&2
      return 1
    fi
    if [ $(( ${EPOCHREALTIME/./} - t )) -gt 60000000 ]; then
      kill "$pid"; wait "$pid" || true
      echo "bench: no window \"$title\" within a minute" >&2; return 1
    fi
    # Each look is a process of its own, which takes processor time from
    # the program that is starting.
    [ -n "$window" ] || sleep 0.02
  done
  ms=$(bench_elapsed_ms "$t")
  # A close request that arrives while the toolkit is still setting the
  # window up can be lost: ask again until the program has ended.
  while kill -0 "$pid" 2>/dev/null; do
    "$build/bin/x11-close-window" "$window" 2>/dev/null || true
    for _ in $(seq 20); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  done
  wait "$pid" || { echo "bench: $1 ended with a failure" >&2; return 1; }
  echo "${figure}_ms $ms" | bench_record ""
  # Peak resident memory, and the processor time of the whole run (start,
  # window, close), which the load of other processes disturbs less.
  tail -n 1 "$work/rss.txt" | awk -v f="$figure" '{ print f "_rss_kb " $1; print f "_cpu_ms " ($2 + $3) * 1000 }' |
    bench_record ""
}

bench_startup() {
  : > "$VTOKEN_DIR/slots"
  # The first program of the toolkit on a new X server probes OpenGL (Mesa's
  # software driver, some 50 MiB) to choose its visuals and leaves the
  # choice on the root window for every later one: a start that is not
  # counted, so that no figure carries it.
  bench_window_start warm_up "Bench Minimal Frame" "$build/bin/bench-minimal-frame"
  for _ in $(seq "$reps"); do
    bench_window_start startup "Veltaris Device Enrollment" "$build/bin/veltaris-enroller"
    bench_window_start minimal_startup "Bench Minimal Frame" "$build/bin/bench-minimal-frame"
    bench_window_start controls_startup "Bench Controls Frame" "$build/bin/bench-controls-frame"
  done
}

bench_login_enrollment_memory() {
  printf '1 MEMORY-01\n' > "$VTOKEN_DIR/slots"
  timeout 600 /usr/bin/time -f %M -o "$work/rss.txt" "$build/bin/bench-enroll" --admin "$admin" --pin "$pin" \
    "enroll-p-$(printf '%02d' $((reps + 1)))@bench.test" > /dev/null
  echo "login_enroll_rss_kb $(tail -n 1 "$work/rss.txt")" | bench_record ""
}

# The table: min and median of each figure, the reference beside it, the
# ratio of the medians, and the goal.
bench_table() {
  awk -v users="$users" -v reps="$reps" '
    $1 == "sample" { v[$2] = v[$2] " " $3 }
    function sorted(key, a,   n, i, j, t) {
      n = split(v[key], a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
      return n
    }
    function minof(key,   a) { return sorted(key, a) ? a[1] : "" }
    function median(key,   a, n) {
      n = sorted(key, a)
      if (!n) return ""
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function cell(key, scale) {
      if (!(key in v)) return sprintf("%-19s", "-")
      return sprintf("%8.1f / %-8.1f", minof(key) / scale, median(key) / scale)
    }
    function row(name, ours, theirs, refname, goal, scale) {
      printf "%-37s %s  %-30s %s  ", name, cell(ours, scale), refname, theirs == "" ? sprintf("%-19s", "") : cell(theirs, scale)
      if (theirs != "" && (ours in v) && (theirs in v) && median(theirs) > 0)
        printf "%6.2fx  %s", median(ours) / median(theirs), goal
      printf "\n"
    }
    END {
      printf "\nVeltaris Device Enroller benchmarks: %d users, %d repetitions; min / median\n\n", users, reps
      printf "%-37s %-19s  %-30s %-19s  %-7s  %s\n", "figure", "program", "reference", "reference", "ratio", "goal"
      row("user lookup, last user (ms)", "lookup_ms", "curl_keepalive_ms", "curl, one kept connection", "<= 1.2x", 1)
      row("", "lookup_ms", "curl_newconn_ms", "curl, new connection each", "", 1)
      row("enrollment (ms)", "enroll_ms", "tools_ms", "pkcs11-tool + openssl + curl", "<= 0.5x", 1)
      split("user_lookup device_preparation key_pair certificate_check request_on_module upload retrieval import finish", steps, " ")
      for (i = 1; i in steps; i++) {
        s = steps[i]
        row("  " s, "step_ms." s, ("tools_step_ms." s in v) ? "tools_step_ms." s : "", ("tools_step_ms." s in v) ? "  same step" : "", "", 1)
      }
      row("login (ms)", "login_ms", "", "", "", 1)
      row("list enrollment, per user (ms)", "batch_user_ms", "enroll_ms", "single enrollment (window)", "", 1)
      row("list enrollment RSS, last user (MiB)", "batch_rss_last_kb", "batch_rss_first_kb", "the same list after 20 users", "", 1024)
      row("  RSS, half the list (MiB)", "batch_rss_half_kb", "batch_rss_first_kb", "the same list after 20 users", "", 1024)
      row("  heap in use, last user (MiB)", "batch_heap_used_last_kb", "batch_heap_used_first_kb", "the same list after 20 users", "", 1024)
      row("  heap in use, caches off (MiB)", "batch_live_heap_last_kb", "batch_live_heap_first_kb", "the same list after 20 users", "", 1024)
      row("  heap freed, kept by malloc (MiB)", "batch_heap_free_last_kb", "batch_heap_free_first_kb", "the same list after 20 users", "", 1024)
      row("  threads, last user", "batch_threads_last", "batch_threads_first", "the same list after 20 users", "", 1)
      row("start-up to window shown (ms)", "startup_ms", "minimal_startup_ms", "minimal wx frame", "<= 1.1x", 1)
      row("", "startup_ms", "controls_startup_ms", "frame with the same controls", "", 1)
      row("  processor time, start to end (ms)", "startup_cpu_ms", "minimal_startup_cpu_ms", "minimal wx frame", "", 1)
      row("", "startup_cpu_ms", "controls_startup_cpu_ms", "frame with the same controls", "", 1)
      row("start-up peak RSS (MiB)", "startup_rss_kb", "minimal_startup_rss_kb", "minimal wx frame", "<= 1.1x", 1024)
      row("", "startup_rss_kb", "controls_startup_rss_kb", "frame with the same controls", "", 1024)
      row("login + enrollment peak RSS (MiB)", "login_enroll_rss_kb", "startup_rss_kb", "program start-up only", "", 1024)
    }' "$results"
}
