// The programs beside Zestaro: the two companions, the monitor, Benchmark,
// and the system taskbar that start-up measures.
#pragma once

#include "windows.h"

// Whether the monitor was running when last looked for, or started or
// stopped from here; the task page's monitor button shows it. Only
// LookForMonitor, StartMonitor and StopMonitor change it.
bool MonitorRunning();
// Looks for the monitor's window and remembers whether it is there.
bool LookForMonitor();

HWND FindTaskbarWindow();
HWND FindShutKeyWindow();
HWND FindPowerGaugeWindow();
HWND FindMonitorWindow();

void StartShutKeyApp();
void StartPowerGaugeApp();
// The monitor started or stopped, and remembered as running or not.
void StartMonitor();
void StopShutKeyApp();
void StopPowerGaugeApp();
void StopMonitor();

// At start-up: the companions whose switches are on and that do not run
// yet are started; the PowerGauge value is written back, so that it exists.
void StartCompanionsAtLaunch();
// The monitor started when its window is not there, else stopped.
void ToggleMonitor();
// Benchmark with the switch of its page's row 0 to 2 ("-run", "-view",
// "-compare"); false for another index or when it could not be started.
BOOL LaunchBenchmark(int index);
