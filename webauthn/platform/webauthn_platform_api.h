/*
 * The platform WebAuthn library as this program uses it on systems without
 * one of their own: the seven entry points the binding resolves and the
 * structures of the get-assertion call. Only the fields that the assertion
 * module fills or reads are declared; structure layouts are this project's
 * own, so a library built against this header is only ever loaded by a
 * binding built against the same header.
 */
#ifndef WEBAUTHN_PLATFORM_API_H
#define WEBAUTHN_PLATFORM_API_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI

typedef int32_t HRESULT;
typedef uint32_t DWORD;
typedef int BOOL;
typedef unsigned char BYTE;
typedef BYTE *PBYTE;
typedef void *PVOID;
typedef wchar_t WCHAR;
typedef const wchar_t *LPCWSTR;
typedef const wchar_t *PCWSTR;
typedef void *HWND;
typedef struct _GUID GUID;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

/* Result codes, with the values of the usual HRESULT failures. */
#define S_OK ((HRESULT)0)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
/* No credential of the relying party matches the allow list. */
#define NTE_NOT_FOUND ((HRESULT)0x80090011)
/* No security key is plugged in. */
#define NTE_DEVICE_NOT_FOUND ((HRESULT)0x80090035)
/* The user refused the prompt (or the key refused the operation). */
#define NTE_USER_CANCELLED ((HRESULT)0x80090036)
/* Nobody touched the key before the time-out (a Win32 time-out as HRESULT). */
#define E_WEBAUTHN_TIMEOUT ((HRESULT)0x800705B4)
/* The key cannot verify the user as asked, e.g. it wants a PIN and no one
   can be asked for it. */
#define E_WEBAUTHN_UV_UNAVAILABLE ((HRESULT)0x80070032)
/* The PIN was wrong (a smart card's "wrong CHV"). Never the end of a request
   that asked the user: the user is asked again. */
#define E_WEBAUTHN_PIN_INVALID ((HRESULT)0x8010006B)
/* Too many wrong PINs in a row: the key takes no PIN until it is unplugged
   and plugged in again (a Win32 "device needs reinitialization" as HRESULT). */
#define E_WEBAUTHN_PIN_AUTH_BLOCKED ((HRESULT)0x8007048C)
/* No PIN attempts left: the key is locked until it is reset (a smart card's
   "CHV blocked"). */
#define E_WEBAUTHN_PIN_BLOCKED ((HRESULT)0x8010006C)

#define WEBAUTHN_HASH_ALGORITHM_SHA_256 L"SHA-256"
#define WEBAUTHN_CREDENTIAL_TYPE_PUBLIC_KEY L"public-key"

#define WEBAUTHN_AUTHENTICATOR_ATTACHMENT_ANY 0
#define WEBAUTHN_AUTHENTICATOR_ATTACHMENT_PLATFORM 1
#define WEBAUTHN_AUTHENTICATOR_ATTACHMENT_CROSS_PLATFORM 2

#define WEBAUTHN_USER_VERIFICATION_REQUIREMENT_ANY 0
#define WEBAUTHN_USER_VERIFICATION_REQUIREMENT_REQUIRED 1
#define WEBAUTHN_USER_VERIFICATION_REQUIREMENT_PREFERRED 2
#define WEBAUTHN_USER_VERIFICATION_REQUIREMENT_DISCOURAGED 3

/* The newest get-assertion options this library understands. */
#define WEBAUTHN_API_VERSION 4

/* The client data text; the library hashes it with pwszHashAlgId. */
typedef struct _WEBAUTHN_CLIENT_DATA {
    DWORD dwVersion;
    DWORD cbClientDataJSON;
    PBYTE pbClientDataJSON;
    LPCWSTR pwszHashAlgId;
} WEBAUTHN_CLIENT_DATA, *PWEBAUTHN_CLIENT_DATA;
typedef const WEBAUTHN_CLIENT_DATA *PCWEBAUTHN_CLIENT_DATA;

typedef struct _WEBAUTHN_CREDENTIAL {
    DWORD dwVersion;
    DWORD cbId;
    PBYTE pbId;
    LPCWSTR pwszCredentialType;
} WEBAUTHN_CREDENTIAL, *PWEBAUTHN_CREDENTIAL;
typedef const WEBAUTHN_CREDENTIAL *PCWEBAUTHN_CREDENTIAL;

typedef struct _WEBAUTHN_CREDENTIALS {
    DWORD cCredentials;
    PWEBAUTHN_CREDENTIAL pCredentials;
} WEBAUTHN_CREDENTIALS, *PWEBAUTHN_CREDENTIALS;

/* Extensions are never sent: an empty list. */
typedef struct _WEBAUTHN_EXTENSIONS {
    DWORD cExtensions;
    PVOID pExtensions;
} WEBAUTHN_EXTENSIONS;

/* The version-4 allow list (credentials with transports); never sent. */
typedef struct _WEBAUTHN_CREDENTIAL_LIST {
    DWORD cCredentials;
    PVOID ppCredentials;
} WEBAUTHN_CREDENTIAL_LIST, *PWEBAUTHN_CREDENTIAL_LIST;

typedef struct _WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS {
    DWORD dwVersion;
    DWORD dwTimeoutMilliseconds;
    WEBAUTHN_CREDENTIALS CredentialList;
    WEBAUTHN_EXTENSIONS Extensions;
    DWORD dwAuthenticatorAttachment;
    DWORD dwUserVerificationRequirement;
    DWORD dwFlags;
    PCWSTR pwszU2fAppId;
    BOOL *pbU2fAppId;
    GUID *pCancellationId;
    PWEBAUTHN_CREDENTIAL_LIST pAllowCredentialList;
} WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS;
typedef const WEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS
    *PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS;

/* Owned by the library; released with WebAuthNFreeAssertion. */
typedef struct _WEBAUTHN_ASSERTION {
    DWORD dwVersion;
    DWORD cbAuthenticatorData;
    PBYTE pbAuthenticatorData;
    DWORD cbSignature;
    PBYTE pbSignature;
    WEBAUTHN_CREDENTIAL Credential;
    DWORD cbUserId;
    PBYTE pbUserId;
} WEBAUTHN_ASSERTION, *PWEBAUTHN_ASSERTION;

/* Registration is never asked of this library; its structures stay opaque. */
typedef struct _WEBAUTHN_RP_ENTITY_INFORMATION WEBAUTHN_RP_ENTITY_INFORMATION;
typedef const WEBAUTHN_RP_ENTITY_INFORMATION *PCWEBAUTHN_RP_ENTITY_INFORMATION;
typedef struct _WEBAUTHN_USER_ENTITY_INFORMATION WEBAUTHN_USER_ENTITY_INFORMATION;
typedef const WEBAUTHN_USER_ENTITY_INFORMATION *PCWEBAUTHN_USER_ENTITY_INFORMATION;
typedef struct _WEBAUTHN_COSE_CREDENTIAL_PARAMETERS WEBAUTHN_COSE_CREDENTIAL_PARAMETERS;
typedef const WEBAUTHN_COSE_CREDENTIAL_PARAMETERS *PCWEBAUTHN_COSE_CREDENTIAL_PARAMETERS;
typedef struct _WEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS
    WEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS;
typedef const WEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS
    *PCWEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS;
typedef struct _WEBAUTHN_CREDENTIAL_ATTESTATION WEBAUTHN_CREDENTIAL_ATTESTATION;
typedef WEBAUTHN_CREDENTIAL_ATTESTATION *PWEBAUTHN_CREDENTIAL_ATTESTATION;

DWORD WINAPI WebAuthNGetApiVersionNumber(void);

HRESULT WINAPI WebAuthNIsUserVerifyingPlatformAuthenticatorAvailable(BOOL *pbIsAvailable);

HRESULT WINAPI WebAuthNAuthenticatorMakeCredential(
    HWND hWnd, PCWEBAUTHN_RP_ENTITY_INFORMATION pRpInformation,
    PCWEBAUTHN_USER_ENTITY_INFORMATION pUserInformation,
    PCWEBAUTHN_COSE_CREDENTIAL_PARAMETERS pPubKeyCredParams,
    PCWEBAUTHN_CLIENT_DATA pClientData,
    PCWEBAUTHN_AUTHENTICATOR_MAKE_CREDENTIAL_OPTIONS pOptions,
    PWEBAUTHN_CREDENTIAL_ATTESTATION *ppAttestation);

HRESULT WINAPI WebAuthNAuthenticatorGetAssertion(
    HWND hWnd, LPCWSTR pwszRpId, PCWEBAUTHN_CLIENT_DATA pClientData,
    PCWEBAUTHN_AUTHENTICATOR_GET_ASSERTION_OPTIONS pOptions,
    PWEBAUTHN_ASSERTION *ppAssertion);

void WINAPI WebAuthNFreeCredentialAttestation(PWEBAUTHN_CREDENTIAL_ATTESTATION pAttestation);

void WINAPI WebAuthNFreeAssertion(PWEBAUTHN_ASSERTION pAssertion);

PCWSTR WINAPI WebAuthNGetErrorName(HRESULT hr);

#ifdef __cplusplus
}
#endif

#endif
