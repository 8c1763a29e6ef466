#pragma once
// Paging through the server's user list so that the walk always ends.
#include <cstddef>
#include <cstdint>
#include <string>

namespace veltaris::session {

// The page to ask for after the reply to page `requested` (the reply's page
// number plus one). Throws msg_exception when the reply has no page number or
// one below the page asked for (a repeated page, or a step back), or when the
// reply's page is the last one a 32-bit number can name.
int32_t NextUserPage(int32_t requested, bool pageNumberSet, int32_t pageNumber);

// How much of the server's user list one lookup reads at most: a server that
// never sends an empty page, or sends huge ones, must not keep the lookup
// going for ever.
struct UserWalkLimits
{
    int32_t pages = 5000;
    size_t users = 200000;
};

// Throws msg_exception, naming the limit and `email`, when `pagesRead` pages
// holding `usersSeen` users have reached one of the limits.
void CheckUserWalkLimits(const UserWalkLimits& limits, int32_t pagesRead, size_t usersSeen, const std::string& email);

} // namespace veltaris::session
