# The re-issue part of bench/crash-sweep.sh (sourced by it with --reissue):
# uses its enroll, check_module, $action, $stride, $work, $url and $VTOKEN_DIR.

# The re-issue's server check fails once, so that a new certificate is
# requested (the server would hand out the one the module holds).
check_fails_once() {
  curl -sS --fail --cacert "$work/ca/ca.pem" -X POST "$url/control/faults" \
    -d '{"showCertificate": "status:404,call:1"}' > /dev/null
}

# An enrolled module in slot 1: a new one, enrolled by a clean run.
enrolled_module() { # CASE
  printf '1 SWEEP-R%03d\n' "$1" > "$VTOKEN_DIR/slots"
  [ "$(enroll "$1")" = 0 ] && [ "$(check_module "$1")" = ok ]
}

# The clean re-issue: its calls.
enrolled_module 1 || { echo "crash-sweep: the clean enrollment failed" >&2; cat "$work/case-1.err" >&2; exit 1; }
check_fails_once
status=$(enroll 1 VTOKEN_TRACE="$work/trace.txt")
[ "$status" = 0 ] || { echo "crash-sweep: the clean re-issue failed ($status)" >&2; cat "$work/case-1.err" >&2; exit 1; }
clean=$(check_module 1)
[ "$clean" = ok ] || { echo "crash-sweep: the clean re-issue left the module so: $clean" >&2; exit 1; }
grep -q '^C_DestroyObject#' "$work/trace.txt" || { echo "crash-sweep: the clean re-issue destroyed nothing" >&2; exit 1; }
mapfile -t recorded < <(awk '{ print $1 }' "$work/trace.txt")

# The one moment without a certificate: after the old one's destruction
# returned, before the new one's creation was saved.
destroyed=$(awk '/^C_DestroyObject#/ { print $1; exit }' "$work/trace.txt")
created=$(awk -v d="$destroyed" '$1 == d { seen = 1; next } seen && /^C_CreateObject#/ { print $1; exit }' "$work/trace.txt")

# Every Nth call, and the replacement's destruction and creation always.
calls=()
for ((i = 0; i < ${#recorded[@]}; i++)); do
  if ((i % stride == 0)) || [ "${recorded[i]}" = "$destroyed" ] || [ "${recorded[i]}" = "$created" ]; then
    calls+=("${recorded[i]}")
  fi
done
echo "== ${#recorded[@]} calls in a clean re-issue; ${#calls[@]} of them ended in turn ($action)" >&2
in_window() { # RULE
  case "$1" in
    "${destroyed%%#*}@${destroyed##*#}=exit-after") return 0 ;;
    "${created%%#*}@${created##*#}=exit" | "${created%%#*}@${created##*#}=exit-in-save") return 0 ;;
  esac
  return 1
}

# The module that a case leaves enrolled is the next case's start.
runs=3 ended=0 kept=0 window=0 completed=0 consistent=0 case=1 reusable=1
for call in "${calls[@]}"; do
  rule="${call%%#*}@${call##*#}=$action"
  if [ "$reusable" != 1 ]; then
    case=$((case + 1))
    enrolled_module "$case" || { echo "crash-sweep: case $case: the module could not be enrolled" >&2; exit 1; }
    runs=$((runs + 1))
  fi
  check_fails_once
  first=$(enroll "$case" VTOKEN_FAIL="$rule")
  after=$(check_module "$case")
  second=$(enroll "$case")
  runs=$((runs + 2))
  [ "$first" = 86 ] && ended=$((ended + 1))
  if [ "$after" = ok ]; then
    kept=$((kept + 1))
  elif in_window "$rule" && [ "$after" = "objects:priv=1,pub=1,cert=0" ]; then
    window=$((window + 1))
    after="no certificate (ended between destruction and creation)"
  fi
  [ "$second" = 0 ] && completed=$((completed + 1))
  result=$(check_module "$case")
  if [ "$result" = ok ]; then consistent=$((consistent + 1)); reusable=1; else reusable=0; fi
  printf '%-30s first run %3s  module after it %-28s second run %3s  module %s\n' \
    "$rule" "$first" "$after" "$second" "$result"
done

total=${#calls[@]}
printf '\ncalls in a clean re-issue %d, every %d. ended: ' "${#recorded[@]}" "$stride"
printf 'calls covered %d, runs %d (clean runs included), ended by the rule %d/%d, one certificate of the key right after %d/%d' \
  "$total" "$runs" "$ended" "$total" "$kept" "$total"
printf ' (none, between destruction and creation: %d), second run completed %d/%d, consistent module %d/%d\n' \
  "$window" "$completed" "$total" "$consistent" "$total"
[ "$ended" = "$total" ] && [ $((kept + window)) = "$total" ] && [ "$completed" = "$total" ] &&
  [ "$consistent" = "$total" ]
