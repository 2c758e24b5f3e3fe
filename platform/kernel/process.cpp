// Processes and threads of the device: handles, executable paths, thread
// times and priorities, over /proc and the nice values of each thread.
// Priorities are changed under a rule (MayChangePriorityOf) checked and
// proved through the thread's own /proc folder (SetThreadPriority).
#include "handles.h"
#include "device.h"
#include "procfs.h"
#include "kernel_testing.h"
#include "toolhelp.h"
#include "wstr.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::ReadSmallFile;

// Priority level -> nice value of a thread.
constexpr int kNiceOfLevel[8] = {-15, -10, -5, 0, 5, 10, 15, 19};

// 100-ns units between 1 January 1601 and 1 January 1970.
constexpr ULONGLONG kUnixEpochIn100ns = 116444736000000000ULL;

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

thread_local DWORD currentPermissions = 1;

// The fields of a stat line after the command name, which may hold spaces
// and parentheses: fields[0] is the state (field 3 of the line).
bool SplitStatFields(const std::string& line, std::vector<std::string>* fields) {
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    fields->clear();
    size_t pos = close + 1;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ')
            pos++;
        size_t end = line.find_first_of(" \n", pos);
        if (end == std::string::npos)
            end = line.size();
        if (end > pos)
            fields->push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields->size() >= 20;
}

bool ReadStatFields(const std::string& path, std::vector<std::string>* fields) {
    std::string line;
    return platform::ReadProcRecord(path, &line) && SplitStatFields(line, fields);
}

// Field n of the stat line (1-based, as proc(5) counts them).
ULONGLONG StatField(const std::vector<std::string>& fields, size_t n) {
    size_t index = n - 3;
    return index < fields.size() ? std::strtoull(fields[index].c_str(), nullptr, 10) : 0;
}

bool ProcessStartTicks(DWORD pid, ULONGLONG* ticks) {
    std::vector<std::string> fields;
    if (pid == 0 || !ReadStatFields("/proc/" + std::to_string(pid) + "/stat", &fields))
        return false;
    *ticks = StatField(fields, 22);
    return true;
}

struct ProcessObject : platform::KernelObject {
    DWORD pid = 0;
    ULONGLONG startTicks = 0; // tells a later process with the same id apart
};

DWORD ThreadIdOfHandle(HANDLE thread) {
    if (thread == kCurrentThread)
        return GetCurrentThreadId();
    uintptr_t value = reinterpret_cast<uintptr_t>(thread);
    return value > 0 && value <= INT_MAX ? static_cast<DWORD>(value) : 0;
}

std::string ThreadFolder(DWORD tid) {
    // /proc/<tid>/task/<tid> is the thread's own entry whatever process it
    // belongs to; /proc/<tid>/stat would sum a whole process for its main thread.
    std::string id = std::to_string(tid);
    return "/proc/" + id + "/task/" + id;
}

FILETIME FileTimeFrom(ULONGLONG value) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    t.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return t;
}

ULONGLONG BootTimeSeconds() {
    std::string stat;
    if (!ReadSmallFile("/proc/stat", &stat))
        return 0;
    size_t at = stat.find("\nbtime ");
    return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 7, nullptr, 10);
}

// The device's root folder with its links resolved, worked out again only
// when the device changes.
std::string CanonicalRoot() {
    static std::mutex mutex;
    static std::filesystem::path lastRoot;
    static std::string canonical;
    std::filesystem::path root = device::RootFolder();
    std::lock_guard lock(mutex);
    if (root != lastRoot) {
        std::error_code ec;
        std::filesystem::path resolved = std::filesystem::weakly_canonical(root, ec);
        canonical = ec ? std::string() : resolved.string();
        while (canonical.size() > 1 && canonical.back() == '/')
            canonical.pop_back();
        lastRoot = root;
    }
    return canonical;
}

// Who a thread acts as, read through its own /proc folder.
struct ThreadCredentials {
    uid_t uids[4] = {}; // real, effective, saved, file system
    bool holdsCapabilities = false;
    pid_t process = 0;
    bool kernelThread = false;
};

// The text after "\n<name>:" in a status file, or nullptr.
const char* StatusField(const std::string& status, const char* name) {
    std::string key = std::string("\n") + name + ":";
    size_t at = status.find(key);
    return at == std::string::npos ? nullptr : status.c_str() + at + key.size();
}

// False when the thread has ended or a file lacks a field: either way
// nothing may be changed on the strength of it.
bool ReadThreadCredentials(const platform::ProcFolder& folder, ThreadCredentials* out) {
    constexpr ULONGLONG kKernelThreadFlag = 0x00200000; // PF_KTHREAD
    std::string line, status;
    std::vector<std::string> fields;
    if (!folder.Read("stat", &line) || !SplitStatFields(line, &fields) ||
        !folder.Read("status", &status))
        return false;
    out->kernelThread = (StatField(fields, 9) & kKernelThreadFlag) != 0;
    const char* uids = StatusField(status, "Uid");
    unsigned r, e, s, fs;
    if (uids == nullptr || std::sscanf(uids, "%u %u %u %u", &r, &e, &s, &fs) != 4)
        return false;
    out->uids[0] = r;
    out->uids[1] = e;
    out->uids[2] = s;
    out->uids[3] = fs;
    const char* tgid = StatusField(status, "Tgid");
    if (tgid == nullptr || std::sscanf(tgid, "%d", &out->process) != 1)
        return false;
    out->holdsCapabilities = false;
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"}) {
        const char* mask = StatusField(status, set);
        unsigned long long value = 0;
        if (mask == nullptr || std::sscanf(mask, "%llx", &value) != 1)
            return false;
        out->holdsCapabilities = out->holdsCapabilities || value != 0;
    }
    return true;
}

// A program granted the right to raise priorities (ZestaroMonitor run by a
// person, with CAP_SYS_NICE) uses it only as that person: on threads whose
// four uids are all the caller's real uid and which hold no capability, so
// no setuid program the person started, nor one that kept a right of its
// own. Its own threads hold its right and nothing more. Root holds every
// right already and may change any thread but the kernel's.
bool MayChangePriorityOf(const ThreadCredentials& thread) {
    if (thread.kernelThread)
        return false;
    uid_t caller = getuid();
    if (caller == 0)
        return true;
    for (uid_t uid : thread.uids)
        if (uid != caller)
            return false;
    return !thread.holdsCapabilities || thread.process == getpid();
}

int LevelFromNice(int nice) {
    int best = THREAD_PRIORITY_NORMAL;
    int bestDistance = INT_MAX;
    for (int level = 0; level < 8; level++) {
        int distance = std::abs(nice - kNiceOfLevel[level]);
        bool nearerNormal =
            std::abs(level - THREAD_PRIORITY_NORMAL) < std::abs(best - THREAD_PRIORITY_NORMAL);
        if (distance < bestDistance || (distance == bestDistance && nearerNormal)) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

namespace platform::testing {
void (*BeforePriorityChange)(DWORD threadId) = nullptr;
} // namespace platform::testing

// --- Processes ---

HANDLE OpenProcess(DWORD /*access*/, BOOL /*inherit*/, DWORD processId) {
    ULONGLONG start = 0;
    if (!ProcessStartTicks(processId, &start)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_unique<ProcessObject>();
    object->pid = processId;
    object->startTicks = start;
    return platform::AddHandle(std::move(object));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

namespace platform {

DWORD ProcessIdOfHandle(HANDLE process) {
    auto* object = LookupHandleAs<ProcessObject>(process);
    ULONGLONG start = 0;
    if (object == nullptr || !ProcessStartTicks(object->pid, &start) || start != object->startTicks)
        return 0;
    return object->pid;
}

bool ProcessImagePath(DWORD processId, std::u16string* path) {
    // readlink itself: the filesystem library would look at the link first.
    char target[PATH_MAX];
    std::string link = "/proc/" + std::to_string(processId) + "/exe";
    ssize_t length = readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return false;
    // An executable replaced since the process started still names the old file.
    std::string text(target, size_t(length));
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() && text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    // The kernel gives the resolved path, so only the root needs resolving.
    std::string root = CanonicalRoot();
    bool inDevice = !root.empty() && text.size() > root.size() && text.starts_with(root) &&
                    text[root.size()] == '/';
    // Outside the device (a build folder, a desktop program): the host path
    // with the device's separators.
    *path = WideFromUtf8(inDevice ? text.substr(root.size()) : text);
    for (auto& c : *path)
        if (c == u'/')
            c = u'\\';
    return true;
}

} // namespace platform

// --- Threads ---

HANDLE GetCurrentThread() {
    return kCurrentThread;
}
DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(syscall(SYS_gettid));
}

BOOL GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                    LPFILETIME user) {
    DWORD tid = ThreadIdOfHandle(thread);
    std::vector<std::string> fields;
    if (tid == 0 || !ReadStatFields(ThreadFolder(tid) + "/stat", &fields)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const ULONGLONG ticksPerSecond = static_cast<ULONGLONG>(sysconf(_SC_CLK_TCK));
    const ULONGLONG unitsPerTick = 10000000ULL / ticksPerSecond;
    ULONGLONG userTime = StatField(fields, 14) * unitsPerTick;
    ULONGLONG kernelTime = StatField(fields, 15) * unitsPerTick;
    // The clock ticks are 10 ms coarse; the scheduler's run time is exact.
    std::string schedstat;
    if (ReadSmallFile(ThreadFolder(tid) + "/schedstat", &schedstat) && !schedstat.empty()) {
        ULONGLONG runTime = std::strtoull(schedstat.c_str(), nullptr, 10) / 100;
        if (runTime >= kernelTime)
            userTime = runTime - kernelTime;
    }
    if (creation != nullptr) {
        ULONGLONG startUnits = StatField(fields, 22) * unitsPerTick;
        *creation = FileTimeFrom(kUnixEpochIn100ns + BootTimeSeconds() * 10000000ULL + startUnits);
    }
    if (exit != nullptr)
        *exit = FileTimeFrom(0);
    if (kernel != nullptr)
        *kernel = FileTimeFrom(kernelTime);
    if (user != nullptr)
        *user = FileTimeFrom(userTime);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    DWORD tid = ThreadIdOfHandle(thread);
    if (tid == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (nice == -1 && errno != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return LevelFromNice(nice);
}

BOOL SetThreadPriority(HANDLE thread, int level) {
    DWORD tid = ThreadIdOfHandle(thread);
    if (tid == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (level < 0 || level > 7) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // setpriority takes a thread id, which a thread ending meanwhile hands
    // on to the next one. The check and the proof afterwards go through one
    // descriptor of the thread's folder, which stays with the thread checked:
    // when it still reads after the change, that thread lived all along, so
    // its id named no other and the change met it.
    platform::ProcFolder folder(ThreadFolder(tid));
    ThreadCredentials credentials;
    if (!ReadThreadCredentials(folder, &credentials)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!MayChangePriorityOf(credentials)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (platform::testing::BeforePriorityChange != nullptr)
        platform::testing::BeforePriorityChange(tid);
    std::string status;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceOfLevel[level]) != 0) {
        // Nothing changed; a refusal that met a newer holder of the id is
        // the checked thread having ended.
        bool gone = errno == ESRCH || !folder.Read("status", &status);
        SetLastError(gone ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!folder.Read("status", &status)) {
        // The checked thread ended after the check. Ended before the
        // change, the change went to whichever thread held the id then,
        // maybe one never checked: never told as done, and nothing more is
        // written by that id.
        SetLastError(ERROR_OPERATION_ABORTED);
        return FALSE;
    }
    return TRUE;
}

DWORD SetProcPermissions(DWORD permissions) {
    DWORD previous = currentPermissions;
    currentPermissions = permissions;
    return previous;
}
