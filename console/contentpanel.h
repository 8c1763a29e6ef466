#pragma once

class wxFrame;
class wxPanel;

// Gives a frame one panel that fills it and returns it; the frame's controls
// go on the panel. On Windows a frame neither moves between its controls with
// Tab nor draws them on the dialog background; a panel does both, on every
// platform.
wxPanel* AddContentPanel(wxFrame* frame);
