/*
 * Reads back and changes a virtual PKCS#11 token for tests by calling the token library's own
 * function list, loaded once through dlopen and dlsym. Each public call builds a Session, which
 * runs C_Initialize when constructed and closes its session and runs C_Finalize when destroyed, so
 * every read or change is one whole initialise-to-finalise cycle. ReadModule collects token info
 * and the objects of each class into ModuleContents. PublicKeyInfo rebuilds a key object's DER
 * SubjectPublicKeyInfo so that it can be compared with the one CheckCertificate extracts from a
 * certificate through openssl commands run by RunCommand.
 */
#include "module_readback.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace enroll_test {
namespace {

// The virtual token's own function list, loaded once per process.
CK_FUNCTION_LIST_PTR Functions()
{
    // A function-local static is initialised once; if the lambda throws, the next call tries
    // again. The dlopen handle stays open so that the returned list stays valid for the whole
    // process.
    static CK_FUNCTION_LIST_PTR functions = [] {
        void* library = dlopen(VIRTUAL_TOKEN_LIBRARY, RTLD_NOW);
        if (!library)
            throw std::runtime_error(std::string("cannot load the virtual token: ") + dlerror());
        auto getList = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(
            dlsym(library, "C_GetFunctionList"));
        CK_FUNCTION_LIST_PTR list = nullptr;
        if (!getList || getList(&list) != CKR_OK)
            throw std::runtime_error("the virtual token has no function list");
        return list;
    }();
    return functions;
}

// Points into the string's own buffer, so the result is valid only while `text` lives unchanged.
// PKCS#11 takes non-const pointers even for input.
CK_UTF8CHAR_PTR Utf8(const std::string& text)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text.data()));
}

// The library initialised for one read or change, and a session on a slot.
class Session {
public:
    // m_initialized is set only on CKR_OK, so a library that was already initialised
    // (CKR_CRYPTOKI_ALREADY_INITIALIZED) is not finalised by this Session's destructor.
    Session() : m_f(Functions()) { m_initialized = m_f->C_Initialize(nullptr) == CKR_OK; }
    // The session is closed before C_Finalize, because finalising first would leave nothing to
    // close it through.
    ~Session()
    {
        if (m_open)
            m_f->C_CloseSession(m_handle);
        if (m_initialized)
            m_f->C_Finalize(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // PKCS#11 requires CKF_SERIAL_SESSION on every open. The read-write flag is needed for SO
    // login, C_InitPIN, key generation and destroying objects.
    CK_RV Open(CK_SLOT_ID slot, bool readWrite)
    {
        if (!m_initialized)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        const CK_RV rv = m_f->C_OpenSession(
            slot, CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0), nullptr, nullptr, &m_handle);
        m_open = rv == CKR_OK;
        return rv;
    }
    CK_RV Login(CK_USER_TYPE user, const std::string& pin)
    {
        return m_f->C_Login(m_handle, user, Utf8(pin), pin.size());
    }

    // The template matches the class and, when given, the exact label bytes. One C_FindObjects
    // call returns at most 256 handles. Any failure yields an empty list, and C_FindObjectsFinal
    // ends every search that started so the session can search again.
    std::vector<CK_OBJECT_HANDLE> Find(CK_OBJECT_CLASS objectClass, const std::string* label = nullptr)
    {
        std::vector<CK_ATTRIBUTE> search = {{CKA_CLASS, &objectClass, sizeof(objectClass)}};
        if (label)
            search.push_back({CKA_LABEL, const_cast<char*>(label->data()), label->size()});
        std::vector<CK_OBJECT_HANDLE> found(256);
        CK_ULONG count = 0;
        if (m_f->C_FindObjectsInit(m_handle, search.data(), search.size()) != CKR_OK)
            return {};
        if (m_f->C_FindObjects(m_handle, found.data(), found.size(), &count) != CKR_OK)
            count = 0;
        m_f->C_FindObjectsFinal(m_handle);
        found.resize(count);
        return found;
    }

    // The attribute's bytes; empty when the object lacks it.
    std::string Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
    {
        // This uses the two-call pattern: the first call, with a null pValue, reports the length,
        // and the second fills the buffer. A missing attribute fails the first call and gives an
        // empty string. The resize keeps only the length the second call reports.
        CK_ATTRIBUTE attribute = {type, nullptr, 0};
        if (m_f->C_GetAttributeValue(m_handle, object, &attribute, 1) != CKR_OK)
            return {};
        std::string value(attribute.ulValueLen, '\0');
        attribute.pValue = value.data();
        if (m_f->C_GetAttributeValue(m_handle, object, &attribute, 1) != CKR_OK)
            return {};
        value.resize(attribute.ulValueLen);
        return value;
    }

    // Certificates get CKA_VALUE and keys get CKA_EC_PARAMS, and public keys also get
    // CKA_EC_POINT. Any attribute the object lacks stays empty.
    std::vector<ModuleObject> Objects(CK_OBJECT_CLASS objectClass)
    {
        std::vector<ModuleObject> objects;
        for (CK_OBJECT_HANDLE handle : Find(objectClass)) {
            ModuleObject object;
            object.label = Attribute(handle, CKA_LABEL);
            object.id = Attribute(handle, CKA_ID);
            if (objectClass == CKO_CERTIFICATE)
                object.value = Attribute(handle, CKA_VALUE);
            else
                object.ecParams = Attribute(handle, CKA_EC_PARAMS);
            if (objectClass == CKO_PUBLIC_KEY)
                object.ecPoint = Attribute(handle, CKA_EC_POINT);
            objects.push_back(object);
        }
        return objects;
    }

    CK_FUNCTION_LIST_PTR f() const { return m_f; }
    CK_SESSION_HANDLE handle() const { return m_handle; }

private:
    CK_FUNCTION_LIST_PTR m_f;
    bool m_initialized = false;
    bool m_open = false;
    CK_SESSION_HANDLE m_handle = 0;
};

// A DER length.
std::string DerLength(size_t length)
{
    // Lengths below 128 take one byte. Longer ones use the long form: a count byte 0x80|n, then n
    // big-endian bytes. For example, 300 is 0x012C, which becomes 82 01 2C.
    if (length < 0x80)
        return std::string(1, static_cast<char>(length));
    std::string bytes;
    for (size_t rest = length; rest > 0; rest >>= 8)
        bytes.insert(bytes.begin(), static_cast<char>(rest & 0xff));
    return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

std::string Der(unsigned char tag, const std::string& content)
{
    return std::string(1, static_cast<char>(tag)) + DerLength(content.size()) + content;
}

// The contents of a DER OCTET STRING.
std::string OctetStringContents(const std::string& der)
{
    // This accepts only tag 0x04 with a length that covers exactly the rest of the input. Example:
    // 04 41 followed by 65 bytes gives size 67, offset 2 and length 65, so the 65 bytes are
    // returned. In the long form 04 81 41, one length byte is read and the offset becomes 3.
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x04)
        return {};
    size_t offset = 2;
    size_t length = static_cast<unsigned char>(der[1]);
    if (length & 0x80) {
        const size_t count = length & 0x7f;
        length = 0;
        for (size_t i = 0; i < count && offset < der.size(); ++i)
            length = (length << 8) | static_cast<unsigned char>(der[offset++]);
    }
    if (offset + length != der.size())
        return {};
    return der.substr(offset);
}

std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Single quotes keep a path with spaces as one shell word.
std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

} // namespace

// The label is blank-padded to 32 bytes, the fixed, unterminated width of CK_TOKEN_INFO's label,
// so it compares equal with ModuleContents::label.
std::string EnrolledTokenLabel()
{
    std::string label = "Veltaris LTD";
    label.resize(32, ' ');
    return label;
}

// A failing C_GetTokenInfo leaves present false. A read-only session is enough for reading. The
// login result is only recorded, so public keys and certificates are still listed when the PIN is
// refused.
ModuleContents ReadModule(CK_SLOT_ID slot, const std::string& pin)
{
    ModuleContents contents;
    Session session;
    CK_TOKEN_INFO info;
    if (session.f()->C_GetTokenInfo(slot, &info) != CKR_OK)
        return contents;
    contents.present = true;
    contents.initialized = (info.flags & CKF_TOKEN_INITIALIZED) != 0;
    contents.label.assign(reinterpret_cast<const char*>(info.label), sizeof(info.label));
    if (!contents.initialized || session.Open(slot, false) != CKR_OK)
        return contents;
    contents.pinAccepted = session.Login(CKU_USER, pin) == CKR_OK;
    contents.privateKeys = session.Objects(CKO_PRIVATE_KEY);
    contents.publicKeys = session.Objects(CKO_PUBLIC_KEY);
    contents.certificates = session.Objects(CKO_CERTIFICATE);
    return contents;
}

CK_RV InitializeModule(CK_SLOT_ID slot, const std::string& soPin, const std::string& pin,
                       const std::string& label)
{
    std::string paddedLabel = label;
    // resize pads a short label with blanks and cuts a long one to 32 bytes.
    paddedLabel.resize(32, ' ');
    {
        Session library;
        const CK_RV rv = library.f()->C_InitToken(slot, Utf8(soPin), soPin.size(), Utf8(paddedLabel));
        if (rv != CKR_OK)
            return rv;
    }
    // The first Session's scope has ended, finalising the library, and this one initialises it
    // again. C_InitPIN sets the user PIN and needs the SO login made just before it.
    Session session;
    CK_RV rv = session.Open(slot, true);
    if (rv == CKR_OK)
        rv = session.Login(CKU_SO, soPin);
    if (rv == CKR_OK)
        rv = session.f()->C_InitPIN(session.handle(), Utf8(pin), pin.size());
    return rv;
}

CK_RV LogInAsSecurityOfficer(CK_SLOT_ID slot, const std::string& soPin)
{
    // The session is read-write because PKCS#11 refuses an SO login while a read-only session
    // exists.
    Session session;
    const CK_RV rv = session.Open(slot, true);
    return rv == CKR_OK ? session.Login(CKU_SO, soPin) : rv;
}

namespace {

// A query function of the virtual token (vtoken_open_sessions, ...); -1 when
// it cannot be found.
long QueryModuleLibrary(const char* function)
{
    // Functions() ensures the library is loaded, so RTLD_NOLOAD finds it instead of loading it.
    // The extra reference that NOLOAD takes is dropped again by dlclose. A missing symbol gives
    // -1.
    Functions(); // loads the library
    void* library = dlopen(VIRTUAL_TOKEN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    auto query = library ? reinterpret_cast<long (*)()>(dlsym(library, function)) : nullptr;
    const long value = query ? query() : -1;
    if (library)
        dlclose(library);
    return value;
}

} // namespace

long OpenModuleSessions() { return QueryModuleLibrary("vtoken_open_sessions"); }

long ModuleLibraryInitializations() { return QueryModuleLibrary("vtoken_initialized"); }

// This call runs outside any Session, since a Session whose C_Initialize failed never finalises.
CK_RV FinalizeModuleLibrary() { return Functions()->C_Finalize(nullptr); }

CK_RV GenerateKeyPair(CK_SLOT_ID slot, const std::string& pin, const std::string& alias)
{
    Session session;
    CK_RV rv = session.Open(slot, true);
    if (rv == CKR_OK)
        rv = session.Login(CKU_USER, pin);
    if (rv != CKR_OK)
        return rv;
    // CKA_TOKEN makes both keys persist after the session ends. The label and the ID are both
    // `alias`, which ties the pair to a certificate found by that label. CKA_PRIVATE hides the
    // private key until a user logs in.
    CK_BBOOL yes = CK_TRUE;
    unsigned char p256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_EC_PARAMS, p256, sizeof(p256)},
        {CKA_LABEL, const_cast<char*>(alias.data()), alias.size()},
        {CKA_ID, const_cast<char*>(alias.data()), alias.size()},
        {CKA_TOKEN, &yes, sizeof(yes)},
        {CKA_VERIFY, &yes, sizeof(yes)},
    };
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_LABEL, const_cast<char*>(alias.data()), alias.size()},
        {CKA_ID, const_cast<char*>(alias.data()), alias.size()},
        {CKA_TOKEN, &yes, sizeof(yes)},
        {CKA_PRIVATE, &yes, sizeof(yes)},
        {CKA_SIGN, &yes, sizeof(yes)},
    };
    CK_MECHANISM mechanism = {CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = 0, privateKey = 0;
    // The counts 5 match the sizes of the two templates. The returned handles are not used.
    return session.f()->C_GenerateKeyPair(session.handle(), &mechanism, publicTemplate, 5,
                                          privateTemplate, 5, &publicKey, &privateKey);
}

CK_RV DestroyCertificates(CK_SLOT_ID slot, const std::string& pin, const std::string& alias)
{
    Session session;
    CK_RV rv = session.Open(slot, true);
    if (rv == CKR_OK)
        rv = session.Login(CKU_USER, pin);
    // After the first failure no further object is destroyed, and that code is returned. With no
    // matching certificate the result is the login's result.
    for (CK_OBJECT_HANDLE certificate : session.Find(CKO_CERTIFICATE, &alias))
        if (rv == CKR_OK)
            rv = session.f()->C_DestroyObject(session.handle(), certificate);
    return rv;
}

// This builds SEQUENCE { SEQUENCE { OID, ecParams }, BIT STRING { 0 unused bits, point } },
// reusing the stored DER parameters as they are. It returns empty when the point or the parameters
// are missing.
std::string PublicKeyInfo(const ModuleObject& publicKey)
{
    const std::string point = OctetStringContents(publicKey.ecPoint);
    if (point.empty() || publicKey.ecParams.empty())
        return {};
    const std::string ecPublicKeyOid = Der(0x06, "\x2a\x86\x48\xce\x3d\x02\x01");
    const std::string algorithm = Der(0x30, ecPublicKeyOid + publicKey.ecParams);
    return Der(0x30, algorithm + Der(0x03, std::string(1, '\0') + point));
}

// 2>&1 merges stderr into the captured text. The pipe is read to EOF before pclose. The result is
// -1 when popen fails or the command did not exit normally.
int RunCommand(const std::string& command, std::string* output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, read);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The value of the one line "NAME=value" that the openssl command prints.
std::string OpensslValue(const std::string& command, const std::string& prefix)
{
    // This needs exit status 0 and output that starts with the prefix. For example,
    // "serial=0A1B\n" with the prefix "serial=" gives "0A1B".
    std::string out;
    if (RunCommand(command, &out) != 0 || out.rfind(prefix, 0) != 0)
        return {};
    out = out.substr(prefix.size());
    return out.substr(0, out.find('\n'));
}

} // namespace

CertificateCheck CheckCertificate(const std::string& der, const std::string& caFile)
{
    CertificateCheck check;
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and non-empty; mkdtemp fills in the X's in place.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltaris-cert-check-XXXXXX";
    if (!mkdtemp(dir.data()))
        return check;
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(dir + "/cert.der", std::ios::binary) << der;
    const std::string pem = Quoted(dir + "/cert.pem");
    // If the DER-to-PEM conversion fails, every field stays at its default except verifyOutput,
    // which holds that command's output. When verify runs, it overwrites verifyOutput.
    if (RunCommand("openssl x509 -inform DER -in " + Quoted(dir + "/cert.der") + " -out " + pem,
                   &check.verifyOutput) == 0) {
        check.verifies =
            RunCommand("openssl verify -CAfile " + Quoted(caFile) + " " + pem, &check.verifyOutput) == 0;
        // The shell reports the last command of the pipeline, so this success means only that
        // openssl pkey wrote the key file.
        if (RunCommand("openssl x509 -in " + pem + " -noout -pubkey | openssl pkey -pubin -outform DER -out " +
                       Quoted(dir + "/key.der")) == 0)
            check.publicKeyInfo = ReadFileText(dir + "/key.der");
        RunCommand("openssl x509 -in " + pem + " -noout -subject -nameopt RFC2253", &check.subject);
        RunCommand("openssl x509 -in " + pem + " -noout -ext keyUsage", &check.keyUsage);
        check.serial = OpensslValue("openssl x509 -in " + pem + " -noout -serial", "serial=");
        check.notAfter = OpensslValue("openssl x509 -in " + pem + " -noout -enddate -dateopt iso_8601", "notAfter=");
    }
    std::error_code ignored;
    // Removal runs on every path after mkdtemp succeeded, and its errors are ignored.
    std::filesystem::remove_all(dir, ignored);
    return check;
}

} // namespace enroll_test
