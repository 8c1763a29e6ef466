/*
 * Keeps one entropy source and one CTR-DRBG for the whole process: vSeedKrymRandom seeds them once
 * under a mutex, and pKrymRandom hands out the generator, which is usable only after a seed has
 * succeeded.
 */
#include "KrymRandom.h"

#include <mbedtls/entropy.h>

#include <mutex>
#include <stdexcept>

namespace {
// Fixed 9-byte personalization string of the generator.
const unsigned char s_abPersonalization[9] = {'e', 'n', 'r', 'o', 'l', 'l', 'e', 'r', '1'};

std::mutex s_mutex;
bool s_bSeeded = false;
mbedtls_entropy_context s_entropy;
mbedtls_ctr_drbg_context s_drbg;
} // namespace

void vSeedKrymRandom()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_bSeeded)
        return;
    mbedtls_entropy_init(&s_entropy);
    mbedtls_ctr_drbg_init(&s_drbg);
    int iResult = mbedtls_ctr_drbg_seed(&s_drbg, mbedtls_entropy_func, &s_entropy, s_abPersonalization,
                                        sizeof(s_abPersonalization));
    // On failure both contexts are freed and the flag stays false, so a later call initialises and
    // seeds them again.
    if (iResult != 0) {
        mbedtls_ctr_drbg_free(&s_drbg);
        mbedtls_entropy_free(&s_entropy);
        throw std::runtime_error("Failed to initialize rnd.");
    }
    s_bSeeded = true;
}

mbedtls_ctr_drbg_context* pKrymRandom()
{
    return &s_drbg;
}
