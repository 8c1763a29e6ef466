// Injected faults, per API operation, for exercising a client's error paths.
//
// A fault plan is a comma-separated list of switches:
//   status:CODE          answer CODE (with a JSON error body) instead of serving
//   delay:MS             wait MS milliseconds before answering
//   content-type[:TYPE]  serve, but label the reply TYPE (default text/html)
//   malformed            serve, but send a truncated JSON body
//   empty                serve, but send an empty body
//   drop                 close the connection instead of answering
//   page-number:KIND     listUsers only: serve, but spoil the page number:
//                        repeat (each page after the first names the page
//                        before it), back (names the page two before it),
//                        max (always 2147483647), missing (no pageNumber)
//   not-certificate      showCertificate and uploadCSR only: serve, but put a
//                        text that is no certificate in the reply's certificate
//   redirect:URL         answer with a redirect to URL (status 302, or the
//                        status:CODE given with it) instead of serving
//   trickle:MS           serve, but send the body one byte every MS
//                        milliseconds (chunked, no Content-Length)
//   pad:BYTES            serve, but pad the JSON body with blanks to BYTES
//   chunked              serve, but send the body chunked, without
//                        Content-Length
//   endless              listUsers only: serve, but a page past the end of
//                        the list holds made-up users, so no page is empty
//   call:N               the other switches hit only the Nth request of the
//                        operation, counted from when the plan was set; the
//                        others are served as usual
// e.g. "listUsers=delay:500,status:503", "login=redirect:https://127.0.0.1:9/x".
// A URL in a plan holds no comma.
#pragma once

#include <cpprest/json.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace veltaris::refserver {

struct FaultError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The operation names faults are set for.
const std::vector<std::string>& faultEndpoints();

enum class PageNumberFault { Repeat, Back, Max, Missing };

struct FaultPlan {
  std::string text;  // as it was given
  std::optional<int> status;
  std::chrono::milliseconds delay{0};
  std::optional<std::string> contentType;
  bool malformedBody = false;
  bool emptyBody = false;
  bool dropConnection = false;
  std::optional<PageNumberFault> pageNumber;
  bool notCertificate = false;
  std::optional<std::string> redirectTo;
  std::optional<std::chrono::milliseconds> trickle;
  size_t padTo = 0;
  bool chunked = false;
  bool endless = false;
  std::optional<int> onlyCall;  // 1-based; unset: every request
};

// Fills an empty listUsers page (the list's end) with made-up users.
void fillEmptyPage(int page, web::json::value& reply);

// Applies a page-number fault to a listUsers reply body.
void spoilPageNumber(PageNumberFault fault, web::json::value& page);
// Puts a text that is no certificate into a certificate reply's "certificate".
void spoilCertificate(web::json::value& reply);

FaultPlan parseFaultPlan(const std::string& text);
// "endpoint=plan"; an empty plan clears the endpoint's faults.
std::pair<std::string, FaultPlan> parseFaultSwitch(const std::string& text);

class FaultTable {
 public:
  void set(const std::string& endpoint, const FaultPlan& plan);
  void clear(const std::string& endpoint);
  void clearAll();
  // The plan that applies to a request of the operation now arriving (this
  // counts the request for call:N plans), or nothing.
  std::optional<FaultPlan> find(const std::string& endpoint);
  // {"listUsers": "status:503", ...}
  web::json::value describe() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FaultPlan> plans_;
  std::map<std::string, int> calls_;  // requests since the operation's plan was set
};

}  // namespace veltaris::refserver
