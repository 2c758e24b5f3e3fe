// ZestaroMonitor: a hidden program that keeps the stored task priorities
// applied. Every 20 seconds, and at once when Zestaro sends "Zestaro
// Refresh", it sets the threads of each running stored task back to the
// stored level. It reads Settings.db and never writes it.
//
// Besides, unless the product value ApplyOnStart is 0, it watches top-level
// windows appear (the shell hook) and sets a stored program's threads the
// moment the program shows its first window, instead of up to one period
// later. Between those events and the ticks it sleeps.
//
// For tests only, ZESTARO_MONITOR_PERIOD_MS in the environment replaces the
// 20-second period of the refresh timer.
#include "desktop.h"
#include "protocol.h"
#include "right.h"
#include "support.h"
#include "tasks.h"
#include "toolhelp.h"
#include "windows.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const WCHAR* const kClassName = protocol::kMonitorClass;
const WCHAR* const kWindowTitle = protocol::kMonitorTitle;
const UINT kRefreshPeriodMs = 20000;
const UINT kRefreshTimerId = 1;

} // namespace

// The next refresh reads Settings.db again before it applies priorities.
BYTE ReloadDatabase;
HINSTANCE MonitorInstance;
SHACTIVATEINFO ActivationInfo;
// Identifier of the registered message "Zestaro Refresh".
UINT RefreshMessage;
// Identifier of the shell hook's message; 0 while apply-on-start is off.
UINT ShellHookMessage;

void CALLBACK GetProcessList(HWND, UINT, UINT_PTR, DWORD);

namespace {

UINT RefreshPeriodMs() {
    const char* text = std::getenv("ZESTARO_MONITOR_PERIOD_MS");
    if (text == nullptr || *text == 0)
        return kRefreshPeriodMs;
    long period = std::strtol(text, nullptr, 10);
    return period > 0 && period <= 3600000 ? static_cast<UINT>(period) : kRefreshPeriodMs;
}

// Empties the database and reads Settings.db into it; each line that the
// reading logs starts with `prefix`. False when the file cannot be opened.
bool ReadDatabase(const WCHAR* prefix) {
    TaskDatabase& database = TheTaskList.database;
    database.count = 0;
    int statedCount = 0;
    if (!ReadDatabaseFile(&database, &statedCount, LOG_MONITOR))
        return false;
    WCHAR format[64];
    StringCchPrintf(format, 64, u"%sSettings.db read data [%%d tasks].", prefix);
    DebugLog(LOG_MONITOR, format, statedCount);
    StringCchPrintf(format, 64, u"%sDatabase process %%d %%s %%d", prefix);
    for (int k = 0; k < database.count; k++) {
        WCHAR exeName[DB_NAME_UNITS + 1];
        DatabaseFieldText(database.records[k].exeName, exeName);
        DebugLog(LOG_MONITOR, format, k, exeName, database.records[k].priority);
    }
    return true;
}

// Apply-on-start: on unless the product value ApplyOnStart is 0.
bool ApplyOnStartEnabled() {
    DWORD value = 1;
    ReadMachineValue(ProductKey, u"ApplyOnStart", REG_DWORD, &value, sizeof value, sizeof value);
    return value != 0;
}

// The windows whose process was looked at lately, so that a window shown
// again (or a burst of map events) never scans its process twice. A small
// ring: the table never grows, whatever storm of windows the display sees.
struct SeenWindow {
    HWND window;
    DWORD processId;
};
SeenWindow SeenWindows[64];
int NextSeenWindow;

// The stored levels the monitor could not apply, told once for each process,
// task and level however often they are tried. A small ring: the table never
// grows, whatever number of refusals comes.
struct RefusedLevel {
    DWORD processId;
    WCHAR exeName[DB_NAME_UNITS + 1];
    int level;
};
RefusedLevel RefusedLevels[MAX_TASKS];
int NextRefusedLevel;

// True when the refusal was told already; else it is noted as told.
bool RefusalTold(DWORD processId, const WCHAR* exeName, int level) {
    for (const RefusedLevel& refused : RefusedLevels)
        if (refused.processId == processId && refused.level == level &&
            IsSameTask(refused.exeName, exeName))
            return true;
    RefusedLevel& refused = RefusedLevels[NextRefusedLevel];
    NextRefusedLevel = (NextRefusedLevel + 1) % MAX_TASKS;
    refused.processId = processId;
    StringCchCopy(refused.exeName, DB_NAME_UNITS + 1, exeName);
    refused.level = level;
    return false;
}

// Sets the stored level on every thread of the process. Done, the change
// line is logged (`changeFormat`, with exe name and level); refused, the
// reason instead, told once (see RefusalTold).
void ApplyStoredLevel(DWORD processId, const WCHAR* exeName, int level, const WCHAR* changeFormat) {
    if (SetProcessPriority(processId, level)) {
        DebugLog(LOG_MONITOR, changeFormat, exeName, level);
        return;
    }
    DWORD error = GetLastError();
    if (RefusalTold(processId, exeName, level))
        return;
    if (error == ERROR_ACCESS_DENIED)
        DebugLog(LOG_MONITOR, u"CHANGE refused: %s %d: permission denied", exeName, level);
    else if (error == ERROR_OPERATION_ABORTED)
        DebugLog(LOG_MONITOR, u"CHANGE refused: %s %d: thread ended during the change", exeName,
                 level);
    else
        DebugLog(LOG_MONITOR, u"CHANGE refused: %s %d: error %d", exeName, level, error);
}

bool AlreadySeen(HWND window, DWORD processId) {
    for (const SeenWindow& seen : SeenWindows)
        if (seen.window == window && seen.processId == processId)
            return true;
    SeenWindows[NextSeenWindow] = SeenWindow{window, processId};
    NextSeenWindow = (NextSeenWindow + 1) % 64;
    return false;
}

// A top-level window was shown: when it is the visible, titled window of a
// stored program inside the device, that program's threads get the stored
// level at once. A window or process that is gone by now is passed over.
void ApplyOnWindowStart(HWND window) {
    DWORD processId = 0;
    if (GetWindowThreadProcessId(window, &processId) == 0 || processId == 0 ||
        processId == GetCurrentProcessId())
        return;
    if (AlreadySeen(window, processId))
        return;
    // The same windows the refresh looks at (visible, with a title).
    if (!IsWindowVisible(window) || GetWindowTextLength(window) == 0)
        return;
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId);
    if (process == nullptr)
        return;
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileName(reinterpret_cast<HMODULE>(process), path, MAX_PATH);
    CloseHandle(process);
    // On a device, a program outside it has no file in it: never touched. On
    // a person's desktop the person's own programs are the tasks, wherever
    // they live.
    if (desktop::OnDesktop()) {
        if (!desktop::IsOwnUsersProcess(processId))
            return;
    } else if (length == 0 || GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    // The task's name as the task list gives it (a script on the desktop).
    std::u16string taskName;
    if (!platform::ProcessTaskName(processId, &taskName))
        return;
    const WCHAR* exeName = taskName.c_str();
    const TaskDatabase& database = TheTaskList.database;
    for (int k = 0; k < database.count; k++) {
        const DatabaseRecord& stored = database.records[k];
        WCHAR storedExe[DB_NAME_UNITS + 1];
        DatabaseFieldText(stored.exeName, storedExe);
        if (!IsSameTask(storedExe, exeName))
            continue;
        int level = -1;
        if (GetProcessPriority(processId, &level) && level == stored.priority)
            return;
        ApplyStoredLevel(processId, storedExe, stored.priority, u"START: set priority %s %d");
        return;
    }
}

void OnCreate(HWND window) {
    DebugLog(LOG_MONITOR, u"WM_CREATE 0x%X", HandleValue(window));
    std::memset(&ActivationInfo, 0, sizeof ActivationInfo);
    ActivationInfo.cbSize = sizeof ActivationInfo;
    UINT period = RefreshPeriodMs();
    SetTimer(nullptr, kRefreshTimerId, period, GetProcessList);
    DebugLog(LOG_MONITOR, u"WM_CREATE::Timer set %dms", period);
    ReloadDatabase = 0;
    if (!ReadDatabase(u"WM_CREATE::"))
        DebugLog(LOG_MONITOR, u"WM_CREATE:Database file not found.");
    if (ApplyOnStartEnabled() && RegisterShellHookWindow(window))
        ShellHookMessage = RegisterWindowMessage(protocol::kShellHookMessage);
}

} // namespace

// The refresh: the timer's callback and the handler of "Zestaro Refresh".
void CALLBACK GetProcessList(HWND, UINT, UINT_PTR, DWORD) {
    DWORD t0 = GetTickCount();
    DebugLog(LOG_MONITOR, u"\tGetProcessList() call [CMD Load settings=%d].", ReloadDatabase);
    // The merge inside uses the database as it was before a reload below.
    BuildTaskList(&TheTaskList, TRUE, TRUE, FALSE);
    if (ReloadDatabase) {
        DebugLog(LOG_MONITOR, u"\tGetProcessList::Load Settings");
        // A missing file leaves the database empty and the reload pending,
        // so every later refresh tries again.
        if (ReadDatabase(u"\tGetProcessList::"))
            ReloadDatabase = 0;
    }
    DebugLog(LOG_MONITOR, u"\tGetProcessList set priorities.");
    const TaskDatabase& database = TheTaskList.database;
    for (int k = 0; k < database.count; k++) {
        const DatabaseRecord& stored = database.records[k];
        WCHAR storedExe[DB_NAME_UNITS + 1];
        DatabaseFieldText(stored.exeName, storedExe);
        for (LONG j = 0; j < TheTaskList.count; j++) {
            TaskRecord& task = TheTaskList.records[j];
            if (!task.running || !IsSameTask(storedExe, task.exeName))
                continue;
            int level = task.priority;
            GetProcessPriority(task.processId, &level);
            task.priority = level;
            DebugLog(LOG_MONITOR, u"\tGetProcessList:: %s is running, priority %d.", task.exeName,
                     task.priority);
            if (task.priority == stored.priority) {
                DebugLog(LOG_MONITOR, u"\tNo change required.");
            } else {
                ApplyStoredLevel(task.processId, storedExe, stored.priority,
                                 u"\tGetProcessList:: CHANGE: set priority %s %d");
            }
        }
    }
    DebugLog(LOG_MONITOR, u"\tGetProcessList() done [%d ms].\n", GetTickCount() - t0);
}

LRESULT CALLBACK MonitorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == RefreshMessage && RefreshMessage != 0) {
        DebugLog(LOG_MONITOR, u"CWM_ZT_REFRESH, refresh process list.");
        ReloadDatabase = 1;
        GetProcessList(nullptr, 0, 0, 0);
        return DefWindowProc(window, message, wParam, lParam);
    }
    if (message == ShellHookMessage && ShellHookMessage != 0) {
        if (wParam == HSHELL_WINDOWCREATED)
            ApplyOnWindowStart(reinterpret_cast<HWND>(lParam));
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        OnCreate(window);
        return 0;
    case WM_DESTROY:
        DebugLog(LOG_MONITOR, u"WM_DESTROY");
        PostQuitMessage(0);
        return 0;
    case WM_ACTIVATE:
        SHHandleWMActivate(window, wParam, lParam, &ActivationInfo, 0);
        return 0;
    case WM_SETTINGCHANGE:
        SHHandleWMSettingChange(window, wParam, lParam, &ActivationInfo);
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    TakeUpTheRight();
    RefreshMessage = RegisterWindowMessage(protocol::kRefreshMessage);
    ReadDebugSwitch();
    LogTheRight();
    LogRegistryDamage(LOG_MONITOR, nullptr);
    LogDeviceInfo(LOG_MONITOR);

    if (FindWindow(kClassName, kWindowTitle) != nullptr) {
        DebugLog(LOG_MONITOR, u"Zestaro monitor is already running!");
        return 0;
    }
    MonitorInstance = instance;
    DebugLog(LOG_MONITOR, u"Instance: 0x%X", HandleValue(instance));

    WNDCLASS windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MonitorWndProc;
    windowClass.hInstance = instance;
    // The device programs carry no icon resources: the class has no icon.
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (RegisterClass(&windowClass) == 0) {
        DebugLog(LOG_MONITOR, u"Fatal error: can't register monitor class.");
        return 0;
    }
    // Disabled and never shown: the window is only the target of the refresh
    // message and the mark of the running monitor.
    HWND window = CreateWindowEx(0, kClassName, kWindowTitle, WS_DISABLED, 0, 0, 0, 0, nullptr,
                                 nullptr, instance, nullptr);
    if (window == nullptr)
        return 0;
    UpdateWindow(window);
    DebugLog(LOG_MONITOR, u"Window: 0x%X", HandleValue(window));

    MSG message{};
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessage(&message);
    }
    DebugLog(LOG_MONITOR, u"Terminate app.");
    return static_cast<int>(message.wParam);
}

int main() {
    return WinMain(GetModuleHandle(nullptr), nullptr, const_cast<LPWSTR>(u""), SW_SHOW);
}
