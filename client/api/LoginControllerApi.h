/*
 * Declares the login API object, which holds an ApiClient shared with whoever made it and offers
 * its two asynchronous login calls.
 */
#pragma once

#include "ApiClient.h"
#include "FIDO2ParametersResource.h"
#include "LoginResource.h"
#include "UserLoginRequest.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <memory>

namespace orchestrator {
namespace api {

// The server's login resource: assertion parameters, then the login itself.
class LoginControllerApi
{
public:
    explicit LoginControllerApi(std::shared_ptr<ApiClient> apiClient);
    virtual ~LoginControllerApi() = default;

    pplx::task<std::shared_ptr<model::FIDO2ParametersResource>> getAssertionParameters(utility::string_t email);
    pplx::task<std::shared_ptr<model::LoginResource>> login(std::shared_ptr<model::UserLoginRequest> request);

private:
    // Handed to every operation that the two calls build; set only by the constructor.
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace api
} // namespace orchestrator
