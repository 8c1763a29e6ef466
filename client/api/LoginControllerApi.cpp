/*
 * Sends the server's two login calls, both on /api/v1/login: a GET that passes the email as a
 * query parameter and yields assertion parameters, and a POST whose body is the login request and
 * that yields a login resource. Each builds an ApiOperation over the shared ApiClient, accepting
 * JSON or XML, and sends it.
 */
#include "LoginControllerApi.h"

#include "ApiOperation.h"

namespace orchestrator {
namespace api {

namespace {
const utility::char_t* const kLoginApiClass = U("LoginControllerApi");
}

LoginControllerApi::LoginControllerApi(std::shared_ptr<ApiClient> apiClient) : m_ApiClient(std::move(apiClient)) {}

pplx::task<std::shared_ptr<model::FIDO2ParametersResource>> LoginControllerApi::getAssertionParameters(
    utility::string_t email)
{
    return ApiOperation(m_ApiClient, kLoginApiClass, U("getAssertionParameters"), U("GET"), U("/api/v1/login"))
        .produces({U("application/json"), U("application/xml")})
        .queryParameter(U("email"), email)
        .send<model::FIDO2ParametersResource>();
}

pplx::task<std::shared_ptr<model::LoginResource>> LoginControllerApi::login(
    std::shared_ptr<model::UserLoginRequest> request)
{
    return ApiOperation(m_ApiClient, kLoginApiClass, U("login"), U("POST"), U("/api/v1/login"))
        .bodyParameter(U("request"), request)
        .produces({U("application/json"), U("application/xml")})
        .consumes({U("application/json"), U("application/xml")})
        .send<model::LoginResource>();
}

} // namespace api
} // namespace orchestrator
