/*
 * Encodes and decodes base64url by hand with a bit accumulator. Standard base64 goes through mbed
 * TLS, with a sizing call before the real one. SHA-256 and plain byte/string copies complete the
 * set.
 */
#include "codec.h"

#include <mbedtls/base64.h>
#include <mbedtls/sha256.h>

namespace veltaris::refserver {
namespace {

const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int urlValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

std::string base64urlEncode(const Bytes& data) {
  std::string out;
  // Reserves ceil(4n/3) characters, since there is no padding; 2 bytes need 3.
  out.reserve((data.size() * 4 + 2) / 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t byte : data) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kUrlAlphabet[(bits >> count) & 0x3f]);
    }
  }
  // Pads the remaining bits with zeros on the right. One byte 0xFF gives "_" from its top six
  // bits, then "w" from its last two bits followed by four zeros.
  if (count > 0) out.push_back(kUrlAlphabet[(bits << (6 - count)) & 0x3f]);
  return out;
}

std::optional<Bytes> base64urlDecode(const std::string& text) {
  // One character carries only 6 bits, too few for a byte, so a length of 4k+1 cannot come from
  // encoding.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = urlValue(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    // Leftover bits under 8 at the end are dropped: "_w" gives 12 bits, which make one byte 0xFF
    // with 4 bits discarded.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>((bits >> count) & 0xff));
    }
  }
  return out;
}

std::string base64Encode(const Bytes& data) {
  size_t needed = 0;
  // A call without a buffer reports the size needed, which includes room for a NUL; the resize
  // below trims the string to the written length.
  mbedtls_base64_encode(nullptr, 0, &needed, data.data(), data.size());
  std::string out(needed, '\0');
  size_t written = 0;
  if (mbedtls_base64_encode(reinterpret_cast<unsigned char*>(out.data()), out.size(), &written,
                            data.data(), data.size()) != 0)
    return {};
  out.resize(written);
  return out;
}

std::optional<Bytes> base64Decode(const std::string& text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  size_t needed = 0;
  int rc = mbedtls_base64_decode(nullptr, 0, &needed, in, text.size());
  // The sizing call normally fails with a buffer-too-small code, so only an invalid character
  // stops decoding here. Empty text decodes to an empty Bytes.
  if (rc == MBEDTLS_ERR_BASE64_INVALID_CHARACTER) return std::nullopt;
  Bytes out(needed);
  size_t written = 0;
  if (mbedtls_base64_decode(out.data(), out.size(), &written, in, text.size()) != 0)
    return std::nullopt;
  out.resize(written);
  return out;
}

Bytes sha256(const Bytes& data) {
  Bytes digest(32);
  // The final 0 selects SHA-256 rather than SHA-224.
  mbedtls_sha256_ret(data.data(), data.size(), digest.data(), 0);
  return digest;
}

Bytes sha256(const std::string& text) { return sha256(toBytes(text)); }

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string toText(const Bytes& data) { return std::string(data.begin(), data.end()); }

}  // namespace veltaris::refserver
