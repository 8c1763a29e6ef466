/*
 * Sends the three certificate requests for a user, each by describing method, path, media types
 * and parameters to ApiOperation and returning the task from send. csrParameters and
 * showCertificate are GETs that pass the user id, one in the query and one in the path. uploadCSR
 * POSTs a request object as the body.
 */
#include "UserSignatureCertificateControllerApi.h"

#include "ApiOperation.h"

namespace orchestrator {
namespace api {

namespace {
// One class name for every operation, passed to ApiOperation alongside each operation's own name.
const utility::char_t* const kCertificateApiClass = U("UserSignatureCertificateControllerApi");
// The same JSON-or-XML list serves as the accepted response types and, for uploadCSR, as the body
// types too.
const ApiOperation::MediaTypes kJsonOrXml = {U("application/json"), U("application/xml")};
} // namespace

UserSignatureCertificateControllerApi::UserSignatureCertificateControllerApi(std::shared_ptr<ApiClient> apiClient)
    : m_ApiClient(std::move(apiClient))
{
}

pplx::task<std::shared_ptr<model::CSRParametersResource>> UserSignatureCertificateControllerApi::csrParameters(
    utility::string_t userId)
{
    return ApiOperation(m_ApiClient, kCertificateApiClass, U("csrParameters"), U("GET"),
                        U("/api/v1/user-signature-certificates/params"))
        .produces(kJsonOrXml)
        .queryParameter(U("userId"), userId)
        .send<model::CSRParametersResource>();
}

pplx::task<std::shared_ptr<model::UserSignatureCertificateResource>>
UserSignatureCertificateControllerApi::showCertificate(utility::string_t userId)
{
    // The id is bound by name to the {userId} segment of the path template rather than sent as a
    // query parameter.
    return ApiOperation(m_ApiClient, kCertificateApiClass, U("showCertificate"), U("GET"),
                        U("/api/v1/user-signature-certificates/{userId}"))
        .produces(kJsonOrXml)
        .pathParameter(U("userId"), userId)
        .send<model::UserSignatureCertificateResource>();
}

pplx::task<std::shared_ptr<model::UserSignatureCertificateResource>> UserSignatureCertificateControllerApi::uploadCSR(
    std::shared_ptr<model::UserSignatureCertificateRequest> userSignatureCertificateRequest)
{
    // The only call with a body, so the only one that also states consumes.
    return ApiOperation(m_ApiClient, kCertificateApiClass, U("uploadCSR"), U("POST"), U("/api/v1/user-signature-certificates"))
        .bodyParameter(U("userSignatureCertificateRequest"), userSignatureCertificateRequest)
        .produces(kJsonOrXml)
        .consumes(kJsonOrXml)
        .send<model::UserSignatureCertificateResource>();
}

} // namespace api
} // namespace orchestrator
