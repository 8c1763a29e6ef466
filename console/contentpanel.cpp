/*
 * Puts one growing panel into a frame's own sizer and returns it.
 */
#include "contentpanel.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

wxPanel* AddContentPanel(wxFrame* frame)
{
    auto* panel = new wxPanel(frame, wxID_ANY);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 with wxGROW fills both directions.
    frameSizer->Add(panel, 1, wxGROW);
    frame->SetSizer(frameSizer);
    return panel;
}
