#pragma once

#include <cpprest/http_msg.h>

#include <cstddef>

namespace orchestrator {
namespace api {

// A reply whose connection was closed or reset in the middle of its body.
// The HTTP library reports that differently on each platform: on Linux as an
// http_exception in its own words; WinHTTP under Wine hands over the bytes
// that came as if they were the whole body, which then fails to parse as if
// the server had sent nonsense. These tell such a reply apart so that it
// fails as a lost connection, with one text, everywhere.

// True when the reply's head announced a body longer than the `received`
// bytes. Replies that carry no body whatever their head says (to a HEAD
// request, 1xx, 204, 304) never end early.
bool endsEarly(const web::http::http_response& reply, const web::http::method& method, size_t received);

// True when a failure while reading the body is the HTTP library's own
// time-out, which keeps its own text.
bool isLibraryTimeOut(const web::http::http_exception& failure);

// The transport failure of a reply cut off in its body.
web::http::http_exception cutShortError();

} // namespace api
} // namespace orchestrator
