// The programs beside Zestaro: the two companions, the monitor, Benchmark,
// and the system taskbar that start-up measures.
#pragma once

#include "windows.h"

// In-memory copies of the companions' switches (TrueShutKey, PowerGauge).
extern DWORD TrueShutKeyValue;
extern DWORD PowerGaugeValue;

HWND FindTaskbarWindow();
HWND FindShutKeyWindow();
HWND FindPowerGaugeWindow();
HWND FindMonitorWindow();

void StartShutKeyApp();
void StartPowerGaugeApp();
void StartMonitor();
void StopShutKeyApp();
void StopPowerGaugeApp();
void StopMonitor();

void SetTrueShutKey(BOOL on);
void SetPowerGauge(BOOL on);
void ToggleMonitor(int slot, BYTE* redraw);
BOOL LaunchBenchmark(int slot, int row);
