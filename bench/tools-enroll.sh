#!/usr/bin/env bash
# The enrollment of one user done with standard tools, for comparison with
# the program's own: curl for the user lookup, the certificate-request
# parameters, the upload and the retrieval; OpenSC's pkcs11-tool for the
# module (initialise, user PIN, EC P-256 key pair, certificate); openssl req
# through the PKCS#11 engine for the request signed by the module.
#
#   tools-enroll.sh EMAIL
#
# Environment: BENCH_URL, BENCH_TOKEN (bearer token), BENCH_CA (the server's
# CA), BENCH_MODULE (the PKCS#11 library), BENCH_SO_PIN, BENCH_PIN,
# BENCH_WORK (a directory for the files of the run), and the module's own
# variables (VTOKEN_DIR). Prints, as bench-enroll does:
#   tools_ms <milliseconds>
#   tools_step_ms <step> <milliseconds>
set -euo pipefail
email=${1:?usage: tools-enroll.sh EMAIL}
: "${BENCH_URL:?}" "${BENCH_TOKEN:?}" "${BENCH_CA:?}" "${BENCH_MODULE:?}"
: "${BENCH_SO_PIN:?}" "${BENCH_PIN:?}" "${BENCH_WORK:?}"
# pkcs11-tool and the engine read CKA_KEY_TYPE into a CK_ULONG.
export VTOKEN_KEY_TYPE_LENGTH=native
export PKCS11_MODULE_PATH=$BENCH_MODULE

api() { curl -sS --fail --cacert "$BENCH_CA" -H "Authorization: Bearer $BENCH_TOKEN" "$@"; }
p11() { pkcs11-tool --module "$BENCH_MODULE" "$@" >/dev/null 2>&1; }

# Microseconds from bash itself: no process is started to read the clock.
start=${EPOCHREALTIME/./}
step_start=$start
steps=()
step() { # step NAME: the time since the previous step ended
  local t=${EPOCHREALTIME/./}
  steps+=("$1 $((t - step_start))")
  step_start=$t
}

# The user's ID: the user list page by page, sorted by address.
uid=""
page=0
while [ -z "$uid" ]; do
  reply=$(api "$BENCH_URL/api/v1/users?page=$page&sort=email")
  [ "$(jq '.data | length' <<<"$reply")" -gt 0 ] || { echo "tools-enroll: no user $email" >&2; exit 1; }
  uid=$(jq -r --arg e "$email" '.data[] | select(.email == $e) | .uid' <<<"$reply")
  page=$((page + 1))
done
params=$(api -G --data-urlencode "userId=$uid" "$BENCH_URL/api/v1/user-signature-certificates/params")
alias=$(jq -r .alias <<<"$params")
dn=$(jq -r .dn <<<"$params")
id=$(printf '%s' "$alias" | od -An -tx1 | tr -d ' \n')
step user_lookup

p11 --init-token --label "Veltaris LTD" --so-pin "$BENCH_SO_PIN"
p11 --init-pin --so-pin "$BENCH_SO_PIN" --pin "$BENCH_PIN"
step device_preparation

p11 --login --pin "$BENCH_PIN" --keypairgen --key-type EC:prime256v1 --id "$id" --label "$alias"
step key_pair

# "CN=A,O=B,C=GB" as openssl's "/CN=A/O=B/C=GB" (no escaped commas here).
subject="/${dn//,//}"
openssl req -new -engine pkcs11 -keyform engine \
  -key "pkcs11:token=Veltaris%20LTD;object=$alias;type=private;pin-value=$BENCH_PIN" \
  -subj "$subject" -addext "keyUsage=critical,digitalSignature,nonRepudiation" \
  -out "$BENCH_WORK/request.pem" 2>/dev/null
step request_on_module

jq -n --arg c "$(base64 -w0 "$BENCH_WORK/request.pem")" --arg e "$email" '{certificate: $c, email: $e}' |
  api -H "Content-Type: application/json" --data-binary @- -o /dev/null "$BENCH_URL/api/v1/user-signature-certificates"
step upload

api "$BENCH_URL/api/v1/user-signature-certificates/$uid" | jq -r .certificate > "$BENCH_WORK/certificate.pem"
openssl x509 -in "$BENCH_WORK/certificate.pem" -outform der -out "$BENCH_WORK/certificate.der"
step retrieval

p11 --login --pin "$BENCH_PIN" --write-object "$BENCH_WORK/certificate.der" --type cert --id "$id" --label "$alias"
step import

end=${EPOCHREALTIME/./}
for s in "${steps[@]}"; do
  awk -v n="${s% *}" -v us="${s#* }" 'BEGIN { printf "tools_step_ms %s %.3f\n", n, us / 1000 }'
done
awk -v us=$((end - start)) 'BEGIN { printf "tools_ms %.3f\n", us / 1000 }'
