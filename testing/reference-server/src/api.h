// The signing server's API operations over the server's state; transport,
// faults and cookies are the front's business (http_front.h).
#pragma once

#include <cpprest/json.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "certificate_authority.h"
#include "relying_party.h"
#include "reply.h"
#include "sessions.h"
#include "user_directory.h"

namespace veltaris::refserver {

struct ApiRequest {
  std::map<std::string, std::string> query;
  std::string pathParameter;  // showCertificate's userId
  std::string authorization;  // the Authorization header, may be empty
  std::string body;
};

class ReferenceApi {
 public:
  ReferenceApi(RelyingParty& relyingParty, Sessions& sessions, UserDirectory& users,
               CertificateAuthority& authority);

  // `operation` is one of faultEndpoints().
  Reply handle(const std::string& operation, const ApiRequest& request);

 private:
  Reply getAssertionParameters(const ApiRequest& request);
  Reply login(const ApiRequest& request);
  Reply listUsers(const ApiRequest& request);
  Reply csrParameters(const ApiRequest& request);
  Reply uploadCSR(const ApiRequest& request);
  Reply showCertificate(const ApiRequest& request);

  RelyingParty& relyingParty_;
  Sessions& sessions_;
  UserDirectory& users_;
  CertificateAuthority& authority_;
};

}  // namespace veltaris::refserver
