// Which operation a method and path address.
#pragma once

#include <string>

namespace veltaris::refserver {

struct Route {
  std::string operation;      // an API operation, "control", or empty
  std::string pathParameter;  // showCertificate's userId; for "control", what it controls
  int status = 200;           // 404 or 405 when nothing is addressed
};

Route matchRoute(const std::string& method, const std::string& path);

}  // namespace veltaris::refserver
