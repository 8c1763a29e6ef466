#!/usr/bin/env bash
# The native reference servers that the Windows programs under Wine talk to
# over loopback HTTPS (Wine processes reach the build machine's loopback).
#   reference-servers.sh start <dir> <host build dir> <seed.json>
#   reference-servers.sh stop <dir>
# start: a test CA with a CRL served on loopback, a software key with the
# administrators' credential (<dir>/keys.txt, made with the host's credential
# tool; the key's file is the same on both sides) and four HTTPS servers on
# free ports, each writing its base URL to <dir>/<name>.url and its log to
# <dir>/<name>.log:
#   good        the test CA in <dir>/ca, which the Wine prefix trusts
#   other       a second host with the same CA, for redirects that must not be followed
#   untrusted   a CA of its own that nobody trusts
#   wrong-name  the trusted CA, but a certificate for another host name only
# stop: ends them (and the CRL's server), and fails when a server log holds
# the bearer token or the session cookie that the servers were told to hand
# out. Needs openssl and python3 (for the CRL's plain HTTP server).
set -euo pipefail
# shellcheck source=tests/wine/test-ca.sh
source "$(dirname "$0")/test-ca.sh"
action=${1:?usage: reference-servers.sh start|stop <dir> ...}
dir=${2:?}
token=canary-bearer-wine-5d1c07
cookie=canary-cookie-wine-9e2a41
servers=(good other untrusted wrong-name)

stop_servers() {
  local name pid status=0
  local pids=()
  for name in "${servers[@]}" crl-server; do
    [ -f "$dir/$name.pid" ] || continue
    pid=$(cat "$dir/$name.pid")
    kill "$pid" 2>/dev/null && pids+=("$pid")
    rm -f "$dir/$name.pid"
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -9 "$pid" 2>/dev/null || true; }
  done
  for name in "${servers[@]}"; do
    [ -f "$dir/$name.log" ] || continue
    if grep -q -e "$token" -e "$cookie" "$dir/$name.log"; then
      echo "reference-servers: the $name server logged the bearer token or the cookie" >&2
      status=1
    fi
  done
  return $status
}

start_server() {
  local name=$1 ca=$2 pid
  rm -f "$dir/$name.url"
  # Its own session and no descriptor of the set-up test's, which CTest
  # waits on.
  setsid "$program" --seed "$dir/seed.json" --https --ca-dir "$ca" --url-host localhost \
    --token "$token" --cookie "$cookie" > "$dir/$name.url" 2> "$dir/$name.log" < /dev/null &
  pid=$!
  echo "$pid" > "$dir/$name.pid"
  for _ in $(seq 300); do
    [ -s "$dir/$name.url" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "reference-servers: the $name server did not start: $(cat "$dir/$name.log")" >&2
  return 1
}

case $action in
  start)
    host=${3:?host build dir}
    seed=${4:?seed file}
    program=$host/bin/veltaris-reference-server
    tool=$host/bin/soft-authenticator-credential
    for file in "$program" "$tool"; do
      [ -x "$file" ] || { echo "reference-servers: $file is missing; build the Linux tree ($host) first" >&2; exit 1; }
    done
    mkdir -p "$dir"
    stop_servers || true
    rm -f "$dir"/*.log "$dir/keys.txt" "$dir/stranger-keys.txt" "$dir"/*-credential.json
    cp "$seed" "$dir/seed.json"
    "$tool" --rp-id localhost "$dir/keys.txt" > "$dir/admin-credential.json"
    # Registered for an administrator, but held by another key only.
    "$tool" --rp-id localhost "$dir/stranger-keys.txt" > "$dir/stranger-credential.json"
    test_ca_make "$dir"
    test_ca_start_crl_server "$dir"
    test_ca_issue_server_certificate "$dir" "$dir/ca" DNS:localhost,IP:127.0.0.1
    # Names only a host that the tests never ask for.
    rm -rf "$dir/wrong-name-ca"
    test_ca_issue_server_certificate "$dir" "$dir/wrong-name-ca" DNS:signing.elsewhere.test
    start_server good "$dir/ca"
    start_server other "$dir/ca"
    start_server untrusted "$dir/untrusted-ca"
    start_server wrong-name "$dir/wrong-name-ca"
    ;;
  stop)
    stop_servers
    ;;
  *)
    echo "usage: reference-servers.sh start|stop <dir> ..." >&2
    exit 2
    ;;
esac
