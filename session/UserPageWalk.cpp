/*
 * Keeps the walk through the user list finite. NextUserPage picks the next page from the reply's
 * page number, and CheckUserWalkLimits stops a walk that reads too much.
 */
#include "UserPageWalk.h"

#include <limits>
#include <string>

#include "QuotedText.h"
#include "msg_exception.h"

namespace veltaris::session {

int32_t NextUserPage(int32_t requested, bool pageNumberSet, int32_t pageNumber)
{
    const std::string asked = std::to_string(requested);
    if (!pageNumberSet)
        throw msg_exception("The server's user list sent page " + asked + " without a page number.");
    // Example: when page 3 is asked for, a reply numbered 2 is a repetition, 1 is a step back, 3
    // yields 4 and 7 yields 8; for page 0, a reply of -1 is reported as a step back.
    if (requested > 0 && pageNumber == requested - 1)
        throw msg_exception("The server's user list repeated page " + std::to_string(pageNumber) + ".");
    if (pageNumber < requested)
        throw msg_exception("The server's user list went back to page " + std::to_string(pageNumber) +
                            " when page " + asked + " was asked for.");
    // Refusing the largest value keeps the +1 from overflowing.
    if (pageNumber == std::numeric_limits<int32_t>::max())
        throw msg_exception("The server's user list has no page after page " + std::to_string(pageNumber) + ".");
    return pageNumber + 1;
}

void CheckUserWalkLimits(const UserWalkLimits& limits, int32_t pagesRead, size_t usersSeen, const std::string& email)
{
    // With the defaults, a walk throws once 5000 pages or 200000 users have been read.
    if (pagesRead < limits.pages && usersSeen < limits.users)
        return;
    throw msg_exception("The user lookup stopped after " + std::to_string(pagesRead) + " pages with " +
                        std::to_string(usersSeen) + " users of the server's user list (the most it reads is " +
                        std::to_string(limits.pages) + " pages or " + std::to_string(limits.users) +
                        " users) without finding " + Quoted(email) + ".");
}

} // namespace veltaris::session
