// The device's programs as host processes: starting a device program by its
// device path, finding the processes that belong to a device and ending them.
// Shared by the device tool and the device shell; nothing here talks to X.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace devicectl {

// Everything below works on this process's device (device::Folder()).

// A program start inside the device: the device path of the program
// ("\Windows\shell32.exe"; a bare name such as "iexplore.exe" or "iexplore"
// is looked up in \Windows, as ShellExecuteEx does) and its arguments, run with DISPLAY set to the
// device display and ZESTARO_DEVICE to the device folder, in the device's root folder.
struct ProgramStart {
    std::u16string program;
    std::vector<std::string> args;
    std::string display;
    bool quiet = false; // output to /dev/null instead of the caller's
};

// Starts the program without a shell, in a session of its own, through the
// device layer's launch (device::StartProgram, the code ShellExecuteEx uses:
// found beneath the device's root and started from the checked descriptor),
// and returns its pid once it runs (the exec succeeded); -1 with a reason
// otherwise. The caller reaps it.
pid_t StartProgram(const ProgramStart& start, std::string* error);

// Every process of this user whose executable lies inside the device's root
// folder, except `except`. Processes of other devices or of the host never
// qualify, whatever their display.
std::vector<pid_t> DeviceProcesses(pid_t except);
// Whether one process is such a device process.
bool IsDeviceProcess(pid_t pid);

// True when the process has ended (gone, or a zombie waiting to be reaped).
bool ProcessEnded(pid_t pid);

// Ends the processes: `askToClose` asks each to close (true when it could
// ask, e.g. the process has a window); those it asked get `politeMs`, the
// others SIGTERM at once; then SIGTERM for all still running, then SIGKILL
// after `termMs`. Returns when all have ended or the last grace passed;
// true when all ended. Only processes still the device's are signalled.
bool EndProcesses(const std::vector<pid_t>& pids, const std::function<bool(pid_t)>& askToClose,
                  int politeMs, int termMs);

} // namespace devicectl
