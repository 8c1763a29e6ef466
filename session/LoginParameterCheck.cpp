/*
 * Checks server-supplied login parameters in order, relying party ID against the server URL's
 * host, then origin against that ID, then the challenge, and throws the first refusal.
 */
#include "LoginParameterCheck.h"

#include "ChallengeCheck.h"
#include "OriginCheck.h"
#include "RelyingPartyCheck.h"
#include "ServerOrigin.h"
#include "msg_exception.h"

namespace veltaris::session {

void RefuseForeignLoginParameters(const std::string& serverUrl, const std::string& rpId,
                                  const std::string& origin, const std::string& challenge)
{
    const std::optional<ServerOrigin> server = ServerOriginOf(serverUrl);
    // An unparsable server URL passes an empty host, leaving the decision to
    // RelyingPartyIdRefusal.
    std::optional<std::string> refusal = RelyingPartyIdRefusal(rpId, server ? server->host : std::string());
    if (!refusal)
        refusal = OriginRefusal(origin, rpId);
    if (!refusal)
        refusal = ChallengeRefusal(challenge);
    if (refusal)
        throw msg_exception(*refusal);
}

} // namespace veltaris::session
