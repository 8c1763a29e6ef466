/*
 * Exposes the server's six operations behind one dispatcher. handle routes an operation name to a
 * private handler, which reads the query, the path parameter or the JSON body of an ApiRequest and
 * answers with okReply or errorReply. Login takes two steps: getAssertionParameters asks the
 * RelyingParty for a challenge, then login hands the signed answer back to it and, on success,
 * issues a bearer token from Sessions. Every other operation needs that token. uploadCSR passes a
 * decoded request to the CertificateAuthority and stores the result in the UserDirectory, where
 * showCertificate later reads it.
 */
#include "api.h"

#include "request_log.h"

namespace veltaris::refserver {
namespace {

using web::json::value;

// Yields the parsed value only when the body is valid JSON whose top level is an object. An array,
// a bare string and a parse failure all give nullopt, so callers reject them the same way.
std::optional<value> parseObject(const std::string& body) {
  try {
    value json = value::parse(body);
    if (json.is_object()) return json;
  } catch (const web::json::json_exception&) {
  }
  return std::nullopt;
}

// A missing key and a non-string value both become the empty string, so handlers see absent fields
// as "".
std::string stringField(const value& object, const char* key) {
  return object.has_string_field(key) ? object.at(key).as_string() : std::string();
}

std::optional<std::string> queryValue(const ApiRequest& request, const char* name) {
  auto it = request.query.find(name);
  if (it == request.query.end()) return std::nullopt;
  return it->second;
}

// Accepts 1 to 9 ASCII digits, so stoi cannot overflow, since 999999999 is below the int maximum.
// "007" gives 7, while "", "-1", "+1" and "1e3" give nullopt.
std::optional<int> pageNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoi(text);
}

value certificateResource(const std::string& pem, const std::string& uid) {
  value body = value::object();
  body["certificate"] = value::string(pem);
  body["uid"] = value::string(uid);
  return body;
}

}  // namespace

ReferenceApi::ReferenceApi(RelyingParty& relyingParty, Sessions& sessions, UserDirectory& users,
                           CertificateAuthority& authority)
    : relyingParty_(relyingParty), sessions_(sessions), users_(users), authority_(authority) {}

// The two login operations are answered before the token check. Any other name, known or not, gets
// 401 without a valid token, so an unknown name yields 404 only to an authorised caller.
Reply ReferenceApi::handle(const std::string& operation, const ApiRequest& request) {
  if (operation == "getAssertionParameters") return getAssertionParameters(request);
  if (operation == "login") return login(request);
  if (!sessions_.authorised(request.authorization))
    return errorReply(401, "a bearer token issued by this server is required");
  if (operation == "listUsers") return listUsers(request);
  if (operation == "csrParameters") return csrParameters(request);
  if (operation == "uploadCSR") return uploadCSR(request);
  if (operation == "showCertificate") return showCertificate(request);
  return errorReply(404, "no such operation");
}

Reply ReferenceApi::getAssertionParameters(const ApiRequest& request) {
  // A missing email query is passed on as the empty string and left for the relying party to
  // refuse.
  auto parameters = relyingParty_.begin(queryValue(request, "email").value_or(""));
  if (!parameters) return errorReply(400, "no administrator with this address");
  value body = value::object();
  body["challenge"] = value::string(parameters->challenge);
  std::vector<value> credentials;
  for (const std::string& id : parameters->credentialIds) credentials.push_back(value::string(id));
  body["credentials"] = value::array(credentials);
  body["origin"] = value::string(parameters->origin);
  body["rpId"] = value::string(parameters->rpId);
  body["rpName"] = value::string("Veltaris Reference Server");
  // "uv" is present only when the relying party set a preference.
  if (parameters->userVerification) body["uv"] = value::boolean(*parameters->userVerification);
  return okReply(body);
}

// Every refusal here, including a body that is not a JSON object, returns the same 401 text; the
// reason reaches only the request log.
Reply ReferenceApi::login(const ApiRequest& request) {
  auto json = parseObject(request.body);
  if (!json) return errorReply(401, "login refused");
  // Absent fields arrive as empty strings, and judging them is left to finish.
  AssertionResponse response{stringField(*json, "authenticatorData"), stringField(*json, "clientDataJSON"),
                             stringField(*json, "signature"), stringField(*json, "credentialId")};
  LoginOutcome outcome = relyingParty_.finish(response);
  if (!outcome) {
    logLine("login refused: " + outcome.refusal);
    return errorReply(401, "login refused");
  }
  const Administrator& admin = *outcome.administrator;
  value body = value::object();
  std::vector<value> authorities;
  for (const std::string& a : admin.authorities) authorities.push_back(value::string(a));
  body["authorities"] = value::array(authorities);
  body["email"] = value::string(admin.email);
  body["name"] = value::string(admin.name);
  // The token is bound to the administrator's email and is issued only after finish succeeded.
  body["token"] = value::string(sessions_.issueToken(admin.email));
  body["uid"] = value::string(admin.uid);
  return okReply(body);
}

Reply ReferenceApi::listUsers(const ApiRequest& request) {
  // Page defaults to 0 and order to a default-constructed SortOrder when their query values are
  // absent. A value that is present but invalid gives 400, and "page=" with nothing after it
  // counts as invalid.
  int page = 0;
  if (auto text = queryValue(request, "page")) {
    auto number = pageNumber(*text);
    if (!number) return errorReply(400, "page must be a number from 0 up");
    page = *number;
  }
  SortOrder order;
  if (auto sort = queryValue(request, "sort")) {
    auto parsed = parseSortOrder(*sort);
    if (!parsed) return errorReply(400, "sort accepts email, name or uid, optionally with ,asc or ,desc");
    order = *parsed;
  }
  return okReply(users_.page(page, order));
}

Reply ReferenceApi::csrParameters(const ApiRequest& request) {
  // Without a userId query the lookup is made with the empty string.
  const User* user = users_.findByUid(queryValue(request, "userId").value_or(""));
  if (!user) return errorReply(404, "no such user");
  value body = value::object();
  body["alias"] = value::string(user->alias);
  body["dn"] = value::string(user->dn);
  return okReply(body);
}

Reply ReferenceApi::uploadCSR(const ApiRequest& request) {
  auto json = parseObject(request.body);
  if (!json) return errorReply(400, "the body must be a JSON object");
  std::string uid = stringField(*json, "userUid");
  // userUid wins when it is non-empty; email is consulted only when userUid is missing or empty.
  const User* user = uid.empty() ? users_.findByEmail(stringField(*json, "email")) : users_.findByUid(uid);
  if (!user) return errorReply(404, "no such user");
  // The certificate field holds standard base64 of the PEM request text. An empty or undecodable
  // field is refused before the CA is called.
  auto pem = base64Decode(stringField(*json, "certificate"));
  if (!pem || pem->empty()) return errorReply(400, "certificate must hold the request in base64");
  try {
    // The subject comes from the user's stored dn, not from the request. The certificate is stored
    // only after issue returns, so a CertificateError leaves the user's stored certificate as it
    // was.
    std::string certificate = authority_.issue(toText(*pem), user->dn);
    users_.storeCertificate(user->uid, certificate);
    return okReply(certificateResource(certificate, user->uid));
  } catch (const CertificateError& e) {
    return errorReply(400, e.what());
  }
}

Reply ReferenceApi::showCertificate(const ApiRequest& request) {
  // The user is named by the path parameter, not a query value. The two 404 texts tell an unknown
  // user apart from a user without a certificate.
  const User* user = users_.findByUid(request.pathParameter);
  if (!user) return errorReply(404, "no such user");
  auto certificate = users_.certificate(user->uid);
  if (!certificate) return errorReply(404, "the user has no certificate");
  return okReply(certificateResource(*certificate, user->uid));
}

}  // namespace veltaris::refserver
