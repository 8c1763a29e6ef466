#pragma once

#include <cpprest/details/basic_types.h>
#include <cpprest/http_msg.h>

#include <optional>
#include <string>

namespace orchestrator {
namespace api {

// One request as it goes onto the wire, fixed once from an operation's inputs
// and the configuration of that moment, so that the very same request can be
// sent again over a new connection.
struct PreparedRequest
{
    struct Body
    {
        std::string bytes;
        utility::string_t contentType;  // unless the headers already name one
    };

    web::http::method method;
    web::uri uri;  // relative: path and query
    web::http::http_headers headers;
    std::optional<Body> body;

    // A new request object each time: sending consumes a request's body stream.
    web::http::http_request toHttpRequest() const;
};

} // namespace api
} // namespace orchestrator
