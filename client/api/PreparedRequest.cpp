#include "PreparedRequest.h"

#include <cpprest/containerstream.h>

namespace orchestrator {
namespace api {

web::http::http_request PreparedRequest::toHttpRequest() const
{
    web::http::http_request request(method);
    request.headers() = headers;
    if (body)
    {
        // Sets Content-Length, and Content-Type unless the headers hold one.
        request.set_body(concurrency::streams::bytestream::open_istream(body->bytes), body->bytes.size(),
                         body->contentType);
    }
    request.set_request_uri(uri);
    return request;
}

} // namespace api
} // namespace orchestrator
