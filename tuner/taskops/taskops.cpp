// The task page's operations: the list it shows, and what its rows and its
// add and refresh buttons do. Every change to the task database is saved at
// once and then told to the monitor, which applies it before the send
// returns; the row's new state is drawn with the next paint.
#include "protocol.h"
#include "taskops/taskops.h"
#include "companions/companions.h"
#include "filebrowser/filebrowser.h"
#include "pages/page.h" // the page indices; all changes go through its page calls
#include "pages/taskview.h"
#include "shell/app.h"

#include "desktop.h"
#include "device_links.h"
#include "metrics.h"
#include "stringtable.h"
#include "support.h"
#include "tasks.h"

#include <cstdint>

namespace {

// Extras page items of the two companions.
const int ExtrasShutKeyItem = 0;
const int ExtrasPowerGaugeItem = 1;

// The record a task-page row stands for; none when the row lies past the
// list's end.
TaskRecord* TaskAt(int index) {
    if (index < 0 || index >= TheTaskList.count)
        return nullptr;
    return &TheTaskList.records[index];
}

// The name shown for a task: its first 12 units and three dots when longer.
void CutDisplayName(WCHAR* name) {
    if (wcsnlen(name, MAX_PATH) > 12) {
        name[12] = name[13] = name[14] = u'.';
        name[15] = 0;
    }
}

// A refusal: the default beep and a message box with a text of the string
// table.
void ShowWarning(const WCHAR* key) {
    MessageBeep(MB_OK);
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(key, 255));
    MessageBox(MainWindow, text, protocol::kZestaroTitle, MB_OK | MB_ICONEXCLAMATION);
}

// Tasks whose level the kernel refused (this user may not raise it): their
// rows show the level the threads hold, while Settings.db keeps the level
// asked for, so that the monitor applies it as soon as it may.
struct AskedLevel {
    WCHAR exeName[MAX_PATH];
    int level;
};
AskedLevel AskedLevels[MAX_TASKS];
int AskedCount;
// The message about the missing right is shown once per run.
bool RightMissingTold;

AskedLevel* FindAskedLevel(const WCHAR* exeName) {
    for (int i = 0; i < AskedCount; i++)
        if (wcscmp(AskedLevels[i].exeName, exeName) == 0)
            return &AskedLevels[i];
    return nullptr;
}

void ForgetAskedLevel(const WCHAR* exeName) {
    if (AskedLevel* asked = FindAskedLevel(exeName))
        *asked = AskedLevels[--AskedCount];
}

void KeepAskedLevel(const WCHAR* exeName, int level) {
    AskedLevel* asked = FindAskedLevel(exeName);
    if (asked == nullptr && AskedCount < MAX_TASKS)
        asked = &AskedLevels[AskedCount++];
    if (asked != nullptr) {
        StringCchCopy(asked->exeName, MAX_PATH, exeName);
        asked->level = level;
    }
}

// SaveSettings with the levels asked for in place of those the threads hold;
// a store that cannot be written is told.
bool SaveAskedSettings() {
    int held[MAX_TASKS];
    for (int i = 0; i < TheTaskList.count && i < MAX_TASKS; i++) {
        TaskRecord& task = TheTaskList.records[i];
        held[i] = task.priority;
        if (const AskedLevel* asked = FindAskedLevel(task.exeName))
            task.priority = asked->level;
    }
    bool saved = SaveSettings();
    for (int i = 0; i < TheTaskList.count && i < MAX_TASKS; i++)
        TheTaskList.records[i].priority = held[i];
    if (!saved)
        ShowWarning(TEXT("String59ZT"));
    return saved;
}

// Still the process the list saw: a task whose program ended since the list
// was built is left alone, and so is another program that got its id.
bool StillRunning(const TaskRecord& task) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, task.processId);
    if (!process)
        return false;
    WCHAR path[MAX_PATH] = {0};
    GetModuleFileName(reinterpret_cast<HMODULE>(process), path, MAX_PATH);
    CloseHandle(process);
    return wcscmp(path, task.modulePath) == 0;
}

// The task's window, when it still belongs to the task's process.
HWND TaskWindow(const TaskRecord& task) {
    if (!task.window || !IsWindow(task.window))
        return nullptr;
    DWORD owner = 0;
    GetWindowThreadProcessId(task.window, &owner);
    return owner == task.processId ? task.window : nullptr;
}

// True when the program of a chosen path exists inside the device: a path,
// or a bare name that the shell looks up in \Windows.
bool ProgramExists(const WCHAR* path) {
    WCHAR lookup[MAX_PATH];
    if (wcschr(path, u'\\'))
        StringCchCopy(lookup, MAX_PATH, path);
    else if (FAILED(StringCchPrintf(lookup, MAX_PATH, TEXT("\\Windows\\%s"), path)))
        return false;
    DWORD attributes = GetFileAttributes(lookup);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Focus and cursor on a part of a task row, as every row operation leaves
// them; returns the task's index in the list.
int FocusRowPart(int slot, int row, int part) {
    PageFocusRowPart(slot, row, part);
    return PageCursorItem();
}

// The list built anew and the page shown from its top, under the wait cursor.
void RebuildTaskPage() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    DebugLog(1, TEXT("RefreshProcessList:"));
    GetProcessList();
    PageReload();
    SetCursor(nullptr);
    ShowCursor(FALSE);
}

// Adds the program of a chosen path to the task list and the database.
int AddChosenProgram(const WCHAR* chosen, BYTE* redraw) {
    WCHAR program[MAX_PATH] = {0};
    if (!ProgramOfChosenFile(chosen, program)) {
        ShowWarning(TEXT("String41ZT"));
        return 0;
    }
    const WCHAR* slash = wcsrchr(program, u'\\');
    const WCHAR* exeName = slash ? slash + 1 : program;

    int listed = -1;
    for (int i = 0; i < TheTaskList.count; i++)
        if (wcscmp(TheTaskList.records[i].exeName, exeName) == 0)
            listed = i;
    if (listed >= 0) {
        ShowWarning(TEXT("String42ZT"));
        PageShowListItem(listed);
        PageUpdateRows();
        *redraw = 1;
        return 1;
    }

    // The title is the name without its extension; a name of four units or
    // less keeps them all rather than becoming empty or worse.
    WCHAR title[MAX_PATH];
    size_t nameLength = wcsnlen(exeName, MAX_PATH);
    StringCchCopyN(title, MAX_PATH, exeName, nameLength > 4 ? nameLength - 4 : nameLength);
    LONG before = TheTaskList.count;
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, program, exeName, title, 3,
                     TRUE);
    if (TheTaskList.count > before) {
        TaskRecord& added = TheTaskList.records[TheTaskList.count - 1];
        CutDisplayName(added.displayName);
        added.cpuUsage = 0.0;
        SaveAskedSettings();
    }
    PageReload();
    *redraw = 1;
    return 1;
}

} // namespace

BOOL ProgramOfChosenFile(const WCHAR* chosen, WCHAR* program) {
    program[0] = 0;
    if (!wcsstr(chosen, TEXT(".lnk"))) {
        StringCchCopy(program, MAX_PATH, chosen);
        return TRUE;
    }
    WCHAR target[MAX_PATH] = {0};
    SHGetShortcutTarget(chosen, target, MAX_PATH);
    // The program is the target up to its first ".exe": a leading quote,
    // the closing one and the arguments stay behind.
    const WCHAR* exe = wcsstr(target, TEXT(".exe"));
    const WCHAR* start = target[0] == u'"' ? target + 1 : target;
    if (exe && exe + 4 > start)
        StringCchCopyN(program, MAX_PATH, start, static_cast<size_t>(exe + 4 - start));
    // A shortcut that cannot be read, leads to no ".exe", or to one that is
    // not there, leads to no program.
    if (!program[0] || !ProgramExists(program)) {
        DebugLog(1, TEXT("AddShortcutOrProgram: [%s] leads to no program [%s]."), chosen, target);
        program[0] = 0;
        return FALSE;
    }
    return TRUE;
}

void GetProcessList() {
    DWORD start = GetTickCount();
    DebugLog(1, TEXT("+GetProcessList call."));
    BuildTaskList(&TheTaskList, TRUE, FALSE, TRUE);
    DebugLog(1, TEXT("GetProcessList All Tasks (running+db) = %d."), TheTaskList.count);
    for (int i = 0; i < TheTaskList.count; i++) {
        TaskRecord& task = TheTaskList.records[i];
        DebugLog(1, TEXT("GetProcessList [%d][%s][running=%d][inDB=%d]"), i, task.exeName,
                 task.running, task.inDatabase);
        CutDisplayName(task.displayName);
        // A stored task shows its stored level, unless that level was
        // refused: then, as any task not stored, the level its threads hold.
        if (!task.inDatabase)
            ForgetAskedLevel(task.exeName);
        if (task.running && (!task.inDatabase || FindAskedLevel(task.exeName))) {
            int level = task.priority;
            if (GetProcessPriority(&TheTaskList, task.processId, &level))
                task.priority = level;
        }
    }
    // The figures show as pending until the sample ends, 200 ms on.
    StartTaskCpuSample(TRUE);
    DebugLog(1, TEXT("-GetProcessList done %d ms."), (int)(GetTickCount() - start));
}

void RefreshProcessList(int slot, BYTE* redraw) {
    RebuildTaskPage();
    PageSetSlotImage(slot, IMG_BUTTON);
    *redraw = 1;
}

void RunCloseTask(int slot, int row, BYTE* redraw) {
    DebugLog(1, TEXT("RunCloseTask"));
    int index = FocusRowPart(slot, row, TASK_PART_RUN);
    TaskRecord* task = TaskAt(index);
    if (!task) {
        *redraw = 1;
        return;
    }
    DebugLog(1, TEXT("RunCloseTask: name %s process 0x%X systemprocess %d running %d"),
             task->exeName, task->processId, task->systemProcess, task->running);

    // On a person's desktop a row never closes the window manager, a panel,
    // the desktop itself or another user's program: refused as a system
    // process is.
    bool desktopKeeps =
        task->running && desktop::OnDesktop() && task->processId != GetCurrentProcessId() &&
        !IsDeviceProcess(task->processId) && !desktop::MayClose(task->window, task->processId);
    if (task->systemProcess || desktopKeeps) {
        ShowWarning(TEXT("String39ZT"));
        *redraw = 1;
        return;
    }

    if (task->running) {
        PageSetPartImage(slot, TASK_PART_RUN, IMG_IND_OFF);
        task->running = 0;
        if (wcsstr(task->exeName, TEXT("PowerGaugeApp.exe"))) {
            SetPowerGauge(FALSE);
            PageShowItemSwitch(PAGE_EXTRAS, ExtrasPowerGaugeItem, FALSE);
        } else if (wcsstr(task->exeName, TEXT("ShutKeyApp.exe"))) {
            SetTrueShutKey(FALSE);
            PageShowItemSwitch(PAGE_EXTRAS, ExtrasShutKeyItem, FALSE);
        } else if (wcsstr(task->exeName, TEXT("ZestaroMonitor.exe"))) {
            MonitorRunning = 0;
            StopMonitor();
        } else if (task->processId == GetCurrentProcessId()) {
            // Our own row: the record may hold another of our windows (the
            // soft-key bar, the wait cursor); closing Zestaro means its main
            // window, whose end ends the program.
            DestroyWindow(MainWindow);
        } else if (HWND window = TaskWindow(*task)) {
            // On a desktop the program is asked as the desktop asks.
            if (desktop::OnDesktop() && !IsDeviceProcess(task->processId))
                desktop::AskToClose(window);
            else
                DestroyWindow(window);
        }
        *redraw = 1;
        return;
    }

    DebugLog(1, TEXT("execute file %s"), task->modulePath);
    if (wcsstr(task->exeName, TEXT("PowerGaugeApp.exe"))) {
        SetPowerGauge(TRUE);
        PageShowItemSwitch(PAGE_EXTRAS, ExtrasPowerGaugeItem, TRUE);
    } else if (wcsstr(task->exeName, TEXT("ShutKeyApp.exe"))) {
        SetTrueShutKey(TRUE);
        PageShowItemSwitch(PAGE_EXTRAS, ExtrasShutKeyItem, TRUE);
    } else if (wcsstr(task->exeName, TEXT("ZestaroMonitor.exe"))) {
        MonitorRunning = 1;
        StartMonitor();
    } else {
        ShellOpenFile(task->modulePath, TEXT(""));
    }
    // As the refresh button does; the button itself is not pressed.
    RebuildTaskPage();
    *redraw = 1;
}

int AddShortcutOrProgram(int slot, BYTE* redraw) {
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTON);
    WCHAR imageName[32];
    StringCchPrintf(imageName, 32, TEXT("tvf_f%d.jpg"), (int)ScaleX(1));
    WCHAR titleImage[MAX_PATH];
    StringCchCopy(titleImage, MAX_PATH, MakeInstallPath(ProductKey, TEXT("Images"), imageName));
    WCHAR path[MAX_PATH] = {0};
    WCHAR arguments[MAX_PATH] = {0};
    BrowseForFile(AppInstance, MainWindow, TEXT("Add Shortcut or Program"), TEXT(""),
                  TEXT("exe.|knl."), path, arguments, titleImage);
    path[MAX_PATH - 1] = 0;
    if (!path[0]) {
        *redraw = 1;
        return 1;
    }
    DebugLog(1, TEXT("AddShortcutOrProgram [%s]"), path);
    return AddChosenProgram(path, redraw);
}

BOOL ShellOpenFile(const WCHAR* file, const WCHAR* parameters) {
    SHELLEXECUTEINFO info{};
    info.cbSize = SHELLEXECUTEINFO_DEVICE_SIZE;
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    return ShellExecuteEx(&info) != 0;
}

void AddDeleteTaskFromDataBase(int slot, int row, BYTE* redraw) {
    int index = FocusRowPart(slot, row, TASK_PART_DB);
    TaskRecord* task = TaskAt(index);
    if (!task) {
        *redraw = 1;
        return;
    }
    DebugLog(1, TEXT("AddDeleteTaskFromDataBase: [%d][%s] [process 0x%X] [issystem %d] [inDB %d]"),
             index, task->exeName, task->processId, task->systemProcess, task->inDatabase);
    int image;
    if (task->inDatabase) {
        task->inDatabase = 0;
        image = IMG_IND_DB_OFF;
    } else {
        task->inDatabase = 1;
        image = IMG_IND_DB_ON;
    }
    PageSetPartImage(slot, TASK_PART_DB, image);
    SaveAskedSettings();
    HWND monitor = NotifyMonitor();
    DebugLog(1, TEXT("AddDeleteTaskFromDataBase [mon=0x%X] lvindex=%d inDB=%d imgIdx=%d"),
             HandleValue(monitor), index, task->inDatabase, image);
    *redraw = 1;
}

void ChangeTaskPriority(int slot, int part, int row, BYTE* redraw) {
    int index = FocusRowPart(slot, row, part);
    PageSetPartImage(slot, part, IMG_BUTTONSMALL);
    TaskRecord* task = TaskAt(index);
    if (!task) {
        *redraw = 1;
        return;
    }
    int level = task->priority;
    bool lower = part == TASK_PART_MINUS;
    if ((lower && level >= 7) || (!lower && level <= 0)) {
        MessageBeep(MB_OK);
        *redraw = 1;
        return;
    }
    level += lower ? 1 : -1;
    task->priority = level;
    ForgetAskedLevel(task->exeName);
    bool refused = false;
    if (task->running && StillRunning(*task) &&
        !SetProcessPriority(&TheTaskList, task->processId, level)) {
        refused = GetLastError() == ERROR_ACCESS_DENIED;
        DebugLog(1, TEXT("ChangeTaskPriority: [%s] level %d not applied [error=%d]"), task->exeName,
                 level, GetLastError());
    }

    if (!task->inDatabase && level != 3) {
        task->inDatabase = 1;
        PageSetPartImage(slot, TASK_PART_DB, IMG_IND_DB_ON);
    } else if (task->inDatabase && level == 3) {
        task->inDatabase = 0;
        PageSetPartImage(slot, TASK_PART_DB, IMG_IND_DB_OFF);
    }
    PageUpdateRows(); // the knob follows the level
    SaveAskedSettings();
    NotifyMonitor();
    // Refused here, the level may still have come through the monitor, which
    // may hold the right; when it has not, the row shows what the threads
    // hold and the file keeps what was asked.
    int held = level;
    if (refused && GetProcessPriority(&TheTaskList, task->processId, &held) && held != level) {
        KeepAskedLevel(task->exeName, level);
        task->priority = held;
        PageUpdateRows();
        if (!RightMissingTold) {
            RightMissingTold = true;
            ShowWarning(TEXT("String58ZT"));
        }
    }
    *redraw = 1;
}

HWND NotifyMonitor() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    HWND monitor = FindMonitorWindow();
    // A stopped or hung monitor must not freeze this window: the wait is
    // bounded and this window keeps painting meanwhile.
    const UINT kMonitorWaitMs = 2000;
    DWORD_PTR result = 0;
    if (monitor &&
        !SendMessageTimeout(monitor, RefreshMessage, 0, 0, SMTO_NORMAL, kMonitorWaitMs, &result))
        DebugLog(1, TEXT("NotifyMonitor [no answer in %d ms][error=%d]"), kMonitorWaitMs,
                 GetLastError());
    SetCursor(nullptr);
    ShowCursor(FALSE);
    return monitor;
}
