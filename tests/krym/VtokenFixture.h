/*
 * kSlot, kSoPin and kPin match the slot listed in each test's slots file and the PINs that
 * rvInitToken sets there. TestSession opens an independent plain or logged-in session for reading
 * back objects. VtokenTest's SetUp clears the VTOKEN_ switches, points VTOKEN_DIR at a fresh
 * directory, initialises the token, resets the call counters and builds the KrymHelper under test.
 * TearDown queries the token's counters before releasing the helper and deleting the directory.
 */
#pragma once
// Fixture of the tests against the virtual token: the library is loaded once
// per process; every test gets its own state directory with one initialised
// module, and must leave no session open and the library finalised.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KrymHelper.h"
#include "KrymTestSupport.h"
#include "win32_posix.h"

namespace krymtest {

const CK_SLOT_ID kSlot = 7;
const char kSoPin[] = "so-secret-1";
const char kPin[] = "246810";
const char kAlias[] = "user-key-42";

typedef std::vector<unsigned char> Bytes;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Copies the first size bytes of value's in-memory form, so the byte order is the host's. On a
// little-endian 64-bit host, 1 gives 01 followed by seven zero bytes.
inline Bytes ulongBytes(CK_ULONG value, size_t size = sizeof(CK_ULONG))
{
    Bytes bytes(size);
    memcpy(bytes.data(), &value, size);
    return bytes;
}

// A session of the test's own, for reading back what the layer wrote.
class TestSession {
public:
    explicit TestSession(bool login, bool readWrite = false, CK_SLOT_ID slot = kSlot)
    {
        // Each step is checked with EXPECT, so a failure is recorded while construction continues.
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_Initialize(nullptr));
        CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_OpenSession(slot, flags, nullptr, nullptr, &handle));
        if (login) {
            EXPECT_EQ(CKR_OK, g_pFunctionList->C_Login(handle, CKU_USER, (CK_UTF8CHAR_PTR)kPin, strlen(kPin)));
        }
    }
    ~TestSession()
    {
        // This C_Finalize pairs with the session's own C_Initialize, so a TestSession must be
        // destroyed before TearDown checks that the library is finalised.
        g_pFunctionList->C_CloseSession(handle);
        g_pFunctionList->C_Finalize(nullptr);
    }
    std::vector<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE_TYPE type, const std::string& value)
    {
        CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof(objectClass)},
                                     {type, (void*)value.data(), static_cast<CK_ULONG>(value.size())}};
        // There is room for 64 handles; the template matches the object class and one attribute
        // equal to value.
        std::vector<CK_OBJECT_HANDLE> found(64);
        CK_ULONG count = 0;
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_FindObjectsInit(handle, attributes, 2));
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_FindObjects(handle, found.data(), found.size(), &count));
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_FindObjectsFinal(handle));
        // Shrinks the result to the count the module reported.
        found.resize(count);
        return found;
    }
    Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
    {
        // Two-call pattern: a size query with no buffer, then a fetch into a buffer of the
        // reported length.
        CK_ATTRIBUTE attribute = {type, nullptr, 0};
        if (g_pFunctionList->C_GetAttributeValue(handle, object, &attribute, 1) != CKR_OK)
            return Bytes{0xde, 0xad};
        Bytes value(attribute.ulValueLen);
        attribute.pValue = value.data();
        EXPECT_EQ(CKR_OK, g_pFunctionList->C_GetAttributeValue(handle, object, &attribute, 1));
        return value;
    }
    CK_SESSION_HANDLE handle = 0;
};

class VtokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The library is loaded once per process; a later suite finds the list already set and
        // skips loading.
        if (g_pFunctionList != nullptr)
            return;
        suiteDir = sMakeTempDir("vtoken-suite");
        // VTOKEN_DIR names a directory before the library loads; SetUp later points it at each
        // test's own directory.
        setenv("VTOKEN_DIR", suiteDir.c_str(), 1);
        ASSERT_EQ(0, iLoadLib(&g_hKrymLib, &g_pFunctionList, VTOKEN_LIB));
    }

    void SetUp() override
    {
        // Switches left by an earlier test are cleared before the token is touched.
        for (const char* name : {"VTOKEN_FAIL", "VTOKEN_KEY_TYPE_LENGTH", "VTOKEN_KEY_SHAPE", "VTOKEN_SIGNATURE_SHAPE",
                                 "VTOKEN_HANDLES"})
            unsetenv(name);
        dir = sMakeTempDir("vtoken");
        setenv("VTOKEN_DIR", dir.c_str(), 1);
        // Lists slot 7, which is kSlot, so that rvInitToken finds it.
        vWriteFile(dir + "/slots", "7 VT-0001\n");
        ASSERT_EQ(CKR_OK, rvInitToken(kSlot, kSoPin, kPin, "Veltaris LTD"));
        // The counters start from zero after initialisation, so the calls rvInitToken made are not
        // counted.
        vVtokenResetCounters();
        helper.reset(new KrymHelper(log));
    }

    void TearDown() override
    {
        // VTOKEN_FAIL is cleared here as well as in SetUp, so it does not outlive the test.
        unsetenv("VTOKEN_FAIL");
        // These checks run before the helper is destroyed, so they cover what the test body left
        // behind, not what KrymHelper's destructor does.
        EXPECT_EQ(0, lVtokenOpenSessions());
        EXPECT_EQ(0, lVtokenInitialized());
        EXPECT_EQ(0u, ulVtokenSessionsLeftAtFinalize());
        helper.reset();
        std::filesystem::remove_all(dir);
    }

    CK_RV rvGenerate(const std::string& alias = kAlias)
    {
        // Generates a 256-bit KeyKind_NistPrime key pair in kSlot, passing the alias twice.
        return helper->iGenerateKeyPair(err, kSlot, kPin, alias, alias, KeyKind_NistPrime, 256, true, true, false);
    }

public:
    static std::string suiteDir;

protected:
    std::string dir;
    std::string err;
    RecordingLog log;
    std::unique_ptr<KrymHelper> helper;
};

} // namespace krymtest
