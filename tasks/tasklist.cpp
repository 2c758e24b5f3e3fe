// The task list: running processes with their top-level windows, the stored
// tasks merged in, CPU use and thread priorities of one process.
#include "desktop.h"
#include "support.h"
#include "tasks.h"

#include <cstring>
#include <vector>

TaskList TheTaskList;

namespace {

// The names of the device's own processes, compared in lower case.
const WCHAR* const kSystemProcesses[] = {
    u"nk.exe",       u"filesys.exe", u"gwes.exe",     u"device.exe",     u"srvtrust.exe",
    u"services.exe", u"shell32.exe", u"telshell.exe", u"appman.exe",     u"rapiclnt.exe",
    u"cprog.exe",    u"connmgr.exe", u"plasma.exe",   u"wisssystem.exe", u"calupd.exe",
    u"poutlook.exe", u"tmail.exe"};

const DWORD kAllProcesses = 0xFFFFFFFF;
const DWORD kSampleMs = 200;

bool PassesFilter(const TaskRecord& record, BOOL onlyWithWindow, BOOL onlyVisible) {
    return (!onlyWithWindow || record.hasWindow) && (!onlyVisible || record.windowVisible);
}

void LoadSmallIcon(TaskRecord* record) {
    SHGetFileInfo(record->modulePath, FILE_ATTRIBUTE_NORMAL, &record->fileInfo,
                  sizeof(record->fileInfo), SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON);
}

void LogListFull(const WCHAR* what) {
    DebugLog(LOG_GUI, u"Task list full [%d tasks], %s left out.", MAX_TASKS, what);
}

// The first record of the process, or nullptr.
TaskRecord* FindProcessRecord(TaskList* list, DWORD processId) {
    for (LONG i = 0; i < list->count; i++)
        if (list->records[i].processId == processId && list->records[i].running)
            return &list->records[i];
    return nullptr;
}

void AddRunningProcesses(TaskList* list, HANDLE snapshot) {
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (list->count >= MAX_TASKS) {
            LogListFull(u"further processes");
            break;
        }
        TaskRecord* record = &list->records[list->count];
        std::memset(record, 0, sizeof *record);
        StringCchCopy(record->exeName, MAX_PATH, entry.szExeFile);
        StringCchCopy(record->displayName, MAX_PATH, entry.szExeFile);
        record->systemProcess = IsSystemProcess(record->exeName);
        record->processId = entry.th32ProcessID;
        if (HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID)) {
            GetModuleFileName(reinterpret_cast<HMODULE>(process), record->modulePath, MAX_PATH);
            CloseHandle(process);
        }
        record->threadCount = entry.cntThreads;
        record->running = 1;
        list->count++;
    }
}

// Gives each process the last of its top-level windows in z-order.
void AttachWindows(TaskList* list, BOOL onlyVisible) {
    // On a person's desktop only the programs' windows count: not panels,
    // not the desktop itself, not the window manager's own windows.
    bool onDesktop = desktop::OnDesktop();
    HWND first = GetWindow(GetDesktopWindow(), GW_CHILD);
    for (HWND window = first ? GetWindow(first, GW_HWNDFIRST) : nullptr; window != nullptr;
         window = GetWindow(window, GW_HWNDNEXT)) {
        WCHAR className[MAX_PATH] = {};
        WCHAR title[MAX_PATH] = {};
        GetClassName(window, className, MAX_PATH);
        GetWindowText(window, title, MAX_PATH);
        if (GetParent(window) != nullptr || wcscmp(className, u"Ime") == 0)
            continue;
        if (onDesktop && !desktop::IsProgramWindow(window))
            continue;
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        TaskRecord* record = FindProcessRecord(list, processId);
        if (record == nullptr || (onlyVisible && title[0] == 0))
            continue;
        record->hasWindow = 1;
        record->windowVisible = IsWindowVisible(window) ? 1 : 0;
        StringCchCopy(record->windowClass, MAX_PATH, className);
        StringCchCopy(record->windowTitle, MAX_PATH, title);
        record->window = window;
    }
}

void MergeDatabase(TaskList* list, BOOL onlyWithWindow, BOOL onlyVisible) {
    const TaskDatabase& database = list->database;
    for (int k = 0; k < database.count && k < MAX_TASKS; k++) {
        const DatabaseRecord& stored = database.records[k];
        WCHAR storedExe[DB_NAME_UNITS + 1];
        DatabaseFieldText(stored.exeName, storedExe);
        bool matched = false;
        for (LONG j = 0; j < list->count; j++) {
            TaskRecord& record = list->records[j];
            bool passes = PassesFilter(record, onlyWithWindow, onlyVisible);
            DebugLog(LOG_GUI, u"[filter=%d] DB[%d][%s] compare with RunningTasks[%d][%s]",
                     passes ? 1 : 0, k, storedExe, j, record.exeName);
            if (passes && IsSameTask(storedExe, record.exeName)) {
                DebugLog(LOG_GUI, u"found");
                record.priority = stored.priority;
                record.inDatabase = 1;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (list->count >= MAX_TASKS) {
            LogListFull(u"stored tasks");
            break;
        }
        TaskRecord* record = &list->records[list->count];
        std::memset(record, 0, sizeof *record);
        StringCchCopyN(record->modulePath, MAX_PATH, stored.path, MAX_PATH - 1);
        StringCchCopy(record->exeName, MAX_PATH, storedExe);
        StringCchCopy(record->displayName, MAX_PATH, storedExe);
        DatabaseFieldText(stored.title, record->windowTitle);
        record->systemProcess = IsSystemProcess(record->exeName);
        record->priority = stored.priority;
        record->hasWindow = 1;
        record->windowVisible = 1;
        record->inDatabase = 1;
        record->running = 0;
        list->count++;
    }
}

// Keeps, in order, the records that pass the filter or are stored.
void Compact(TaskList* list, BOOL onlyWithWindow, BOOL onlyVisible, BOOL loadIcons) {
    LONG kept = 0;
    for (LONG i = 0; i < list->count; i++) {
        if (!PassesFilter(list->records[i], onlyWithWindow, onlyVisible) &&
            !list->records[i].inDatabase)
            continue;
        if (kept != i)
            list->records[kept] = list->records[i];
        if (loadIcons)
            LoadSmallIcon(&list->records[kept]);
        kept++;
    }
    list->count = kept;
}

// Raises the calling thread's permissions to every process for the life of
// the object, and gives back the previous ones on every path out.
class AllProcessAccess {
  public:
    AllProcessAccess() : saved_(SetProcPermissions(kAllProcesses)) {}
    ~AllProcessAccess() { SetProcPermissions(saved_); }
    AllProcessAccess(const AllProcessAccess&) = delete;
    AllProcessAccess& operator=(const AllProcessAccess&) = delete;

  private:
    DWORD saved_;
};

// A thread snapshot of one process, closed when it goes out of scope. The
// snapshot names the process, so the device layer collects only its threads.
// Each walk owns its own snapshot, which keeps the walks reentrant.
class ThreadSnapshot {
  public:
    explicit ThreadSnapshot(DWORD processId)
        : handle_(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, processId)) {
        if (handle_ == INVALID_HANDLE_VALUE)
            handle_ = nullptr;
    }
    ~ThreadSnapshot() {
        if (handle_ != nullptr)
            CloseToolhelp32Snapshot(handle_);
    }
    ThreadSnapshot(const ThreadSnapshot&) = delete;
    ThreadSnapshot& operator=(const ThreadSnapshot&) = delete;

    bool Taken() const { return handle_ != nullptr; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_;
};

HANDLE ThreadHandle(DWORD threadId) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(threadId));
}

// One sample of a process's threads: their ids with kernel and user times.
struct ThreadTimes {
    DWORD threadId;
    LONGLONG kernel;
    LONGLONG user;
};

LONGLONG FileTimeValue(const FILETIME& t) {
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) |
                                 t.dwLowDateTime);
}

// False when the snapshot cannot be taken.
bool SampleThreadTimes(DWORD processId, std::vector<ThreadTimes>* sample) {
    sample->clear();
    ThreadSnapshot snapshot(processId);
    if (!snapshot.Taken())
        return false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot.Get(), &entry); ok;
         ok = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        FILETIME creation, exit, kernel, user;
        if (GetThreadTimes(ThreadHandle(entry.th32ThreadID), &creation, &exit, &kernel, &user))
            sample->push_back({entry.th32ThreadID, FileTimeValue(kernel), FileTimeValue(user)});
    }
    return true;
}

DWORD OnlineCores() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// The share of the whole machine that the busy time is of the elapsed time:
// the device had one processor, so a process that keeps every core of the
// host busy shows 100, never more.
double MachineShare(const std::vector<ThreadTimes>& first, const std::vector<ThreadTimes>& second,
                    DWORD elapsedMs) {
    // Each thread counts with what it did between the samples: a thread
    // that ended meanwhile counts for nothing (not for minus its past), one
    // that started meanwhile with all its time.
    LONGLONG kernel = 0, user = 0;
    for (const ThreadTimes& now : second) {
        LONGLONG kernelBefore = 0, userBefore = 0;
        for (const ThreadTimes& then : first) {
            if (then.threadId == now.threadId) {
                kernelBefore = then.kernel;
                userBefore = then.user;
                break;
            }
        }
        kernel += now.kernel - kernelBefore;
        user += now.user - userBefore;
    }
    LONG busyMs = static_cast<LONG>(user / 10000) + static_cast<LONG>(kernel / 10000);
    if (busyMs <= 0 || elapsedMs == 0)
        return 0.0;
    double share = busyMs * 100.0 / elapsedMs / OnlineCores();
    return share > 100.0 ? 100.0 : share;
}

// One process measured in a shared window: its first sample and when it was
// taken; the figure goes to `usage`.
struct CpuSample {
    DWORD processId;
    double usage;
    DWORD start;
    bool taken;
    std::vector<ThreadTimes> first;
};

// The first half of a sample: every process's thread times and when they
// were read.
void TakeFirstReadings(std::vector<CpuSample>& samples) {
    AllProcessAccess access;
    for (CpuSample& sample : samples) {
        sample.start = GetTickCount();
        sample.taken = SampleThreadTimes(sample.processId, &sample.first);
        if (!sample.taken)
            sample.usage = -1.0;
    }
}

// The second half: each figure is measured from its own first reading to
// its own second one, so it keeps the meaning of a single 200 ms measurement.
void TakeSecondReadings(std::vector<CpuSample>& samples) {
    AllProcessAccess access;
    std::vector<ThreadTimes> second;
    for (CpuSample& sample : samples) {
        if (!sample.taken)
            continue;
        if (!SampleThreadTimes(sample.processId, &second)) {
            sample.usage = -2.0;
            continue;
        }
        sample.usage = MachineShare(sample.first, second, GetTickCount() - sample.start);
    }
}

// Samples every process once, sleeps one window, samples them again.
void SampleCpuUsage(std::vector<CpuSample>& samples) {
    TakeFirstReadings(samples);
    Sleep(kSampleMs);
    TakeSecondReadings(samples);
}

// The sample of a task list begun and not yet ended: which record each
// reading belongs to, so a record that stands for another process by the
// end keeps its figure.
struct OpenTaskSample {
    bool open;
    DWORD begun;
    std::vector<LONG> records;
    std::vector<CpuSample> samples;
};
OpenTaskSample TheOpenSample;

// Walks the process's threads in a fresh snapshot. Returns -1 when the
// snapshot fails, 0 when its first thread record cannot be read, else 1 (also
// for a process without threads).
template <typename Visit> int WalkProcessThreads(DWORD processId, Visit visit) {
    ThreadSnapshot snapshot(processId);
    if (!snapshot.Taken())
        return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    BOOL ok = Thread32First(snapshot.Get(), &entry);
    int result = ok || GetLastError() == ERROR_NO_MORE_FILES ? 1 : 0;
    for (; ok; ok = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == processId)
            visit(ThreadHandle(entry.th32ThreadID));
    }
    return result;
}

} // namespace

bool IsSystemProcess(const WCHAR* exeName) {
    if (exeName == nullptr)
        return false;
    WCHAR lower[MAX_PATH];
    StringCchCopy(lower, MAX_PATH, exeName);
    for (WCHAR* c = lower; *c != 0; c++)
        *c = towlower(*c);
    for (const WCHAR* name : kSystemProcesses)
        if (wcscmp(lower, name) == 0)
            return true;
    return false;
}

bool BuildTaskList(TaskList* list, BOOL onlyWithWindow, BOOL onlyVisible, BOOL loadIcons) {
    for (LONG i = 0; i < list->count && i < MAX_TASKS; i++) {
        if (list->records[i].fileInfo.hIcon != nullptr)
            DestroyIcon(list->records[i].fileInfo.hIcon);
        list->records[i].fileInfo.hIcon = nullptr;
    }
    list->count = 0;

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPNOHEAPS, 0);
    if (snapshot == INVALID_HANDLE_VALUE || snapshot == nullptr)
        return false;
    AddRunningProcesses(list, snapshot);
    CloseToolhelp32Snapshot(snapshot);

    AttachWindows(list, onlyVisible);

    for (LONG i = 0; i < list->count; i++)
        list->records[i].inDatabase = 0;
    DebugLog(LOG_GUI, u"Running tasks found: %d", list->count);
    DebugLog(LOG_GUI, u"Database tasks: %d", list->database.count);
    MergeDatabase(list, onlyWithWindow, onlyVisible);
    Compact(list, onlyWithWindow, onlyVisible, loadIcons);
    return true;
}

void AppendTaskRecord(TaskList* list, BOOL onlyWithWindow, BOOL onlyVisible, BOOL hasWindow,
                      BOOL visible, BOOL running, BOOL loadIcon, const WCHAR* modulePath,
                      const WCHAR* exeName, const WCHAR* title, SHORT priority, BOOL inDatabase) {
    if (list->count >= MAX_TASKS) {
        LogListFull(u"the added task");
        return;
    }
    TaskRecord* record = &list->records[list->count];
    std::memset(record, 0, sizeof *record);
    StringCchCopy(record->modulePath, MAX_PATH, modulePath ? modulePath : u"");
    StringCchCopy(record->exeName, MAX_PATH, exeName ? exeName : u"");
    StringCchCopy(record->windowTitle, MAX_PATH, title ? title : u"");
    StringCchCopy(record->displayName, MAX_PATH, record->exeName);
    record->priority = priority;
    record->inDatabase = inDatabase ? 1 : 0;
    record->running = running ? 1 : 0;
    record->hasWindow = hasWindow ? 1 : 0;
    record->windowVisible = visible ? 1 : 0;
    record->systemProcess = IsSystemProcess(record->exeName);
    if (loadIcon && (PassesFilter(*record, onlyWithWindow, onlyVisible) || record->inDatabase))
        LoadSmallIcon(record);
    list->count++;
}

double GetProcessCpuUsage(DWORD processId) {
    std::vector<CpuSample> samples;
    samples.push_back({processId, 0.0, 0, false, {}});
    SampleCpuUsage(samples);
    return samples[0].usage;
}

void SampleTaskCpuUsage(TaskList* list) {
    BeginTaskCpuSample(list, FALSE);
    if (!TheOpenSample.samples.empty())
        Sleep(TaskCpuSampleDueIn());
    EndTaskCpuSample(list);
}

void BeginTaskCpuSample(TaskList* list, BOOL figuresPending) {
    OpenTaskSample& open = TheOpenSample;
    open.records.clear();
    open.samples.clear();
    for (LONG i = 0; i < list->count && i < MAX_TASKS; i++) {
        TaskRecord& task = list->records[i];
        if (!task.running) {
            task.cpuUsage = 0.0;
            continue;
        }
        if (figuresPending)
            task.cpuUsage = CPU_USAGE_PENDING;
        open.records.push_back(i);
        open.samples.push_back({task.processId, 0.0, 0, false, {}});
    }
    TakeFirstReadings(open.samples);
    for (size_t k = 0; k < open.samples.size(); k++) {
        if (!open.samples[k].taken)
            list->records[open.records[k]].cpuUsage = open.samples[k].usage;
    }
    open.begun = GetTickCount();
    open.open = true;
}

DWORD TaskCpuSampleDueIn() {
    if (!TheOpenSample.open)
        return 0;
    DWORD elapsed = GetTickCount() - TheOpenSample.begun;
    return elapsed >= kSampleMs ? 0 : kSampleMs - elapsed;
}

bool EndTaskCpuSample(TaskList* list) {
    OpenTaskSample& open = TheOpenSample;
    if (!open.open)
        return false;
    open.open = false;
    TakeSecondReadings(open.samples);
    for (size_t k = 0; k < open.samples.size(); k++) {
        LONG index = open.records[k];
        if (!open.samples[k].taken || index >= list->count)
            continue;
        TaskRecord& task = list->records[index];
        if (task.running && task.processId == open.samples[k].processId)
            task.cpuUsage = open.samples[k].usage;
    }
    open.records.clear();
    open.samples.clear();
    return true;
}

bool GetProcessPriority(DWORD processId, int* level) {
    AllProcessAccess access;
    int sum = 0, threads = 0;
    int walked = WalkProcessThreads(processId, [&](HANDLE thread) {
        int threadLevel = GetThreadPriority(thread);
        if (threadLevel == THREAD_PRIORITY_ERROR_RETURN)
            return; // ended since the snapshot
        sum += threadLevel;
        threads++;
    });
    if (walked < 0)
        return false;
    if (walked > 0 && level != nullptr)
        *level = threads > 0 ? sum / threads : THREAD_PRIORITY_NORMAL;
    return true;
}

bool SetProcessPriority(DWORD processId, int level) {
    AllProcessAccess access;
    DWORD refusal = ERROR_SUCCESS;
    int walked = WalkProcessThreads(processId, [&](HANDLE thread) {
        if (SetThreadPriority(thread, level))
            return;
        // A thread that ended since the snapshot has nothing to take. One
        // that ended during the change is told (ERROR_OPERATION_ABORTED),
        // though a refusal for want of the right comes first: it is the one
        // the person can act on.
        DWORD error = GetLastError();
        if (error != ERROR_INVALID_HANDLE &&
            (refusal == ERROR_SUCCESS || error == ERROR_ACCESS_DENIED))
            refusal = error;
    });
    if (walked < 0)
        return false;
    if (refusal != ERROR_SUCCESS) {
        SetLastError(refusal);
        return false;
    }
    return true;
}
