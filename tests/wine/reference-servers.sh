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

# The trusted test CA, made once and kept until it is a day from its end
# (the Wine prefix keeps trusting it), under the name that the server writes as its issuer into the users'
# certificates, with a CRL that lists nothing. WinHTTP checks revocation (the HTTP
# library asks it to), so the servers' certificates name a distribution
# point where the CRL is served.
make_ca() {
  local ca=$dir/ca
  mkdir -p "$ca"
  if [ ! -f "$ca/ca.pem" ] || [ ! -f "$ca/ca.key" ] ||
     ! openssl x509 -checkend 86400 -noout -in "$ca/ca.pem" >/dev/null 2>&1; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$ca/ca.key" \
      -out "$ca/ca.pem" -days 30 -subj "/CN=Veltaris Reference Test CA/O=Veltaris Reference Server" \
      -addext basicConstraints=critical,CA:TRUE,pathlen:0 \
      -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    chmod 600 "$ca/ca.key"
  fi
  mkdir -p "$dir/crl"
  : > "$dir/crl/index.txt"
  printf '[ca]\ndefault_ca=test\n[test]\ndatabase=%s\ndefault_md=sha256\ndefault_crl_days=2\n' \
    "$dir/crl/index.txt" > "$dir/crl/openssl.cnf"
  openssl ca -gencrl -config "$dir/crl/openssl.cnf" -keyfile "$ca/ca.key" -cert "$ca/ca.pem" \
    -out "$dir/crl/ca.crl.pem" 2>/dev/null
  openssl crl -in "$dir/crl/ca.crl.pem" -outform DER -out "$dir/crl/ca.crl"
}

# Serves <dir>/crl over plain HTTP on a free loopback port; sets crl_url.
start_crl_server() {
  rm -f "$dir/crl-server.out"
  setsid python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dir/crl" \
    > "$dir/crl-server.out" 2> "$dir/crl-server.log" < /dev/null &
  echo $! > "$dir/crl-server.pid"
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$dir/crl-server.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "reference-servers: the CRL server did not start" >&2; return 1; }
  crl_url=http://127.0.0.1:$port/ca.crl
}

# A server certificate from the trusted CA into <to> (server.pem,
# server.key, beside a copy of the CA) for the given subject alternative names.
issue_server_certificate() {
  local to=$1 names=$2
  mkdir -p "$to"
  [ "$to" = "$dir/ca" ] || cp "$dir/ca/ca.pem" "$dir/ca/ca.key" "$to/"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\ncrlDistributionPoints=URI:%s\n' \
    "$names" "$crl_url" > "$to/server.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$to/server.key" \
    -out "$to/server.csr" -subj /CN=test-server 2>/dev/null
  openssl x509 -req -in "$to/server.csr" -CA "$dir/ca/ca.pem" -CAkey "$dir/ca/ca.key" -CAcreateserial \
    -out "$to/server.pem" -days 2 -extfile "$to/server.ext" 2>/dev/null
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
    make_ca
    start_crl_server
    issue_server_certificate "$dir/ca" DNS:localhost,IP:127.0.0.1
    # Names only a host that the tests never ask for.
    rm -rf "$dir/wrong-name-ca"
    issue_server_certificate "$dir/wrong-name-ca" DNS:signing.elsewhere.test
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
