#pragma once
// The media types that decide how a request's body is written: one
// definition for the client and the operations that choose between them.
#include <cpprest/details/basic_types.h>

namespace orchestrator {
namespace api {

inline const utility::char_t* const kJsonType = U("application/json");
inline const utility::char_t* const kMultipartType = U("multipart/form-data");

} // namespace api
} // namespace orchestrator
