# shellcheck shell=bash disable=SC2154  # the variables named under "Expects" come from scripts/demo.sh
# Sourced by scripts/demo.sh after the headless run: looks at the virtual
# module without the program's own module code, through OpenSC's pkcs11-tool
# on the virtual token library, and checks the certificate with OpenSSL:
#   - one module plugged in, initialised, with the enrolled token label;
#   - the user's certificate (labelled with the key alias) verifies against
#     the demo's CA and names the user;
#   - its public key is the public key of the module's key pair, and the
#     module's private key signs data that the certificate's key verifies
#     (logged in with the user PIN the demo typed).
# Prints a summary; any failed check ends the script with status 1.
#
# Expects: $root, $demo, $KRYM_LIBRARY, $VTOKEN_DIR, $SSL_CERT_FILE (the demo
# CA) and the demo user's values from scripts/demo-env.sh.

demo_check_fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}

demo_p11() {
  # pkcs11-tool reads CKA_KEY_TYPE into a CK_ULONG: the virtual token answers
  # in that size when asked to (see testing/virtual-token/README.md).
  VTOKEN_KEY_TYPE_LENGTH=native pkcs11-tool --module "$KRYM_LIBRARY" "$@"
}

# demo_check_module USER ALIAS SUBJECT PIN
demo_check_module() {
  local user=$1 alias=$2 subject=$3 pin=$4
  local work=$demo/check
  rm -rf "$work"
  mkdir -p "$work"
  echo "== checking the module with pkcs11-tool and openssl"

  # The module: one slot with a token, initialised, with the enrolled label.
  demo_p11 --list-token-slots > "$work/slots.txt" 2>&1 ||
    demo_check_fail "pkcs11-tool cannot list the slots: $(cat "$work/slots.txt")"
  local label serial flags
  label=$(sed -n 's/^ *token label *: //p' "$work/slots.txt")
  serial=$(sed -n 's/^ *serial num *: //p' "$work/slots.txt")
  flags=$(sed -n 's/^ *token flags *: //p' "$work/slots.txt")
  [ "$(grep -c '^Slot ' "$work/slots.txt")" = 1 ] || demo_check_fail "not exactly one module: $(cat "$work/slots.txt")"
  [ "$label" = "Veltaris LTD" ] || demo_check_fail "token label \"$label\", expected \"Veltaris LTD\""
  case "$flags" in *"token initialized"*) ;; *) demo_check_fail "module not initialised (flags: $flags)" ;; esac

  # The certificate (a public object: no login needed), as DER and PEM.
  demo_p11 --read-object --type cert --label "$alias" -o "$work/cert.der" > "$work/p11.txt" 2>&1 ||
    demo_check_fail "no certificate labelled \"$alias\" on the module: $(cat "$work/p11.txt")"
  openssl x509 -inform DER -in "$work/cert.der" -out "$work/cert.pem" 2> "$work/x509.txt" ||
    demo_check_fail "the module's certificate is no X.509 certificate: $(cat "$work/x509.txt")"
  local verify verified=yes
  verify=$(openssl verify -CAfile "$SSL_CERT_FILE" "$work/cert.pem" 2>&1) || verified=no
  local cert_subject
  # In the certificate's own order, as the server's user record writes it.
  cert_subject=$(openssl x509 -in "$work/cert.pem" -noout -subject -nameopt RFC2253,-dn_rev | sed 's/^subject=//')

  # The module's public key, and the certificate's, both as DER
  # SubjectPublicKeyInfo.
  demo_p11 --read-object --type pubkey --label "$alias" -o "$work/module-key.der" > "$work/p11.txt" 2>&1 ||
    demo_check_fail "no public key labelled \"$alias\" on the module: $(cat "$work/p11.txt")"
  openssl pkey -pubin -inform DER -in "$work/module-key.der" -outform DER -out "$work/module-key.spki" 2>/dev/null ||
    demo_check_fail "the module's public key cannot be read by openssl"
  openssl x509 -in "$work/cert.pem" -noout -pubkey > "$work/cert-key.pem"
  openssl pkey -pubin -in "$work/cert-key.pem" -outform DER -out "$work/cert-key.spki"
  local key_match=no
  cmp -s "$work/module-key.spki" "$work/cert-key.spki" && key_match=yes

  # The private key behind it: logged in with the user PIN, the module signs
  # a digest, and the certificate's public key verifies the signature.
  head -c 64 /dev/urandom > "$work/data"
  openssl dgst -sha256 -binary -out "$work/digest" "$work/data"
  local signed=no
  if DEMO_USER_PIN=$pin demo_p11 --login --pin env:DEMO_USER_PIN --sign --mechanism ECDSA \
       --label "$alias" --signature-format openssl -i "$work/digest" -o "$work/signature" \
       > "$work/p11.txt" 2>&1 &&
     openssl pkeyutl -verify -pubin -inkey "$work/cert-key.pem" -in "$work/digest" \
       -sigfile "$work/signature" > /dev/null 2>&1; then
    signed=yes
  fi

  cat <<TEXT
== result
   user:                     $user
   module:                   "$label", serial $serial
   certificate (label $alias): $cert_subject
   verified against demo CA: $verified ($(echo "$verify" | tail -n 1))
   certificate key = module key: $key_match
   module key signs, certificate verifies (user PIN): $signed
TEXT
  [ "$verified" = yes ] || demo_check_fail "the certificate does not verify against $SSL_CERT_FILE"
  [ "$cert_subject" = "$subject" ] || demo_check_fail "certificate subject \"$cert_subject\", expected \"$subject\""
  [ "$key_match" = yes ] || demo_check_fail "the certificate's public key is not the module's public key"
  [ "$signed" = yes ] || demo_check_fail "no signature of the module's private key verified: $(cat "$work/p11.txt")"
  echo "demo: passed"
}
