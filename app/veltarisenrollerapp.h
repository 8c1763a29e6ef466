#pragma once
// The application object of the Veltaris Device Enroller: start-up and
// shut-down, and the log target of the security module layer.
#include <wx/app.h>

#include "logbridge.h"

// The module layer's halvor::ILogTarget is the shell's LogBridge.
class VeltarisDeviceEnroller : public veltaris::LogBridge, public wxApp {
public:
    // Start-up sequence: command line, application name, data
    // directory, log file, start line, WebAuthn binding, image decoders,
    // main window. False ends the program before any window is shown.
    bool OnInit() override;
    // Releases the WebAuthn binding, then the toolkit's own shut-down.
    int OnExit() override;
    // The program's options (commandline.h); the toolkit acts on --verbose.
    void OnInitCmdLine(wxCmdLineParser& parser) override;

private:
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(VeltarisDeviceEnroller);
