// One line per event on stderr; lines from the listener's threads never mix.
#pragma once

#include <string>

namespace veltaris::refserver {

void logLine(const std::string& text);

}  // namespace veltaris::refserver
