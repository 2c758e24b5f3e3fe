// The task page's operations: the list it shows, and what its rows and its
// add and refresh buttons do to the tasks, the database and the monitor.
// Each returns what happened; the page shows it.
#pragma once

#include "windows.h"

// The monitor's refresh message (protocol::kRefreshMessage), registered by
// RegisterRefreshMessage at start-up.
extern UINT RefreshMessage;
void RegisterRefreshMessage();

void GetProcessList();

// The run switch of task `index`.
enum class RunResult {
    NoTask,       // no task at that index
    Refused,      // a system process, or on a desktop one that is not the user's
    Stopped,      // the program was stopped (its window destroyed or asked to close)
    StopsZestaro, // the row is Zestaro's own: its main window is to be destroyed
    Started,      // the program was started; the list is to be built anew
};
RunResult RunCloseTask(int index);

// A program added to the list and the database from a path chosen in the
// file browser.
enum class AddResult { Added, AlreadyListed, NoProgram, ProgramMissing };
struct AddOutcome {
    AddResult result;
    int listedIndex; // AlreadyListed: where it is in the list
    bool saveFailed; // Settings.db could not be written
};
AddOutcome AddChosenProgram(const WCHAR* chosen);

// A change to one task's stored state.
struct TaskChange {
    bool found = false;               // the index stood for a task
    bool atLimit = false;             // the level is at its end: nothing changed
    bool saveFailed = false;          // Settings.db could not be written
    const WCHAR* noticeKey = nullptr; // a warning to show after that
    HWND monitor = nullptr;           // the monitor told of it, or null
};
// Task `index` in the database, or out of it.
TaskChange AddDeleteTaskFromDataBase(int index);
// Task `index` one priority level lower or higher.
TaskChange ChangeTaskPriority(int index, bool lower);

// The program a file chosen in the browser stands for: the file itself, or
// for a shortcut (".lnk") its target up to the first ".exe", without quotes
// and arguments. `program` holds MAX_PATH characters and is left empty
// unless the program is found.
enum class ChosenProgram {
    Found,
    Missing,   // a shortcut to a ".exe" that is not there (a storage card taken out)
    NoProgram, // a shortcut that cannot be read, or leads to no ".exe" or to a folder
};
ChosenProgram ProgramOfChosenFile(const WCHAR* chosen, WCHAR* program);
// Tells the monitor to load Settings.db again; waits at most 2 s for it.
HWND NotifyMonitor();
