#include "CancellableReply.h"

#include <exception>

namespace orchestrator {
namespace api {

pplx::task<web::http::http_response> endsWhenCancelled(pplx::task<web::http::http_response> request,
                                                       const pplx::cancellation_token& token)
{
    if (!token.is_cancelable())
    {
        return request;
    }
    // The first of the two to set the event decides the outcome.
    pplx::task_completion_event<web::http::http_response> outcome;
    const auto registration =
        token.register_callback([outcome] { outcome.set_exception(pplx::task_canceled()); });
    request.then([outcome, token, registration](pplx::task<web::http::http_response> reply) {
        token.deregister_callback(registration);
        // The reply is always taken, so that the task library never finds a
        // failure that nobody looked at. The library ends a cancelled request
        // with a transport error of its own; the caller is to see the cancel.
        try
        {
            const web::http::http_response response = reply.get();
            if (token.is_canceled())
            {
                outcome.set_exception(pplx::task_canceled());
            }
            outcome.set(response);
        }
        catch (...)
        {
            if (token.is_canceled())
            {
                outcome.set_exception(pplx::task_canceled());
            }
            outcome.set_exception(std::current_exception());
        }
    });
    return pplx::create_task(outcome);
}

pplx::task<web::http::http_response> cancelledReply()
{
    pplx::task_completion_event<web::http::http_response> outcome;
    outcome.set_exception(pplx::task_canceled());
    return pplx::create_task(outcome);
}

} // namespace api
} // namespace orchestrator
