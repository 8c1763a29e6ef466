/*
 * Writes one line to stderr stamped with UTC seconds. The static mutex keeps lines from concurrent
 * threads whole.
 */
#include "request_log.h"

#include <ctime>
#include <iostream>
#include <mutex>

namespace veltaris::refserver {

void logLine(const std::string& text) {
  static std::mutex mutex;
  std::time_t now = std::time(nullptr);
  std::tm parts;
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &parts);
  // The stamp is taken before the lock.
  std::lock_guard<std::mutex> lock(mutex);
  std::cerr << stamp << " " << text << std::endl;
}

}  // namespace veltaris::refserver
