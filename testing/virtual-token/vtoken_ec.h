#pragma once
// EC helpers shared by key generation, signing and verification.
#include "vtoken.h"

#include <mbedtls/ecp.h>
#include <mbedtls/md.h>

namespace vt {

struct KeyPair {
    mbedtls_ecp_keypair key;
    KeyPair() { mbedtls_ecp_keypair_init(&key); }
    ~KeyPair() { mbedtls_ecp_keypair_free(&key); }
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;
};

size_t uCoordinateSize(const mbedtls_ecp_group& group);
// The named curve of a CKA_EC_PARAMS value (a DER OID).
bool bGroupFromParams(const Bytes& params, mbedtls_ecp_group_id* pGroup);
// CKA_EC_POINT: a DER OCTET STRING around the uncompressed point.
Bytes ecPointAttribute(const KeyPair& pair);
// Loads the public point of CKA_EC_POINT (DER OCTET STRING, or the bare point).
bool bLoadPublicPoint(const Bytes& ecPoint, KeyPair& pair);

// The mechanisms of this module.
struct Mechanism {
    CK_MECHANISM_TYPE type;
    CK_FLAGS flags;
    mbedtls_md_type_t digest;  // hashed before ECDSA; MBEDTLS_MD_NONE: the data is the hash
};
const Mechanism* pMechanism(CK_MECHANISM_TYPE type);

} // namespace vt
