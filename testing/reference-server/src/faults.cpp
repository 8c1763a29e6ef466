/*
 * Parses fault switches written as operation=fault,fault into a FaultPlan and checks that they
 * suit the operation. FaultTable keeps one plan per endpoint, guarded by a single mutex. Its find
 * method counts calls per endpoint, so a plan with call:N fires on the N-th call only, and set and
 * clear restart that count. spoilCertificate, fillEmptyPage and spoilPageNumber rewrite a JSON
 * reply in place when a plan asks for it.
 */
#include "faults.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace veltaris::refserver {
namespace {

int parseNumber(const std::string& text, int low, int high, const std::string& what) {
  // Not ::isdigit: a text byte above 0x7f is a negative char, outside its domain.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw FaultError(what + " needs a number, not \"" + text + "\"");
  // At most 9 digits keeps stoi within int. The range check then applies, so "status:700" fails
  // against 100..599.
  int value = std::stoi(text);
  if (value < low || value > high)
    throw FaultError(what + " must lie between " + std::to_string(low) + " and " + std::to_string(high));
  return value;
}

PageNumberFault parsePageNumberFault(const std::string& kind) {
  if (kind == "repeat") return PageNumberFault::Repeat;
  if (kind == "back") return PageNumberFault::Back;
  if (kind == "max") return PageNumberFault::Max;
  if (kind == "missing") return PageNumberFault::Missing;
  throw FaultError("page-number takes repeat, back, max or missing, not \"" + kind + "\"");
}

// The name is everything before the first colon. Switches that take no argument fall through to
// "unknown fault" when given one, such as "drop:1". A later switch of the same name overrides the
// earlier one.
void applySwitch(FaultPlan& plan, const std::string& item) {
  auto colon = item.find(':');
  std::string name = item.substr(0, colon);
  std::string argument = colon == std::string::npos ? "" : item.substr(colon + 1);
  bool hasArgument = colon != std::string::npos;
  if (name == "status") {
    plan.status = parseNumber(argument, 100, 599, "status");
  } else if (name == "delay") {
    plan.delay = std::chrono::milliseconds(parseNumber(argument, 0, 600000, "delay"));
  } else if (name == "content-type") {
    // "content-type" alone means HTML, while "content-type:" with nothing after the colon is
    // refused.
    plan.contentType = hasArgument ? argument : "text/html; charset=utf-8";
    if (plan.contentType->empty()) throw FaultError("content-type needs a type after the colon");
  } else if (name == "malformed" && !hasArgument) {
    plan.malformedBody = true;
  } else if (name == "empty" && !hasArgument) {
    plan.emptyBody = true;
  } else if (name == "drop" && !hasArgument) {
    plan.dropConnection = true;
  } else if (name == "not-certificate" && !hasArgument) {
    plan.notCertificate = true;
  } else if (name == "page-number") {
    plan.pageNumber = parsePageNumberFault(argument);
  } else if (name == "redirect") {
    if (argument.empty()) throw FaultError("redirect needs a URL after the colon");
    plan.redirectTo = argument;
  } else if (name == "trickle") {
    plan.trickle = std::chrono::milliseconds(parseNumber(argument, 1, 60000, "trickle"));
  } else if (name == "pad") {
    plan.padTo = static_cast<size_t>(parseNumber(argument, 1, 100000000, "pad"));
  } else if (name == "chunked" && !hasArgument) {
    plan.chunked = true;
  } else if (name == "endless" && !hasArgument) {
    plan.endless = true;
  } else if (name == "call") {
    plan.onlyCall = parseNumber(argument, 1, 1000000, "call");
  } else {
    throw FaultError("unknown fault \"" + item + "\"");
  }
}

void requireEndpoint(const std::string& endpoint) {
  const auto& known = faultEndpoints();
  if (std::find(known.begin(), known.end(), endpoint) == known.end())
    throw FaultError("unknown operation \"" + endpoint + "\"");
}

}  // namespace

const std::vector<std::string>& faultEndpoints() {
  static const std::vector<std::string> names = {"getAssertionParameters", "login", "listUsers",
                                                 "csrParameters", "uploadCSR", "showCertificate"};
  return names;
}

FaultPlan parseFaultPlan(const std::string& text) {
  FaultPlan plan;
  plan.text = text;
  size_t start = 0;
  // Splits on commas. A trailing comma is ignored, because start then equals the size, but an
  // empty item in the middle, as in "a,,b", is an unknown fault.
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    applySwitch(plan, text.substr(start, end - start));
    start = end + 1;
  }
  if (plan.malformedBody && plan.emptyBody) throw FaultError("malformed and empty exclude each other");
  // call:N only picks which call a fault applies to, so a plan holding it alone is refused. An
  // empty text passes with no fault at all.
  const bool hasFault = plan.status || plan.delay.count() > 0 || plan.contentType || plan.malformedBody ||
                        plan.emptyBody || plan.dropConnection || plan.pageNumber || plan.redirectTo ||
                        plan.trickle || plan.padTo > 0 || plan.chunked || plan.endless || plan.notCertificate;
  if (plan.onlyCall && !hasFault) throw FaultError("call:N needs a fault to apply at that call");
  return plan;
}

std::pair<std::string, FaultPlan> parseFaultSwitch(const std::string& text) {
  // Only the first '=' splits, so a redirect URL may itself contain '='.
  auto equals = text.find('=');
  if (equals == std::string::npos) throw FaultError("a fault is written operation=fault, not \"" + text + "\"");
  std::string endpoint = text.substr(0, equals);
  requireEndpoint(endpoint);
  FaultPlan plan = parseFaultPlan(text.substr(equals + 1));
  if (plan.pageNumber && endpoint != "listUsers") throw FaultError("page-number applies to listUsers only");
  if (plan.notCertificate && endpoint != "showCertificate" && endpoint != "uploadCSR")
    throw FaultError("not-certificate applies to showCertificate and uploadCSR only");
  if (plan.endless && endpoint != "listUsers") throw FaultError("endless applies to listUsers only");
  return {endpoint, plan};
}

void spoilCertificate(web::json::value& reply) {
  // Only a string certificate field is replaced, with fixed PEM-framed text that is not a
  // certificate; other replies pass unchanged.
  if (reply.is_object() && reply.has_string_field("certificate"))
    reply["certificate"] = web::json::value::string("-----BEGIN CERTIFICATE-----\nbm8gY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
}

void fillEmptyPage(int page, web::json::value& reply) {
  if (!reply.is_object() || !reply.has_array_field("data") || reply.at("data").size() > 0) return;
  web::json::value users = web::json::value::array();
  for (int i = 0; i < 3; ++i) {
    const std::string name = "filler-" + std::to_string(page) + "-" + std::to_string(i);
    web::json::value user = web::json::value::object();
    user["uid"] = web::json::value::string("uid-" + name);
    user["email"] = web::json::value::string(name + "@filler.test");
    users[i] = user;
  }
  reply["data"] = users;
  reply["pageNumber"] = page;
}

void spoilPageNumber(PageNumberFault fault, web::json::value& page) {
  if (!page.is_object() || !page.has_integer_field("pageNumber")) return;
  const int served = page.at("pageNumber").as_integer();
  // Repeat and Back leave page 0 as it is. From page 3 they report 2 and 1, and Back on page 1
  // reports -1. Max reports 2147483647, and Missing removes the field.
  switch (fault) {
    case PageNumberFault::Repeat:
      if (served > 0) page["pageNumber"] = served - 1;
      break;
    case PageNumberFault::Back:
      if (served > 0) page["pageNumber"] = served - 2;
      break;
    case PageNumberFault::Max:
      page["pageNumber"] = std::numeric_limits<int32_t>::max();
      break;
    case PageNumberFault::Missing:
      page.erase("pageNumber");
      break;
  }
}

void FaultTable::set(const std::string& endpoint, const FaultPlan& plan) {
  requireEndpoint(endpoint);
  std::lock_guard<std::mutex> lock(mutex_);
  // A plan with empty text removes the entry, and the call count restarts either way.
  if (plan.text.empty()) plans_.erase(endpoint);
  else plans_[endpoint] = plan;
  calls_.erase(endpoint);
}

void FaultTable::clear(const std::string& endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.erase(endpoint);
  calls_.erase(endpoint);
}

void FaultTable::clearAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  plans_.clear();
  calls_.clear();
}

std::optional<FaultPlan> FaultTable::find(const std::string& endpoint) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = plans_.find(endpoint);
  if (it == plans_.end()) return std::nullopt;
  // The counter grows only for endpoints that hold a plan. With call:2, the first call gets
  // nullopt, the second gets the plan, and later calls get nullopt until set or clear resets the
  // count.
  const int call = ++calls_[endpoint];
  if (it->second.onlyCall && *it->second.onlyCall != call) return std::nullopt;
  return it->second;
}

web::json::value FaultTable::describe() const {
  std::lock_guard<std::mutex> lock(mutex_);
  web::json::value result = web::json::value::object();
  // Reports each plan by the text it was parsed from.
  for (const auto& [endpoint, plan] : plans_) result[endpoint] = web::json::value::string(plan.text);
  return result;
}

}  // namespace veltaris::refserver
