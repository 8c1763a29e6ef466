#!/usr/bin/env bash
# Runs the fuzz programs (fuzz/) for a while each and prints what they did.
# Each program works on build-fuzz/fuzz-work/<name> (seeded from
# fuzz/corpus/<name>, kept between runs) and writes crashing inputs to
# build-fuzz/fuzz-artifacts/<name>/. Exits non-zero when any program found
# something (every crash, leak, timeout or out-of-memory input there counts,
# also one from an earlier run, until it is removed); a finding goes into
# fuzz/corpus/<name>/regression-<what> once the code is fixed.
#
# Usage: scripts/fuzz.sh [--time SECONDS] [--jobs N] [--coverage] [program...]
#   --time SECONDS  how long each program runs (default 600)
#   --jobs N        programs run side by side (default 1)
#   --coverage      also build build-fuzz-cov and report the line and function
#                   coverage of each work corpus on the sources it targets
#   program         e.g. model_json; default every fuzz/fuzz_*.cpp
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600 jobs=1 coverage=0
programs=()
while [ $# -gt 0 ]; do
  case $1 in
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --coverage) coverage=1; shift ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
if [ ${#programs[@]} -eq 0 ]; then
  for source in fuzz/fuzz_*.cpp; do
    name=${source#fuzz/fuzz_}
    programs+=("${name%.cpp}")
  done
fi

# The sources each program is there to test, for the coverage report; a
# program not listed is reported over every project source it links.
sources_of() {
  case $1 in
    ecdsa_signature) echo krym-shared-lib/src/KrymSign.cpp ;;
    certificate_import)
      echo krym-shared-lib/src/KrymCertificate.cpp krym-shared-lib/src/KrymCertificateParse.cpp \
        krym-shared-lib/src/KrymCertificateKey.cpp ;;
    soft_credential_file) echo testing/soft-authenticator/soft_store.c ;;
    server_requests)
      echo testing/reference-server/src/routes.cpp testing/reference-server/src/api.cpp \
        testing/reference-server/src/codec.cpp testing/reference-server/src/certificate_request.cpp \
        testing/reference-server/src/faults.cpp testing/reference-server/src/parameter_overrides.cpp \
        testing/reference-server/src/sessions.cpp ;;
    model_json|model_multipart) echo client/model/*.cpp client/model/ModelBase.h ;;
    base64url) echo webauthn/src/base64url.c session/Base64UrlText.cpp ;;
    login_checks)
      echo session/ChallengeCheck.cpp session/ClientData.cpp session/HostName.cpp \
        session/LoginParameterCheck.cpp session/OriginCheck.cpp session/PublicSuffix.cpp \
        session/QuotedText.cpp session/RelyingPartyCheck.cpp session/ServerOrigin.cpp ;;
  esac
}

scripts/build-fuzz.sh build-fuzz
for name in "${programs[@]}"; do
  [ -x "build-fuzz/bin/fuzz_$name" ] || { echo "no fuzz program $name" >&2; exit 2; }
done

logs=build-fuzz/fuzz-logs
mkdir -p "$logs"

run_one() {
  local name=$1 work=build-fuzz/fuzz-work/$1 artifacts=build-fuzz/fuzz-artifacts/$1
  mkdir -p "$work" "$artifacts"
  cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  local start=$SECONDS
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "build-fuzz/bin/fuzz_$name" \
    -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" >"$logs/$name.log" 2>&1 || true
  echo $((SECONDS - start)) >"$logs/$name.seconds"
}

echo "== fuzzing ${programs[*]}: ${seconds}s each, $jobs side by side"
running=0
for name in "${programs[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

findings=0
printf '\n%-20s %8s %12s %8s %8s %8s %9s\n' program seconds executions corpus cov ft findings
for name in "${programs[@]}"; do
  log=$logs/$name.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(find "build-fuzz/fuzz-work/$name" -type f | wc -l)
  found=$(find "build-fuzz/fuzz-artifacts/$name" -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  findings=$((findings + found))
  printf '%-20s %8s %12s %8s %8s %8s %9s\n' "$name" "$(cat "$logs/$name.seconds")" \
    "${executions:--}" "$corpus" "${cov:--}" "${ft:--}" "$found"
done

if [ "$coverage" -eq 1 ]; then
  echo
  echo "== coverage of the work corpora (build-fuzz-cov/)"
  scripts/build-fuzz.sh build-fuzz-cov -DVELTARIS_FUZZ_COVERAGE=ON
  profiles=build-fuzz-cov/fuzz-profiles
  rm -rf "$profiles"
  mkdir -p "$profiles"
  for name in "${programs[@]}"; do
    program=build-fuzz-cov/bin/fuzz_$name
    LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$program" -runs=0 \
      "build-fuzz/fuzz-work/$name" >"$profiles/$name.log" 2>&1 || true
    llvm-profdata-14 merge -sparse "$profiles/$name"-*.profraw -o "$profiles/$name.profdata"
    echo "-- $name"
    # shellcheck disable=SC2046 # one word per source file
    # The build records sources as build-fuzz-cov/../<path>.
    llvm-cov-14 report "$program" -instr-profile="$profiles/$name.profdata" \
      -path-equivalence="$PWD/build-fuzz-cov/..,$PWD" -ignore-filename-regex='^/usr/|/fuzz/' $(sources_of "$name" | tr ' ' '\n' | sed "s|^|$PWD/|") |
      awk -v root="$PWD/" '$NF ~ /%$|^-$/ && NF >= 10 {
        name = $1; sub(root, "", name)
        printf "  %-44s lines %8s  functions %8s\n", name, $10, $7 }'
  done
fi

if [ "$findings" -gt 0 ]; then
  echo
  echo "$findings finding(s): see build-fuzz/fuzz-artifacts/ and build-fuzz/fuzz-logs/"
  exit 1
fi
