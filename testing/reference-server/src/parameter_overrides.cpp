/*
 * Converts between the control endpoint's JSON and ParameterOverrides, in both directions. Parsing
 * walks the object's keys and fills each known key's optional member after a type check. An
 * unknown key or a value of the wrong type throws OverrideError, which the control handler answers
 * with 400. Describing writes back only the members that are set, so parsing that output yields
 * the same overrides.
 */
#include "parameter_overrides.h"

namespace veltaris::refserver {
namespace {

using web::json::value;

// The key is used only to name the field in the error message.
std::string text(const value& field, const std::string& key) {
  if (!field.is_string()) throw OverrideError("\"" + key + "\" must be a string");
  return field.as_string();
}

std::vector<std::string> textList(const value& field) {
  // Every item must be a string; an empty array is accepted and yields an empty list.
  if (!field.is_array()) throw OverrideError("\"credentials\" must be an array of strings");
  std::vector<std::string> list;
  for (const value& item : field.as_array()) list.push_back(text(item, "credentials"));
  return list;
}

}  // namespace

// An empty object yields default overrides, the same as a DELETE on the control endpoint.
ParameterOverrides parseParameterOverrides(const value& document) {
  if (!document.is_object()) throw OverrideError("expected a JSON object");
  ParameterOverrides overrides;
  for (const auto& [key, field] : document.as_object()) {
    if (key == "rpId") overrides.rpId = text(field, key);
    else if (key == "origin") overrides.origin = text(field, key);
    else if (key == "challenge") overrides.challenge = text(field, key);
    else if (key == "credentials") overrides.credentials = textList(field);
    else if (key == "uv") {
      // "uv" needs two members: the flag records that the key was given, and userVerification
      // stays empty for null, which is the case that hands out no uv.
      if (!field.is_boolean() && !field.is_null()) throw OverrideError("\"uv\" must be true, false or null");
      overrides.overrideUserVerification = true;
      if (field.is_boolean()) overrides.userVerification = field.as_bool();
    } else {
      throw OverrideError("unknown key \"" + key + "\"");
    }
  }
  return overrides;
}

value describeParameterOverrides(const ParameterOverrides& overrides) {
  value document = value::object();
  if (overrides.rpId) document["rpId"] = value::string(*overrides.rpId);
  if (overrides.origin) document["origin"] = value::string(*overrides.origin);
  if (overrides.challenge) document["challenge"] = value::string(*overrides.challenge);
  if (overrides.credentials) {
    std::vector<value> list;
    for (const std::string& id : *overrides.credentials) list.push_back(value::string(id));
    document["credentials"] = value::array(list);
  }
  // Mirrors the parse: a flag without a value is written as null, so {"uv": null} survives a round
  // trip.
  if (overrides.overrideUserVerification)
    document["uv"] = overrides.userVerification ? value::boolean(*overrides.userVerification) : value::null();
  return document;
}

}  // namespace veltaris::refserver
