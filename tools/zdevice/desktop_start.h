// The suite on the person's own display: `zdevice start --desktop` starts
// ZestaroMonitor and Zestaro of the device there as ordinary windows (no X
// server, no device shell); `zdevice stop` ends only the suite's programs.
#pragma once

#include <string>

namespace devicectl {

// The display a desktop start of this process's device runs on (the device
// folder's "desktop" file); empty when none.
std::string DesktopDisplay();

// Starts the suite on $DISPLAY (with monitorOnly, the monitor alone, as a
// session starts it at login); a program whose window is there already is
// not started again. The device exists and has its factory settings.
// Returns the tool's exit code; messages go to stderr.
int StartDesktop(bool monitorOnly);

// Ends the suite's programs on the desktop, and nothing else. Returns the
// tool's exit code.
int StopDesktop();

} // namespace devicectl
