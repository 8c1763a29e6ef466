#pragma once
// The process-wide random generator of the module layer: an entropy source
// with a CTR-DRBG, seeded once.
#include <mbedtls/ctr_drbg.h>

// Seeds the generator unless it already is; throws std::runtime_error
// "Failed to initialize rnd." on failure and leaves it unseeded.
void vSeedKrymRandom();
// The seeded generator, for mbedtls_ctr_drbg_random.
mbedtls_ctr_drbg_context* pKrymRandom();
