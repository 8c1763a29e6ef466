#!/usr/bin/env bash
# Reads back, on the build machine, the virtual modules that the Windows
# program enrolled under Wine: each module directory under <root> that holds
# a `readback` file (pin=, alias=, cn=) is opened by OpenSC's pkcs11-tool
# through the Linux build of the virtual token (the state directory is the
# same on both sides) and must hold the token label, exactly one private key,
# one public key and one certificate, all labelled with the alias; the
# certificate must verify against the test CA with the openssl command, name
# the user, carry the key usages of a signing certificate and the module's
# public key.
#   module-readback.sh <root> <expected module count> <host build dir> <ca.pem>
set -euo pipefail
root=${1:?usage: module-readback.sh <root> <count> <host build dir> <ca.pem>}
expected=${2:?}
host=${3:?}
ca=${4:?}
library=$host/lib/libvtoken.so
[ -f "$library" ] || { echo "module-readback: $library is missing; build the Linux tree first" >&2; exit 1; }
command -v pkcs11-tool >/dev/null || { echo "module-readback: pkcs11-tool (OpenSC) is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "module-readback: $module: $*" >&2
  failures=$((failures + 1))
}

# The value of a key=value line of the readback file.
field() {
  sed -n "s/^$1=//p" "$module/readback"
}

# How many lines of pkcs11-tool's listing are "<name>: <value>" (blanks
# collapsed).
count_fields() {
  local text=$1 name=$2 value=$3
  printf '%s\n' "$text" | awk -v line="$name: $value" '{ $1 = $1 } $0 == line { n++ } END { print n + 0 }'
}

check_module() {
  local pin alias cn tool slots objects before=$failures
  pin=$(field pin)
  alias=$(field alias)
  cn=$(field cn)
  # pkcs11-tool reads CKA_KEY_TYPE into a CK_ULONG.
  export VTOKEN_DIR=$module VTOKEN_KEY_TYPE_LENGTH=native
  tool=(pkcs11-tool --module "$library")
  slots=$("${tool[@]}" --list-token-slots 2>/dev/null) || { fail "no slots: $slots"; return; }
  grep -q "token label *: Veltaris LTD$" <<<"$slots" || fail "token label is not Veltaris LTD: $slots"
  objects=$("${tool[@]}" --login --pin "$pin" --list-objects 2>/dev/null) || { fail "user PIN refused: $objects"; return; }
  for kind in "Private Key Object" "Public Key Object" "Certificate Object"; do
    local n
    n=$(grep -c "^$kind" <<<"$objects" || true)
    [ "$n" = 1 ] || fail "$n of '$kind' (one expected): $objects"
  done
  [ "$(count_fields "$objects" label "$alias")" = 3 ] || fail "not every object is labelled $alias: $objects"
  local id
  id=$(printf '%s' "$alias" | od -An -tx1 | tr -d ' \n')
  [ "$(count_fields "$objects" ID "$id")" = 3 ] || fail "not every object is identified by $alias ($id): $objects"

  local out=$work/$(basename "$module")
  mkdir -p "$out"
  "${tool[@]}" --login --pin "$pin" --read-object --type cert --label "$alias" -o "$out/cert.der" >/dev/null 2>&1 ||
    { fail "the certificate cannot be read"; return; }
  "${tool[@]}" --read-object --type pubkey --label "$alias" -o "$out/pubkey.der" >/dev/null 2>&1 ||
    { fail "the public key cannot be read"; return; }
  openssl x509 -inform DER -in "$out/cert.der" -out "$out/cert.pem" || { fail "the certificate does not parse"; return; }
  local verify
  verify=$(openssl verify -CAfile "$ca" "$out/cert.pem" 2>&1) || fail "does not verify against the test CA: $verify"
  local subject
  subject=$(openssl x509 -in "$out/cert.pem" -noout -subject -nameopt RFC2253)
  [[ ",${subject#subject=}," == *",CN=$cn,"* ]] || fail "subject is $subject, not CN=$cn"
  openssl x509 -in "$out/cert.pem" -noout -ext keyUsage | grep -q "Digital Signature, Non Repudiation" ||
    fail "key usage is not digitalSignature, nonRepudiation"
  openssl x509 -in "$out/cert.pem" -noout -pubkey | openssl pkey -pubin -outform DER -out "$out/cert-key.der"
  openssl pkey -pubin -inform DER -in "$out/pubkey.der" -outform DER -out "$out/module-key.der" ||
    { fail "the module's public key does not parse"; return; }
  cmp -s "$out/cert-key.der" "$out/module-key.der" || fail "the certificate carries another key than the module's"
  [ "$failures" = "$before" ] && echo "module-readback: $(basename "$module"): $alias enrolled for CN=$cn, verified"
  return 0
}

found=0
for readback in "$root"/*/readback; do
  [ -f "$readback" ] || continue
  module=$(dirname "$readback")
  found=$((found + 1))
  check_module
done
[ "$found" = "$expected" ] || { echo "module-readback: $found modules kept, $expected expected" >&2; exit 1; }
[ "$failures" = 0 ]
