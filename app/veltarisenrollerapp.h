#pragma once
// The application object of the Veltaris Device Enroller: start-up and
// shut-down, and the log target of the security module layer.
#include <string>

#include <wx/app.h>

#include "ILogTarget.h"

class VeltarisDeviceEnroller : public halvor::ILogTarget, public wxApp {
public:
    // Start-up sequence: command line, application name, data
    // directory, log file, start line, WebAuthn binding, image decoders,
    // main window. False ends the program before any window is shown.
    bool OnInit() override;
    // Releases the WebAuthn binding, then the toolkit's own shut-down.
    int OnExit() override;
    // The program's options (commandline.h); the toolkit acts on --verbose.
    void OnInitCmdLine(wxCmdLineParser& parser) override;

    // halvor::ILogTarget, see logbridge.h.
    void log(int level, const char* format, ...) override
        __attribute__((format(printf, 3, 4)));
    void log(int level, const std::string& text) override;

private:
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(VeltarisDeviceEnroller);
