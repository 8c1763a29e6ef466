#pragma once
// The module as a whole, as device preparation sees it: whether the library
// is loaded, the start of an operation, the slots with a module, the token
// information, the token's initialisation and its user PIN. Each call returns
// the library's code (CKR_OK on success) and makes exactly the PKCS#11 calls
// it names, in that order; texts for the user are the caller's.
#include <string>

#include "KrymGuards.h"
#include "krym.h"

// True once the module library has been loaded (g_pFunctionList is set).
bool bKrymLibraryLoaded();

// The start of every operation on the module: C_Initialize; on success the
// guard finalises the library when it goes (after closing its session, which
// the caller may open in `operation.session`). The library must be loaded.
CK_RV iBeginLibraryOperation(OperationGuard& operation);

// C_GetSlotList with tokenPresent true and no list: the number of slots with a
// module plugged in.
CK_RV iCountPresentTokens(CK_ULONG* pulCount);
// C_GetSlotList with tokenPresent true and room for one slot.
CK_RV iGetSinglePresentTokenSlot(CK_SLOT_ID* pSlotId);
// C_GetTokenInfo.
CK_RV iGetTokenInfo(CK_SLOT_ID slotId, CK_TOKEN_INFO* pInfo);
// C_InitToken with the security-officer PIN and the 32-byte token label made
// of `label`'s first bytes, blank-padded.
CK_RV iInitToken(CK_SLOT_ID slotId, const std::string& soPin, const std::string& label);
// Sets the user PIN of an initialised token: a read-write session
// (C_OpenSession), a security-officer login (C_Login) and C_InitPIN; the
// session is closed again. The code of the first step that failed.
CK_RV iInitUserPin(CK_SLOT_ID slotId, const std::string& soPin, const std::string& pin);
