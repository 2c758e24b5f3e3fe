// The task page's view of the task list.
#include "pages/taskview.h"
#include "shell/app.h"

#include "tasks.h"

namespace {
// Null for any index outside 0..count-1; every accessor below then returns its own fallback.
const TaskRecord* Record(int index) {
    if (index < 0 || index >= TheTaskList.count)
        return nullptr;
    return &TheTaskList.records[index];
}
} // namespace

int TaskCount() {
    return TheTaskList.count;
}

BYTE TaskInDatabase(int index) {
    const TaskRecord* task = Record(index);
    return task ? task->inDatabase : 0;
}

BYTE TaskRunning(int index) {
    const TaskRecord* task = Record(index);
    return task ? task->running : 0;
}

int TaskPriority(int index) {
    const TaskRecord* task = Record(index);
    // Outside the list the priority reads 3, not 0.
    return task ? task->priority : 3;
}

double TaskCpuUsage(int index) {
    const TaskRecord* task = Record(index);
    return task ? task->cpuUsage : 0.0;
}

const WCHAR* TaskDisplayName(int index) {
    const TaskRecord* task = Record(index);
    return task ? task->displayName : TEXT("");
}

HICON TaskIcon(int index) {
    const TaskRecord* task = Record(index);
    return task ? task->fileInfo.hIcon : nullptr;
}

void LoadTaskDatabase() {
    // The table's count is set to zero before LoadSettings runs.
    TheTaskList.database.count = 0;
    LoadSettings();
}

BYTE TaskCpuPending(int index) {
    const TaskRecord* task = Record(index);
    // Pending only for a running task whose figure still holds the CPU_USAGE_PENDING marker.
    return task && task->running && task->cpuUsage == CPU_USAGE_PENDING ? 1 : 0;
}

void StartTaskCpuSample(BOOL figuresPending) {
    BeginTaskCpuSample(&TheTaskList, figuresPending);
    // Without a window no timer is set, so nothing ends the sample on its own.
    if (MainWindow)
        SetTimer(MainWindow, CPU_SAMPLE_TIMER_ID, TaskCpuSampleDueIn(), nullptr);
}

bool FinishTaskCpuSample() {
    // The timer is killed first so it ends only this sample; the result is EndTaskCpuSample's.
    if (MainWindow)
        KillTimer(MainWindow, CPU_SAMPLE_TIMER_ID);
    return EndTaskCpuSample(&TheTaskList);
}
