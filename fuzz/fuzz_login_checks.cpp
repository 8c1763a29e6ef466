// The checks on the server's login parameters (session/): relying party ID,
// origin, challenge, and the client data text that the key signs.
//
// Input (support/input_pieces.h): four pieces, the server URL, the relying
// party ID, the origin and the challenge. Where a check accepts, what it
// promises is checked here independently of its code.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <cpprest/json.h>

#include "ChallengeCheck.h"
#include "ClientData.h"
#include "HostName.h"
#include "LoginParameterCheck.h"
#include "OriginCheck.h"
#include "PublicSuffix.h"
#include "QuotedText.h"
#include "RelyingPartyCheck.h"
#include "ServerOrigin.h"
#include "msg_exception.h"
#include "support/input_pieces.h"

namespace {

using namespace veltaris::session;

void Require(bool condition)
{
    if (!condition)
        abort();
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsPrintableAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// An accepted ID is the host or a parent domain of it that is no public suffix.
void CheckRelyingParty(const std::string& rpId, const std::string& serverHost)
{
    if (RelyingPartyIdRefusal(rpId, serverHost))
        return;
    const std::string id = Lower(rpId);
    const std::string host = Lower(serverHost);
    Require(!id.empty() && IsPrintableAscii(id));
    Require(id == host || (EndsWith(host, "." + id) && !IsPublicSuffix(id)));
}

// The host of an accepted origin, read here the plain way: between "://" and
// an optional ":port", brackets taken off an IPv6 literal.
std::string HostOfPlainOrigin(const std::string& origin)
{
    const size_t separator = origin.find("://");
    Require(separator != std::string::npos);
    std::string authority = origin.substr(separator + 3);
    if (!authority.empty() && authority.front() == '[')
    {
        const size_t close = authority.find(']');
        Require(close != std::string::npos);
        return Lower(authority.substr(1, close - 1));
    }
    return Lower(authority.substr(0, authority.find(':')));
}

// An accepted origin is scheme://host[:port] and nothing else, https (http
// only for this computer), on the relying party's host or below it.
void CheckOrigin(const std::string& origin, const std::string& rpId)
{
    if (OriginRefusal(origin, rpId))
        return;
    Require(IsPrintableAscii(origin));
    Require(origin.find_first_of("/?#@", origin.find("://") + 3) == std::string::npos);
    const std::string scheme = Lower(origin.substr(0, origin.find("://")));
    const std::string host = HostOfPlainOrigin(origin);
    Require(scheme == "https" || (scheme == "http" && IsLoopbackHost(host)));
    const std::string id = Lower(rpId);
    Require(host == id || (!IsIpAddress(host) && EndsWith(host, "." + id)));
}

void CheckChallenge(const std::string& challenge)
{
    if (ChallengeRefusal(challenge))
        return;
    Require(!challenge.empty() && challenge.size() % 4 != 1);
    Require(challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
            std::string::npos);
}

// Client data that is written reads as JSON with exactly the values given.
void CheckClientData(const std::string& challenge, const std::string& origin)
{
    const std::optional<std::string> text = ClientDataText(challenge, origin);
    if (!text)
        return;
    const web::json::value json = web::json::value::parse(*text);
    Require(json.is_object() && json.size() == 3);
    Require(json.at("challenge").as_string() == challenge);
    Require(json.at("origin").as_string() == origin);
    Require(json.at("type").as_string() == "webauthn.get");
}

// The whole login check: accepted parameters belong to the server's host.
void CheckLoginParameters(const std::string& serverUrl, const std::string& rpId, const std::string& origin,
                          const std::string& challenge)
{
    try
    {
        RefuseForeignLoginParameters(serverUrl, rpId, origin, challenge);
    }
    catch (const msg_exception& refusal)
    {
        Require(IsPrintableAscii(refusal.what()));
        return;
    }
    const std::optional<ServerOrigin> server = ServerOriginOf(serverUrl);
    Require(server.has_value());
    const std::string id = Lower(rpId);
    Require(id == server->host || EndsWith(server->host, "." + id));
    Require(ClientDataText(challenge, origin).has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    veltaris_fuzz::InputPieces input(data, size);
    const std::string serverUrl = input.Piece();
    const std::string rpId = input.Piece();
    const std::string origin = OriginWithoutTrailingSlash(input.Piece());
    const std::string challenge = input.Piece();

    const std::optional<ServerOrigin> server = ServerOriginOf(serverUrl);
    CheckRelyingParty(rpId, server ? server->host : serverUrl);
    CheckOrigin(origin, rpId);
    CheckChallenge(challenge);
    CheckClientData(challenge, origin);
    CheckLoginParameters(serverUrl, rpId, origin, challenge);
    Require(IsPrintableAscii(Quoted(origin)));
    return 0;
}
