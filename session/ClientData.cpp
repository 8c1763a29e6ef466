#include "ClientData.h"

#include <algorithm>

namespace veltaris::session {
namespace {

bool NeedsEscaping(char c)
{
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte == '"' || byte == '\\' || byte < 0x20 || byte == 0x7f;
}

bool IsVerbatimJsonText(const std::string& value)
{
    return std::none_of(value.begin(), value.end(), NeedsEscaping);
}

} // namespace

std::string OriginWithoutTrailingSlash(std::string origin)
{
    if (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    return origin;
}

std::optional<std::string> ClientDataText(const std::string& challenge, const std::string& origin)
{
    if (!IsVerbatimJsonText(challenge) || !IsVerbatimJsonText(origin))
        return std::nullopt;
    return "{ \"challenge\": \"" + challenge + "\", \"origin\": \"" + origin + "\", \"type\": \"webauthn.get\" }";
}

} // namespace veltaris::session
