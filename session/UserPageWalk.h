#pragma once
// Paging through the server's user list so that the walk always ends.
#include <cstdint>

namespace veltaris::session {

// The page to ask for after the reply to page `requested` (the reply's page
// number plus one). Throws msg_exception when the reply has no page number or
// one below the page asked for (a repeated page, or a step back), or when the
// reply's page is the last one a 32-bit number can name.
int32_t NextUserPage(int32_t requested, bool pageNumberSet, int32_t pageNumber);

} // namespace veltaris::session
