/*
 * Holds one REST session with the signing server. The configuration carries the base URL, the
 * bearer token as the Authorization key and the last cookie as a default header, and the client
 * sends every request with them. Each server operation first refuses a URL that ServerURLProblem
 * rejects, then copies the bearer token into the configuration, then waits for the reply and turns
 * the client's failures into msg_exception texts. Responses update the cookie through OnResponse,
 * and a change to another origin drops both token and cookie.
 */
#include "VeltarisApiHelper.h"

#include "ServerOrigin.h"
#include "ServerURLCheck.h"
#include "SessionErrors.h"
#include "SessionLog.h"
#include "UserControllerApi.h"
#include "UserPageWalk.h"
#include "UserSignatureCertificateControllerApi.h"
#include "UserSignatureCertificateRequest.h"

using orchestrator::api::ApiClient;
using orchestrator::api::ApiConfiguration;
using orchestrator::api::ApiException;
using utility::conversions::to_string_t;
using utility::conversions::to_utf8string;
using web::http::http_exception;
using namespace veltaris::session;

namespace {

const utility::string_t kCookieHeader = _XPLATSTR("Cookie");
const utility::string_t kAuthorizationKey = _XPLATSTR("Authorization");

} // namespace

// The client's response handler captures this, so the client's replies call OnResponse on this
// object.
VeltarisApiHelper::VeltarisApiHelper() : m_configuration(std::make_shared<ApiConfiguration>())
{
    m_configuration->setBaseUrl(to_string_t(DefaultServerURL));
    m_configuration->setUserAgent(_XPLATSTR("Veltaris Enroller"));
    m_client = std::make_shared<ApiClient>(m_configuration);
    m_client->setResponseHandler(
        [this](uint16_t status, const web::http::http_headers& headers) { OnResponse(status, headers); });
}

VeltarisApiHelper::~VeltarisApiHelper() = default;

// Runs on the task library's thread pool while the calling thread waits for
// the reply.
void VeltarisApiHelper::OnResponse(uint16_t, const web::http::http_headers& headers)
{
    const auto cookie = headers.find(_XPLATSTR("Set-Cookie")); // names compare without regard to case
    if (cookie == headers.end())
        return;
    // Each reply with Set-Cookie replaces the stored value and the Cookie default header, so the
    // next request sends it back verbatim.
    m_cookie = cookie->second;
    m_configuration->getDefaultHeaders()[kCookieHeader] = m_cookie;
}

bool VeltarisApiHelper::SetServerURL(const std::string& url)
{
    // The old URL must be read before it is replaced; an unparseable URL on either side counts as
    // another origin.
    const bool sameOrigin = IsSameServerOrigin(to_utf8string(m_configuration->getBaseUrl()), url);
    m_configuration->setBaseUrl(to_string_t(url));
    // DropSession runs only when the origin changes. Example: keeping the same scheme and host and
    // adding only a path keeps token and cookie and returns false.
    return !sameOrigin && DropSession();
}

bool VeltarisApiHelper::DropSession()
{
    auto& defaultHeaders = m_configuration->getDefaultHeaders();
    // Measured before clearing so that the return reports what was held; both the members and the
    // configuration's copies are cleared.
    const bool held = !m_cookie.empty() || !m_authorization.empty() || defaultHeaders.count(kCookieHeader) != 0 ||
                      !m_configuration->getApiKey(kAuthorizationKey).empty();
    m_cookie.clear();
    m_authorization.clear();
    defaultHeaders.erase(kCookieHeader);
    m_configuration->setApiKey(kAuthorizationKey, utility::string_t());
    return held;
}

void VeltarisApiHelper::SetAuthorization()
{
    if (m_authorization.empty())
        LogWarning("VeltarisApiHelper::SetAuthorization", "Jwt is empty.");
    // Set even when empty, which replaces any earlier key in the configuration.
    m_configuration->setApiKey(kAuthorizationKey, m_authorization);
}

void VeltarisApiHelper::SetRequestTimeout(std::chrono::milliseconds timeout)
{
    // The HTTP config is changed on a copy and stored back.
    web::http::client::http_client_config config = m_configuration->getHttpConfig();
    config.set_timeout(timeout);
    m_configuration->setHttpConfig(config);
}

void VeltarisApiHelper::SetCancellation(const pplx::cancellation_token& token)
{
    m_cancellation = token;
    m_client->setCancellationToken(token);
}

bool VeltarisApiHelper::CancelRequested() const { return m_cancellation.is_canceled(); }

bool VeltarisApiHelper::HasAuthorization() const { return !m_authorization.empty(); }

void VeltarisApiHelper::SetUserWalkLimits(const UserWalkLimits& limits) { m_userWalkLimits = limits; }

std::string VeltarisApiHelper::ServerURLProblem() const
{
    return veltaris::session::ServerURLProblem(to_utf8string(m_configuration->getBaseUrl()));
}

void VeltarisApiHelper::RefuseUnsafeServerURL(const char* function) const
{
    const std::string problem = ServerURLProblem();
    if (!problem.empty())
        ThrowLoggedWarning(function, problem);
}

std::string VeltarisApiHelper::GetUserUUID(const std::string& email)
{
    constexpr const char* kFunction = "VeltarisApiHelper::GetUserUUID";
    RefuseUnsafeServerURL(kFunction);
    SetAuthorization();
    try
    {
        orchestrator::api::UserControllerApi api(m_client);
        const utility::string_t wanted = to_string_t(email);
        int32_t page = 0;
        int32_t pagesRead = 0;
        size_t usersSeen = 0;
        while (true)
        {
            // Waits for each page in turn; pplx::task_canceled from a cancelled token is not
            // caught below and reaches the caller.
            const auto reply = api.listUsers(page, utility::string_t(_XPLATSTR("email"))).get();
            // A match is returned before the empty test and the limit test, so a limit never
            // refuses the page that holds the address; null entries are skipped.
            for (const auto& user : reply->getData())
                if (user && user->getEmail() == wanted)
                    return to_utf8string(user->getUid());
            // Only an empty page ends the walk with an empty result.
            if (reply->getData().empty())
                return std::string();
            usersSeen += reply->getData().size();
            // The page just read is counted before the limit test, and the next page number is
            // checked only after that.
            CheckUserWalkLimits(m_userWalkLimits, ++pagesRead, usersSeen, email);
            page = NextUserPage(page, reply->pageNumberIsSet(), reply->getPageNumber());
        }
    }
    catch (const ApiException& e)
    {
        // Only a walk that reached the list's end without the address says
        // that the user does not exist; a refused page says nothing about it.
        ThrowLoggedWarning(kFunction, "The server's user list could not be read: " + ApiErrorText(e));
    }
    catch (const http_exception& e)
    {
        ThrowLoggedWarning(kFunction, ConnectionErrorText(e));
    }
    catch (const web::json::json_exception&)
    {
        // A page the client cannot parse as JSON is reported, not taken as the end of the list.
        ThrowLoggedWarning(kFunction, "The server's user list could not be read: a page is not valid JSON.");
    }
}

std::shared_ptr<orchestrator::model::CSRParametersResource> VeltarisApiHelper::GetCSRParams(const std::string& userId)
{
    constexpr const char* kFunction = "VeltarisApiHelper::GetCSRParams";
    RefuseUnsafeServerURL(kFunction);
    SetAuthorization();
    try
    {
        orchestrator::api::UserSignatureCertificateControllerApi api(m_client);
        return api.csrParameters(to_string_t(userId)).get();
    }
    catch (const ApiException& e)
    {
        ThrowLoggedWarning(kFunction, ApiErrorText(e));
    }
    catch (const http_exception& e)
    {
        ThrowLoggedWarning(kFunction, ConnectionErrorText(e));
    }
}

void VeltarisApiHelper::UploadCSR(const std::string& email, const utility::string_t& csr)
{
    RefuseUnsafeServerURL("VeltarisApiHelper::UploadCSR");
    SetAuthorization();
    try
    {
        auto request = std::make_shared<orchestrator::model::UserSignatureCertificateRequest>();
        request->setCertificate(csr);
        request->setEmail(to_string_t(email));
        orchestrator::api::UserSignatureCertificateControllerApi api(m_client);
        api.uploadCSR(request).get();
    }
    catch (const ApiException& e)
    {
        // These failures are thrown without a log record, unlike the other operations.
        throw msg_exception(ApiErrorText(e));
    }
    catch (const http_exception& e)
    {
        throw msg_exception(ConnectionErrorText(e));
    }
}

std::string VeltarisApiHelper::GetCert(const std::string& userId)
{
    constexpr const char* kFunction = "VeltarisApiHelper::GetCert";
    RefuseUnsafeServerURL(kFunction);
    SetAuthorization();
    try
    {
        orchestrator::api::UserSignatureCertificateControllerApi api(m_client);
        return to_utf8string(api.showCertificate(to_string_t(userId)).get()->getCertificate());
    }
    catch (const ApiException& e)
    {
        // The API error's details go only to the log at message level; the user sees a fixed text.
        LogMessage(kFunction, ApiErrorText(e));
        throw msg_exception("Unable to retrieve user certificate from the server");
    }
    catch (const http_exception& e)
    {
        ThrowLoggedWarning(kFunction, ConnectionErrorText(e));
    }
}
