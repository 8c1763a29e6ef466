#pragma once

#include <wx/string.h>

#include <cstddef>
#include <deque>

// The status pane's newest lines. The pane's append re-lays the whole page,
// so a pane that kept every line of a long session would make each new line
// slower and the window ever larger; the log file keeps every line, the pane
// keeps the newest ones. Older lines are dropped a batch at a time so that
// the page is rebuilt rarely.
class CStatusLines
{
public:
    CStatusLines(size_t maxLines, size_t dropBatch);

    // Adds a line. Returns true when older lines were dropped: the pane must
    // then be set to Page() instead of having the line appended.
    bool Add(const wxString& line);

    // The page of the kept lines, each as the pane's append writes it.
    wxString Page() const;

    // Every line added so far, the dropped ones included.
    size_t Total() const { return m_total; }

    // The pane's markup for one line.
    static wxString LineMarkup(const wxString& line);

private:
    size_t m_maxLines;
    size_t m_dropBatch;
    std::deque<wxString> m_lines;
    size_t m_total = 0;
};
