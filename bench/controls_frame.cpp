// bench-controls-frame: a frame with the same kinds and number of controls
// as the program's main window (icon, menu bar, a large bold heading, labels, text
// fields, buttons, a line and an empty HTML pane), and nothing else: no log
// file, no settings, no module or WebAuthn library, no network libraries.
// Beside the bare frame it splits the program's start-up figures into what
// the window's contents cost and what the rest of the program costs. It
// runs until its frame is closed.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "enroller.xpm"

namespace {

void AddMenus(wxFrame* frame)
{
    auto* menuBar = new wxMenuBar;
    auto* help = new wxMenu;
    help->Append(wxID_ABOUT, "About");
    menuBar->Append(help, "&Help");
    auto* tools = new wxMenu;
    tools->Append(wxID_PREFERENCES, "&Settings...");
    menuBar->Append(tools, "Tools");
    frame->SetMenuBar(menuBar);
}

// A row of a label, a text field and the given buttons.
void AddRow(wxWindow* parent, wxSizer* sizer, const wxString& label,
            std::initializer_list<const char*> buttons, long style = 0)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxGROW | wxALL, 5);
    row->Add(new wxStaticText(parent, wxID_STATIC, label), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, -1), style),
             1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (const char* text : buttons)
        row->Add(new wxButton(parent, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

class ControlsFrame : public wxFrame {
public:
    ControlsFrame()
        : wxFrame(nullptr, wxID_ANY, "Bench Controls Frame", wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
    {
        AddMenus(this);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        SetSizer(sizer);
        auto* heading = new wxStaticText(this, wxID_STATIC, "Heading of the same length as the window's");
        heading->SetFont(wxFont(24, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false));
        heading->SetMinSize(heading->GetTextExtent(heading->GetLabel()));
        sizer->Add(heading, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        AddRow(this, sizer, "Admin User Email Address:", {"Login", "Cancel"});
        sizer->Add(new wxStaticLine(this, wxID_STATIC), 0, wxGROW | wxALL, 5);
        AddRow(this, sizer, "New User Email Address:", {});
        AddRow(this, sizer, "User Device PIN:", {}, wxTE_PASSWORD);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
        buttons->Add(new wxButton(this, wxID_ANY, "Enroll New User Device", wxDefaultPosition, wxSize(-1, 50)));
        buttons->Add(new wxButton(this, wxID_ANY, "Cancel", wxDefaultPosition, wxSize(-1, 50)));
        auto* html = new wxHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxSize(200, 150),
                                      wxHW_SCROLLBAR_AUTO | wxSUNKEN_BORDER);
        html->SetPage("<html><body></body></html>");
        sizer->Add(html, 1, wxGROW | wxALL, 5);
        sizer->SetSizeHints(this);
        SetIcon(wxICON(enroller));
        Centre();
    }
};

class ControlsApp : public wxApp {
public:
    bool OnInit() override
    {
        (new ControlsFrame)->Show();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(ControlsApp);
