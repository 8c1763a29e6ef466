/*
 * Wraps the mbed TLS P-256 operations that a stored credential needs: making one, exporting its
 * public key as PEM, signing, and plain random bytes. Every public function opens its own CTR-DRBG
 * generator, seeded from the entropy source, and frees it before returning, so no generator state
 * lasts from one call to the next. A credential keeps only the 32-byte private scalar. load_pair
 * rebuilds the public point from it whenever an export or a signature needs the full key pair.
 * Every function reports any mbed TLS error code as -1.
 */
#include "soft_key.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>
#include <string.h>

/* The DRBG draws its seed from the entropy context through a pointer, so both live together on the
   caller's stack for the length of one operation. */
struct random_source {
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
};

/* Both contexts are initialised before seeding, so random_close may free them even when seeding
   fails; sizeof personal - 1 leaves the terminating NUL out of the personalisation string. */
static int random_open(struct random_source *random)
{
    static const unsigned char personal[] = "soft-authenticator";
    mbedtls_entropy_init(&random->entropy);
    mbedtls_ctr_drbg_init(&random->drbg);
    return mbedtls_ctr_drbg_seed(&random->drbg, mbedtls_entropy_func, &random->entropy,
                                 personal, sizeof personal - 1);
}

/* The generator is freed before the entropy source it draws from. */
static void random_close(struct random_source *random)
{
    mbedtls_ctr_drbg_free(&random->drbg);
    mbedtls_entropy_free(&random->entropy);
}

/* The key pair of a credential: the private scalar and the point it gives. */
static int load_pair(const struct soft_credential *credential, mbedtls_ecp_keypair *pair,
                     struct random_source *random)
{
    /* Each step runs only while the previous one returned 0, so the first mbed TLS error is the
       result; check_privkey refuses a stored scalar outside the curve's valid range before it is
       multiplied, and the generator lets mbed TLS randomise the multiplication. */
    int rc = mbedtls_ecp_group_load(&pair->grp, MBEDTLS_ECP_DP_SECP256R1);
    if (rc == 0)
        rc = mbedtls_mpi_read_binary(&pair->d, credential->private_key,
                                     sizeof credential->private_key);
    if (rc == 0)
        rc = mbedtls_ecp_check_privkey(&pair->grp, &pair->d);
    if (rc == 0)
        rc = mbedtls_ecp_mul(&pair->grp, &pair->Q, &pair->d, &pair->grp.G,
                             mbedtls_ctr_drbg_random, &random->drbg);
    return rc;
}

int soft_key_create(const char *rp_id, struct soft_credential *credential)
{
    /* The store file separates fields with blanks, so an ID such as "a b" would read back as two
       fields; the length bound also lets strcpy fit into rp_id[SOFT_RP_ID_MAX + 1]. */
    if (strlen(rp_id) == 0 || strlen(rp_id) > SOFT_RP_ID_MAX || strpbrk(rp_id, " \t\r\n"))
        return -1;
    /* Zeroing the credential starts the signature counter at 0. */
    memset(credential, 0, sizeof *credential);
    strcpy(credential->rp_id, rp_id);

    struct random_source random;
    mbedtls_ecp_keypair pair;
    /* The key pair is initialised before anything can fail, so the free at the end holds on every
       path. */
    mbedtls_ecp_keypair_init(&pair);
    int rc = random_open(&random);
    if (rc == 0)
        rc = mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, &pair, mbedtls_ctr_drbg_random,
                                 &random.drbg);
    if (rc == 0)
        rc = mbedtls_mpi_write_binary(&pair.d, credential->private_key,
                                      sizeof credential->private_key);
    if (rc == 0)
        rc = mbedtls_ctr_drbg_random(&random.drbg, credential->id, sizeof credential->id);
    mbedtls_ecp_keypair_free(&pair);
    random_close(&random);
    /* Callers see 0 or -1 only, never the mbed TLS code. */
    return rc == 0 ? 0 : -1;
}

/* Each call seeds a new generator, which costs an entropy read every time but needs no shared
   state. */
int soft_key_random(unsigned char *out, size_t size)
{
    struct random_source random;
    int rc = random_open(&random);
    if (rc == 0)
        rc = mbedtls_ctr_drbg_random(&random.drbg, out, size);
    random_close(&random);
    return rc == 0 ? 0 : -1;
}

int soft_key_public_pem(const struct soft_credential *credential, char *pem, size_t size)
{
    struct random_source random;
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    int rc = random_open(&random);
    if (rc == 0)
        rc = mbedtls_pk_setup(&pk, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY));
    if (rc == 0)
        rc = load_pair(credential, mbedtls_pk_ec(pk), &random);
    if (rc == 0)
        rc = mbedtls_pk_write_pubkey_pem(&pk, (unsigned char *)pem, size);
    mbedtls_pk_free(&pk);
    random_close(&random);
    return rc == 0 ? 0 : -1;
}

int soft_key_sign(const struct soft_credential *credential, const unsigned char *message,
                  size_t message_len, unsigned char *signature, size_t *signature_len)
{
    unsigned char hash[32];
    struct random_source random;
    mbedtls_ecdsa_context ecdsa;
    mbedtls_ecdsa_init(&ecdsa);
    int rc = random_open(&random);
    if (rc == 0)
        rc = mbedtls_sha256_ret(message, message_len, hash, 0);
    if (rc == 0)
        rc = load_pair(credential, &ecdsa, &random);
    if (rc == 0)
        rc = mbedtls_ecdsa_write_signature(&ecdsa, MBEDTLS_MD_SHA256, hash, sizeof hash,
                                           signature, signature_len, mbedtls_ctr_drbg_random,
                                           &random.drbg);
    mbedtls_ecdsa_free(&ecdsa);
    random_close(&random);
    return rc == 0 ? 0 : -1;
}
