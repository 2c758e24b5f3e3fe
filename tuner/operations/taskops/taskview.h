// What the task page reads of the task list, in one place.
#pragma once

#include "windows.h"

struct TaskRecord;

// The timer of the task page's CPU sample, on the window SetCpuSampleWindow names.
#define CPU_SAMPLE_TIMER_ID 2

int TaskCount();
// Record `index` of the task list; null outside the list.
TaskRecord* TaskAt(int index);
// Fields of task record `index`; an index outside the list gives a zero record.
BYTE TaskInDatabase(int index);
BYTE TaskRunning(int index);
int TaskPriority(int index);
double TaskCpuUsage(int index);
const WCHAR* TaskDisplayName(int index);
HICON TaskIcon(int index);

// Empties the task database table and loads Settings.db.
void LoadTaskDatabase();
// The CPU figure of task `index` is not measured yet: its sample has begun
// and not ended.
BYTE TaskCpuPending(int index);

// The CPU sample of the task page runs through the message loop, so nothing
// waits for it: StartTaskCpuSample takes the first reading of every running
// task (0 for the others; with figuresPending their figures show as pending
// until the end) and sets the main window's sample timer for the end.
// FinishTaskCpuSample, on that timer, takes the second reading; false when
// no sample was open.
void SetCpuSampleWindow(HWND window);
void StartTaskCpuSample(BOOL figuresPending);
bool FinishTaskCpuSample();
