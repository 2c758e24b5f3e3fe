// The task page's operations: the list it shows, and what its rows and its
// add and refresh buttons do. Every change to the task database is saved at
// once and then told to the monitor, which applies it before the send
// returns; the row's new state is drawn with the next paint.
#include "taskops/taskops.h"
#include "companions/companions.h"
#include "taskops/taskview.h"
#include "tuning/settings.h"

#include "desktop.h"
#include "protocol.h"
#include "device_links.h"
#include "support.h"
#include "tasks.h"

UINT RefreshMessage;

void RegisterRefreshMessage() {
    RefreshMessage = RegisterWindowMessage(protocol::kRefreshMessage);
}

namespace {

// The name shown for a task: its first 12 units and three dots when longer.
void CutDisplayName(WCHAR* name) {
    if (wcsnlen(name, MAX_PATH) > 12) {
        name[12] = name[13] = name[14] = u'.';
        name[15] = 0;
    }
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
// false when the store could not be written.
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

// The attributes of the program of a chosen path inside the device: a path,
// or a bare name that the shell looks up in \Windows. INVALID_FILE_ATTRIBUTES
// with the last error set when there is none.
DWORD ProgramAttributes(const WCHAR* path) {
    WCHAR lookup[MAX_PATH];
    if (wcschr(path, u'\\'))
        StringCchCopy(lookup, MAX_PATH, path);
    else if (FAILED(StringCchPrintf(lookup, MAX_PATH, TEXT("\\Windows\\%s"), path))) {
        SetLastError(ERROR_BAD_PATHNAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributes(lookup);
}

} // namespace

ChosenProgram ProgramOfChosenFile(const WCHAR* chosen, WCHAR* program) {
    program[0] = 0;
    if (!wcsstr(chosen, TEXT(".lnk"))) {
        StringCchCopy(program, MAX_PATH, chosen);
        return ChosenProgram::Found;
    }
    WCHAR target[MAX_PATH] = {0};
    SHGetShortcutTarget(chosen, target, MAX_PATH);
    // The program is the target up to its first ".exe": a leading quote,
    // the closing one and the arguments stay behind.
    const WCHAR* exe = wcsstr(target, TEXT(".exe"));
    const WCHAR* start = target[0] == u'"' ? target + 1 : target;
    if (exe && exe + 4 > start)
        StringCchCopyN(program, MAX_PATH, start, static_cast<size_t>(exe + 4 - start));
    if (!program[0]) {
        DebugLog(1, TEXT("AddShortcutOrProgram: [%s] leads to no program [%s]."), chosen, target);
        return ChosenProgram::NoProgram;
    }
    DWORD attributes = ProgramAttributes(program);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ChosenProgram::Found;
    // A ".exe" that is not there, or whose folder is not (a storage card
    // taken out), is missing; a folder, or a path the device does not take,
    // is no program.
    DWORD error = GetLastError();
    bool missing = attributes == INVALID_FILE_ATTRIBUTES &&
                   (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    DebugLog(1, TEXT("AddShortcutOrProgram: [%s] leads to %s [%s]."), chosen,
             missing ? TEXT("a missing program") : TEXT("no program"), target);
    program[0] = 0;
    return missing ? ChosenProgram::Missing : ChosenProgram::NoProgram;
}

AddOutcome AddChosenProgram(const WCHAR* chosen) {
    WCHAR program[MAX_PATH] = {0};
    switch (ProgramOfChosenFile(chosen, program)) {
    case ChosenProgram::Found:
        break;
    case ChosenProgram::Missing:
        return {AddResult::ProgramMissing, -1, false};
    case ChosenProgram::NoProgram:
        return {AddResult::NoProgram, -1, false};
    }
    const WCHAR* slash = wcsrchr(program, u'\\');
    const WCHAR* exeName = slash ? slash + 1 : program;

    int listed = -1;
    for (int i = 0; i < TheTaskList.count; i++)
        if (wcscmp(TheTaskList.records[i].exeName, exeName) == 0)
            listed = i;
    if (listed >= 0)
        return {AddResult::AlreadyListed, listed, false};

    // The title is the name without its extension; a name of four units or
    // less keeps them all rather than becoming empty or worse.
    WCHAR title[MAX_PATH];
    size_t nameLength = wcsnlen(exeName, MAX_PATH);
    StringCchCopyN(title, MAX_PATH, exeName, nameLength > 4 ? nameLength - 4 : nameLength);
    LONG before = TheTaskList.count;
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, program, exeName, title, 3,
                     TRUE);
    bool saveFailed = false;
    if (TheTaskList.count > before) {
        TaskRecord& added = TheTaskList.records[TheTaskList.count - 1];
        CutDisplayName(added.displayName);
        added.cpuUsage = 0.0;
        saveFailed = !SaveAskedSettings();
    }
    return {AddResult::Added, -1, saveFailed};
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
            if (GetProcessPriority(task.processId, &level))
                task.priority = level;
        }
    }
    // The figures show as pending until the sample ends, 200 ms on.
    StartTaskCpuSample(TRUE);
    DebugLog(1, TEXT("-GetProcessList done %d ms."), (int)(GetTickCount() - start));
}

RunResult RunCloseTask(int index) {
    TaskRecord* task = TaskAt(index);
    if (!task)
        return RunResult::NoTask;
    DebugLog(1, TEXT("RunCloseTask: name %s process 0x%X systemprocess %d running %d"),
             task->exeName, task->processId, task->systemProcess, task->running);

    // On a person's desktop a row never closes the window manager, a panel,
    // the desktop itself or another user's program: refused as a system
    // process is.
    bool desktopKeeps =
        task->running && desktop::OnDesktop() && task->processId != GetCurrentProcessId() &&
        !IsDeviceProcess(task->processId) && !desktop::MayClose(task->window, task->processId);
    if (task->systemProcess || desktopKeeps)
        return RunResult::Refused;

    if (task->running) {
        task->running = 0;
        if (wcsstr(task->exeName, TEXT("PowerGaugeApp.exe"))) {
            Set(PowerGaugeSetting, false);
        } else if (wcsstr(task->exeName, TEXT("ShutKeyApp.exe"))) {
            Set(ShutKeySetting, false);
        } else if (wcsstr(task->exeName, TEXT("ZestaroMonitor.exe"))) {
            StopMonitor();
        } else if (task->processId == GetCurrentProcessId()) {
            // Our own row: the record may hold another of our windows (the
            // soft-key bar, the wait cursor); closing Zestaro means its main
            // window, whose end ends the program.
            return RunResult::StopsZestaro;
        } else if (HWND window = TaskWindow(*task)) {
            // On a desktop the program is asked as the desktop asks.
            if (desktop::OnDesktop() && !IsDeviceProcess(task->processId))
                desktop::AskToClose(window);
            else
                DestroyWindow(window);
        }
        return RunResult::Stopped;
    }

    DebugLog(1, TEXT("execute file %s"), task->modulePath);
    if (wcsstr(task->exeName, TEXT("PowerGaugeApp.exe"))) {
        Set(PowerGaugeSetting, true);
    } else if (wcsstr(task->exeName, TEXT("ShutKeyApp.exe"))) {
        Set(ShutKeySetting, true);
    } else if (wcsstr(task->exeName, TEXT("ZestaroMonitor.exe"))) {
        StartMonitor();
    } else {
        LaunchProgram(task->modulePath, TEXT(""));
    }
    return RunResult::Started;
}

TaskChange AddDeleteTaskFromDataBase(int index) {
    TaskChange change;
    TaskRecord* task = TaskAt(index);
    if (!task)
        return change;
    change.found = true;
    DebugLog(1, TEXT("AddDeleteTaskFromDataBase: [%d][%s] [process 0x%X] [issystem %d] [inDB %d]"),
             index, task->exeName, task->processId, task->systemProcess, task->inDatabase);
    task->inDatabase = task->inDatabase ? 0 : 1;
    change.saveFailed = !SaveAskedSettings();
    change.monitor = NotifyMonitor();
    return change;
}

TaskChange ChangeTaskPriority(int index, bool lower) {
    TaskChange change;
    TaskRecord* task = TaskAt(index);
    if (!task)
        return change;
    change.found = true;
    int level = task->priority;
    if ((lower && level >= 7) || (!lower && level <= 0)) {
        change.atLimit = true;
        return change;
    }
    level += lower ? 1 : -1;
    task->priority = level;
    ForgetAskedLevel(task->exeName);
    bool refused = false;
    if (task->running && StillRunning(*task) && !SetProcessPriority(task->processId, level)) {
        refused = GetLastError() == ERROR_ACCESS_DENIED;
        DebugLog(1, TEXT("ChangeTaskPriority: [%s] level %d not applied [error=%d]"), task->exeName,
                 level, GetLastError());
    }

    // A task at the normal level needs no stored entry; any other has one.
    if (!task->inDatabase && level != 3)
        task->inDatabase = 1;
    else if (task->inDatabase && level == 3)
        task->inDatabase = 0;
    change.saveFailed = !SaveAskedSettings();
    change.monitor = NotifyMonitor();
    // Refused here, the level may still have come through the monitor, which
    // may hold the right; when it has not, the row shows what the threads
    // hold and the file keeps what was asked.
    int held = level;
    if (refused && GetProcessPriority(task->processId, &held) && held != level) {
        KeepAskedLevel(task->exeName, level);
        task->priority = held;
        if (!RightMissingTold) {
            RightMissingTold = true;
            change.noticeKey = TEXT("String58ZT");
        }
    }
    return change;
}

HWND NotifyMonitor() {
    HWND monitor = FindMonitorWindow();
    // A stopped or hung monitor must not freeze this window: the wait is
    // bounded and this window keeps painting meanwhile.
    const UINT kMonitorWaitMs = 2000;
    DWORD_PTR result = 0;
    if (monitor &&
        !SendMessageTimeout(monitor, RefreshMessage, 0, 0, SMTO_NORMAL, kMonitorWaitMs, &result))
        DebugLog(1, TEXT("NotifyMonitor [no answer in %d ms][error=%d]"), kMonitorWaitMs,
                 GetLastError());
    return monitor;
}
