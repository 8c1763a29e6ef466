// HTTPS with the generated test CA, trusted the way the program's HTTP
// client on Linux trusts it: through SSL_CERT_FILE.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixture.h"

namespace refserver_test {
namespace {

TEST(HttpsTest, ClientThatTrustsTheGeneratedCaTalksToTheServer) {
  SeededServer server({"--https", "--ca-dir", "{dir}/ca", "--url-host", "localhost"});
  ASSERT_EQ(server.server->baseUrl().rfind("https://localhost:", 0), 0u) << server.server->baseUrl();
  const std::string caFile = server.dir.file("ca/ca.pem");
  const std::string path = "/api/v1/login?email=admin%40veltaris.test";

  // An unrelated trust store: the certificate is refused.
  writeText(server.dir.file("other.pem"), readText(server.dir.file("ca/server.pem")));
  ::setenv("SSL_CERT_FILE", server.dir.file("other.pem").c_str(), 1);
  EXPECT_THROW(server.http().get(path), web::http::http_exception);

  ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  Answer answer = server.http().get(path);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json().at("origin").as_string(), server.origin());
  EXPECT_NE(answer.setCookie.find("; Secure"), std::string::npos);

  // The certificate names 127.0.0.1 as well.
  std::string port = server.origin().substr(server.origin().rfind(':'));
  EXPECT_EQ(Http("https://127.0.0.1" + port).get(path).status, 200);
  ::unsetenv("SSL_CERT_FILE");

  // A second start on the same directory keeps the CA.
  std::string caBefore = readText(caFile);
  EXPECT_EQ(server.server->stop(), 0);
  ServerProcess again({"--seed", server.dir.file("seed.json"), "--https", "--ca-dir", server.dir.file("ca")});
  EXPECT_EQ(readText(caFile), caBefore);
}

}  // namespace
}  // namespace refserver_test
