// What the reference server parses from a client, without the HTTP listener:
// the request target (route and query), the API operations' bodies, query
// parameters and path parameter, the certificate request, the control
// endpoints' fault switches and parameter overrides, and the Authorization
// and Cookie headers. The first byte chooses the parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <mbedtls/x509_crt.h>

#include "api.h"
#include "certificate_authority.h"
#include "faults.h"
#include "parameter_overrides.h"
#include "random_source.h"
#include "routes.h"
#include "sessions.h"

using namespace veltaris::refserver;

namespace {

const char kAdminEmail[] = "admin@veltaris.test";
const char kOrigin[] = "https://localhost:8443";
const char kChallenge[] = "ZnV6ei1jaGFsbGVuZ2UtMDAwMDAwMDAwMDAwMDAwMA";
const char kToken[] = "fuzz-token";
// The administrator's security-key credential; the seed corpus holds
// assertions signed by its private half.
const char kCredentialId[] = "Y3JlZGVudGlhbC0wMQ";
const char kCredentialKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEohxMvaNuB5O7GqNxMSViWxW4tu4x\n"
    "vgAKUa0w+JGHOgfrdKGLqfKIuyctFw99qXZTez08qf941uJ0hl1QIO1w3g==\n"
    "-----END PUBLIC KEY-----\n";

RandomSource& randomSource() {
  static RandomSource source;
  return source;
}

// Making a CA key takes long; one serves every input.
CertificateAuthority& authority() {
  static std::unique_ptr<CertificateAuthority> ca = CertificateAuthority::createInMemory(randomSource());
  return *ca;
}

Administrator administrator() {
  Administrator admin;
  admin.email = kAdminEmail;
  admin.name = "Fuzz Administrator";
  admin.uid = "a-1";
  admin.authorities = {"ROLE_ADMIN"};
  admin.credentials.push_back(Credential{kCredentialId, *base64urlDecode(kCredentialId), kCredentialKey});
  return admin;
}

User user() {
  User u;
  u.uid = "u-1";
  u.email = "jane@example.org";
  u.alias = "jane-key";
  u.dn = "CN=Jane Example,O=Veltaris LTD";
  u.resource = web::json::value::object();
  u.resource["uid"] = web::json::value::string(u.uid);
  u.resource["email"] = web::json::value::string(u.email);
  return u;
}

// The server's state, fresh for every input so that runs repeat.
struct State {
  RelyingParty relyingParty{{administrator()}, "localhost", kOrigin, std::chrono::minutes(5), randomSource()};
  Sessions sessions{randomSource(), kToken};
  UserDirectory users{{user()}, 2};
  ReferenceApi api{relyingParty, sessions, users, authority()};
};

void checkReply(const Reply& reply) {
  if (reply.status < 200 || reply.status > 599) abort();
  if (reply.status != 200 && !reply.body.is_object()) abort();
  reply.body.serialize();
}

void fuzzTarget(unsigned char selector, const std::string& target) {
  static const char* const kMethods[] = {"GET", "POST", "DELETE", "PUT"};
  const std::string method = kMethods[selector % 4];
  try {
    const web::uri uri(target);
    const Route route = matchRoute(method, web::uri::decode(uri.path()));
    if (route.status != 200 && route.status != 404 && route.status != 405) abort();
    if (route.status == 200 && route.operation.empty()) abort();
    if (route.operation == "showCertificate" && route.pathParameter.find('/') != std::string::npos) abort();
    decodedQuery(uri);
  } catch (const web::uri_exception&) {
    // The listener refuses the target, or the server answers 500.
  }
}

// A login answers a challenge handed out just before, as a client's does.
void fuzzLogin(const std::string& body) {
  State state;
  ParameterOverrides overrides;
  overrides.challenge = kChallenge;
  state.relyingParty.setOverrides(overrides);
  if (!state.relyingParty.begin(kAdminEmail)) abort();
  const Reply reply = state.api.handle("login", ApiRequest{{}, "", "", body});
  checkReply(reply);
  if (reply.status == 200 && !state.sessions.authorised(std::string("Bearer ") + kToken)) abort();
  if (reply.status != 200 && reply.status != 401) abort();
}

void fuzzAuthorised(unsigned char selector, const std::string& text) {
  State state;
  state.sessions.issueToken(kAdminEmail);
  ApiRequest request;
  request.authorization = std::string("Bearer ") + kToken;
  std::string operation;
  switch (selector % 4) {
    case 0:
      operation = "uploadCSR";
      request.body = text;
      break;
    case 1:
    case 2:
      operation = selector % 4 == 1 ? "listUsers" : "csrParameters";
      try {
        request.query = decodedQuery(web::uri("/?" + text));
      } catch (const web::uri_exception&) {
        return;  // a target the listener refuses, or one the server answers with 500
      }
      break;
    default:
      operation = "showCertificate";
      request.pathParameter = text;
      break;
  }
  const Reply reply = state.api.handle(operation, request);
  checkReply(reply);
  // An issued certificate is the one stored for the user, and reads as one.
  if (operation == "uploadCSR" && reply.status == 200) {
    const auto stored = state.users.certificate("u-1");
    if (!stored || *stored != reply.body.at("certificate").as_string()) abort();
    mbedtls_x509_crt issued;
    mbedtls_x509_crt_init(&issued);
    if (mbedtls_x509_crt_parse(&issued, reinterpret_cast<const unsigned char*>(stored->c_str()),
                               stored->size() + 1) != 0)
      abort();
    mbedtls_x509_crt_free(&issued);
  }
}

void fuzzCertificateRequest(const std::string& text) {
  try {
    const CertificateRequest request(text);
    request.signatureValid();
    if (auto usage = request.keyUsage())
      if (*usage > 0xffff) abort();
  } catch (const CertificateError&) {
  }
}

void fuzzControl(unsigned char selector, const std::string& text) {
  try {
    if (selector % 2 == 0) {
      const auto [endpoint, plan] = parseFaultSwitch(text);
      FaultTable table;
      table.set(endpoint, plan);
      table.find(endpoint);
      table.describe().serialize();
    } else {
      describeParameterOverrides(parseParameterOverrides(web::json::value::parse(text))).serialize();
    }
  } catch (const FaultError&) {
  } catch (const OverrideError&) {
  } catch (const web::json::json_exception&) {
  }
}

void fuzzHeaders(const std::string& text) {
  State state;
  state.sessions.issueToken(kAdminEmail);
  state.sessions.authorised(text);
  const std::string cookie = state.sessions.cookieFor(text, true);
  const std::string id = Sessions::sessionIdFromCookieHeader(cookie);
  if (id.empty() || !state.sessions.knowsSession(id)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  switch (data[0] % 6) {
    case 0: fuzzTarget(data[1], text); break;
    case 1: fuzzLogin(text); break;
    case 2: fuzzAuthorised(data[1], text); break;
    case 3: fuzzCertificateRequest(text); break;
    case 4: fuzzControl(data[1], text); break;
    default: fuzzHeaders(text); break;
  }
  return 0;
}
