/*
 * Declares the certificate client. It keeps the ApiClient handed to the constructor, and each
 * method returns a task that completes with the server's parsed resource.
 */
#pragma once

#include "ApiClient.h"
#include "CSRParametersResource.h"
#include "UserSignatureCertificateRequest.h"
#include "UserSignatureCertificateResource.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <memory>

namespace orchestrator {
namespace api {

// The server's signature certificate of each user: request parameters,
// request upload and the signed certificate.
class UserSignatureCertificateControllerApi
{
public:
    explicit UserSignatureCertificateControllerApi(std::shared_ptr<ApiClient> apiClient);
    virtual ~UserSignatureCertificateControllerApi() = default;

    pplx::task<std::shared_ptr<model::CSRParametersResource>> csrParameters(utility::string_t userId);
    // showCertificate and uploadCSR both complete with a UserSignatureCertificateResource, so an
    // upload's answer has the same shape as a later lookup.
    pplx::task<std::shared_ptr<model::UserSignatureCertificateResource>> showCertificate(utility::string_t userId);
    pplx::task<std::shared_ptr<model::UserSignatureCertificateResource>> uploadCSR(
        std::shared_ptr<model::UserSignatureCertificateRequest> userSignatureCertificateRequest);

private:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace api
} // namespace orchestrator
