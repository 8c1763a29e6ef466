/*
 * Binds the platform WebAuthn library at run time and holds its entry points in the shared table
 * webauthn_api. webauthn_load opens the library once, resolves all seven exports and checks that
 * the version function returns nonzero. Only then does it set webauthn_loaded, which the assertion
 * module tests before using the table. Any failure closes the library and zeroes the table.
 * webauthn_unload does the same for a loaded library.
 */
#include "webauthn_binding.h"

#include <string.h>

#include "webauthn_os.h"
#include "webauthn_table.h"

unsigned char webauthn_loaded = 0;
struct webauthn_table webauthn_api;
static void *webauthn_library = NULL;

/* Casting an exported address to a function pointer goes through memcpy so
   that the conversion stays well-defined C. */
#define RESOLVE(field, name)                                                  \
    do {                                                                      \
        void *address = webauthn_os_find_symbol(webauthn_library, name);      \
        memcpy(&webauthn_api.field, &address, sizeof address);                \
        all_found = all_found && address != NULL;                             \
    } while (0)

static int resolve_entry_points(void)
{
    /* Every lookup runs even after a miss. The result is 1 only if each address was found. */
    int all_found = 1;
    RESOLVE(get_api_version_number, "WebAuthNGetApiVersionNumber");
    RESOLVE(is_user_verifying_platform_authenticator_available,
            "WebAuthNIsUserVerifyingPlatformAuthenticatorAvailable");
    RESOLVE(authenticator_make_credential, "WebAuthNAuthenticatorMakeCredential");
    RESOLVE(authenticator_get_assertion, "WebAuthNAuthenticatorGetAssertion");
    RESOLVE(free_credential_attestation, "WebAuthNFreeCredentialAttestation");
    RESOLVE(free_assertion, "WebAuthNFreeAssertion");
    RESOLVE(get_error_name, "WebAuthNGetErrorName");
    return all_found;
}

static void release_library(void)
{
    webauthn_os_close_library(webauthn_library);
    webauthn_library = NULL;
    /* Zeroing the table means no pointer into the closed library remains callable. */
    memset(&webauthn_api, 0, sizeof webauthn_api);
}

int webauthn_load(void)
{
    if (webauthn_loaded)
        return 0;

    webauthn_library = webauthn_os_open_library();
    if (webauthn_library == NULL)
        return 3;

    /* The && means the version function is called only after every export, itself included, was
       found. */
    if (resolve_entry_points() && webauthn_api.get_api_version_number() != 0) {
        webauthn_loaded = 1;
        return 0;
    }
    /* An unusable library is not kept: a later call starts afresh. */
    release_library();
    return 3;
}

void webauthn_unload(void)
{
    if (!webauthn_loaded)
        return;
    release_library();
    webauthn_loaded = 0;
}

int webauthn_is_loaded(void)
{
    return webauthn_loaded;
}
