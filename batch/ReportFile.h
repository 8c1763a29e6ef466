#pragma once
// Replacing a private file in one step.
#include <string>

namespace veltaris {

// Writes `text` to a new file beside `path` that only its owner may read or
// write, flushes it to the disk, renames it over `path` and flushes the
// directory. Empty on success, else why not; `path` is then as it was and no
// new file is left behind.
std::string ReplaceFilePrivately(const std::string& path, const std::string& text);

} // namespace veltaris
