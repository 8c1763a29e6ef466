/*
 * Gives the layout, size and flag bits of the authenticator data shared by builder and signer.
 */
#ifndef SOFT_AUTHDATA_H
#define SOFT_AUTHDATA_H

#include <stdint.h>

/* rpIdHash (32) || flags (1) || signCount (4, big-endian). */
#define SOFT_AUTHDATA_SIZE 37
#define SOFT_FLAG_USER_PRESENT 0x01
#define SOFT_FLAG_USER_VERIFIED 0x04

/* 0 on success. */
int soft_authdata_build(const char *rp_id, uint8_t flags, uint32_t counter,
                        unsigned char out[SOFT_AUTHDATA_SIZE]);

#endif
