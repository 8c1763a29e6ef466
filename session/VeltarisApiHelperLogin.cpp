// The security-key login exchange of the session.
#include "VeltarisApiHelper.h"

#include <cpprest/json.h>

#include "Base64UrlText.h"
#include "ClientData.h"
#include "KeyAssertion.h"
#include "LoginControllerApi.h"
#include "LoginParameterCheck.h"
#include "QuotedText.h"
#include "SessionErrors.h"
#include "SessionLog.h"
#include "webauthn_assert.h"

using orchestrator::api::ApiException;
using orchestrator::api::LoginControllerApi;
using orchestrator::model::FIDO2ParametersResource;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::http::http_exception;
using namespace veltaris::session;

namespace {

constexpr const char* kFunction = "VeltarisApiHelper::Login";

// A reply that is no JSON (cut short, empty): the parser's own description
// (line, column, token) means nothing to the administrator.
constexpr const char* kUnreadableReply = "The server's reply could not be read.";

// Asks the server for the assertion parameters of `email` and blocks on the reply. Each failure
// becomes a msg_exception with a text for the user: a 400 answer reads as an unknown user, other
// API errors go through ApiErrorText, transport failures become a connection error and an
// unparsable reply becomes kUnreadableReply.
std::shared_ptr<FIDO2ParametersResource> FetchAssertionParameters(LoginControllerApi& api, const std::string& email)
{
    try
    {
        return api.getAssertionParameters(to_string_t(email)).get();
    }
    catch (const ApiException& e)
    {
        if (e.error_code().value() == 400)
            throw msg_exception("User not found: " + email);
        throw msg_exception(ApiErrorText(e));
    }
    catch (const http_exception& e)
    {
        throw msg_exception(std::string("Connection error - ensure that your internet connection works: ") + e.what());
    }
    catch (const web::json::json_exception&)
    {
        throw msg_exception(kUnreadableReply);
    }
}

int UserVerificationOf(const FIDO2ParametersResource& parameters)
{
    // An absent uv flag leaves the choice to the key layer's default rather than reading absence
    // as false.
    if (!parameters.uvIsSet())
        return UV_DEFAULT;
    return parameters.getUv() ? UV_REQUIRED : UV_DISCOURAGED;
}

// The key's request for the parameters, once they are known to belong to
// the server at `serverUrl`.
KeyRequest KeyRequestFor(const FIDO2ParametersResource& parameters, const std::string& serverUrl)
{
    const std::string origin = OriginWithoutTrailingSlash(to_utf8string(parameters.getOrigin()));
    KeyRequest request;
    request.rpId = to_utf8string(parameters.getRpId());
    LogMessage(kFunction, "Origin: " + OnOneLine(origin) + ", rpName: " + OnOneLine(request.rpId));

    const std::string challenge = to_utf8string(parameters.getChallenge());
    // The server's rpId, origin and challenge are checked against the configured server URL before
    // any client data is built or the key is asked.
    RefuseForeignLoginParameters(serverUrl, request.rpId, origin, challenge);
    const std::optional<std::string> clientData = ClientDataText(challenge, origin);
    // ClientDataText gives no text for this challenge and origin, so the login stops before the
    // key is touched.
    if (!clientData)
        throw msg_exception("Refused the challenge and origin of the server's reply: they would change the client data.");
    request.clientData = *clientData;
    // An empty credential list from the server leaves request.credentials empty.
    for (const utility::string_t& credential : parameters.getCredentials())
        request.credentials.push_back(to_utf8string(credential));
    request.userVerification = UserVerificationOf(parameters);
    return request;
}

// The client data is taken from the request rather than the assertion, so the server receives
// exactly the text that was handed to the key. All four fields are base64url-encoded.
std::shared_ptr<orchestrator::model::UserLoginRequest> LoginRequestFor(const KeyRequest& request,
                                                                        const KeyAssertion& assertion)
{
    auto login = std::make_shared<orchestrator::model::UserLoginRequest>();
    login->setClientDataJSON(to_string_t(Base64UrlText(request.clientData)));
    login->setAuthenticatorData(to_string_t(Base64UrlText(assertion.authenticatorData)));
    login->setSignature(to_string_t(Base64UrlText(assertion.signature)));
    login->setCredentialId(to_string_t(Base64UrlText(assertion.credentialId)));
    return login;
}

} // namespace

void VeltarisApiHelper::Login(const std::string& email)
{
    // The server URL is checked before the first request goes out.
    RefuseUnsafeServerURL(kFunction);
    LoginControllerApi api(m_client);
    // This call lies outside the try below, so its msg_exceptions reach the caller as they are,
    // without ThrowLoggedWarning.
    const std::shared_ptr<FIDO2ParametersResource> parameters = FetchAssertionParameters(api, email);
    try
    {
        // The configured base URL, as UTF-8, is what the reply's parameters must match.
        const KeyRequest request = KeyRequestFor(*parameters, to_utf8string(m_configuration->getBaseUrl()));
        const KeyAssertion assertion = AskSecurityKey(request);
        // get() blocks until the server answers; its failures are turned into logged warnings
        // below.
        const auto reply = api.login(LoginRequestFor(request, assertion)).get();
        // A reply without a token is no login: the session would send "Bearer "
        // and look logged in.
        if (reply->getToken().empty())
            throw msg_exception("The server's login reply holds no token.");
        // m_authorization changes only after a non-empty token. On any exception it keeps its
        // earlier value.
        m_authorization = _XPLATSTR("Bearer ") + reply->getToken();
    }
    catch (const ApiException& e)
    {
        // msg_exception derives only from std::exception, so those thrown in the try (a refused
        // challenge or a missing token) are not caught by these three handlers and pass on
        // unlogged.
        ThrowLoggedWarning(kFunction, ApiErrorText(e));
    }
    catch (const http_exception& e)
    {
        ThrowLoggedWarning(kFunction, ConnectionErrorText(e));
    }
    catch (const web::json::json_exception&)
    {
        ThrowLoggedWarning(kFunction, kUnreadableReply);
    }
}
