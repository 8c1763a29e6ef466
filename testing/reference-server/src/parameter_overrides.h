// The control endpoint's form of ParameterOverrides:
//   {"rpId": "...", "origin": "...", "challenge": "...",
//    "credentials": ["...", ...], "uv": true | false | null}
// Each key present overrides that part of the assertion parameters; "uv": null
// hands out no `uv` at all. Unknown keys and values of the wrong kind are
// refused.
#pragma once

#include <cpprest/json.h>

#include <stdexcept>

#include "relying_party.h"

namespace veltaris::refserver {

struct OverrideError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

ParameterOverrides parseParameterOverrides(const web::json::value& document);
web::json::value describeParameterOverrides(const ParameterOverrides& overrides);

}  // namespace veltaris::refserver
