// The state directory: which modules are plugged in ("slots") and each
// module's persistent contents ("token-<serial>").
#include "vtoken.h"

#include <mbedtls/sha256.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vt {
namespace {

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

Bytes bytesFromHex(const std::string& sText)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < sText.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(sText.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string sTokenPath(const std::string& serial)
{
    return sStateDir() + "/token-" + serial;
}

Token newToken(const std::string& serial)
{
    Token fresh;
    fresh.serial = serial;
    fresh.label = std::string(32, ' ');
    return fresh;
}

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
            t.nextHandle = std::stoul(sValue);
        else if (sKey == "object") {
            t.objects.emplace_back();
            pObject = &t.objects.back();
            pObject->handle = std::stoul(sValue);
        } else if (sKey == "attribute" && pObject != nullptr) {
            std::string sHexValue;
            line >> sHexValue;
            pObject->attributes[std::stoul(sValue, nullptr, 16)] = bytesFromHex(sHexValue);
        }
    }
}

} // namespace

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

void vSaveToken(const Token& t)
{
    const std::string sPath = sTokenPath(t.serial);
    const std::string sTemporary = sPath + ".new";
    {
        std::ofstream out(sTemporary, std::ios::trunc);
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
    }
    std::rename(sTemporary.c_str(), sPath.c_str());
}

std::string sPinHash(const unsigned char* pPin, CK_ULONG length)
{
    unsigned char abHash[32];
    mbedtls_sha256_ret(pPin, length, abHash, 0);
    return sHex(Bytes(abHash, abHash + sizeof(abHash)));
}

} // namespace vt
