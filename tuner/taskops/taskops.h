// The task page's operations: the list it shows and what its rows and
// buttons do.
#pragma once

#include "windows.h"

void GetProcessList();
void RefreshProcessList(int slot, BYTE* redraw);
void RunCloseTask(int slot, int row, BYTE* redraw);
int AddShortcutOrProgram(int slot, BYTE* redraw);
// The program a file chosen in the browser stands for: the file itself, or
// for a shortcut (".lnk") its target up to the first ".exe", without quotes
// and arguments. FALSE, with `program` empty, when a shortcut leads to no
// program that exists. `program` holds MAX_PATH characters.
BOOL ProgramOfChosenFile(const WCHAR* chosen, WCHAR* program);
BOOL ShellOpenFile(const WCHAR* file, const WCHAR* parameters);
void AddDeleteTaskFromDataBase(int slot, int row, BYTE* redraw);
void ChangeTaskPriority(int slot, int part, int row, BYTE* redraw);
HWND NotifyMonitor();
