#include "UserPageWalk.h"

#include <limits>
#include <string>

#include "msg_exception.h"

namespace veltaris::session {

int32_t NextUserPage(int32_t requested, bool pageNumberSet, int32_t pageNumber)
{
    const std::string asked = std::to_string(requested);
    if (!pageNumberSet)
        throw msg_exception("The server's user list sent page " + asked + " without a page number.");
    if (requested > 0 && pageNumber == requested - 1)
        throw msg_exception("The server's user list repeated page " + std::to_string(pageNumber) + ".");
    if (pageNumber < requested)
        throw msg_exception("The server's user list went back to page " + std::to_string(pageNumber) +
                            " when page " + asked + " was asked for.");
    if (pageNumber == std::numeric_limits<int32_t>::max())
        throw msg_exception("The server's user list has no page after page " + std::to_string(pageNumber) + ".");
    return pageNumber + 1;
}

} // namespace veltaris::session
