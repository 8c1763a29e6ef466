// The process entry point: the toolkit's standard GUI entry creates the one
// VeltarisDeviceEnroller, calls OnInit, runs the event loop and calls OnExit.
#include "veltarisenrollerapp.h"

wxIMPLEMENT_APP(VeltarisDeviceEnroller);
