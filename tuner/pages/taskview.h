// What the task page reads of the task list, in one place.
#pragma once

#include "windows.h"

int TaskCount();
// Fields of task record `index`; an index outside the list gives a zero record.
BYTE TaskInDatabase(int index);
BYTE TaskRunning(int index);
int TaskPriority(int index);
double TaskCpuUsage(int index);
const WCHAR* TaskDisplayName(int index);
HICON TaskIcon(int index);

// Empties the task database table and loads Settings.db.
void LoadTaskDatabase();
// A fresh CPU sample for every running task; 0 for the others.
void RefreshTaskCpuUsage();
