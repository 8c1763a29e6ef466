/*
 * Checks fido2_authdata_unwrap on CBOR input. On success it sets raw to point into the input just
 * past the byte-string header and sets raw_len to the bytes after that header. Input that is not
 * exactly one definite-length byte string filling the whole buffer gives -1.
 */
#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include "fido2_authdata.h"
}

namespace {

struct Wrapped {
    std::vector<unsigned char> cbor;
    // Header bytes before the payload: 1 when the length fits in the initial byte, 2 for 0x58
    // followed by a one-byte length, and 3 for 0x59 followed by a two-byte length. 0 marks input
    // that must be refused.
    size_t header; /* 0: refused */
};

TEST(Fido2AuthdataUnwrap, ReturnsBytesInsideOneByteString)
{
    std::vector<unsigned char> inner37(37, 0xab), inner300(300, 0xcd);
    std::vector<Wrapped> cases = {
        {{0x43, 1, 2, 3}, 1},
        {{0x58, 37}, 2},
        {{0x59, 0x01, 0x2c}, 3},
        {{0x43, 1, 2}, 0},       /* shorter than announced */
        {{0x42, 1, 2, 3}, 0},    /* trailing bytes */
        {{0x83, 1, 2, 3}, 0},    /* an array, not a byte string */
        {{0x5f, 0x41, 1, 0xff}, 0}, /* indefinite length */
        {{0x58}, 0},             /* length byte missing */
    };
    // The headers 0x58 37 and 0x59 0x01 0x2c announce 37 and 300 (0x012c) bytes, so payloads of
    // exactly those sizes are appended here.
    cases[1].cbor.insert(cases[1].cbor.end(), inner37.begin(), inner37.end());
    cases[2].cbor.insert(cases[2].cbor.end(), inner300.begin(), inner300.end());

    for (size_t i = 0; i < cases.size(); i++) {
        const Wrapped &c = cases[i];
        const unsigned char *raw = nullptr;
        size_t raw_len = 0;
        const int result = fido2_authdata_unwrap(c.cbor.data(), c.cbor.size(), &raw, &raw_len);
        if (c.header == 0) {
            EXPECT_EQ(-1, result) << "case " << i;
            continue;
        }
        ASSERT_EQ(0, result) << "case " << i;
        EXPECT_EQ(c.cbor.data() + c.header, raw) << "case " << i;
        EXPECT_EQ(c.cbor.size() - c.header, raw_len) << "case " << i;
    }
}

}  // namespace
