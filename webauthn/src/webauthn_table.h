/* The bound entry points, shared by the binding and the assertion module. */
#ifndef WEBAUTHN_TABLE_H
#define WEBAUTHN_TABLE_H

#include "webauthn_platform.h"

/* Signatures for the seven exported entry points, each declared with the WINAPI calling convention
   from the platform header. */
typedef DWORD(WINAPI *webauthn_get_api_version_fn)(void);
typedef HRESULT(WINAPI *webauthn_is_uvpaa_fn)(BOOL *);
typedef HRESULT(WINAPI *webauthn_make_credential_fn)(
    HWND, PCWEBAUTHN_RP_ENTITY_INFORMATION, PCWEBAUTHN_USER_ENTITY_INFORMATION,
    PCWEBAUTHN_COSE_CREDENTIAL_PARAMETERS, PCWEBAUTHN_CLIENT_DATA,
    PCWEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS, PWEBAUTHN_CREDENTIAL_ATTESTATION *);
typedef HRESULT(WINAPI *webauthn_get_assertion_fn)(
    HWND, LPCWSTR, PCWEBAUTHN_CLIENT_DATA, PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS,
    PWEBAUTHN_ASSERTION *);
typedef void(WINAPI *webauthn_free_attestation_fn)(PWEBAUTHN_CREDENTIAL_ATTESTATION);
typedef void(WINAPI *webauthn_free_assertion_fn)(PWEBAUTHN_ASSERTION);
typedef PCWSTR(WINAPI *webauthn_get_error_name_fn)(HRESULT);

/* One pointer per export, filled by webauthn_load. As a zero-initialised global with no
   initialiser, every pointer is NULL until a successful load and again after unload. */
struct webauthn_table {
    webauthn_get_api_version_fn get_api_version_number;
    webauthn_is_uvpaa_fn is_user_verifying_platform_authenticator_available;
    webauthn_make_credential_fn authenticator_make_credential;
    webauthn_get_assertion_fn authenticator_get_assertion;
    webauthn_free_attestation_fn free_credential_attestation;
    webauthn_free_assertion_fn free_assertion;
    webauthn_get_error_name_fn get_error_name;
};

/* Written only by webauthn_load and webauthn_unload. */
extern unsigned char webauthn_loaded;
/* The assertion module calls through this table only after checking webauthn_loaded. */
extern struct webauthn_table webauthn_api;

#endif
