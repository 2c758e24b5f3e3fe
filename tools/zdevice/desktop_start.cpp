#include "desktop_start.h"

#include "programs.h"
#include "xdisplay.h"

#include "desktop.h"
#include "device.h"
#include "device_files.h"
#include "priority_right.h"
#include "wstr.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace devicectl {
namespace {

const char* const kMonitorPath = "\\Program Files\\Zestaro\\ZestaroMonitor.exe";
const char* const kZestaroPath = "\\Program Files\\Zestaro\\Zestaro.exe";

fs::path DesktopFile() {
    return device::Folder() / desktop::kDesktopFile;
}
// The pids of the programs a desktop start began, one a line.
fs::path DesktopPidsFile() {
    return device::Folder() / "desktop.pids";
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zdevice: %s\n", message.c_str());
    return 1;
}

bool Installed(const char* devicePath) {
    struct stat status {};
    return device::StatFile(WideFromUtf8(devicePath).c_str(), &status) && S_ISREG(status.st_mode);
}

std::vector<pid_t> RecordedPids() {
    std::vector<pid_t> pids;
    std::ifstream in(DesktopPidsFile());
    long pid = 0;
    while (in >> pid)
        if (pid > 0)
            pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// The suite's programs now: those recorded at the start and every other
// program of the device (a companion, Benchmark), each only while its
// executable lies inside the device's root. The person's programs never
// qualify, whatever they show.
// The installed monitor that a device's monitor handed itself over to
// (priority_right.h) counts while its pid is recorded.
std::vector<pid_t> SuitePrograms() {
    std::vector<pid_t> pids = DeviceProcesses(getpid());
    for (pid_t pid : RecordedPids())
        if ((IsDeviceProcess(pid) || device::IsInstalledMonitorProcess(pid)) &&
            std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    return pids;
}

bool HasWindowOfClass(Display* display, const std::string& className) {
    for (const TopWindow& w : ListTopWindows(display))
        if (w.className == className)
            return true;
    return false;
}

bool WaitForWindow(Display* display, const std::string& className, pid_t program,
                   std::string* error) {
    // Generous: a loaded machine (or a sanitizer build) starts programs slowly.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (HasWindowOfClass(display, className))
            return true;
        if (ProcessEnded(program)) {
            *error = className + " ended at start (its debug log in the device tells more)";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "no " + className + " window within 20 s";
    return false;
}

void Forget() {
    std::error_code ec;
    fs::remove(DesktopFile(), ec);
    fs::remove(DesktopPidsFile(), ec);
}

} // namespace

std::string DesktopDisplay() {
    std::ifstream in(DesktopFile());
    std::string name;
    if (!std::getline(in, name))
        return {};
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
        name.pop_back();
    return name;
}

int StartDesktop(bool monitorOnly) {
    const char* env = std::getenv("DISPLAY");
    std::string name = env ? env : "";
    if (name.empty())
        return Fail("start --desktop needs a display in DISPLAY");
    // Started already on this display (the monitor by the session's
    // autostart, say): what is missing is added.
    const bool running = !DesktopDisplay().empty() && !SuitePrograms().empty();
    if (running && DesktopDisplay() != name)
        return Fail("the suite already runs on the desktop " + DesktopDisplay() +
                    " (zdevice stop ends it)");
    if (!Installed(kMonitorPath) || !Installed(kZestaroPath))
        return Fail("Zestaro is not installed in the device " + device::Folder().string() +
                    " (zinstall installs it)");
    Display* display = OpenDisplay(name);
    if (display == nullptr)
        return Fail("cannot open the display " + name);
    // Said once: what this Wayland session does not give the suite.
    if (std::string missing = desktop::WaylandNotOffered(); !missing.empty())
        std::fprintf(stderr, "zdevice: %s\n", missing.c_str());

    // From here on the suite's programs know they run on a desktop.
    std::ofstream(DesktopFile()) << name << "\n";
    std::ofstream pidsOut(DesktopPidsFile(), running ? std::ios::app : std::ios::trunc);
    std::string error;
    const std::pair<const char*, const char*> programs[] = {{kMonitorPath, "ZESTAROMONITOR"},
                                                            {kZestaroPath, "ZESTARO"}};
    for (const auto& [path, className] : programs) {
        if (monitorOnly && path != kMonitorPath)
            continue;
        if (HasWindowOfClass(display, className))
            continue; // one of each on a display
        ProgramStart start;
        start.program = WideFromUtf8(path);
        start.display = name;
        start.quiet = true;
        pid_t pid = StartProgram(start, &error);
        if (pid > 0) {
            pidsOut << pid << "\n" << std::flush;
            if (WaitForWindow(display, className, pid, &error))
                continue;
        }
        XCloseDisplay(display);
        if (!running)
            StopDesktop();
        return Fail(error);
    }
    XCloseDisplay(display);
    return 0;
}

int StopDesktop() {
    std::string name = DesktopDisplay();
    std::vector<pid_t> programs = SuitePrograms();
    // Only the suite's own windows are asked to close; a program that does
    // not is a program of the device, ended as on a device.
    bool ended = EndProgramsAskingFirst(name, programs);
    Forget();
    return ended ? 0 : Fail("some of the suite's programs did not end");
}

} // namespace devicectl
