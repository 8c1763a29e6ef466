# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine against native
# HTTPS servers on loopback (tests/wine/reference-servers.sh, the Windows
# demo): a test CA whose server certificates WinHTTP accepts once the CA is
# among the Wine prefix's trusted roots. WinHTTP checks revocation (the HTTP
# library asks it to), so the server certificates name a distribution point
# where a CRL that lists nothing is served over plain HTTP on loopback.
# Needs openssl and python3.
#
# Layout under <dir>: ca/ (ca.pem, ca.key, and the server certificate
# server.pem, server.key that the reference server takes from its --ca-dir),
# crl/ (the CRL and its database), crl-server.pid and its output.

# test_ca_make <dir>: the CA, made once and kept until it is a day from its
# end (a Wine prefix keeps trusting it), under the name that the reference
# server writes as its issuer into the users' certificates, and a fresh CRL.
test_ca_make() {
  local dir=$1 ca=$1/ca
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

# test_ca_start_crl_server <dir>: serves <dir>/crl over plain HTTP on a free
# loopback port, in a session of its own (its pid in <dir>/crl-server.pid);
# sets test_ca_crl_url.
test_ca_start_crl_server() {
  local dir=$1 port=""
  rm -f "$dir/crl-server.out"
  # No descriptor of the caller's, which a test runner may wait on.
  setsid python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$dir/crl" \
    > "$dir/crl-server.out" 2> "$dir/crl-server.log" < /dev/null &
  echo $! > "$dir/crl-server.pid"
  for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on [0-9.]* port \([0-9]*\).*/\1/p' "$dir/crl-server.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "test-ca: the CRL server did not start" >&2; return 1; }
  test_ca_crl_url=http://127.0.0.1:$port/ca.crl
}

# test_ca_stop_crl_server <dir>: ends the CRL server that
# test_ca_start_crl_server started there, if any.
test_ca_stop_crl_server() {
  local dir=$1 pid
  [ -f "$dir/crl-server.pid" ] || return 0
  pid=$(cat "$dir/crl-server.pid")
  rm -f "$dir/crl-server.pid"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

# test_ca_issue_server_certificate <dir> <to> <names>: a server certificate
# from the CA in <dir>/ca into <to> (server.pem, server.key, beside a copy of
# the CA) for the given subject alternative names, naming the CRL that
# test_ca_start_crl_server serves.
test_ca_issue_server_certificate() {
  local dir=$1 to=$2 names=$3
  mkdir -p "$to"
  [ "$to" = "$dir/ca" ] || cp "$dir/ca/ca.pem" "$dir/ca/ca.key" "$to/"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\ncrlDistributionPoints=URI:%s\n' \
    "$names" "$test_ca_crl_url" > "$to/server.ext"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$to/server.key" \
    -out "$to/server.csr" -subj /CN=test-server 2>/dev/null
  openssl x509 -req -in "$to/server.csr" -CA "$dir/ca/ca.pem" -CAkey "$dir/ca/ca.key" -CAcreateserial \
    -out "$to/server.pem" -days 2 -extfile "$to/server.ext" 2>/dev/null
}
