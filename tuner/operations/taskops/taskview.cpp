// The task page's view of the task list.
#include "taskops/taskview.h"

#include "tasks.h"

namespace {
// The window that receives the sample timer; while it is null, StartTaskCpuSample sets no timer
// and FinishTaskCpuSample kills none.
HWND SampleWindow;
} // namespace

// The only bounds check on an index: every accessor below goes through it, so a negative index or
// one at or past the count gives null.
TaskRecord* TaskAt(int index) {
    if (index < 0 || index >= TheTaskList.count)
        return nullptr;
    return &TheTaskList.records[index];
}

int TaskCount() {
    return TheTaskList.count;
}

BYTE TaskInDatabase(int index) {
    const TaskRecord* task = TaskAt(index);
    return task ? task->inDatabase : 0;
}

BYTE TaskRunning(int index) {
    const TaskRecord* task = TaskAt(index);
    return task ? task->running : 0;
}

int TaskPriority(int index) {
    const TaskRecord* task = TaskAt(index);
    // Outside the list the level is 3, the normal level that ChangeTaskPriority keeps no stored
    // entry for.
    return task ? task->priority : 3;
}

double TaskCpuUsage(int index) {
    const TaskRecord* task = TaskAt(index);
    return task ? task->cpuUsage : 0.0;
}

const WCHAR* TaskDisplayName(int index) {
    const TaskRecord* task = TaskAt(index);
    return task ? task->displayName : TEXT("");
}

HICON TaskIcon(int index) {
    const TaskRecord* task = TaskAt(index);
    return task ? task->fileInfo.hIcon : nullptr;
}

void LoadTaskDatabase() {
    TheTaskList.database.count = 0;
    LoadSettings();
}

BYTE TaskCpuPending(int index) {
    const TaskRecord* task = TaskAt(index);
    // A stopped task never shows as pending, even when its figure still holds the pending mark.
    return task && task->running && task->cpuUsage == CPU_USAGE_PENDING ? 1 : 0;
}

void SetCpuSampleWindow(HWND window) {
    SampleWindow = window;
}

void StartTaskCpuSample(BOOL figuresPending) {
    BeginTaskCpuSample(&TheTaskList, figuresPending);
    if (SampleWindow)
        SetTimer(SampleWindow, CPU_SAMPLE_TIMER_ID, TaskCpuSampleDueIn(), nullptr);
}

bool FinishTaskCpuSample() {
    // A window timer repeats until killed, so it is killed first; otherwise it would fire again
    // after the sample has ended.
    if (SampleWindow)
        KillTimer(SampleWindow, CPU_SAMPLE_TIMER_ID);
    return EndTaskCpuSample(&TheTaskList);
}
