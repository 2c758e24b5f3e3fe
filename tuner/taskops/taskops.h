// The task page's operations: the list it shows and what its rows and
// buttons do.
#pragma once

#include "windows.h"

void GetProcessList();
void RefreshProcessList(int slot, BYTE* redraw);
void RunCloseTask(int slot, int row, BYTE* redraw);
int AddShortcutOrProgram(int slot, BYTE* redraw);
BOOL ShellOpenFile(const WCHAR* file, const WCHAR* parameters);
void AddDeleteTaskFromDataBase(int slot, int row, BYTE* redraw);
void ChangeTaskPriority(int slot, int part, int row, BYTE* redraw);
HWND NotifyMonitor();
