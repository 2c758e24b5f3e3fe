// The task model shared by Zestaro and ZestaroMonitor: the list of running and
// stored tasks with their windows and thread priorities, and the task
// database Settings.db that holds the priorities the user has fixed.
#pragma once

#include "support.h"
#include "windows.h"

// Capacity of the task list and of the task database.
#define MAX_TASKS 100

// Units of the title and exe-name fields of a stored task.
#define DB_NAME_UNITS 20

// One task. A record stands for a running process (running = 1) or for a
// stored task that does not run (process id 0, no window).
struct TaskRecord {
    HWND window;       // the task's top-level window; none when it has none
    DWORD processId;   // from the process snapshot
    double cpuUsage;   // percent of CPU time at the last measurement
    LONG priority;     // thread priority level 0..7
    BYTE inDatabase;   // the task is stored in the task database
    BYTE running;      // the record stands for a process of the last snapshot
    DWORD threadCount; // from the snapshot
    WCHAR windowTitle[MAX_PATH];
    WCHAR windowClass[MAX_PATH];
    WCHAR exeName[MAX_PATH];    // the executable's file name, "tmail.exe"
    WCHAR modulePath[MAX_PATH]; // full path of the executable
    WCHAR displayName[MAX_PATH];
    SHFILEINFO fileInfo; // small icon of the module path; the record owns hIcon
    BYTE windowVisible;
    BYTE hasWindow;
    BYTE systemProcess; // IsSystemProcess(exeName)
};

// A stored task as it lies in Settings.db: 602 bytes, UTF-16LE. Title and
// exe name hold their first 20 units with no terminator when they fill the
// field; the path is terminated.
struct DatabaseRecord {
    WCHAR title[DB_NAME_UNITS];
    WCHAR exeName[DB_NAME_UNITS]; // the key of the record
    WCHAR path[MAX_PATH];
    SHORT priority; // level 0..7
};
static_assert(sizeof(DatabaseRecord) == 602, "Settings.db record layout");

struct TaskDatabase {
    DatabaseRecord records[MAX_TASKS];
    WORD count; // 0..100
};

// Thread walks hold their snapshots in local objects, so the list carries
// none and two walks may run at once.
struct TaskList {
    TaskRecord records[MAX_TASKS];
    LONG count; // 0..100
    TaskDatabase database;
};

// The program's task list with its database: zero at load, lives until exit.
extern TaskList TheTaskList;

// --- Process and thread inspection ---

// True for the device's own system processes ("gwes.exe", "tmail.exe", ...),
// whatever the case of the name.
bool IsSystemProcess(const WCHAR* exeName);

// Rebuilds the list: running processes with their top-level windows, then the
// stored tasks merged in; keeps the records that pass the filter (a window
// when onlyWithWindow, a visible one when onlyVisible) or are stored. False
// when no process snapshot could be taken (the list is then empty). A list
// that would pass 100 records keeps the first 100 and logs it.
bool BuildTaskList(TaskList* list, BOOL onlyWithWindow, BOOL onlyVisible, BOOL loadIcons);

// Adds one record at the end (a program or shortcut added by hand). A full
// list stays as it is, and that is logged.
void AppendTaskRecord(TaskList* list, BOOL onlyWithWindow, BOOL onlyVisible, BOOL hasWindow,
                      BOOL visible, BOOL running, BOOL loadIcon, const WCHAR* modulePath,
                      const WCHAR* exeName, const WCHAR* title, SHORT priority, BOOL inDatabase);

// Percent of the whole machine (all online cores together, 0 to 100) that
// the process used over a 200 ms sample; -1.0 when the first thread snapshot
// fails, -2.0 when the second does. A thread that ends between the two
// samples counts for nothing.
double GetProcessCpuUsage(DWORD processId);

// Sets the CPU use of every record: running tasks are measured as by
// GetProcessCpuUsage, all in one shared 200 ms window, so the call takes
// about 200 ms whatever the number of tasks; the others get 0.
void SampleTaskCpuUsage(TaskList* list);

// The same sample in two steps, for a program that must not wait 200 ms:
// BeginTaskCpuSample takes the first reading of every running task (the
// others get 0) and, when figuresPending, sets their figures to
// CPU_USAGE_PENDING; otherwise they keep their last figures. After
// TaskCpuSampleDueIn() milliseconds EndTaskCpuSample takes the second
// reading and fills the figures in; it is false when no sample was begun.
// A record that stands for another process by then keeps its figure. A new
// begin drops a sample not yet ended.
#define CPU_USAGE_PENDING (-3.0)
void BeginTaskCpuSample(TaskList* list, BOOL figuresPending);
DWORD TaskCpuSampleDueIn();
bool EndTaskCpuSample(TaskList* list);

// The average level of the process's threads (truncated; 3 when it has none).
// False when no thread snapshot could be taken; then the level is not written.
bool GetProcessPriority(DWORD processId, int* level);

// Sets every thread of the process to the level. True when every thread took
// it (threads that ended meanwhile are passed over); false when no thread
// snapshot could be taken or a thread refused the level, the others still
// being set: GetLastError() then tells why (ERROR_ACCESS_DENIED when the
// kernel refused or the thread is not this user's, ERROR_OPERATION_ABORTED
// when a thread ended during its change).
bool SetProcessPriority(DWORD processId, int level);

// --- The task database ---

// The identity of tasks: exe names equal over at most their first 20 units,
// case-sensitive. `storedName` may be a 20-unit field without terminator.
bool IsSameTask(const WCHAR* storedName, const WCHAR* exeName);

// A 20-unit field as a terminated text (`out` holds 21 units).
void DatabaseFieldText(const WCHAR* field, WCHAR* out);

// Reads Settings.db from this program's folder into the database: at most 100
// records, stopping at the end of the file (a partial record is dropped);
// stored levels outside 0..7 read as the nearest level. The slots are cleared
// first. False when the file cannot be opened; the count is then unchanged.
// `statedCount` gets the count the file states. A record whose path has no
// terminator within its field is not a record: it is dropped and logged
// with `logSelector`.
bool ReadDatabaseFile(TaskDatabase* database, int* statedCount, int logSelector = LOG_GUI);

// Fills the database from Settings.db (start-up has set the count to 0).
void LoadSettings();
// Rebuilds the database from the task list's stored tasks and replaces
// Settings.db with it. The new file is written beside the old one and renamed
// into its place, so a reader sees the old or the new file, never a part.
// False when the file could not be written (a read-only or full store): the
// old file then stands, and the log says so.
bool SaveSettings();
