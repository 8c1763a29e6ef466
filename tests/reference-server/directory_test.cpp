// Listing users, the bearer and cookie rules, and certificate issuing,
// against the real program.
#include <gtest/gtest.h>
#include <mbedtls/oid.h>
#include <mbedtls/pem.h>
#include <mbedtls/x509_crt.h>
#include <mbedtls/x509_csr.h>

#include <algorithm>

#include "fixture.h"

namespace refserver_test {
namespace {

using veltaris::refserver::base64Encode;
using veltaris::refserver::Bytes;
using veltaris::refserver::toBytes;
using web::json::value;

class DirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The CA directory is placed under the server's own directory. The issuing test reads the CA
    // certificate back from there as ca/ca.pem.
    server_ = new SeededServer({"--ca-dir", "{dir}/ca"});
    // One logged-in client for the whole suite, carrying the admin's bearer token.
    api_ = new Http(server_->loggedIn(server_->admin, "admin@veltaris.test", 1));
  }
  static void TearDownTestSuite() {
    // The client is deleted before the server it belongs to.
    delete api_;
    delete server_;
  }
  static SeededServer* server_;
  static Http* api_;
};

SeededServer* DirectoryTest::server_ = nullptr;
Http* DirectoryTest::api_ = nullptr;

TEST_F(DirectoryTest, EveryOperationButLoginNeedsTheBearerToken) {
  Http anonymous = server_->http();
  const std::string uid = server_->uidOf("mia@veltaris.test");
  // Each path is tried with no credentials and must answer 401 with the reason "Unauthorized".
  for (const std::string& path : {std::string("/api/v1/users?page=0&sort=email"),
                                  "/api/v1/user-signature-certificates/params?userId=" + uid,
                                  "/api/v1/user-signature-certificates/" + uid}) {
    Answer answer = anonymous.get(path);
    EXPECT_EQ(answer.status, 401) << path;
    EXPECT_EQ(answer.reason, "Unauthorized") << path;
  }
  value upload = value::object();
  upload["certificate"] = value::string("AAAA");
  upload["email"] = value::string("mia@veltaris.test");
  // The upload is refused with 401 as well, whatever its body holds.
  EXPECT_EQ(anonymous.post("/api/v1/user-signature-certificates", upload).status, 401);
}

TEST_F(DirectoryTest, PagesListEveryUserOnceSortedByEmail) {
  std::vector<std::string> listed;
  int page = 0;
  // Walks the pages until one has empty data. Each page must echo its own number and a pageSize of
  // 3. The check at the end of each pass stops a listing that never ends after ten pages.
  for (;; ++page) {
    Answer answer = api_->get("/api/v1/users?page=" + std::to_string(page) + "&sort=email");
    ASSERT_EQ(answer.status, 200);
    value json = answer.json();
    EXPECT_EQ(json.at("pageNumber").as_integer(), page);
    EXPECT_EQ(json.at("pageSize").as_integer(), 3);
    ASSERT_TRUE(json.at("data").is_array());
    if (json.at("data").size() == 0) break;
    EXPECT_LE(json.at("data").size(), 3u);
    for (const value& user : json.at("data").as_array()) {
      listed.push_back(user.at("email").as_string());
      EXPECT_EQ(user.at("uid").as_string(), server_->uidOf(user.at("email").as_string()));
      // The alias, returned by the CSR parameters, must not appear in the listing.
      EXPECT_FALSE(user.has_field("alias")) << "server-side data stays out of the listing";
    }
    ASSERT_LT(page, 10) << "the listing never ends";
  }
  std::vector<std::string> expected = seededEmails();
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // Pages 0 to 2 held users and page 3 was the first empty one, where the loop stopped.
  EXPECT_EQ(page, 3);

  // Without parameters: page 0 by e-mail; a far page: empty.
  EXPECT_EQ(api_->get("/api/v1/users").json().at("data").at(0).at("email").as_string(), expected.front());
  EXPECT_EQ(api_->get("/api/v1/users?page=99").json().at("data").size(), 0u);
  EXPECT_EQ(api_->get("/api/v1/users?sort=email,desc").json().at("data").at(0).at("email").as_string(),
            expected.back());
  // A negative page or an unknown sort key is refused with 400.
  EXPECT_EQ(api_->get("/api/v1/users?page=-1").status, 400);
  EXPECT_EQ(api_->get("/api/v1/users?sort=shoe-size").status, 400);
}

TEST_F(DirectoryTest, SessionCookieIsSetAndAcceptedBackVerbatim) {
  // A copy of the suite client, so that the Cookie headers set here do not reach other tests.
  Http client = *api_;
  Answer first = client.get("/api/v1/users");
  ASSERT_EQ(first.setCookie.rfind("VELTARIS_SESSION=", 0), 0u) << first.setCookie;
  // The client echoes the whole Set-Cookie value, attributes and all.
  client.headers["Cookie"] = first.setCookie;
  // The echoed session is kept: the server sets the same cookie again, on another page as well.
  EXPECT_EQ(client.get("/api/v1/users").setCookie, first.setCookie);
  EXPECT_EQ(client.get("/api/v1/users?page=1").setCookie, first.setCookie);
  client.headers["Cookie"] = "VELTARIS_SESSION=made-up";
  // An unknown session ID gets a new session with a different cookie.
  EXPECT_NE(client.get("/api/v1/users").setCookie, first.setCookie);
}

TEST_F(DirectoryTest, CsrParametersAreTheUsersAliasAndDn) {
  Answer answer = api_->get("/api/v1/user-signature-certificates/params?userId=" + server_->uidOf("eve@veltaris.test"));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json().at("alias").as_string(), "alias-eve");
  EXPECT_EQ(answer.json().at("dn").as_string(), "CN=eve,O=Veltaris LTD,C=GB");
  // An unknown uid answers 404 both for the parameters and for the certificate.
  EXPECT_EQ(api_->get("/api/v1/user-signature-certificates/params?userId=nobody").status, 404);
  EXPECT_EQ(api_->get("/api/v1/user-signature-certificates/nobody").status, 404);
}

// A PKCS#10 request for `key`, signed by it, as PEM.
std::string makeRequest(TestAuthenticator& key, unsigned char usage) {
  // Signs with SHA-256 using the authenticator's key. The subject is a placeholder, since the
  // issued certificate takes the user's DN. A usage of 0 leaves the key-usage extension out of the
  // request.
  mbedtls_x509write_csr csr;
  mbedtls_x509write_csr_init(&csr);
  mbedtls_x509write_csr_set_md_alg(&csr, MBEDTLS_MD_SHA256);
  mbedtls_x509write_csr_set_key(&csr, key.key());
  EXPECT_EQ(mbedtls_x509write_csr_set_subject_name(&csr, "CN=ignored by the server"), 0);
  if (usage) {
    EXPECT_EQ(mbedtls_x509write_csr_set_key_usage(&csr, usage), 0);
  }
  // The PEM is written into a 4096-byte zero-filled buffer. Returning c_str() cuts the string at
  // the first NUL, which drops the unused tail.
  std::string pem(4096, '\0');
  EXPECT_EQ(mbedtls_x509write_csr_pem(&csr, reinterpret_cast<unsigned char*>(pem.data()), pem.size(),
                                      veltaris::refserver::RandomSource::generate, key.random().context()),
            0);
  mbedtls_x509write_csr_free(&csr);
  return pem.c_str();
}

// The same request with one byte of its signature changed.
std::string withSpoiledSignature(const std::string& pem) {
  mbedtls_x509_csr parsed;
  mbedtls_x509_csr_init(&parsed);
  // The length includes the terminating NUL, which mbedtls needs in order to treat the input as
  // PEM.
  EXPECT_EQ(mbedtls_x509_csr_parse(&parsed, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1), 0);
  // The DER is copied before the free, because raw points into the parsed structure.
  Bytes der(parsed.raw.p, parsed.raw.p + parsed.raw.len);
  mbedtls_x509_csr_free(&parsed);
  der.back() ^= 0x01;  // inside the signature's s value
  std::string out(4096, '\0');
  size_t length = 0;
  EXPECT_EQ(mbedtls_pem_write_buffer("-----BEGIN CERTIFICATE REQUEST-----\n", "-----END CERTIFICATE REQUEST-----\n",
                                     der.data(), der.size(), reinterpret_cast<unsigned char*>(out.data()),
                                     out.size(), &length),
            0);
  // c_str() cuts the zero-filled buffer down to the PEM text.
  return out.c_str();
}

// The certificate field carries the base64 of the whole PEM text, together with the user's e-mail.
value uploadBody(const std::string& pem, const std::string& email) {
  value body = value::object();
  body["certificate"] = value::string(base64Encode(toBytes(pem)));
  body["email"] = value::string(email);
  return body;
}

Bytes publicKeyDer(mbedtls_pk_context* key) {
  unsigned char buffer[512];
  // mbedtls writes the DER at the end of the buffer and returns its length, so the bytes are taken
  // from the buffer's tail.
  int length = mbedtls_pk_write_pubkey_der(key, buffer, sizeof buffer);
  EXPECT_GT(length, 0);
  return Bytes(buffer + sizeof buffer - length, buffer + sizeof buffer);
}

TEST_F(DirectoryTest, IssuedCertificateVerifiesAgainstTheCaAndCarriesTheRequestsKey) {
  const std::string email = "carl@veltaris.test", uid = server_->uidOf(email);
  // Before any upload, this user has no certificate to show.
  EXPECT_EQ(api_->get("/api/v1/user-signature-certificates/" + uid).status, 404) << "none issued yet";

  TestAuthenticator userKey;
  Answer upload = api_->post("/api/v1/user-signature-certificates",
                             uploadBody(makeRequest(userKey, MBEDTLS_X509_KU_DIGITAL_SIGNATURE |
                                                                 MBEDTLS_X509_KU_NON_REPUDIATION), email));
  ASSERT_EQ(upload.status, 200) << upload.body;
  EXPECT_EQ(upload.json().at("uid").as_string(), uid);

  Answer shown = api_->get("/api/v1/user-signature-certificates/" + uid);
  ASSERT_EQ(shown.status, 200);
  std::string pem = shown.json().at("certificate").as_string();
  // The certificate shown afterwards is the same PEM that the upload answer returned.
  EXPECT_EQ(pem, upload.json().at("certificate").as_string());
  ASSERT_EQ(pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);

  mbedtls_x509_crt ca, issued;
  mbedtls_x509_crt_init(&ca);
  mbedtls_x509_crt_init(&issued);
  std::string caPem = readText(server_->dir.file("ca/ca.pem"));
  ASSERT_EQ(mbedtls_x509_crt_parse(&ca, reinterpret_cast<const unsigned char*>(caPem.c_str()), caPem.size() + 1), 0);
  ASSERT_EQ(mbedtls_x509_crt_parse(&issued, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1), 0);
  uint32_t flags = 0;
  // The issued certificate must chain to the CA in the server's directory. On failure, the
  // verification flags are printed.
  EXPECT_EQ(mbedtls_x509_crt_verify(&issued, &ca, nullptr, nullptr, &flags, nullptr, nullptr), 0) << flags;
  // The certificate carries the request's public key.
  EXPECT_EQ(publicKeyDer(&issued.pk), publicKeyDer(userKey.key()));
  char subject[256];
  mbedtls_x509_dn_gets(subject, sizeof subject, &issued.subject);
  // The subject is the user's DN from the server, not the CN written in the request.
  EXPECT_STREQ(subject, "CN=carl, O=Veltaris LTD, C=GB");
  // The key usage is copied from the request, and the certificate is not a CA.
  EXPECT_EQ(issued.key_usage, unsigned(MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_NON_REPUDIATION));
  EXPECT_EQ(issued.ca_istrue, 0);
  mbedtls_x509_crt_free(&issued);
  mbedtls_x509_crt_free(&ca);
}

TEST_F(DirectoryTest, BadRequestsAreRefusedAndStoreNothing) {
  const std::string email = "dan@veltaris.test";
  TestAuthenticator userKey;
  std::string good = makeRequest(userKey, MBEDTLS_X509_KU_DIGITAL_SIGNATURE);

  // A spoiled signature, text that is not base64, and text that is not a request each answer 400.
  // An unknown e-mail answers 404.
  Answer spoiled = api_->post("/api/v1/user-signature-certificates", uploadBody(withSpoiledSignature(good), email));
  EXPECT_EQ(spoiled.status, 400) << spoiled.body;
  value notBase64 = uploadBody(good, email);
  notBase64["certificate"] = value::string("*** not base64 ***");
  EXPECT_EQ(api_->post("/api/v1/user-signature-certificates", notBase64).status, 400);
  EXPECT_EQ(api_->post("/api/v1/user-signature-certificates", uploadBody("no request", email)).status, 400);
  EXPECT_EQ(api_->post("/api/v1/user-signature-certificates", uploadBody(good, "stranger@veltaris.test")).status, 404);
  // None of the refused uploads stored a certificate for this user.
  EXPECT_EQ(api_->get("/api/v1/user-signature-certificates/" + server_->uidOf(email)).status, 404);

  // The good one is accepted; without key usage in the request the
  // certificate has none either.
  std::string plain = makeRequest(userKey, 0);
  Answer accepted = api_->post("/api/v1/user-signature-certificates", uploadBody(plain, email));
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  std::string pem = accepted.json().at("certificate").as_string();
  mbedtls_x509_crt issued;
  mbedtls_x509_crt_init(&issued);
  ASSERT_EQ(mbedtls_x509_crt_parse(&issued, reinterpret_cast<const unsigned char*>(pem.c_str()), pem.size() + 1), 0);
  // The request had no key usage, so the certificate has no key-usage extension.
  EXPECT_EQ(issued.ext_types & MBEDTLS_X509_EXT_KEY_USAGE, 0);
  mbedtls_x509_crt_free(&issued);
}

}  // namespace
}  // namespace refserver_test
