#pragma once
// Internal declarations of the virtual token module: a PKCS#11 library that
// behaves like plugged-in hardware modules, keeping its state in a directory.
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#define VT_EXPORT extern "C" __declspec(dllexport)
#else
#define VT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace vt {

typedef std::vector<unsigned char> Bytes;

struct Object {
    CK_OBJECT_HANDLE handle = 0;
    std::map<CK_ATTRIBUTE_TYPE, Bytes> attributes;
    CK_SESSION_HANDLE owner = 0;  // session objects: the session that made them

    bool bFlag(CK_ATTRIBUTE_TYPE type, bool bDefault) const;
    CK_ULONG ulValue(CK_ATTRIBUTE_TYPE type, CK_ULONG ulDefault) const;
    bool bIsTokenObject() const { return bFlag(CKA_TOKEN, false); }
};

struct Token {
    std::string serial;
    bool initialized = false;
    std::string label;          // 32 bytes, blank padded
    std::string soPinHash;      // SHA-256 of the PIN, hex; never the PIN itself
    std::string userPinHash;
    CK_OBJECT_HANDLE nextHandle = 1;
    std::vector<Object> objects;
};

// A signing or verification in progress: its key, mechanism and, for the
// mechanisms that hash, the data given so far in parts.
struct Operation {
    bool active = false;
    CK_OBJECT_HANDLE key = 0;
    CK_MECHANISM_TYPE mechanism = 0;
    Bytes data;
    bool multiPart = false;  // C_SignUpdate/C_VerifyUpdate was called
};

struct Session {
    CK_SESSION_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    bool readWrite = false;
    bool findActive = false;
    std::vector<CK_OBJECT_HANDLE> found;
    size_t foundNext = 0;
    Operation sign;
    Operation verify;
    // With handles per session (VTOKEN_HANDLES): the handles this session
    // gave out, to the module's own object numbers, and back.
    std::map<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> objectOf;
    std::map<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> handedOut;
};

struct Slot {
    CK_SLOT_ID id;
    std::string serial;
};

// Process state of the library; every entry point holds the mutex.
struct State {
    std::mutex mutex;
    bool initialized = false;
    std::map<std::string, Token> tokens;  // loaded on first use after C_Initialize
    std::map<CK_SESSION_HANDLE, Session> sessions;
    std::map<CK_SLOT_ID, CK_USER_TYPE> logins;
    CK_SESSION_HANDLE nextSession = 1;
    // The next handle a session gives out with handles per session; never
    // reset, so that no handle is given out twice in a process.
    CK_OBJECT_HANDLE nextSessionHandle = 0x10001;
};
State& state();

// Configuration (environment, see README.md).
std::string sStateDir();
std::string sManufacturer();
CK_VERSION cryptokiVersion();
CK_VERSION libraryVersion();
size_t uKeyTypeLength();
std::string sKeyShape();
std::string sSignatureShape();
bool bHandlesPerSession();
const char* pszDefaultManufacturer();  // per build

// Modules present now, from the state directory's "slots" file.
std::vector<Slot> presentSlots();
bool bSlotPresent(CK_SLOT_ID slot, std::string* pSerial);
// The module's state, loaded from the state directory on first use.
Token& token(const std::string& serial);
// Writes the module's state file atomically; false when it could not be written.
bool bSaveToken(const Token& token);
std::string sPinHash(const unsigned char* pPin, CK_ULONG length);
// Replaces the file through a new file and a rename, so that a reader (or a
// process started after a crash) sees either the old or the new content.
bool bWriteAtomically(const std::string& sPath, const std::string& sContent, bool bSync);

// A change of a module's persistent state: keeps the state from before, so
// that a change that cannot be written leaves the module as it was.
class TokenChange {
public:
    explicit TokenChange(Token& token) : m_token(token), m_before(token) {}
    // Saves the change: CKR_OK, or CKR_DEVICE_ERROR with the state restored.
    CK_RV rvCommit();

private:
    Token& m_token;
    Token m_before;
};

// One call through the function list: counted per function, traced and
// subject to the VTOKEN_FAIL rules (see README.md).
struct Call {
    const char* pszFunction = nullptr;
    unsigned long ulOrdinal = 0;
    bool bInjected = false;  // a rule fails the call with rvInjected
    CK_RV rvInjected = CKR_OK;
};
Call beginCall(const char* pszFunction);  // may end the process ("exit")
CK_RV rvEndCall(const Call& call, CK_RV rv);  // traces; may end the process
// True when the current call is to end the process while it writes state.
bool bCrashInSave();
// Ends the process at once (no handlers, no buffers flushed), after one trace line.
[[noreturn]] void vCrashNow();

void vCountInitialize(int iDelta);
void vCountSessions(long lDelta);
void vCountLeftAtFinalize(unsigned long ulCount);

// Helpers shared by the entry points (mutex held).
Session* pSession(CK_SESSION_HANDLE handle);
Token* pSessionToken(const Session& session);
bool bUserLoggedIn(CK_SLOT_ID slot);
bool bVisible(const Object& object, const Session& session);
// `handle` as the session knows it (see handedOut).
Object* pFindObject(Token& token, const Session& session, CK_OBJECT_HANDLE handle);
// The handle under which the session shows the module's object `objectNumber`:
// the number itself, or with handles per session a number of the session's own.
CK_OBJECT_HANDLE handedOut(Session& session, CK_OBJECT_HANDLE objectNumber);
Bytes normalised(CK_ATTRIBUTE_TYPE type, const void* pValue, CK_ULONG length);
Bytes ulongBytes(CK_ULONG ulValue);
// A CK_ULONG attribute read from a state file written where CK_ULONG has the
// other width (4 bytes on Windows, 8 on 64-bit Linux), in this platform's
// width, so that one state directory serves both builds; other attributes
// as they are.
Bytes storedInNativeWidth(CK_ATTRIBUTE_TYPE type, const Bytes& stored);
// Gives the object the attributes of its class that the template left out.
// bGenerated: made on the module by C_GenerateKeyPair (not imported).
void vCompleteObject(Object& object, bool bGenerated);
int iRandom(void* pContext, unsigned char* pOut, size_t length);

} // namespace vt

// Entry points, reached only through C_GetFunctionList (vtoken_functions.cpp
// puts each behind its call gate): with hidden visibility none of them is
// exported by name, so they cannot clash with another module loaded into the
// same process.
CK_RV vt_C_Initialize(CK_VOID_PTR);
CK_RV vt_C_Finalize(CK_VOID_PTR);
CK_RV vt_C_GetInfo(CK_INFO_PTR);
CK_RV vt_C_GetSlotList(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR);
CK_RV vt_C_GetSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR);
CK_RV vt_C_GetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR);
CK_RV vt_C_InitToken(CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR);
CK_RV vt_C_InitPIN(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG);
CK_RV vt_C_OpenSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR);
CK_RV vt_C_CloseSession(CK_SESSION_HANDLE);
CK_RV vt_C_CloseAllSessions(CK_SLOT_ID);
CK_RV vt_C_GetSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR);
CK_RV vt_C_Login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR, CK_ULONG);
CK_RV vt_C_Logout(CK_SESSION_HANDLE);
CK_RV vt_C_CreateObject(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR);
CK_RV vt_C_DestroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE);
CK_RV vt_C_GetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG);
CK_RV vt_C_FindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG);
CK_RV vt_C_FindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR, CK_ULONG, CK_ULONG_PTR);
CK_RV vt_C_FindObjectsFinal(CK_SESSION_HANDLE);
CK_RV vt_C_GenerateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR,
                           CK_ULONG, CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR);
CK_RV vt_C_SignInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV vt_C_Sign(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV vt_C_SignUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV vt_C_SignFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);
CK_RV vt_C_VerifyInit(CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE);
CK_RV vt_C_Verify(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG);
CK_RV vt_C_VerifyUpdate(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV vt_C_VerifyFinal(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV vt_C_GetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR, CK_ULONG_PTR);
CK_RV vt_C_GetMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO_PTR);
CK_RV vt_C_SetPIN(CK_SESSION_HANDLE, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR, CK_ULONG);
CK_RV vt_C_GetObjectSize(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ULONG_PTR);
CK_RV vt_C_SetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG);
CK_RV vt_C_SeedRandom(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
CK_RV vt_C_GenerateRandom(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);
