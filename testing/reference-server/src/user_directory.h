// The users the server knows, listed a page at a time, and the signature
// certificate it keeps for each of them.
#pragma once

#include <cpprest/json.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "seed.h"

namespace veltaris::refserver {

enum class SortKey { Email, Name, Uid };

// "email", "name" or "uid", optionally followed by ",asc" or ",desc".
struct SortOrder {
  SortKey key = SortKey::Email;
  bool descending = false;
};
std::optional<SortOrder> parseSortOrder(const std::string& text);

class UserDirectory {
 public:
  UserDirectory(std::vector<User> users, int pageSize);

  // The PaginationResourceUserResource for one page (0-based); a page past
  // the end has an empty `data` array.
  web::json::value page(int pageNumber, SortOrder order) const;

  const User* findByUid(const std::string& uid) const;
  const User* findByEmail(const std::string& email) const;

  void storeCertificate(const std::string& uid, const std::string& pem);
  std::optional<std::string> certificate(const std::string& uid) const;

 private:
  std::vector<User> users_;
  int pageSize_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> certificates_;  // uid -> PEM
};

}  // namespace veltaris::refserver
