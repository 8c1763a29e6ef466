/*
 * Declares the user list client, which holds the shared ApiClient and turns each listUsers call
 * into an asynchronous request.
 */
#pragma once

#include "ApiClient.h"
#include "PaginationResourceUserResource.h"

#include <cpprest/details/basic_types.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace orchestrator {
namespace api {

// The server's user list, one page at a time.
class UserControllerApi
{
public:
    explicit UserControllerApi(std::shared_ptr<ApiClient> apiClient);
    virtual ~UserControllerApi() = default;

    // Both arguments are optional; the task completes with the page as a
    // PaginationResourceUserResource.
    pplx::task<std::shared_ptr<model::PaginationResourceUserResource>> listUsers(std::optional<int32_t> page,
                                                                                 std::optional<utility::string_t> sort);

private:
    std::shared_ptr<ApiClient> m_ApiClient;
};

} // namespace api
} // namespace orchestrator
