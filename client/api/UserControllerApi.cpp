/*
 * Sends the paged user list request. listUsers describes a GET of /api/v1/users to ApiOperation
 * and adds the optional page number and sort text as query parameters; the task from send yields
 * the parsed page resource.
 */
#include "UserControllerApi.h"

#include "ApiOperation.h"

namespace orchestrator {
namespace api {

UserControllerApi::UserControllerApi(std::shared_ptr<ApiClient> apiClient) : m_ApiClient(std::move(apiClient)) {}

pplx::task<std::shared_ptr<model::PaginationResourceUserResource>> UserControllerApi::listUsers(
    std::optional<int32_t> page, std::optional<utility::string_t> sort)
{
    return ApiOperation(m_ApiClient, U("UserControllerApi"), U("listUsers"), U("GET"), U("/api/v1/users"))
        .produces({U("application/json"), U("application/xml")})
        .queryParameter(U("page"), page)
        .queryParameter(U("sort"), sort)
        .send<model::PaginationResourceUserResource>();
}

} // namespace api
} // namespace orchestrator
