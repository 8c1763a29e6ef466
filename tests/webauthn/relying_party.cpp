/*
 * Checks an assertion the way a relying party does, using mbedtls. verifyAssertion first checks
 * the authenticator data: at least 37 bytes, the rpIdHash in bytes 0 to 31, and the user-present
 * flag in byte 32. It then hashes that data followed by the SHA-256 of the client data, and
 * verifies the signature over that hash with a P-256 public key given as PEM. It returns an empty
 * string on success, or else the reason for the first check that failed. sha256 and bytesOf are
 * helpers the tests share, and signatureCounter reads the counter from bytes 33 to 36.
 */
#include "relying_party.h"

#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>

Bytes sha256(const Bytes &data)
{
    Bytes hash(32);
    mbedtls_sha256_ret(data.data(), data.size(), hash.data(), 0);
    return hash;
}

Bytes bytesOf(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

unsigned long signatureCounter(const Bytes &authenticator_data)
{
    unsigned long counter = 0;
    // Reads bytes 33 to 36 big-endian, so the bytes 00 00 01 02 give 258. When the data is
    // shorter, the loop stops early and returns only what it read.
    for (size_t i = 33; i < 37 && i < authenticator_data.size(); i++)
        counter = counter << 8 | authenticator_data[i];
    return counter;
}

std::string verifyAssertion(const std::string &public_key_pem, const std::string &rp_id,
                            const std::string &client_data, const Bytes &authenticator_data,
                            const Bytes &signature)
{
    if (authenticator_data.size() < 37)
        return "authenticator data too short";
    if (!std::equal(authenticator_data.begin(), authenticator_data.begin() + 32,
                    sha256(bytesOf(rp_id)).begin()))
        return "rpIdHash is not SHA-256 of the relying party ID";
    if (!(authenticator_data[32] & kUserPresent))
        return "user-present flag missing";

    Bytes signed_data = authenticator_data;
    const Bytes client_data_hash = sha256(bytesOf(client_data));
    signed_data.insert(signed_data.end(), client_data_hash.begin(), client_data_hash.end());
    const Bytes hash = sha256(signed_data);

    mbedtls_pk_context key;
    mbedtls_pk_init(&key);
    std::string reason;
    // The length includes the terminating NUL, which mbedtls needs in order to take the input as
    // PEM rather than DER.
    if (mbedtls_pk_parse_public_key(&key,
                                    reinterpret_cast<const unsigned char *>(public_key_pem.c_str()),
                                    public_key_pem.size() + 1) != 0)
        reason = "public key does not parse";
    else if (!mbedtls_pk_can_do(&key, MBEDTLS_PK_ECDSA) ||
             mbedtls_pk_ec(key)->grp.id != MBEDTLS_ECP_DP_SECP256R1)
        reason = "public key is not a P-256 key";
    else if (mbedtls_pk_verify(&key, MBEDTLS_MD_SHA256, hash.data(), hash.size(), signature.data(),
                               signature.size()) != 0)
        reason = "signature does not verify";
    mbedtls_pk_free(&key);
    return reason;
}
