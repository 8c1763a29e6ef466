// The virtual token's answers to the PKCS#11 calls that the standard tools
// exercise less directly: a complete function list, the standard codes and
// lengths of C_GetAttributeValue, attribute changes, session states and a
// state file that cannot be written.
#include <gtest/gtest.h>

#include <p11-kit/pkcs11.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KrymTestSupport.h"
#include "krym_platform.h"
#include "win32_posix.h"

namespace {

// The slots file written in SetUp lists this slot ID, so kSlot + 1 serves in the tests below as a
// slot the module does not know.
const CK_SLOT_ID kSlot = 5;
const char kSoPin[] = "so-pin-1";
const char kPin[] = "user-pin-1";
const char kLabel[] = "api key";

// Resolves C_GetFunctionList in the virtual token library through the platform loader and caches
// the list it fills in. A failed load or lookup is only an expectation failure and leaves nullptr,
// which SetUp then turns into a fatal assertion.
CK_FUNCTION_LIST_PTR loadModule()
{
    // Static, so every test in the process shares one loaded library and one function list. Tests
    // start and stop the module with C_Initialize and C_Finalize instead of loading it again, and
    // a null value makes the next call try the load once more.
    static CK_FUNCTION_LIST_PTR s_pList = nullptr;
    if (s_pList == nullptr) {
        // The system's loader as the module layer calls it (dlopen, LoadLibraryW).
        KRYM_LIB_HANDLE pLibrary = pOpenKrymPlatformLib(VTOKEN_LIB);
        EXPECT_NE(nullptr, pLibrary) << sKrymPlatformErrorText();
        auto pGetList = reinterpret_cast<CK_C_GetFunctionList>(
            pLibrary ? pFindKrymPlatformSymbol(pLibrary, "C_GetFunctionList") : nullptr);
        EXPECT_NE(nullptr, pGetList);
        if (pGetList) {
            EXPECT_EQ(CKR_OK, pGetList(&s_pList));
        }
    }
    return s_pList;
}

// Each test gets a fresh temporary state directory holding one slot, with the module initialised
// on top of it. TearDown finalises the module and deletes the directory, so no token state carries
// from one test into the next.
class ApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variables are set before C_Initialize so that this test's module run starts from
        // known settings. VTOKEN_FAIL is removed so that a value set outside the test has no
        // effect here.
        unsetenv("VTOKEN_FAIL");
        setenv("VTOKEN_KEY_TYPE_LENGTH", "native", 1);
        dir = krymtest::sMakeTempDir("vtoken-api");
        setenv("VTOKEN_DIR", dir.c_str(), 1);
        // Slot 5 carries the name VT-API-1, which reappears below as the state path dir +
        // "/token-VT-API-1".
        krymtest::vWriteFile(dir + "/slots", "5 VT-API-1\n");
        p = loadModule();
        ASSERT_NE(nullptr, p);
        ASSERT_EQ(CKR_OK, p->C_Initialize(nullptr));
    }

    // gtest runs TearDown even after a failed assertion, so this C_Finalize returns the module to
    // the uninitialised state the next SetUp expects. VTOKEN_HANDLES is cleared because one test
    // sets it partway through its run.
    void TearDown() override
    {
        EXPECT_EQ(CKR_OK, p->C_Finalize(nullptr));
        unsetenv("VTOKEN_KEY_TYPE_LENGTH");
        unsetenv("VTOKEN_HANDLES");
        std::filesystem::remove_all(dir);
    }

    // The 32-byte label is padded with spaces, as PKCS#11 labels are, and has no NUL terminator.
    // The SO logs in on a read-write session, which an SO login needs under PKCS#11, and sets the
    // user PIN there. Closing that only session ends the SO login before the test continues.
    void initialiseToken()
    {
        unsigned char label[32];
        memset(label, ' ', sizeof(label));
        ASSERT_EQ(CKR_OK, p->C_InitToken(kSlot, (CK_UTF8CHAR_PTR)kSoPin, strlen(kSoPin), label));
        CK_SESSION_HANDLE session = open(true);
        ASSERT_EQ(CKR_OK, p->C_Login(session, CKU_SO, (CK_UTF8CHAR_PTR)kSoPin, strlen(kSoPin)));
        ASSERT_EQ(CKR_OK, p->C_InitPIN(session, (CK_UTF8CHAR_PTR)kPin, strlen(kPin)));
        ASSERT_EQ(CKR_OK, p->C_CloseSession(session));
    }

    // CKF_SERIAL_SESSION is set on every call because PKCS#11 requires it. A failure is only an
    // expectation, so the caller gets handle 0 back and its later calls fail on that handle.
    CK_SESSION_HANDLE open(bool readWrite)
    {
        CK_SESSION_HANDLE session = 0;
        EXPECT_EQ(CKR_OK, p->C_OpenSession(kSlot, CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0), nullptr,
                                           nullptr, &session));
        return session;
    }

    // Logs in as the normal user with kPin. The session-state test shows this login then covers
    // every session of the slot.
    CK_RV login(CK_SESSION_HANDLE session)
    {
        return p->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)kPin, strlen(kPin));
    }

    // A P-256 token key pair labelled kLabel; the public and private handles.
    void generate(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* pPublic, CK_OBJECT_HANDLE* pPrivate)
    {
        static const CK_BYTE p256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
        CK_BBOOL yes = CK_TRUE;
        // Only the public template names the curve. Both keys are token objects, so they go into
        // the state file and outlive C_Finalize. They share kLabel, so a search by that label
        // finds the pair.
        CK_ATTRIBUTE publicTemplate[] = {{CKA_EC_PARAMS, (void*)p256, sizeof(p256)},
                                         {CKA_TOKEN, &yes, 1},
                                         {CKA_LABEL, (void*)kLabel, strlen(kLabel)}};
        CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}, {CKA_LABEL, (void*)kLabel, strlen(kLabel)}};
        CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
        // The counts 3 and 2 must match the sizes of the two templates.
        ASSERT_EQ(CKR_OK, p->C_GenerateKeyPair(session, &mechanism, publicTemplate, 3, privateTemplate, 2, pPublic,
                                               pPrivate));
    }

    std::string dir;
    CK_FUNCTION_LIST_PTR p = nullptr;
};

TEST_F(ApiTest, EveryEntryOfTheFunctionListIsCallable)
{
    // The entries follow the version field, all of one pointer type.
    const char* pFirst = reinterpret_cast<const char*>(&p->C_Initialize);
    // pEnd is one byte past the struct, so the loop visits each pointer-sized entry from
    // C_Initialize to the last one. memcpy reads each entry without treating the struct as an
    // array. The test expects 68 entries together with version 2.40.
    const char* pEnd = reinterpret_cast<const char*>(p) + sizeof(*p);
    size_t count = 0;
    for (const char* pEntry = pFirst; pEntry < pEnd; pEntry += sizeof(CK_C_Initialize), ++count) {
        CK_C_Initialize entry;
        memcpy(&entry, pEntry, sizeof(entry));
        EXPECT_NE(nullptr, reinterpret_cast<void*>(entry)) << "entry " << count;
    }
    EXPECT_EQ(68u, count);
    EXPECT_EQ(2, p->version.major);
    EXPECT_EQ(40, p->version.minor);

    initialiseToken();
    CK_SESSION_HANDLE session = open(true);
    // The array initialiser makes all thirteen calls in order before any result is checked.
    // expected tells apart the three refusals: not supported, not parallel, and the seeding
    // refusal.
    struct Refused {
        const char* name;
        CK_RV rv;
        CK_RV expected;
    };
    // CKM_SHA256 and the handles 1 and 2 need not refer to anything real, because each of these
    // functions must refuse the call whatever it is given.
    CK_MECHANISM mechanism = {CKM_SHA256, nullptr, 0};
    CK_ULONG length = 0;
    CK_OBJECT_HANDLE object = 0;
    CK_SLOT_ID slot = 0;
    const Refused refused[] = {
        {"C_GetOperationState", p->C_GetOperationState(session, nullptr, &length), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_CopyObject", p->C_CopyObject(session, 1, nullptr, 0, &object), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_EncryptInit", p->C_EncryptInit(session, &mechanism, 1), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_DecryptInit", p->C_DecryptInit(session, &mechanism, 1), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_DigestInit", p->C_DigestInit(session, &mechanism), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_SignRecoverInit", p->C_SignRecoverInit(session, &mechanism, 1), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_GenerateKey", p->C_GenerateKey(session, &mechanism, nullptr, 0, &object), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_WrapKey", p->C_WrapKey(session, &mechanism, 1, 2, nullptr, &length), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_DeriveKey", p->C_DeriveKey(session, &mechanism, 1, nullptr, 0, &object), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_WaitForSlotEvent", p->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_FUNCTION_NOT_SUPPORTED},
        {"C_GetFunctionStatus", p->C_GetFunctionStatus(session), CKR_FUNCTION_NOT_PARALLEL},
        {"C_CancelFunction", p->C_CancelFunction(session), CKR_FUNCTION_NOT_PARALLEL},
        {"C_SeedRandom", p->C_SeedRandom(session, (CK_BYTE_PTR) "seed", 4), CKR_RANDOM_SEED_NOT_SUPPORTED},
    };
    for (const Refused& r : refused)
        EXPECT_EQ(r.expected, r.rv) << r.name;
    // The buffer starts zeroed. A chance failure would need all 100 random bytes at offsets 2900
    // to 2999 to come out zero.
    unsigned char random[3000] = {0};
    EXPECT_EQ(CKR_OK, p->C_GenerateRandom(session, random, sizeof(random)));
    EXPECT_NE(std::string(100, '\0'), std::string((char*)random + 2900, 100));  // filled beyond the first block
    EXPECT_EQ(CKR_OK, p->C_CloseSession(session));
}

TEST_F(ApiTest, MechanismListAndInfo)
{
    CK_ULONG count = 0;
    // A null list asks only for the count. A 6-entry buffer, one short of 7, must give
    // CKR_BUFFER_TOO_SMALL and still report the 7 entries needed.
    ASSERT_EQ(CKR_OK, p->C_GetMechanismList(kSlot, nullptr, &count));
    EXPECT_EQ(7u, count);
    std::vector<CK_MECHANISM_TYPE> mechanisms(count - 1);
    CK_ULONG small = mechanisms.size();
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, p->C_GetMechanismList(kSlot, mechanisms.data(), &small));
    EXPECT_EQ(count, small);
    mechanisms.resize(count);
    ASSERT_EQ(CKR_OK, p->C_GetMechanismList(kSlot, mechanisms.data(), &count));
    // The vector comparison checks the order of the mechanisms as well as which ones are present.
    EXPECT_EQ((std::vector<CK_MECHANISM_TYPE>{CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_ECDSA_SHA1, CKM_ECDSA_SHA224,
                                              CKM_ECDSA_SHA256, CKM_ECDSA_SHA384, CKM_ECDSA_SHA512}),
              mechanisms);

    CK_MECHANISM_INFO info;
    ASSERT_EQ(CKR_OK, p->C_GetMechanismInfo(kSlot, CKM_EC_KEY_PAIR_GEN, &info));
    // These bounds match the keySize={192,521} that pkcs11-tool prints for every mechanism in the
    // tools test.
    EXPECT_EQ(192u, info.ulMinKeySize);
    EXPECT_EQ(521u, info.ulMaxKeySize);
    EXPECT_EQ(CKF_HW | CKF_GENERATE_KEY_PAIR | CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS, info.flags);
    ASSERT_EQ(CKR_OK, p->C_GetMechanismInfo(kSlot, CKM_ECDSA, &info));
    EXPECT_EQ(CKF_HW | CKF_SIGN | CKF_VERIFY | CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS, info.flags);
    // An RSA mechanism is refused as invalid, and the unknown slot kSlot + 1 gives
    // CKR_SLOT_ID_INVALID to both calls.
    EXPECT_EQ(CKR_MECHANISM_INVALID, p->C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &info));
    EXPECT_EQ(CKR_SLOT_ID_INVALID, p->C_GetMechanismInfo(kSlot + 1, CKM_ECDSA, &info));
    EXPECT_EQ(CKR_SLOT_ID_INVALID, p->C_GetMechanismList(kSlot + 1, nullptr, &count));
}

TEST_F(ApiTest, AttributeReadingFollowsTheStandardCodesAndLengths)
{
    initialiseToken();
    CK_SESSION_HANDLE session = open(true);
    ASSERT_EQ(CKR_OK, login(session));
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generate(session, &publicKey, &privateKey);

    // One unknown attribute does not keep the others from being filled.
    CK_KEY_TYPE keyType = 0;
    CK_BBOOL verify = CK_FALSE;
    unsigned char modulus[8];
    // CKA_MODULUS belongs to RSA keys, so it is the unknown attribute on an EC public key. Only
    // its length becomes CK_UNAVAILABLE_INFORMATION, while the key type and CKA_VERIFY before and
    // after it are still filled.
    CK_ATTRIBUTE mixed[] = {{CKA_KEY_TYPE, &keyType, sizeof(keyType)},
                            {CKA_MODULUS, modulus, sizeof(modulus)},
                            {CKA_VERIFY, &verify, sizeof(verify)}};
    EXPECT_EQ(CKR_ATTRIBUTE_TYPE_INVALID, p->C_GetAttributeValue(session, publicKey, mixed, 3));
    EXPECT_EQ(CKK_EC, keyType);
    EXPECT_EQ(sizeof(CK_KEY_TYPE), mixed[0].ulValueLen);
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, mixed[1].ulValueLen);
    EXPECT_EQ(CK_TRUE, verify);

    // Length query, then a buffer one byte short.
    CK_ATTRIBUTE point = {CKA_EC_POINT, nullptr, 0};
    ASSERT_EQ(CKR_OK, p->C_GetAttributeValue(session, publicKey, &point, 1));
    EXPECT_EQ(67u, point.ulValueLen);  // 04 41 04 X Y
    // With 66 bytes the module must refuse and set the length to CK_UNAVAILABLE_INFORMATION, not
    // to the 67 it needs.
    std::vector<unsigned char> buffer(point.ulValueLen - 1);
    point.pValue = buffer.data();
    point.ulValueLen = buffer.size();
    EXPECT_EQ(CKR_BUFFER_TOO_SMALL, p->C_GetAttributeValue(session, publicKey, &point, 1));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, point.ulValueLen);

    // The private value is never handed out; the flags that say so are.
    unsigned char value[32];
    CK_BBOOL sensitive = CK_FALSE, alwaysSensitive = CK_FALSE, neverExtractable = CK_FALSE, local = CK_FALSE;
    CK_ATTRIBUTE privateAttributes[] = {{CKA_VALUE, value, sizeof(value)},
                                        {CKA_SENSITIVE, &sensitive, 1},
                                        {CKA_ALWAYS_SENSITIVE, &alwaysSensitive, 1},
                                        {CKA_NEVER_EXTRACTABLE, &neverExtractable, 1},
                                        {CKA_LOCAL, &local, 1}};
    // Only CKA_VALUE is withheld. The call reports CKR_ATTRIBUTE_SENSITIVE, yet the four one-byte
    // flags behind it are still written.
    EXPECT_EQ(CKR_ATTRIBUTE_SENSITIVE, p->C_GetAttributeValue(session, privateKey, privateAttributes, 5));
    EXPECT_EQ(CK_UNAVAILABLE_INFORMATION, privateAttributes[0].ulValueLen);
    EXPECT_EQ(std::vector<CK_BBOOL>({CK_TRUE, CK_TRUE, CK_TRUE, CK_TRUE}),
              std::vector<CK_BBOOL>({sensitive, alwaysSensitive, neverExtractable, local}));
    EXPECT_EQ(CKR_OK, p->C_CloseSession(session));
}

TEST_F(ApiTest, AttributeChangesAreCheckedAllOrNothingAndKept)
{
    initialiseToken();
    CK_SESSION_HANDLE session = open(true);
    ASSERT_EQ(CKR_OK, login(session));
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generate(session, &publicKey, &privateKey);

    const std::string newLabel = "renamed";
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_BBOOL no = CK_FALSE, yes = CK_TRUE;
    struct Change {
        const char* name;
        CK_OBJECT_HANDLE object;
        CK_ATTRIBUTE second;  // after a valid label change
        CK_RV expected;
    };
    // Each change pairs a valid label with one invalid attribute. The private key takes three of
    // these refused changes, and the final search still finds it under kLabel, which shows that
    // none of their label changes was kept.
    const Change refused[] = {
        {"class", publicKey, {CKA_CLASS, &certificateClass, sizeof(certificateClass)}, CKR_ATTRIBUTE_READ_ONLY},
        {"no longer sensitive", privateKey, {CKA_SENSITIVE, &no, 1}, CKR_ATTRIBUTE_READ_ONLY},
        {"extractable", privateKey, {CKA_EXTRACTABLE, &yes, 1}, CKR_ATTRIBUTE_READ_ONLY},
        {"attribute of another class", publicKey, {CKA_SIGN, &yes, 1}, CKR_ATTRIBUTE_TYPE_INVALID},
        {"flag of two bytes", publicKey, {CKA_VERIFY, (void*)"\x01\x01", 2}, CKR_ATTRIBUTE_VALUE_INVALID},
    };
    for (const Change& change : refused) {
        // The label comes first, so a module that applied attributes one at a time would rename
        // the object before it met the bad second attribute.
        CK_ATTRIBUTE changes[] = {{CKA_LABEL, (void*)newLabel.data(), static_cast<CK_ULONG>(newLabel.size())}, change.second};
        EXPECT_EQ(change.expected, p->C_SetAttributeValue(session, change.object, changes, 2)) << change.name;
    }
    CK_ATTRIBUTE id = {CKA_ID, (void*)"\x0a\x0b", 2};
    // The private key gets a new CKA_ID, which the searches below must find after the restart.
    EXPECT_EQ(CKR_OK, p->C_SetAttributeValue(session, privateKey, &id, 1));
    CK_ATTRIBUTE label = {CKA_LABEL, (void*)newLabel.data(), static_cast<CK_ULONG>(newLabel.size())};
    EXPECT_EQ(CKR_OK, p->C_SetAttributeValue(session, publicKey, &label, 1));
    CK_SESSION_HANDLE readOnly = open(false);
    // The read-only session refuses the same label change that the read-write session accepted.
    // CloseAllSessions then ends both sessions.
    EXPECT_EQ(CKR_SESSION_READ_ONLY, p->C_SetAttributeValue(readOnly, publicKey, &label, 1));
    EXPECT_EQ(CKR_OK, p->C_CloseAllSessions(kSlot));

    // The changes are on the token: a new library run finds the keys by them.
    ASSERT_EQ(CKR_OK, p->C_Finalize(nullptr));
    ASSERT_EQ(CKR_OK, p->C_Initialize(nullptr));
    session = open(false);
    ASSERT_EQ(CKR_OK, login(session));
    struct Search {
        CK_OBJECT_CLASS objectClass;
        CK_ATTRIBUTE_TYPE type;
        std::string value;
        CK_ULONG found;
    };
    // Each row gives a class, one attribute to match and the number of hits expected. The public
    // key matches only the new label, and the private key keeps kLabel and carries the new ID.
    const Search searches[] = {{CKO_PUBLIC_KEY, CKA_LABEL, newLabel, 1},
                               {CKO_PUBLIC_KEY, CKA_LABEL, kLabel, 0},
                               {CKO_PRIVATE_KEY, CKA_LABEL, kLabel, 1},
                               {CKO_PRIVATE_KEY, CKA_ID, "\x0a\x0b", 1}};
    for (const Search& search : searches) {
        CK_OBJECT_CLASS objectClass = search.objectClass;
        CK_ATTRIBUTE what[] = {{CKA_CLASS, &objectClass, sizeof(objectClass)},
                               {search.type, (void*)search.value.data(), static_cast<CK_ULONG>(search.value.size())}};
        // The buffer holds 4 handles, more than any row expects, so a duplicate or stray match
        // would raise count above the expected number.
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        ASSERT_EQ(CKR_OK, p->C_FindObjectsInit(session, what, 2));
        EXPECT_EQ(CKR_OK, p->C_FindObjects(session, found, 4, &count));
        EXPECT_EQ(CKR_OK, p->C_FindObjectsFinal(session));
        EXPECT_EQ(search.found, count) << search.value;
    }
    EXPECT_EQ(CKR_OK, p->C_CloseSession(session));
}

TEST_F(ApiTest, SessionStatesFollowLoginAndLogout)
{
    initialiseToken();
    CK_SESSION_HANDLE readOnly = open(false), readWrite = open(true);
    auto state = [this](CK_SESSION_HANDLE session) {
        CK_SESSION_INFO info;
        // Filling with 0xff means a field the module leaves unset cannot pass as a valid state or
        // slot ID.
        memset(&info, 0xff, sizeof(info));
        EXPECT_EQ(CKR_OK, p->C_GetSessionInfo(session, &info));
        EXPECT_EQ(kSlot, info.slotID);
        return info.state;
    };
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(readOnly));
    EXPECT_EQ(CKS_RW_PUBLIC_SESSION, state(readWrite));
    // Logging out before any login is refused with CKR_USER_NOT_LOGGED_IN.
    EXPECT_EQ(CKR_USER_NOT_LOGGED_IN, p->C_Logout(readOnly));
    ASSERT_EQ(CKR_OK, login(readOnly));
    EXPECT_EQ(CKS_RO_USER_FUNCTIONS, state(readOnly));
    EXPECT_EQ(CKS_RW_USER_FUNCTIONS, state(readWrite));  // a login is the slot's
    // The logout goes through the other session, yet the read-only session drops back to public
    // too, because the login belonged to the slot.
    EXPECT_EQ(CKR_OK, p->C_Logout(readWrite));
    EXPECT_EQ(CKS_RO_PUBLIC_SESSION, state(readOnly));

    // The unknown slot is refused and closes nothing. The real slot's call then makes both handles
    // invalid.
    EXPECT_EQ(CKR_SLOT_ID_INVALID, p->C_CloseAllSessions(kSlot + 1));
    EXPECT_EQ(CKR_OK, p->C_CloseAllSessions(kSlot));
    CK_SESSION_INFO info;
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, p->C_GetSessionInfo(readOnly, &info));
    EXPECT_EQ(CKR_SESSION_HANDLE_INVALID, p->C_GetSessionInfo(readWrite, &info));
}

TEST_F(ApiTest, SigningInPartsMatchesHashingFirst)
{
    initialiseToken();
    CK_SESSION_HANDLE session = open(true);
    ASSERT_EQ(CKR_OK, login(session));
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generate(session, &publicKey, &privateKey);

    CK_MECHANISM sha256 = {CKM_ECDSA_SHA256, nullptr, 0}, raw = {CKM_ECDSA, nullptr, 0};
    unsigned char signature[64];
    // For P-256 the signature is 64 bytes: r and s of 32 bytes each.
    CK_ULONG length = sizeof(signature);
    ASSERT_EQ(CKR_OK, p->C_SignInit(session, &sha256, privateKey));
    ASSERT_EQ(CKR_OK, p->C_SignUpdate(session, (CK_BYTE_PTR) "data in ", 8));
    ASSERT_EQ(CKR_OK, p->C_SignUpdate(session, (CK_BYTE_PTR) "two parts", 9));
    ASSERT_EQ(CKR_OK, p->C_SignFinal(session, signature, &length));
    EXPECT_EQ(64u, length);

    // SHA-256 of "data in two parts", as the openssl command computes it.
    std::string digestHex;
    // The -r output begins with 64 hex digits, and cut keeps just those. The loop turns each pair
    // into a byte and stops at 32 bytes, so a trailing newline is never parsed.
    ASSERT_EQ(0, krymtest::iRun("printf 'data in two parts' | openssl dgst -sha256 -r | cut -c1-64", &digestHex));
    std::vector<unsigned char> digest;
    for (size_t i = 0; i + 1 < digestHex.size() && digest.size() < 32; i += 2)
        digest.push_back(static_cast<unsigned char>(std::stoul(digestHex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(32u, digest.size());
    // Raw CKM_ECDSA verifies the digest as given. A match shows that the two SignUpdate calls
    // hashed the joined text "data in two parts".
    ASSERT_EQ(CKR_OK, p->C_VerifyInit(session, &raw, publicKey));
    EXPECT_EQ(CKR_OK, p->C_Verify(session, digest.data(), digest.size(), signature, length));
    // Flipping the lowest bit of the first byte must make verification fail. A new C_VerifyInit is
    // needed because the C_Verify call above ended the previous operation.
    digest[0] ^= 1;
    ASSERT_EQ(CKR_OK, p->C_VerifyInit(session, &raw, publicKey));
    EXPECT_EQ(CKR_SIGNATURE_INVALID, p->C_Verify(session, digest.data(), digest.size(), signature, length));

    // CKM_ECDSA signs a hash in one part only; the failed update ends the operation.
    ASSERT_EQ(CKR_OK, p->C_SignInit(session, &raw, privateKey));
    EXPECT_EQ(CKR_FUNCTION_NOT_SUPPORTED, p->C_SignUpdate(session, digest.data(), digest.size()));
    EXPECT_EQ(CKR_OPERATION_NOT_INITIALIZED, p->C_Sign(session, digest.data(), digest.size(), signature, &length));
    EXPECT_EQ(CKR_OK, p->C_CloseSession(session));
}

TEST_F(ApiTest, StateThatCannotBeWrittenLeavesTheModuleAsItWas)
{
    // A directory where the state file belongs: the new state cannot take its place.
    std::filesystem::create_directories(dir + "/token-VT-API-1/blocker");
    unsigned char label[32];
    memset(label, ' ', sizeof(label));
    // The SO PIN and label are valid, so the only cause of the refusal is the state path being a
    // non-empty directory.
    EXPECT_EQ(CKR_DEVICE_ERROR, p->C_InitToken(kSlot, (CK_UTF8CHAR_PTR)kSoPin, strlen(kSoPin), label));
    CK_TOKEN_INFO info;
    ASSERT_EQ(CKR_OK, p->C_GetTokenInfo(kSlot, &info));
    // The token still reports itself as not initialised, so the module kept its earlier view after
    // the failed write.
    EXPECT_EQ(0u, info.flags & CKF_TOKEN_INITIALIZED);
    // No entry in the state directory may have ".new-" in its name once the write has failed.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".new-")) << entry.path();
}

// The state directory is shared by the Linux and the Windows build (a test
// under Wine enrolls a module that pkcs11-tool reads back on Linux), where
// CK_ULONG has 8 and 4 bytes: a state whose CK_ULONG attributes have the
// other width is read as the same module.
TEST_F(ApiTest, StateWrittenWithTheOtherWidthOfCkUlongIsTheSameModule)
{
    initialiseToken();
    CK_SESSION_HANDLE session = open(true);
    ASSERT_EQ(CKR_OK, login(session));
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generate(session, &publicKey, &privateKey);
    ASSERT_EQ(CKR_OK, p->C_CloseSession(session));
    ASSERT_EQ(CKR_OK, p->C_Finalize(nullptr));

    // Class, key type and generation mechanism rewritten in the other width
    // (little-endian: the low four bytes, or four zero bytes appended).
    const std::string path = dir + "/token-VT-API-1";
    // Each state line is read as a key, an attribute type and a value. Only attribute lines for
    // the types 0, 100 and 166 whose value has exactly two hex digits per CK_ULONG byte are
    // rewritten, which is 16 characters on an 8-byte build.
    std::istringstream state(krymtest::sReadFile(path));
    std::string rewritten;
    int changed = 0;
    for (std::string line; std::getline(state, line);) {
        std::istringstream fields(line);
        std::string key, type, value;
        fields >> key >> type >> value;
        if (key == "attribute" && (type == "0" || type == "100" || type == "166") &&
            value.size() == 2 * sizeof(CK_ULONG)) {
            // Example on an 8-byte build: "0300000000000000" becomes "03000000". On a 4-byte
            // build, "03000000" gains eight zero digits.
            value = sizeof(CK_ULONG) == 8 ? value.substr(0, 8) : value + "00000000";
            line = key + " " + type + " " + value;
            ++changed;
        }
        rewritten += line + "\n";
    }
    // The 6 is two keys with three CK_ULONG attributes each. If the state file's layout changed, a
    // count below 6 would stop the test here.
    ASSERT_EQ(6, changed) << "two keys with three CK_ULONG attributes each";
    krymtest::vWriteFile(path, rewritten);

    ASSERT_EQ(CKR_OK, p->C_Initialize(nullptr));
    session = open(false);
    ASSERT_EQ(CKR_OK, login(session));
    // Each key must be found exactly once and read back at the native width of CK_OBJECT_CLASS and
    // CK_KEY_TYPE, whatever width the file held.
    for (const CK_OBJECT_CLASS keyClass : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY}) {
        CK_OBJECT_CLASS wanted = keyClass;
        CK_ATTRIBUTE search = {CKA_CLASS, &wanted, sizeof(wanted)};
        CK_OBJECT_HANDLE found[4];
        CK_ULONG count = 0;
        ASSERT_EQ(CKR_OK, p->C_FindObjectsInit(session, &search, 1));
        ASSERT_EQ(CKR_OK, p->C_FindObjects(session, found, 4, &count));
        ASSERT_EQ(CKR_OK, p->C_FindObjectsFinal(session));
        ASSERT_EQ(1u, count) << "class " << keyClass;
        CK_OBJECT_CLASS readClass = 0;
        CK_KEY_TYPE keyType = 0;
        CK_ATTRIBUTE read[] = {{CKA_CLASS, &readClass, sizeof(readClass)}, {CKA_KEY_TYPE, &keyType, sizeof(keyType)}};
        ASSERT_EQ(CKR_OK, p->C_GetAttributeValue(session, found[0], read, 2));
        EXPECT_EQ(keyClass, readClass);
        EXPECT_EQ(sizeof(CK_OBJECT_CLASS), read[0].ulValueLen);
        EXPECT_EQ(static_cast<CK_KEY_TYPE>(CKK_EC), keyType);
        EXPECT_EQ(sizeof(CK_KEY_TYPE), read[1].ulValueLen);
    }
    EXPECT_EQ(CKR_OK, p->C_CloseSession(session));
}

} // namespace

namespace {

// The handles of the objects labelled kLabel that a search in the session finds.
std::vector<CK_OBJECT_HANDLE> findLabelled(CK_FUNCTION_LIST_PTR p, CK_SESSION_HANDLE session)
{
    // The label has no NUL in the template; its length comes from strlen.
    CK_ATTRIBUTE labelTemplate = {CKA_LABEL, (void*)kLabel, strlen(kLabel)};
    // The search takes up to 8 handles, and the vector is cut down to the number the module
    // returned. Failures are expectations, so an empty vector comes back instead of stopping the
    // test.
    std::vector<CK_OBJECT_HANDLE> handles(8);
    CK_ULONG count = 0;
    EXPECT_EQ(CKR_OK, p->C_FindObjectsInit(session, &labelTemplate, 1));
    EXPECT_EQ(CKR_OK, p->C_FindObjects(session, handles.data(), handles.size(), &count));
    EXPECT_EQ(CKR_OK, p->C_FindObjectsFinal(session));
    handles.resize(count);
    return handles;
}

// A module that numbers objects per session: a handle holds only in the
// session that gave it out; another session, also after the library was
// finalised and initialised again, refuses it and finds the objects under
// numbers of its own, with which it can use and destroy them.
TEST_F(ApiTest, HandlesPerSessionHoldOnlyInTheSessionThatGaveThemOut)
{
    // The variable is set before the token is made, so the key pair below is created under
    // per-session numbering.
    setenv("VTOKEN_HANDLES", "per-session", 1);
    initialiseToken();
    CK_SESSION_HANDLE first = open(true);
    ASSERT_EQ(CKR_OK, login(first));
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    generate(first, &publicKey, &privateKey);
    // The session that generated the keys finds them in generation order, public key first, under
    // the handles C_GenerateKeyPair returned.
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>({publicKey, privateKey}), findLabelled(p, first))
        << "the session that made the objects finds them under the handles it gave out";
    CK_BBOOL verify = CK_FALSE;
    CK_ATTRIBUTE verifyAttribute = {CKA_VERIFY, &verify, 1};
    EXPECT_EQ(CKR_OK, p->C_GetAttributeValue(first, publicKey, &verifyAttribute, 1));
    EXPECT_EQ(CKR_OK, p->C_CloseSession(first));

    // After the restart, the old handles must mean nothing in the new session. Reading or
    // destroying through them is refused.
    ASSERT_EQ(CKR_OK, p->C_Finalize(nullptr));
    ASSERT_EQ(CKR_OK, p->C_Initialize(nullptr));
    CK_SESSION_HANDLE second = open(true);
    ASSERT_EQ(CKR_OK, login(second));
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, p->C_GetAttributeValue(second, publicKey, &verifyAttribute, 1));
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, p->C_DestroyObject(second, publicKey));
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, p->C_DestroyObject(second, privateKey));
    const std::vector<CK_OBJECT_HANDLE> found = findLabelled(p, second);
    // Both keys are still found, so neither refused C_DestroyObject removed anything.
    ASSERT_EQ(2u, found.size()) << "a refused handle destroyed nothing";
    for (CK_OBJECT_HANDLE handle : found) {
        EXPECT_NE(handle, publicKey);
        EXPECT_NE(handle, privateKey);
    }
    EXPECT_EQ(found, findLabelled(p, second)) << "a session keeps the numbers it gave out";
    // A handle the session gave out works for C_DestroyObject. Using it a second time is refused,
    // and only the other key remains.
    EXPECT_EQ(CKR_OK, p->C_DestroyObject(second, found[0]));
    EXPECT_EQ(CKR_OBJECT_HANDLE_INVALID, p->C_DestroyObject(second, found[0]));
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>({found[1]}), findLabelled(p, second));
    EXPECT_EQ(CKR_OK, p->C_CloseSession(second));
    unsetenv("VTOKEN_HANDLES");

    // Without the option, the module's own numbers hold in every session.
    CK_SESSION_HANDLE third = open(false);
    ASSERT_EQ(CKR_OK, login(third));
    const std::vector<CK_OBJECT_HANDLE> stable = findLabelled(p, third);
    ASSERT_EQ(1u, stable.size());
    // A second read-only session, opened inline, must find the same handle. CloseAllSessions
    // closes it together with the third session.
    EXPECT_EQ(stable, findLabelled(p, open(false)));
    EXPECT_EQ(CKR_OK, p->C_CloseAllSessions(kSlot));
}

} // namespace
