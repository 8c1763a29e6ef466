/*
 * Runs the reference server on a cpprestsdk listener. The constructor loads the seed, opens or
 * creates the CA and installs the command-line faults. start then picks a port, builds the relying
 * party, sessions, users and API for that base URL, and opens the listener. Each request passes
 * through handle, which counts it in flight and reads the body, and then serve, which routes it,
 * applies any fault plan, answers and records it. inFlightLock_ guards the in-flight count, the
 * stopping_ flag and the set of delayed operations; stop raises the flag so delays and trickles
 * end early, then waits for in-flight requests before closing.
 */
#include "reference_server.h"

#include <arpa/inet.h>
#include <boost/asio/ssl.hpp>
#include <cpprest/producerconsumerstream.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "request_log.h"
#include "parameter_overrides.h"
#include "routes.h"

namespace veltaris::refserver {
namespace {

using web::http::http_request;
using web::http::http_response;
namespace listener = web::http::experimental::listener;

// The OS's choice of a free loopback port; the listener binds it right after.
int freeLoopbackPort() {
  // Binding port 0 lets the OS choose and getsockname reads the choice back. Any failure gives -1.
  // The socket is closed before returning, so the port is free but not reserved, which is why
  // start retries.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// An absent header gives an empty string, which record treats as no Authorization at all.
std::string header(const http_request& request, const char* name) {
  auto it = request.headers().find(name);
  return it == request.headers().end() ? std::string() : it->second;
}

// cpprestsdk's listener offers no way to close a connection before the
// status line. The nearest it has: announce a body and end the stream at
// once, upon which the listener closes the connection before any body byte.
void replyThenHangUp(const http_request& request) {
  http_response response(web::http::status_codes::OK);
  response.set_reason_phrase("OK");
  concurrency::streams::producer_consumer_buffer<uint8_t> buffer;
  buffer.close(std::ios_base::out);
  response.set_body(concurrency::streams::istream(buffer), 64, "application/json");
  request.reply(response);
}

}  // namespace

bool isLoopbackAddress(const std::string& address) {
  in_addr v4;
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

ReferenceServer::ReferenceServer(ServerOptions options) : options_(std::move(options)) {
  std::vector<std::string> notes;
  seed_ = loadSeedFile(options_.seedPath, notes);
  // Checked here as well, so the constructor refuses the combination whatever filled in the
  // options.
  if (options_.https && options_.caDirectory.empty())
    throw std::invalid_argument("HTTPS needs a CA directory");
  std::vector<std::string> hostNames = {"localhost", "127.0.0.1"};
  if (options_.urlHost != "localhost" && options_.urlHost != "127.0.0.1")
    hostNames.push_back(options_.urlHost);
  // Without a CA directory the authority lives only in memory; the check above means that happens
  // only when serving plain HTTP.
  authority_ = options_.caDirectory.empty()
                   ? CertificateAuthority::createInMemory(random_)
                   : CertificateAuthority::openOrCreate(options_.caDirectory, hostNames, random_, notes);
  for (const std::string& note : notes) logLine(note);
  // Command-line faults are installed last, so their call:N counting starts from construction.
  for (const auto& [endpoint, plan] : options_.faults) faults_.set(endpoint, plan);
}

ReferenceServer::~ReferenceServer() { stop(); }

bool ReferenceServer::open(int port) {
  std::string scheme = options_.https ? "https" : "http";
  listener::http_listener_config config;
  if (options_.https) {
    std::string certificate = authority_->serverCertificateFile(), key = authority_->serverKeyFile();
    config.set_ssl_context_callback([certificate, key](boost::asio::ssl::context& context) {
      // Turning off SSLv2, SSLv3, TLS 1.0 and TLS 1.1 leaves TLS 1.2 and later.
      context.set_options(boost::asio::ssl::context::default_workarounds |
                          boost::asio::ssl::context::no_sslv2 | boost::asio::ssl::context::no_sslv3 |
                          boost::asio::ssl::context::no_tlsv1 | boost::asio::ssl::context::no_tlsv1_1);
      context.use_certificate_chain_file(certificate);
      context.use_private_key_file(key, boost::asio::ssl::context::pem);
    });
  }
  auto candidate = std::make_unique<listener::http_listener>(
      web::uri(scheme + "://127.0.0.1:" + std::to_string(port)), config);
  candidate->support([this](http_request request) { handle(std::move(request)); });
  std::string baseUrl = scheme + "://" + options_.urlHost + ":" + std::to_string(port);
  // State is rebuilt before each attempt to open, so no handler ever sees it missing; a failed
  // attempt's state is simply replaced by the next one.
  buildState(baseUrl);
  try {
    candidate->open().wait();
  } catch (const std::exception& e) {
    logLine("cannot listen on port " + std::to_string(port) + ": " + e.what());
    return false;
  }
  // listener_ and baseUrl_ are set only on success; on failure the candidate is destroyed.
  listener_ = std::move(candidate);
  baseUrl_ = baseUrl;
  return true;
}

// Everything a request touches exists before the listener opens.
void ReferenceServer::buildState(const std::string& baseUrl) {
  std::string origin = seed_.origin.empty() ? baseUrl : seed_.origin;
  relyingParty_ = std::make_unique<RelyingParty>(seed_.administrators, seed_.rpId, origin,
                                                 options_.challengeLifetime, random_);
  sessions_ = std::make_unique<Sessions>(random_, options_.fixedToken, options_.fixedCookie);
  users_ = std::make_unique<UserDirectory>(seed_.users, seed_.pageSize);
  // The API is handed the other four objects, which is why it is built after them.
  api_ = std::make_unique<ReferenceApi>(*relyingParty_, *sessions_, *users_, *authority_);
}

std::string ReferenceServer::start() {
  bool listening = false;
  // A fixed port gets one attempt; port 0 gets up to five fresh ports before start throws.
  if (options_.port != 0) {
    listening = open(options_.port);
  } else {
    // Another process may take the chosen port before the listener binds it.
    for (int attempt = 0; attempt < 5 && !listening; ++attempt) {
      int port = freeLoopbackPort();
      listening = port > 0 && open(port);
    }
  }
  if (!listening) throw std::runtime_error("cannot start listening");
  logLine("serving " + baseUrl_ + " (origin " + relyingParty_->origin() + ", rpId " + seed_.rpId + ")");
  return baseUrl_;
}

void ReferenceServer::stop() {
  // Returns at once when nothing is listening, so the destructor's call after an explicit stop
  // does nothing.
  if (!listener_) return;
  {
    std::unique_lock<std::mutex> lock(inFlightLock_);
    stopping_ = true;
    // Waking the waiters lets delayed and trickling requests see stopping_ and finish, so the
    // in-flight count can reach zero; after 10 seconds the listener is closed regardless.
    inFlightChanged_.notify_all();
    if (!inFlightChanged_.wait_for(lock, std::chrono::seconds(10), [this] { return inFlight_ == 0; }))
      logLine("stopping with requests still being served");
  }
  try {
    listener_->close().wait();
  } catch (const std::exception& e) {
    logLine(std::string("closing the listener: ") + e.what());
  }
  listener_.reset();
}

void ReferenceServer::waitUnlessStopping(const std::string& operation, std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(inFlightLock_);
  // delayed_ keeps one entry per waiting request, and erasing by the returned position removes
  // only this request's entry, so two delayed requests to one operation show twice until each
  // ends.
  const auto held = delayed_.insert(operation);
  // wait_for releases the lock while waiting, so other requests and stop can proceed; the wait
  // ends at the delay or as soon as stopping_ is set.
  inFlightChanged_.wait_for(lock, delay, [this] { return stopping_; });
  delayed_.erase(held);
}

void ReferenceServer::pauseUnlessStopping(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(inFlightLock_);
  inFlightChanged_.wait_for(lock, pause, [this] { return stopping_; });
}

// Lists the operations whose requests are currently held by a delay fault, one entry per waiting
// request, so a client can see that a request has reached its delay.
Reply ReferenceServer::controlDelayed() const {
  std::lock_guard<std::mutex> lock(inFlightLock_);
  web::json::value list = web::json::value::array();
  size_t i = 0;
  for (const std::string& operation : delayed_) list[i++] = web::json::value::string(operation);
  return okReply(list);
}

void ReferenceServer::requestEnded() {
  std::lock_guard<std::mutex> lock(inFlightLock_);
  // The notification wakes stop when it is waiting for the count to reach zero.
  --inFlight_;
  inFlightChanged_.notify_all();
}

void ReferenceServer::handle(http_request request) {
  {
    std::lock_guard<std::mutex> lock(inFlightLock_);
    // The count rises before the asynchronous body read, so stop also waits for requests whose
    // body is still arriving.
    ++inFlight_;
  }
  request.extract_utf8string(true).then([this, request](pplx::task<std::string> body) {
    // Its destructor decrements the count on every way out of the continuation, exceptions
    // included.
    struct Ended {
      ReferenceServer* server;
      ~Ended() { server->requestEnded(); }
    } ended{this};
    std::string text;
    try {
      text = body.get();
    } catch (const std::exception&) {
      // An unreadable body is served as an empty one.
    }
    try {
      serve(request, text);
    } catch (const std::exception& e) {
      logLine(std::string("request failed: ") + e.what());
      // Any exception from serve becomes a bare 500, and the count still drops.
      request.reply(web::http::status_codes::InternalError);
    }
  });
}

void ReferenceServer::serve(http_request request, const std::string& body) {
  const web::uri uri = request.relative_uri();
  const std::string path = web::uri::decode(uri.path());
  Route route = matchRoute(request.method(), path);
  std::optional<FaultPlan> plan;
  // Control requests never get faults. find is called only here, once per request, which is what
  // advances the call:N counters.
  if (!route.operation.empty() && route.operation != "control") plan = faults_.find(route.operation);
  std::string logText = request.method() + " " + uri.to_string();
  if (plan) logText += " [fault " + plan->text + "]";

  // The delay comes before every other switch, so delay with drop waits first and then hangs up.
  if (plan && plan->delay.count() > 0) waitUnlessStopping(route.operation, plan->delay);
  if (plan && plan->dropConnection) {
    // A dropped connection is recorded with status 0, since no status is ever sent.
    record(request, route.operation, 0);
    replyThenHangUp(request);
    logLine(logText + " -> connection dropped");
    return;
  }

  Reply reply;
  // A route miss wins over everything; control comes before the fault switches, which the check
  // above already keeps off control routes.
  if (route.status != 200) {
    reply = errorReply(route.status, "nothing here");
  } else if (route.operation == "control") {
    reply = control(request, route.pathParameter, body);
  } else if (plan && plan->redirectTo) {
    // A redirect defaults to 302, but a status:CODE given with it replaces that; e.g.
    // redirect:URL,status:307 answers 307 with the Location header added below.
    reply = errorReply(plan->status.value_or(302), "moved");
  } else if (plan && plan->status) {
    reply = errorReply(*plan->status, "injected fault");
  } else {
    ApiRequest apiRequest{decodedQuery(uri), route.pathParameter, header(request, "Authorization"), body};
    reply = api_->handle(route.operation, apiRequest);
    // Body faults touch only 200 replies, and endless touches only a reply that has an integer
    // pageNumber.
    if (plan && plan->endless && reply.status == 200 && reply.body.has_integer_field("pageNumber"))
      fillEmptyPage(reply.body.at("pageNumber").as_integer(), reply.body);
    if (plan && plan->pageNumber && reply.status == 200) spoilPageNumber(*plan->pageNumber, reply.body);
    if (plan && plan->notCertificate && reply.status == 200) spoilCertificate(reply.body);
  }

  std::string text = reply.body.serialize();
  // Order matters: malformed halves the body (a 40-character body keeps its first 20), empty then
  // clears it, and pad fills whatever is left, so empty with pad:100 sends 100 blanks.
  if (plan && plan->malformedBody) text = text.substr(0, text.size() / 2);  // a cut-off JSON document
  if (plan && plan->emptyBody) text.clear();
  if (plan && text.size() < plan->padTo) text.append(plan->padTo - text.size(), ' ');
  std::string contentType = plan && plan->contentType ? *plan->contentType : "application/json; charset=utf-8";

  http_response response(static_cast<web::http::status_code>(reply.status));
  response.set_reason_phrase(reasonPhrase(reply.status));
  // Every reply carries Set-Cookie, errors and injected faults included; whether HTTPS is on is
  // passed along with the request's Cookie header.
  response.headers().add("Set-Cookie", sessions_->cookieFor(header(request, "Cookie"), options_.https));
  if (reply.status == 401) response.headers().add("WWW-Authenticate", "Bearer");
  if (plan && plan->redirectTo) response.headers().add("Location", *plan->redirectTo);
  // Control requests are never recorded, so reading the log does not change it.
  if (route.operation != "control") record(request, route.operation, reply.status);
  if (plan && (plan->trickle || plan->chunked)) {
    // Chunked without trickle passes a zero pause, which sends large pieces with no waiting.
    sendInPieces(request, response, text, contentType, plan->trickle.value_or(std::chrono::milliseconds(0)));
  } else {
    response.set_body(text, contentType);
    request.reply(response);
  }
  logLine(logText + " -> " + std::to_string(reply.status));
}

// The body through a stream of unknown length, so the listener sends it
// chunked: with a pause, one byte at a time, as it becomes available; without
// one, in large pieces.
void ReferenceServer::sendInPieces(const http_request& request, http_response& response, const std::string& text,
                                   const std::string& contentType, std::chrono::milliseconds pause) {
  concurrency::streams::producer_consumer_buffer<uint8_t> buffer;
  // The reply goes out before any byte is written, so the headers are sent at once and the body
  // follows as the buffer fills.
  response.set_body(concurrency::streams::istream(buffer), contentType);
  request.reply(response);
  // E.g. a 100-byte body with trickle:50 takes 100 one-byte writes and about five seconds; with no
  // pause a body under 64 KiB goes in one write.
  const size_t piece = pause.count() > 0 ? 1 : 64 * 1024;
  for (size_t at = 0; at < text.size(); at += piece) {
    const size_t length = std::min(piece, text.size() - at);
    // putn_nocopy reads straight from text, which belongs to serve and lives until this returns; a
    // short write ends the loop.
    if (buffer.putn_nocopy(reinterpret_cast<const uint8_t*>(text.data() + at), length).get() != length) break;
    buffer.sync().wait();
    if (pause.count() > 0) {
      // After each pause a stop ends the trickle, and the remaining bytes are never sent.
      pauseUnlessStopping(pause);
      std::lock_guard<std::mutex> lock(inFlightLock_);
      if (stopping_) break;
    }
  }
  // Closing the output side ends the chunked body; without it the client would wait for more.
  buffer.close(std::ios_base::out).wait();
}

void ReferenceServer::record(const http_request& request, const std::string& operation, int status) {
  RecordedRequest recorded;
  recorded.method = request.method();
  recorded.target = request.relative_uri().to_string();
  recorded.operation = operation;
  recorded.status = status;
  std::string authorization = header(request, "Authorization");
  // Issued means the Sessions object accepts the header, Other means some other value was sent,
  // and Absent means no Authorization header came at all.
  if (authorization.empty()) recorded.authorization = AuthorizationSent::Absent;
  else if (sessions_->authorised(authorization)) recorded.authorization = AuthorizationSent::Issued;
  else recorded.authorization = AuthorizationSent::Other;
  auto cookie = request.headers().find("Cookie");
  if (cookie != request.headers().end()) recorded.cookie = cookie->second;
  recorder_.add(std::move(recorded));
}

// The control endpoints answer only peers on this machine and need no token:
// /control/faults, /control/assertion-parameters (GET shows, POST sets,
// DELETE clears) and /control/requests (GET lists, DELETE forgets).
Reply ReferenceServer::control(const http_request& request, const std::string& what, const std::string& body) {
  // The peer's address is checked on every control request; no token is asked for.
  if (!isLoopbackAddress(request.remote_address()))
    return errorReply(403, "the control endpoint answers on loopback only");
  if (what == "faults") return controlFaults(request, body);
  if (what == "assertion-parameters") return controlParameters(request, body);
  if (what == "delayed") return controlDelayed();
  // Any other control path lands on the request log: DELETE empties it and the reply then lists
  // nothing, while other methods only list it.
  if (request.method() == "DELETE") recorder_.clear();
  return okReply(recorder_.describe());
}

Reply ReferenceServer::controlParameters(const http_request& request, const std::string& body) {
  // Methods other than DELETE and POST only show the current overrides. A POST that fails to parse
  // leaves them unchanged, since setOverrides runs only after parsing succeeds.
  if (request.method() == "DELETE") {
    relyingParty_->setOverrides(ParameterOverrides());
  } else if (request.method() == "POST") {
    try {
      relyingParty_->setOverrides(parseParameterOverrides(web::json::value::parse(body)));
    } catch (const web::json::json_exception& e) {
      return errorReply(400, std::string("not JSON: ") + e.what());
    } catch (const OverrideError& e) {
      return errorReply(400, e.what());
    }
  }
  return okReply(describeParameterOverrides(relyingParty_->overrides()));
}

// GET lists the faults, POST {"operation": "plan", ...} sets them (an empty
// plan clears one), DELETE clears all.
Reply ReferenceServer::controlFaults(const http_request& request, const std::string& body) {
  // Every entry is parsed before any is applied, so one bad entry in a POST leaves the whole table
  // unchanged. E.g. {"listUsers": "status:503", "login": null} sets one plan and clears the other.
  if (request.method() == "DELETE") {
    faults_.clearAll();
  } else if (request.method() == "POST") {
    std::vector<std::pair<std::string, FaultPlan>> changes;
    try {
      web::json::value json = web::json::value::parse(body);
      if (!json.is_object()) return errorReply(400, "expected {\"operation\": \"fault\", ...}");
      for (const auto& [endpoint, value] : json.as_object()) {
        if (!value.is_string() && !value.is_null())
          return errorReply(400, "a fault is given as text, or null to clear it");
        // null becomes an empty plan, which parseFaultSwitch treats as clearing that operation.
        std::string text = value.is_string() ? value.as_string() : std::string();
        changes.push_back(parseFaultSwitch(endpoint + "=" + text));
      }
    } catch (const web::json::json_exception& e) {
      return errorReply(400, std::string("not JSON: ") + e.what());
    } catch (const FaultError& e) {
      return errorReply(400, e.what());
    }
    for (const auto& [endpoint, plan] : changes) faults_.set(endpoint, plan);
  }
  return okReply(faults_.describe());
}

}  // namespace veltaris::refserver
