// bench-minimal-frame: the smallest program of the same toolkit that shows
// one frame, the base line of the start-up figures. It runs until its frame
// is closed.
#include <wx/app.h>
#include <wx/frame.h>

namespace {

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Bench Minimal Frame");
        frame->Show();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(MinimalApp);
