// The server's one cryptographic random generator (challenges, tokens,
// cookies, serial numbers, keys), safe to use from the listener's threads.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <mutex>

#include "codec.h"

namespace veltaris::refserver {

class RandomSource {
 public:
  RandomSource();
  ~RandomSource();
  RandomSource(const RandomSource&) = delete;
  RandomSource& operator=(const RandomSource&) = delete;

  Bytes bytes(size_t count);
  // Random text of `count` random bytes in base64url.
  std::string token(size_t count);

  // Callback and context in the shape mbed TLS functions take.
  static int generate(void* self, unsigned char* out, size_t length);
  void* context() { return this; }

 private:
  std::mutex mutex_;
  mbedtls_entropy_context entropy_;
  mbedtls_ctr_drbg_context drbg_;
};

}  // namespace veltaris::refserver
