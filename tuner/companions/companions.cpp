// Finding the programs beside Zestaro. Starting, stopping and switching them
// only log their call so far.
#include "companions/companions.h"
#include "pages/page_api.h"
#include "shell/app.h"

#include "protocol.h"
#include "support.h"

// Set to 1 or 0 by SetTrueShutKey, one for any nonzero BOOL.
DWORD TrueShutKeyValue;
// Set to 1 or 0 by SetPowerGauge, one for any nonzero BOOL.
DWORD PowerGaugeValue;

// The taskbar's class and title are tried first and the tray's only when that finds nothing, so a
// null result means neither window exists.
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
    DebugLog(1, TEXT("StartShutKeyApp"));
}

void StartPowerGaugeApp() {
    DebugLog(1, TEXT("StartPowerGaugeApp"));
}

void StartMonitor() {
    DebugLog(1, TEXT("StartMonitor"));
}

void StopShutKeyApp() {
    DebugLog(1, TEXT("StopShutKeyApp"));
}

void StopPowerGaugeApp() {
    DebugLog(1, TEXT("StopPowerGaugeApp"));
}

void StopMonitor() {
    DebugLog(1, TEXT("StopMonitor"));
}

// Any nonzero value counts as on: a BOOL of 5 stores 1.
void SetTrueShutKey(BOOL on) {
    DebugLog(1, TEXT("SetTrueShutKey [%d]"), on);
    TrueShutKeyValue = on ? 1 : 0;
}

void SetPowerGauge(BOOL on) {
    DebugLog(1, TEXT("SetPowerGauge [%d]"), on);
    PowerGaugeValue = on ? 1 : 0;
}

// redraw is written without a null check, so it must point to writable memory; the slot gets focus
// and the button image before the flag is raised.
void ToggleMonitor(int slot, BYTE* redraw) {
    DebugLog(1, TEXT("ToggleMonitor [%d]"), slot);
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTON);
    *redraw = 1;
}

// Focus and cursor are moved, but FALSE comes back whatever those calls did.
BOOL LaunchBenchmark(int slot, int row) {
    DebugLog(1, TEXT("LaunchBenchmark [%d][%d]"), slot, row);
    PageFocusSlot(slot);
    PageSetCursorItem(row);
    return FALSE;
}
