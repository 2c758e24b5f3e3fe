// The task page's operations. The list is built for real; the operations
// behind the rows and the add button only keep the page's bookkeeping and
// log their call so far.
#include "taskops/taskops.h"
#include "filebrowser/filebrowser.h"
#include "companions/companions.h"
#include "pages/page.h"
#include "shell/app.h"

#include "metrics.h"
#include "support.h"
#include "tasks.h"

namespace {

// The name shown for a task: its first 12 units and three dots when longer.
void CutDisplayName(WCHAR* name) {
    if (wcsnlen(name, MAX_PATH) > 12) {
        name[12] = name[13] = name[14] = u'.';
        name[15] = 0;
    }
}

// Focus and cursor on a part of a task row, as every row operation leaves them.
void FocusRowPart(int slot, int row, int part) {
    Page& p = Pages[PAGE_TASKS];
    p.list.cursorItem = p.list.firstVisible + row;
    p.list.cursorPart = part;
    p.slots[slot].focusPart = part;
    p.focusedSlot = slot;
}

} // namespace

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
        if (task.running && !task.inDatabase) {
            int level = task.priority;
            if (GetProcessPriority(&TheTaskList, task.processId, &level))
                task.priority = level;
        }
    }
    SampleTaskCpuUsage(&TheTaskList);
    DebugLog(1, TEXT("-GetProcessList done %d ms."), (int)(GetTickCount() - start));
}

void RefreshProcessList(int slot, BYTE* redraw) {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    DebugLog(1, TEXT("RefreshProcessList:"));
    GetProcessList();
    InitPageContent(CurrentPage);
    LayoutPage(CurrentPage, FALSE);
    Pages[CurrentPage].slots[slot].image = IMG_BUTTON;
    *redraw = 1;
    SetCursor(nullptr);
    ShowCursor(FALSE);
}

void RunCloseTask(int slot, int row, BYTE* redraw) {
    DebugLog(1, TEXT("RunCloseTask"));
    FocusRowPart(slot, row, TASK_PART_RUN);
    *redraw = 1;
}

int AddShortcutOrProgram(int slot, BYTE* redraw) {
    Page& p = Pages[CurrentPage];
    p.focusedSlot = slot;
    p.slots[slot].image = IMG_BUTTON;
    WCHAR imageName[32];
    StringCchPrintf(imageName, 32, TEXT("tvf_f%d.jpg"), (int)ScaleX(1));
    WCHAR titleImage[MAX_PATH];
    StringCchCopy(titleImage, MAX_PATH, MakeInstallPath(ProductKey, TEXT("Images"), imageName));
    WCHAR path[MAX_PATH] = {0};
    WCHAR arguments[MAX_PATH] = {0};
    BrowseForFile(AppInstance, MainWindow, TEXT("Add Shortcut or Program"), TEXT(""),
                  TEXT("exe.|knl."), path, arguments, titleImage);
    if (path[0])
        DebugLog(1, TEXT("AddShortcutOrProgram [%s]"), path);
    *redraw = 1;
    return 1;
}

BOOL ShellOpenFile(const WCHAR* file, const WCHAR* parameters) {
    DebugLog(1, TEXT("ShellOpenFile [%s][%s]"), file, parameters);
    return FALSE;
}

void AddDeleteTaskFromDataBase(int slot, int row, BYTE* redraw) {
    FocusRowPart(slot, row, TASK_PART_DB);
    DebugLog(1, TEXT("AddDeleteTaskFromDataBase [%d]"), Pages[PAGE_TASKS].list.cursorItem);
    *redraw = 1;
}

void ChangeTaskPriority(int slot, int part, int row, BYTE* redraw) {
    FocusRowPart(slot, row, part);
    Pages[PAGE_TASKS].slots[slot].parts[part].image = IMG_BUTTONSMALL;
    DebugLog(1, TEXT("ChangeTaskPriority [%d][%d]"), Pages[PAGE_TASKS].list.cursorItem, part);
    *redraw = 1;
}

HWND NotifyMonitor() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
    HWND monitor = FindMonitorWindow();
    if (monitor)
        SendMessage(monitor, RefreshMessage, 0, 0);
    SetCursor(nullptr);
    ShowCursor(FALSE);
    return monitor;
}
