/*
 * Tells a reply cut off in its body from a whole one by comparing the bytes received with the
 * head's Content-Length, tells the HTTP library's own time-out apart from other read failures, and
 * builds the one lost-connection failure reported instead.
 */
#include "CutShortReply.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace orchestrator {
namespace api {

namespace {

bool carriesNoBody(const web::http::http_response& reply, const web::http::method& method)
{
    const web::http::status_code status = reply.status_code();
    return method == web::http::methods::HEAD || status < 200 || status == web::http::status_codes::NoContent ||
           status == web::http::status_codes::NotModified;
}

} // namespace

bool endsEarly(const web::http::http_response& reply, const web::http::method& method, size_t received)
{
    utility::size64_t announced = 0;
    // A missing or unparseable Content-Length leaves nothing to compare with, so the reply counts
    // as whole.
    if (carriesNoBody(reply, method) || !reply.headers().match(web::http::header_names::content_length, announced))
    {
        return false; // a body sent without a length ends where the connection ends
    }
    // E.g. announced 1000, received 640: true.
    return received < announced;
}

bool isLibraryTimeOut(const web::http::http_exception& failure)
{
    const int code = failure.error_code().value();
#ifdef _WIN32
    // Under WinHTTP its own time-out number counts as well as the portable code.
    if (code == ERROR_WINHTTP_TIMEOUT)
    {
        return true;
    }
#endif
    return code == static_cast<int>(std::errc::timed_out);
}

web::http::http_exception cutShortError()
{
    return web::http::http_exception(static_cast<int>(std::errc::connection_aborted),
                                     "The connection to the server was lost before its whole reply had arrived.");
}

} // namespace api
} // namespace orchestrator
