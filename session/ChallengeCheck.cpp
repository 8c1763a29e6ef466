/*
 * Accepts a server challenge only as non-empty base64url text, otherwise returning a refusal that
 * quotes it.
 */
#include "ChallengeCheck.h"

#include <algorithm>

#include "QuotedText.h"

namespace veltaris::session {
namespace {

bool IsBase64UrlCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

// Example: "abcde" has 5 characters, 5 % 4 == 1, so it is refused although each character is
// allowed; "abcdef" passes.
std::optional<std::string> ChallengeRefusal(const std::string& challenge)
{
    // No byte string encodes to 4n+1 characters.
    const bool isBase64Url = !challenge.empty() && challenge.size() % 4 != 1 &&
                             std::all_of(challenge.begin(), challenge.end(), IsBase64UrlCharacter);
    if (isBase64Url)
        return std::nullopt;
    return "Refused the challenge " + Quoted(challenge) + " of the server's reply: it is not base64url text.";
}

} // namespace veltaris::session
