// The reference signing server: state from a seed file, the API on a
// cpprestsdk listener on loopback, over HTTP or HTTPS.
#pragma once

#include <cpprest/http_listener.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api.h"
#include "certificate_authority.h"
#include "faults.h"
#include "random_source.h"
#include "request_recorder.h"
#include "relying_party.h"
#include "sessions.h"
#include "user_directory.h"

namespace veltaris::refserver {

struct ServerOptions {
  std::string seedPath;
  int port = 0;  // 0: a free port
  bool https = false;
  std::string caDirectory;          // required for HTTPS; else the CA lives in memory
  std::string urlHost = "127.0.0.1";  // host name in the announced base URL
  std::chrono::milliseconds challengeLifetime{std::chrono::minutes(2)};
  std::string fixedToken;   // non-empty: the bearer token of every login
  std::string fixedCookie;  // non-empty: the session ID of every new session
  std::vector<std::pair<std::string, FaultPlan>> faults;
};

class ReferenceServer {
 public:
  // Reads the seed and opens the CA; throws on any problem with either.
  explicit ReferenceServer(ServerOptions options);
  ~ReferenceServer();

  // Starts listening on 127.0.0.1 and returns the base URL, e.g.
  // "https://localhost:8443".
  std::string start();
  void stop();

 private:
  void handle(web::http::http_request request);
  void serve(web::http::http_request request, const std::string& body);
  Reply control(const web::http::http_request& request, const std::string& what, const std::string& body);
  Reply controlFaults(const web::http::http_request& request, const std::string& body);
  Reply controlParameters(const web::http::http_request& request, const std::string& body);
  void record(const web::http::http_request& request, const std::string& operation, int status);
  void sendInPieces(const web::http::http_request& request, web::http::http_response& response,
                    const std::string& text, const std::string& contentType, std::chrono::milliseconds pause);
  // A delay fault's wait for `operation`, cut short when the server stops.
  void waitUnlessStopping(const std::string& operation, std::chrono::milliseconds delay);
  // A pause between two pieces of a trickled body, cut short when the server stops.
  void pauseUnlessStopping(std::chrono::milliseconds pause);
  // The operations whose requests a delay fault holds back now.
  Reply controlDelayed() const;
  void requestEnded();
  bool open(int port);
  void buildState(const std::string& baseUrl);

  ServerOptions options_;
  RandomSource random_;
  Seed seed_;
  std::unique_ptr<CertificateAuthority> authority_;
  std::unique_ptr<UserDirectory> users_;
  std::unique_ptr<RelyingParty> relyingParty_;
  std::unique_ptr<Sessions> sessions_;
  std::unique_ptr<ReferenceApi> api_;
  FaultTable faults_;
  RequestRecorder recorder_;
  std::unique_ptr<web::http::experimental::listener::http_listener> listener_;
  std::string baseUrl_;
  // Requests being served, so that stop() lets them end before the state
  // they use goes away (a delayed one would wake up into a stopped server).
  mutable std::mutex inFlightLock_;
  std::condition_variable inFlightChanged_;
  int inFlight_ = 0;
  std::multiset<std::string> delayed_;  // operations held back by a delay fault now
  bool stopping_ = false;
};

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback addresses.
bool isLoopbackAddress(const std::string& address);

}  // namespace veltaris::refserver
