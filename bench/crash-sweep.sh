#!/usr/bin/env bash
# Crash consistency of the enrollment on a new module. A clean enrollment by
# bench-enroll (the real main window under Xvfb, the reference server over
# HTTPS, the virtual module) records every call of the process into the
# module (VTOKEN_TRACE). Then, for each recorded call in turn, a run on a
# new module and a new user is ended by the module at that call
# (VTOKEN_FAIL=FUNCTION@N=exit, the process leaves with status 86), and a
# second run without the rule enrolls the same user on the same module. The
# module is then read back with pkcs11-tool: it must hold exactly one private
# key, one public key and one certificate, the certificate's key must be
# the public key and it must verify against the server's CA (openssl).
#
# --reissue sweeps the re-issue of an enrolled module's certificate instead
# (the question answered Yes, a new certificate requested: the server's check
# fails once): every call of the re-issuing process is ended in turn. Right
# after the ended run the module must hold its key pair and exactly one
# certificate of its key (the old or the new one); the one exception is a
# process ended after the old certificate was destroyed and before the new
# one was created, which leaves none (counted apart; PKCS#11 cannot replace
# an object in one step). The second run must complete and leave a
# consistent module. The module enrolled by one case's second run is the
# next case's start. With --stride the replacement's two calls are always
# among the calls ended.
#
#   bench/crash-sweep.sh [--action exit|exit-after|exit-in-save] [--stride N] [--reissue] [--build DIR]
#
# --stride N ends the process at every Nth call only (a sample, as CI runs
# it). Prints one line per call and the totals (calls covered, runs,
# completions, consistent modules); fails unless every case was ended by its
# rule, completed by the second run and left a consistent module. Needs a
# display; without DISPLAY it runs itself under xvfb-run. BENCH_KEEP=1 keeps
# its temporary directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench

action=exit
stride=1
reissue=0
build=$root/build
args=("$@")
# shellcheck source=bench/lib.sh
source "$bench/lib.sh"
bench_option() {
  case "$1" in
    --action) action=${2:?--action needs exit, exit-after or exit-in-save}; bench_taken=2 ;;
    --stride) stride=${2:?--stride needs a number}; bench_taken=2 ;;
    --reissue) reissue=1 ;;
    *) return 1 ;;
  esac
}
bench_options 32 "$@"
bench_need_display "$0" "${args[@]}"

bench_build

# Users enroll-p-001 ... one per case; more than the calls of an enrollment.
users=0
reps=400
page_size=20
bench_setup
trap bench_teardown EXIT

user_of() { printf 'enroll-p-%02d@bench.test' "$1"; }

# enroll CASE [VAR=VALUE...]: one bench-enroll run on the module in the slots
# file; prints its exit status.
enroll() {
  local case=$1; shift
  local status=0
  env "$@" timeout 300 "$build/bin/bench-enroll" --same-module --admin "$admin" --pin "$pin" "$(user_of "$case")" \
    > "$work/case-$case.out" 2>> "$work/case-$case.err" || status=$?
  echo "$status"
}

# check_module CASE: "ok" when the module holds exactly one key pair and one
# certificate of that key which the CA signed, else what is wrong.
check_module() {
  local case=$1 dir=$work/check-$1 objects id
  mkdir -p "$dir"
  local tool=(pkcs11-tool --module "$module" --slot-index 0)
  objects=$("${tool[@]}" --login --pin "$pin" --list-objects 2>/dev/null) || { echo "no-login"; return; }
  local priv pub cert
  priv=$(grep -c '^Private Key Object' <<< "$objects" || true)
  pub=$(grep -c '^Public Key Object' <<< "$objects" || true)
  cert=$(grep -c '^Certificate Object' <<< "$objects" || true)
  if [ "$priv$pub$cert" != 111 ]; then echo "objects:priv=$priv,pub=$pub,cert=$cert"; return; fi
  id=$(awk '/^Certificate Object/ { c = 1 } c && $1 == "ID:" { print $2; exit }' <<< "$objects")
  "${tool[@]}" --read-object --type cert --id "$id" -o "$dir/cert.der" >/dev/null 2>&1 || { echo "cert-unreadable"; return; }
  "${tool[@]}" --read-object --type pubkey --id "$id" -o "$dir/pub.der" >/dev/null 2>&1 || { echo "no-pubkey-with-cert-id"; return; }
  openssl x509 -inform DER -in "$dir/cert.der" -out "$dir/cert.pem" 2>/dev/null || { echo "cert-not-x509"; return; }
  openssl verify -CAfile "$work/ca/ca.pem" "$dir/cert.pem" >/dev/null 2>&1 || { echo "cert-not-verified"; return; }
  if ! cmp -s <(openssl x509 -in "$dir/cert.pem" -noout -pubkey | openssl pkey -pubin -outform DER) \
              <(openssl pkey -pubin -inform DER -in "$dir/pub.der" -outform DER 2>/dev/null); then
    echo "cert-key-mismatch"; return
  fi
  echo ok
}

if [ "$reissue" = 1 ]; then
  # shellcheck source=bench/crash-sweep-reissue.sh
  source "$bench/crash-sweep-reissue.sh"
  exit $?
fi

# The clean run: its calls, and its module as the first check of the check.
printf '1 SWEEP-CLEAN\n' > "$VTOKEN_DIR/slots"
status=$(enroll 1 VTOKEN_TRACE="$work/trace.txt")
[ "$status" = 0 ] || { echo "crash-sweep: the clean enrollment failed ($status)" >&2; cat "$work/case-1.err" >&2; exit 1; }
clean=$(check_module 1)
[ "$clean" = ok ] || { echo "crash-sweep: the clean module is not consistent: $clean" >&2; exit 1; }
mapfile -t recorded < <(awk '{ print $1 }' "$work/trace.txt")
calls=()
for ((i = 0; i < ${#recorded[@]}; i += stride)); do calls+=("${recorded[i]}"); done
echo "== ${#recorded[@]} calls in a clean enrollment; ${#calls[@]} of them ended in turn ($action)" >&2

runs=1 ended=0 completed=0 consistent=0 case=1
for call in "${calls[@]}"; do
  case=$((case + 1))
  rule="${call%%#*}@${call##*#}=$action"
  printf '1 SWEEP-%03d\n' "$case" > "$VTOKEN_DIR/slots"
  first=$(enroll "$case" VTOKEN_FAIL="$rule")
  second=$(enroll "$case")
  runs=$((runs + 2))
  [ "$first" = 86 ] && ended=$((ended + 1))
  [ "$second" = 0 ] && completed=$((completed + 1))
  result=$(check_module "$case")
  [ "$result" = ok ] && consistent=$((consistent + 1))
  printf '%-28s first run %3s  second run %3s  module %s\n' "$rule" "$first" "$second" "$result"
done

total=${#calls[@]}
printf '\ncalls in a clean enrollment %d, every %d. ended: ' "${#recorded[@]}" "$stride"
printf 'calls covered %d, runs %d (clean run included), ended by the rule %d/%d, second run completed %d/%d, consistent module %d/%d\n' \
  "$total" "$runs" "$ended" "$total" "$completed" "$total" "$consistent" "$total"
[ "$ended" = "$total" ] && [ "$completed" = "$total" ] && [ "$consistent" = "$total" ]
