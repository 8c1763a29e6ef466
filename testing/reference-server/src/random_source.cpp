/*
 * Wraps one mbed TLS CTR-DRBG, seeded from the entropy source, with a mutex taken for each draw so
 * concurrent handlers can share one generator. bytes and token both draw through the static
 * generate, which is also the callback that mbed TLS functions get together with context(). Every
 * draw therefore takes the same lock, whichever way it is made.
 */
#include "random_source.h"

#include <stdexcept>

namespace veltaris::refserver {

// Both contexts are initialised before seeding so that freeing them is valid on either path. A
// throwing constructor runs no destructor, so a failed seed frees them here.
RandomSource::RandomSource() {
  mbedtls_entropy_init(&entropy_);
  mbedtls_ctr_drbg_init(&drbg_);
  static const unsigned char kPersonalisation[] = "veltaris-reference-server";
  // sizeof minus one leaves the string literal's terminating NUL out of the personalisation data.
  if (mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_, kPersonalisation,
                            sizeof kPersonalisation - 1) != 0) {
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
    throw std::runtime_error("cannot seed the random generator");
  }
}

RandomSource::~RandomSource() {
  mbedtls_ctr_drbg_free(&drbg_);
  mbedtls_entropy_free(&entropy_);
}

Bytes RandomSource::bytes(size_t count) {
  Bytes out(count);
  if (generate(this, out.data(), out.size()) != 0)
    throw std::runtime_error("random generator failed");
  return out;
}

std::string RandomSource::token(size_t count) { return base64urlEncode(bytes(count)); }

// The DRBG context's state changes on every draw, so the lock serialises calls from the listener's
// threads as well as calls from inside mbed TLS.
int RandomSource::generate(void* self, unsigned char* out, size_t length) {
  auto* source = static_cast<RandomSource*>(self);
  std::lock_guard<std::mutex> lock(source->mutex_);
  return mbedtls_ctr_drbg_random(&source->drbg_, out, length);
}

}  // namespace veltaris::refserver
