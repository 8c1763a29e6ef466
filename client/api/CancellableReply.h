#pragma once

#include <cpprest/http_client.h>
#include <pplx/pplxtasks.h>

namespace orchestrator {
namespace api {

// The reply of `request`, or a task that ends as cancelled (pplx::task_canceled)
// as soon as `token` is cancelled, whichever comes first. The HTTP library
// closes a cancelled request's connection only once the request has reached
// it; a cancel that comes while the connection is still being made would
// otherwise wait for the whole time-out. A reply that arrives after the
// cancel is dropped.
pplx::task<web::http::http_response> endsWhenCancelled(pplx::task<web::http::http_response> request,
                                                       const pplx::cancellation_token& token);

// A task that has ended as cancelled, for a request that is not to be sent.
pplx::task<web::http::http_response> cancelledReply();

} // namespace api
} // namespace orchestrator
