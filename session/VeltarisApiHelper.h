#pragma once
// The console's one session with the Veltaris signing server: the REST
// client's configuration and client, the bearer token of the last login and
// the server's last cookie, and the server operations that the console needs.
// Every failure reaches the caller as a msg_exception with a text for the user.
//
// All operations except SetServerURL run on a worker thread, one at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <cpprest/details/basic_types.h>
#include <cpprest/http_headers.h>
#include <pplx/pplxtasks.h>

#include "ApiClient.h"
#include "ApiConfiguration.h"
#include "CSRParametersResource.h"
#include "UserPageWalk.h"
#include "msg_exception.h"

class VeltarisApiHelper
{
public:
    // The server base URL until SetServerURL names another.
    static constexpr const char* DefaultServerURL = "https://enroll.veltaris.example";

    VeltarisApiHelper();
    virtual ~VeltarisApiHelper();
    VeltarisApiHelper(const VeltarisApiHelper&) = delete;
    VeltarisApiHelper& operator=(const VeltarisApiHelper&) = delete;

    // Makes `url` (UTF-8) the server's base URL. When it names another origin
    // than the current one (scheme, host or port, compared without regard to
    // case, default ports filled in), the bearer token and the cookie are
    // dropped, so that they never reach another server; a change of path alone
    // keeps them. Returns true when a bearer token or a cookie was dropped.
    bool SetServerURL(const std::string& url);

    // Hands the bearer token of the last login (or nothing, logged as a
    // warning) to the configuration; every server operation below does so first.
    void SetAuthorization();

    // Logs the administrator in with the security key; on success the session
    // holds the server's bearer token.
    void Login(const std::string& email);

    // How long one request may wait for the server to send or receive
    // (the HTTP client's 30 seconds until this is called). Call it while no
    // server operation runs.
    void SetRequestTimeout(std::chrono::milliseconds timeout);

    // How much of the server's user list one GetUserUUID reads at most.
    void SetUserWalkLimits(const veltaris::session::UserWalkLimits& limits);

    // Empty when the current server URL may receive the administrator's
    // credentials, otherwise the reason why not (ServerURLProblem). Every
    // server operation below refuses to send anything while it is not empty.
    std::string ServerURLProblem() const;

    // The running action's cancellation: once `token` is cancelled, the
    // server operation under way stops waiting at once and later ones send
    // nothing; they throw pplx::task_canceled. The security key's prompt in
    // Login cannot be cut short: Login stops when the prompt has returned,
    // before the assertion is sent. Set it from the main thread before the
    // action's worker starts.
    void SetCancellation(const pplx::cancellation_token& token);
    // True once the running action's token has been cancelled (any thread).
    bool CancelRequested() const;

    // True while the session holds a bearer token from a login.
    bool HasAuthorization() const;

    // The user's ID (UTF-8) for an e-mail address compared exactly; empty
    // only when the whole user list was read and no page holds it. A failed
    // request, an unreadable page or a walk that reaches its limits throws
    // msg_exception.
    std::string GetUserUUID(const std::string& email);

    std::shared_ptr<orchestrator::model::CSRParametersResource> GetCSRParams(const std::string& userId);

    // `csr` is the certificate request as the console prepares it (the
    // standard base64 form of its PEM text).
    void UploadCSR(const std::string& email, const utility::string_t& csr);

    // The user's signed certificate (UTF-8) as the server holds it.
    std::string GetCert(const std::string& userId);

private:
    void OnResponse(uint16_t status, const web::http::http_headers& headers);
    bool DropSession();
    // Throws msg_exception (logged) when ServerURLProblem is not empty.
    void RefuseUnsafeServerURL(const char* function) const;

    std::shared_ptr<orchestrator::api::ApiConfiguration> m_configuration;
    std::shared_ptr<orchestrator::api::ApiClient> m_client;
    utility::string_t m_cookie;        // the last Set-Cookie value, verbatim
    utility::string_t m_authorization; // "Bearer " and the token of the last login
    veltaris::session::UserWalkLimits m_userWalkLimits;
    pplx::cancellation_token m_cancellation = pplx::cancellation_token::none();
};
