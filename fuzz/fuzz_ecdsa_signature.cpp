// A module's raw ECDSA signature (r | s) turned into the DER form that a
// certificate request carries. The module decides the length and the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <mbedtls/asn1.h>

#include "KrymSign.h"

namespace {

// The DER written must read back as SEQUENCE { INTEGER, INTEGER } and fill
// exactly the length returned.
void vCheckDer(const unsigned char* pDer, size_t length)
{
    unsigned char* p = const_cast<unsigned char*>(pDer);
    const unsigned char* pEnd = pDer + length;
    size_t sequenceLength = 0;
    if (mbedtls_asn1_get_tag(&p, pEnd, &sequenceLength, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0 ||
        p + sequenceLength != pEnd)
        abort();
    for (int i = 0; i < 2; ++i) {
        size_t integerLength = 0;
        if (mbedtls_asn1_get_tag(&p, pEnd, &integerLength, MBEDTLS_ASN1_INTEGER) != 0 || integerLength == 0)
            abort();
        p += integerLength;
    }
    if (p != pEnd)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the caller's room, so that short buffers are met.
    const size_t room = static_cast<size_t>(data[0]) * 2;
    unsigned char* pOut = static_cast<unsigned char*>(malloc(room + 1));
    int iLength = iEncodeEcdsaSignature(data + 1, size - 1, pOut, room);
    if (iLength > 0) {
        if (static_cast<size_t>(iLength) > room)
            abort();
        vCheckDer(pOut, static_cast<size_t>(iLength));
    }
    free(pOut);
    return 0;
}
