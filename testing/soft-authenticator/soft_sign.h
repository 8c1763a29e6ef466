#ifndef SOFT_SIGN_H
#define SOFT_SIGN_H

#include "platform_request.h"

/* An assertion from the credential file at path: the first allowed
   credential of the relying party (any of its credentials without an allow
   list), its counter increased and stored before the signature leaves.
   NTE_NOT_FOUND when the file holds none; the user-verified flag as given. */
HRESULT soft_sign_with_stored_key(const char *path, const struct platform_request *request,
                                  int user_verified, PWEBAUTHN_ASSERTION *assertion);

#endif
