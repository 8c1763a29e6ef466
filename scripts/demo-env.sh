# Sourced by scripts/demo.sh: lays out the demo environment under $demo and
# exports what the program needs to use it.
#
#   - a virtual token state directory with one new, uninitialised module;
#   - a software security key with one credential for the relying party
#     "localhost", registered for the seed's administrator;
#   - the reference signing server over HTTPS with its own test CA, which the
#     program trusts through SSL_CERT_FILE;
#   - the program's settings: the server URL and a security-officer PIN drawn
#     for this demo, in the demo's own configuration file (or where
#     $demo_settings_writer, called with the URL and the PIN, puts them).
# Expects: $root (project root), $build (build dir), $demo (empty directory).

# The seed's administrator (the software key's credential is registered for
# that address) and the user whom the demo enrolls, with the key alias and
# certificate subject the server hands out for that user.
demo_admin=admin@veltaris.test
demo_user=olivia.berg@veltaris.test
demo_user_alias=olivia.berg
demo_user_subject="CN=Olivia Berg,O=Veltaris LTD,C=GB"

demo_start_environment() {
  mkdir -p "$demo/data" "$demo/config" "$demo/vtoken"
  export XDG_DATA_HOME=$demo/data XDG_CONFIG_HOME=$demo/config

  export VTOKEN_DIR=$demo/vtoken
  "$root/testing/virtual-token/vtoken-ctl.sh" plug 1 VT-DEMO-0001 >/dev/null
  export KRYM_LIBRARY=$build/lib/libvtoken.so

  export VELTARIS_SOFT_AUTHENTICATOR_FILE=$demo/admin-security-key.txt
  cp "$root/testing/reference-server/sample-seed.json" "$demo/seed.json"
  "$build/bin/soft-authenticator-credential" --rp-id localhost \
      "$VELTARIS_SOFT_AUTHENTICATOR_FILE" > "$demo/admin-credential.json"
  export LD_LIBRARY_PATH=$build/lib/webauthn-soft${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

  "$build/bin/veltaris-reference-server" --seed "$demo/seed.json" --https \
      --ca-dir "$demo/ca" --url-host localhost \
      > "$demo/server-url.txt" 2> "$demo/server.log" &
  demo_server_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$demo/server-url.txt" ] && break
    kill -0 "$demo_server_pid" 2>/dev/null || { cat "$demo/server.log" >&2; return 1; }
    sleep 0.1
  done
  demo_server_url=$(head -n 1 "$demo/server-url.txt")
  [ -n "$demo_server_url" ] || { echo "demo: the server did not start" >&2; return 1; }
  export SSL_CERT_FILE=$demo/ca/ca.pem

  local so_pin
  so_pin=$(openssl rand -hex 6 | cut -c 1-11)
  "${demo_settings_writer:-demo_write_settings_file}" "$demo_server_url" "$so_pin"
}

# demo_write_settings_file URL SO_PIN: the demo's own configuration file,
# readable by the demo's user only.
demo_write_settings_file() {
  umask 077
  printf '[Connection]\nServerURL=%s\n[Device]\nSOPin=%s\n' \
      "$1" "$2" > "$demo/config/Veltaris Device Enroller.conf"
  umask 022
}

demo_stop_environment() {
  if [ -n "${demo_server_pid:-}" ]; then
    kill "$demo_server_pid" 2>/dev/null || true
    wait "$demo_server_pid" 2>/dev/null || true
    demo_server_pid=
  fi
}

demo_describe_environment() {
  local at=${demo#"$root"/}
  cat <<TEXT
== demo environment ($at/)
   signing server:   $demo_server_url (log: $at/server.log)
   administrator:    $demo_admin, security key: software key in $at/admin-security-key.txt
   users to enroll:  see $at/seed.json (e.g. $demo_user)
   security module:  virtual token, one new module VT-DEMO-0001 (state: $at/vtoken)
TEXT
}
