#pragma once
// The module layer's in-memory public keys: an owned mbed TLS key container,
// and the CKA_KEY_TYPE value as modules report it.
#include <mbedtls/pk.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "krym.h"

// Owns a public-key container for the length of one operation.
struct PublicKey {
    mbedtls_pk_context pk;
    PublicKey() { mbedtls_pk_init(&pk); }
    ~PublicKey() { mbedtls_pk_free(&pk); }
    PublicKey(const PublicKey&) = delete;
    PublicKey& operator=(const PublicKey&) = delete;
};

// CKA_KEY_TYPE: 4 bytes from the maker's module, sizeof(CK_ULONG) from
// others; false for any other length.
inline bool bKeyTypeFrom(const std::vector<unsigned char>& value, CK_KEY_TYPE* pKeyType)
{
    if (value.size() == 4) {
        uint32_t u32Type = 0;
        memcpy(&u32Type, value.data(), 4);
        *pKeyType = u32Type;
        return true;
    }
    if (value.size() == sizeof(CK_KEY_TYPE)) {
        memcpy(pKeyType, value.data(), sizeof(CK_KEY_TYPE));
        return true;
    }
    return false;
}
