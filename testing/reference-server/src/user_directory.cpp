/*
 * Keeps the seeded users in a fixed vector for sorted, paged listing and lookup, and a uid-to-PEM
 * map of certificates written while serving. Only that map changes after construction, so only it
 * takes the lock.
 */
#include "user_directory.h"

#include <algorithm>

namespace veltaris::refserver {
namespace {

// A user without a string "name" field sorts as "", ahead of the others when ascending.
std::string sortText(const User& user, SortKey key) {
  switch (key) {
    case SortKey::Name:
      return user.resource.has_string_field("name") ? user.resource.at("name").as_string() : "";
    case SortKey::Uid:
      return user.uid;
    case SortKey::Email:
    default:
      return user.email;
  }
}

}  // namespace

// "name,desc" gives Name descending and "uid" gives Uid ascending; "email,up" or "Email" give
// nullopt.
std::optional<SortOrder> parseSortOrder(const std::string& text) {
  SortOrder order;
  std::string key = text;
  auto comma = text.find(',');
  if (comma != std::string::npos) {
    key = text.substr(0, comma);
    std::string direction = text.substr(comma + 1);
    if (direction == "desc") order.descending = true;
    else if (direction != "asc") return std::nullopt;
  }
  if (key == "email") order.key = SortKey::Email;
  else if (key == "name") order.key = SortKey::Name;
  else if (key == "uid") order.key = SortKey::Uid;
  else return std::nullopt;
  return order;
}

UserDirectory::UserDirectory(std::vector<User> users, int pageSize)
    : users_(std::move(users)), pageSize_(pageSize) {}

web::json::value UserDirectory::page(int pageNumber, SortOrder order) const {
  std::vector<const User*> sorted;
  for (const User& user : users_) sorted.push_back(&user);
  // The stable sort keeps seed order among equal keys, and flipping the comparison for descending
  // keeps that tie order too.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const User* a, const User* b) {
    std::string left = sortText(*a, order.key), right = sortText(*b, order.key);
    return order.descending ? right < left : left < right;
  });

  std::vector<web::json::value> data;
  // With pageSize 20, page 2 covers indices 40 to 59; a page starting past the end yields no
  // entries.
  size_t first = static_cast<size_t>(pageNumber) * static_cast<size_t>(pageSize_);
  for (size_t i = first; i < sorted.size() && i < first + static_cast<size_t>(pageSize_); ++i)
    data.push_back(sorted[i]->resource);

  web::json::value result = web::json::value::object();
  result["data"] = web::json::value::array(data);
  result["pageNumber"] = pageNumber;
  result["pageSize"] = pageSize_;
  return result;
}

// A linear scan; with duplicate uids the first seeded user wins.
const User* UserDirectory::findByUid(const std::string& uid) const {
  for (const User& user : users_)
    if (user.uid == uid) return &user;
  return nullptr;
}

const User* UserDirectory::findByEmail(const std::string& email) const {
  for (const User& user : users_)
    if (user.email == email) return &user;
  return nullptr;
}

void UserDirectory::storeCertificate(const std::string& uid, const std::string& pem) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second certificate for the same uid replaces the first.
  certificates_[uid] = pem;
}

std::optional<std::string> UserDirectory::certificate(const std::string& uid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = certificates_.find(uid);
  if (it == certificates_.end()) return std::nullopt;
  return it->second;
}

}  // namespace veltaris::refserver
