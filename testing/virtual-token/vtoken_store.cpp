// The state directory: which modules are plugged in ("slots") and each
// module's persistent contents ("token-<serial>").
#include "vtoken.h"
#include "vtoken_os.h"

#include <mbedtls/sha256.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vt {
namespace {

// Writes two lowercase digits per byte, most significant first: {0x0a, 0xff} becomes "0aff".
std::string sHex(const Bytes& bytes)
{
    static const char s_acDigits[] = "0123456789abcdef";
    std::string sText;
    for (unsigned char b : bytes) {
        sText += s_acDigits[b >> 4];
        sText += s_acDigits[b & 15];
    }
    return sText;
}

// Parsing never throws (an exception must not leave a C entry point): text
// that is not hexadecimal ends the value.
Bytes bytesFromHex(const std::string& sText)
{
    Bytes bytes;
    // Reads two characters at a time. An odd trailing character is ignored, and the first pair
    // that is not hex stops parsing: "41zz42" gives {0x41}, and "-" gives no bytes.
    for (size_t i = 0; i + 1 < sText.size(); i += 2) {
        char acDigits[3] = {sText[i], sText[i + 1], '\0'};
        char* pszEnd = nullptr;
        unsigned long ulByte = strtoul(acDigits, &pszEnd, 16);
        if (*pszEnd != '\0')
            break;
        bytes.push_back(static_cast<unsigned char>(ulByte));
    }
    return bytes;
}

// Text that does not parse gives 0.
unsigned long ulNumber(const std::string& sText, int iBase)
{
    return strtoul(sText.c_str(), nullptr, iBase);
}

std::string sTokenPath(const std::string& serial)
{
    return sStateDir() + "/token-" + serial;
}

// A token with no file starts uninitialized, with a label of 32 blanks, the blank-padded width of
// a Cryptoki label.
Token newToken(const std::string& serial)
{
    Token fresh;
    fresh.serial = serial;
    fresh.label = std::string(32, ' ');
    return fresh;
}

// Each line is a key and a value; unknown keys are skipped. Each "object" line starts a new
// object, and the "attribute" lines after it belong to that object; an attribute line before any
// object is ignored. Attribute types are read in hex, and the "-" written for empty values comes
// back empty.
void vReadToken(std::istream& in, Token& t)
{
    std::string sLine;
    Object* pObject = nullptr;
    while (std::getline(in, sLine)) {
        std::istringstream line(sLine);
        std::string sKey, sValue;
        line >> sKey >> sValue;
        if (sKey == "initialized")
            t.initialized = sValue == "1";
        else if (sKey == "label") {
            Bytes label = bytesFromHex(sValue);
            t.label.assign(label.begin(), label.end());
        } else if (sKey == "so-pin-sha256")
            t.soPinHash = sValue;
        else if (sKey == "user-pin-sha256")
            t.userPinHash = sValue;
        else if (sKey == "next-handle")
            t.nextHandle = ulNumber(sValue, 10);
        else if (sKey == "object") {
            t.objects.emplace_back();
            pObject = &t.objects.back();
            pObject->handle = ulNumber(sValue, 10);
        } else if (sKey == "attribute" && pObject != nullptr) {
            std::string sHexValue;
            line >> sHexValue;
            const CK_ATTRIBUTE_TYPE type = ulNumber(sValue, 16);
            pObject->attributes[type] = storedInNativeWidth(type, bytesFromHex(sHexValue));
        }
    }
}

} // namespace

// Each line holds an id and a serial. Blank lines, '#' lines and lines that do not parse are
// skipped, and a missing file gives no slots.
std::vector<Slot> presentSlots()
{
    std::vector<Slot> slots;
    std::ifstream in(sStateDir() + "/slots");
    std::string sLine;
    while (std::getline(in, sLine)) {
        std::istringstream line(sLine);
        Slot slot;
        if (sLine.empty() || sLine[0] == '#' || !(line >> slot.id >> slot.serial))
            continue;
        slots.push_back(slot);
    }
    return slots;
}

// Rereads the slots file on every call, so a change on disk shows up at once.
bool bSlotPresent(CK_SLOT_ID slotId, std::string* pSerial)
{
    for (const Slot& slot : presentSlots())
        if (slot.id == slotId) {
            if (pSerial)
                *pSerial = slot.serial;
            return true;
        }
    return false;
}

// The first request for a serial loads the token from its file, or starts a fresh token when there
// is no file. Later calls return the cached entry without rereading the file.
Token& token(const std::string& serial)
{
    auto it = state().tokens.find(serial);
    if (it != state().tokens.end())
        return it->second;
    Token loaded = newToken(serial);
    std::ifstream in(sTokenPath(serial));
    if (in)
        vReadToken(in, loaded);
    return state().tokens[serial] = loaded;
}

namespace {

// Writes what vReadToken reads. Only token objects are written, so session objects are not saved,
// and empty attribute values are written as "-".
std::string sTokenText(const Token& t)
{
    std::ostringstream out;
    out << "initialized " << (t.initialized ? 1 : 0) << "\n";
    out << "label " << sHex(Bytes(t.label.begin(), t.label.end())) << "\n";
    if (!t.soPinHash.empty())
        out << "so-pin-sha256 " << t.soPinHash << "\n";
    if (!t.userPinHash.empty())
        out << "user-pin-sha256 " << t.userPinHash << "\n";
    out << "next-handle " << t.nextHandle << "\n";
    for (const Object& object : t.objects) {
        if (!object.bIsTokenObject())
            continue;
        out << "object " << object.handle << "\n";
        for (const auto& attribute : object.attributes)
            out << "attribute " << std::hex << attribute.first << std::dec << " "
                << (attribute.second.empty() ? std::string("-") : sHex(attribute.second)) << "\n";
    }
    return out.str();
}

// Keeps writing after partial writes and retries after EINTR. Any error, or a write of zero bytes,
// returns false.
bool bWriteAll(int iFd, const char* pData, size_t size)
{
    while (size > 0) {
        ssize_t written = write(iFd, pData, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        pData += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

// The content goes to a temporary file that is optionally synced, closed, and then moved over
// sPath by bReplaceFile. On failure the temporary file is removed and sPath is left as it was.
// With bSync the directory is synced as well, after the move.
bool bWriteAtomically(const std::string& sPath, const std::string& sContent, bool bSync)
{
    // A name of its own per writer, so that two processes never share one.
    std::string sTemporary = sPath + ".new-XXXXXX";
    int iFd = iCreateUnique(sTemporary);
    if (iFd < 0)
        return false;
    bool bWritten = bWriteAll(iFd, sContent.data(), sContent.size()) && (!bSync || bSyncFile(iFd));
    // close runs first, so the descriptor is closed even when writing failed; a failed close also
    // counts as failure.
    bWritten = close(iFd) == 0 && bWritten;
    if (!bWritten || !bReplaceFile(sTemporary, sPath)) {
        unlink(sTemporary.c_str());
        return false;
    }
    if (bSync)
        vSyncDirectory(sPath);
    return true;
}

bool bSaveToken(const Token& t)
{
    const std::string sPath = sTokenPath(t.serial);
    const std::string sText = sTokenText(t);
    // Only half the text reaches a temporary file, and sPath is never replaced before the crash.
    if (bCrashInSave()) {
        // The crash rule "exit-in-save": the new state is half on disk when
        // the process ends; the old state must be what the next process sees.
        std::string sTemporary = sPath + ".new-XXXXXX";
        int iFd = iCreateUnique(sTemporary);
        if (iFd >= 0) {
            bWriteAll(iFd, sText.data(), sText.size() / 2);
            bSyncFile(iFd);
        }
        vCrashNow();
    }
    return bWriteAtomically(sPath, sText, true);
}

// If saving fails, the in-memory token goes back to its state before the change, so memory keeps
// matching disk.
CK_RV TokenChange::rvCommit()
{
    if (bSaveToken(m_token))
        return CKR_OK;
    m_token = m_before;
    return CKR_DEVICE_ERROR;
}

// Returns SHA-256 as 64 hex characters; the final 0 selects SHA-256 rather than SHA-224.
std::string sPinHash(const unsigned char* pPin, CK_ULONG length)
{
    unsigned char abHash[32];
    mbedtls_sha256_ret(pPin, length, abHash, 0);
    return sHex(Bytes(abHash, abHash + sizeof(abHash)));
}

} // namespace vt
