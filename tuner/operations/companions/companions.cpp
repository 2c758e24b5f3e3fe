// The programs beside Zestaro: the two companions and the monitor are found
// by their window's class and title, started through the shell from the
// installation folder (with a StartUp shortcut, so that they also start
// with the device) and stopped by destroying that window. Benchmark is
// started from Zestaro's own folder with one switch.
#include "companions/companions.h"
#include "tuning/regvalues.h"

#include "protocol.h"
#include "support.h"

namespace {

// Changed only through LookForMonitor, StartMonitor and StopMonitor.
bool MonitorSeenRunning = false;

// One program that Zestaro starts and stops.
struct Companion {
    const WCHAR* executable;
    const WCHAR* shortcut;
};

const Companion ShutKeyApp = {TEXT("ShutKeyApp.exe"), TEXT("ShutKeyApp.lnk")};
const Companion PowerGaugeApp = {TEXT("PowerGaugeApp.exe"), TEXT("PowerGaugeApp.lnk")};
const Companion Monitor = {TEXT("ZestaroMonitor.exe"), TEXT("ZestaroMonitor.lnk")};

// Starts the program from the installation folder and makes it start with
// the device too. Nothing checks whether it runs already: a second copy is
// the program's own business.
void StartCompanion(const Companion& program) {
    const WCHAR* path = MakeInstallPath(ProductKey, TEXT(""), program.executable);
    // Without an install path, or with one too long to quote whole, there is
    // nothing to start, and a shortcut to it would start nothing either.
    if (path[0] == 0 || wcsnlen(path, MAX_PATH) + 2 >= MAX_PATH) {
        DebugLog(1, TEXT("Start [%s]: no install path."), program.executable);
        return;
    }
    WCHAR command[MAX_PATH];
    StringCchPrintf(command, MAX_PATH, TEXT("\"%s\""), path);
    LaunchProgram(command, TEXT(""));
    SetStartupShortcut(TRUE, command, program.shortcut);
}

void StopCompanion(HWND window, const Companion& program) {
    if (window)
        DestroyWindow(window);
    SetStartupShortcut(FALSE, TEXT(""), program.shortcut);
}

} // namespace

HWND FindTaskbarWindow() {
    HWND taskbar = FindWindow(protocol::kTaskbarClass, protocol::kTaskbarTitle);
    if (!taskbar)
        taskbar = FindWindow(protocol::kTrayClass, protocol::kTrayTitle);
    return taskbar;
}

HWND FindShutKeyWindow() {
    return FindWindow(protocol::kShutKeyClass, protocol::kShutKeyTitle);
}

HWND FindPowerGaugeWindow() {
    return FindWindow(protocol::kPowerGaugeClass, protocol::kPowerGaugeTitle);
}

HWND FindMonitorWindow() {
    return FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle);
}

void StartShutKeyApp() {
    StartCompanion(ShutKeyApp);
}

void StartPowerGaugeApp() {
    StartCompanion(PowerGaugeApp);
}

bool MonitorRunning() {
    return MonitorSeenRunning;
}

bool LookForMonitor() {
    MonitorSeenRunning = FindMonitorWindow() != nullptr;
    return MonitorSeenRunning;
}

void StartMonitor() {
    MonitorSeenRunning = true;
    StartCompanion(Monitor);
}

void StopShutKeyApp() {
    StopCompanion(FindShutKeyWindow(), ShutKeyApp);
}

void StopPowerGaugeApp() {
    StopCompanion(FindPowerGaugeWindow(), PowerGaugeApp);
}

void StopMonitor() {
    MonitorSeenRunning = false;
    StopCompanion(FindMonitorWindow(), Monitor);
}

void StartCompanionsAtLaunch() {
    DWORD trueShutKey = 0;
    ReadDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), &trueShutKey);
    if (!FindShutKeyWindow() && trueShutKey != 0)
        StartShutKeyApp();

    DWORD powerGauge = 0;
    ReadDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), &powerGauge);
    WriteDwordSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), powerGauge);
    if (!FindPowerGaugeWindow() && powerGauge != 0)
        StartPowerGaugeApp();
}

void ToggleMonitor() {
    // The window decides, not the remembered flag: the monitor may have
    // ended or started by other means.
    if (FindMonitorWindow())
        StopMonitor();
    else
        StartMonitor();
}

BOOL LaunchBenchmark(int index) {
    static const WCHAR* const Switches[] = {TEXT("-run"), TEXT("-view"), TEXT("-compare")};
    if (index < 0 || index >= 3)
        return FALSE;
    return LaunchProgram(MakeModulePath(TEXT(""), TEXT("Benchmark.exe")), Switches[index]);
}
