// Which operation a method and path address, and the query parameters.
#pragma once

#include <cpprest/base_uri.h>

#include <map>
#include <string>

namespace veltaris::refserver {

struct Route {
  std::string operation;      // an API operation, "control", or empty
  std::string pathParameter;  // showCertificate's userId; for "control", what it controls
  int status = 200;           // 404 or 405 when nothing is addressed
};

Route matchRoute(const std::string& method, const std::string& path);

// The query's parameters, names and values percent-decoded; a later one of
// the same name wins. Throws web::uri_exception on a bad percent escape.
std::map<std::string, std::string> decodedQuery(const web::uri& uri);

}  // namespace veltaris::refserver
