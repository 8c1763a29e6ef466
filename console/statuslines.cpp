/*
 * Keeps a bounded list of status lines: Add appends and, past the maximum, trims the oldest in one
 * batch, and Page rebuilds the markup of what remains.
 */
#include "statuslines.h"

#include <algorithm>

CStatusLines::CStatusLines(size_t maxLines, size_t dropBatch)
    : m_maxLines(std::max<size_t>(maxLines, 1)), m_dropBatch(std::clamp<size_t>(dropBatch, 1, m_maxLines))
{
}

bool CStatusLines::Add(const wxString& line)
{
    m_lines.push_back(line);
    ++m_total;
    if (m_lines.size() <= m_maxLines)
        return false;
    // With maxLines 100 and dropBatch 10, 101 lines become 91, so the next trim comes ten lines
    // later; the constructor's clamp keeps at least one line.
    const size_t keep = m_maxLines - m_dropBatch + 1;
    m_lines.erase(m_lines.begin(), m_lines.end() - static_cast<std::ptrdiff_t>(keep));
    return true;
}

wxString CStatusLines::Page() const
{
    wxString page;
    for (const wxString& line : m_lines)
        page += LineMarkup(line);
    return page;
}

wxString CStatusLines::LineMarkup(const wxString& line)
{
    return wxString::Format("<br/>%s", line);
}
