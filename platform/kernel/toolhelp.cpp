// Tool-help snapshots of the device's processes, their threads and heaps.
//
// The device's processes are the X clients of its display, found through the
// X-Resource extension on a connection of the snapshot's own (the window
// system's one query, x11.h), and on a Wayland desktop the processes of the
// compositor's windows; each one is then read from /proc. A process or
// thread that ends while the snapshot is taken is simply not in it.
#include "compositor_windows.h"
#include "handles.h"
#include "desktop.h"
#include "device.h"
#include "display_authority.h"
#include "procfs.h"
#include "toolhelp.h"
#include "wstr.h"

#include "x11.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::ReadSmallFile;

struct HeapList {
    HEAPLIST32 list{};
    std::vector<HEAPENTRY32> blocks;
};

struct Snapshot : platform::KernelObject {
    std::vector<PROCESSENTRY32> processes;
    std::vector<THREADENTRY32> threads;
    std::vector<HeapList> heaps;
    size_t nextProcess = 0;
    size_t nextThread = 0;
    size_t nextHeap = 0;
};

// Process ids of the display's clients, each once, in the server's order.
// A process that is on the display already asks on its own connection; any
// other opens one of the snapshot's own for the question, which leaves no
// event thread behind. The calling process is counted only when it holds a
// connection besides one opened here to ask.
std::vector<DWORD> DisplayClientProcesses() {
    std::vector<DWORD> pids;
    std::vector<uint32_t> clients;
    int askingConnections = 0;
    std::string name = device::DisplayName();
    if (name.empty())
        return pids;
    if (xcb_connection_t* own = platform::x11::OpenConnection(name)) {
        platform::x11::QueryClientPids(own, 0, &clients);
    } else {
        xcb_connection_t* c = device::ConnectDisplay(name, nullptr);
        if (!xcb_connection_has_error(c))
            platform::x11::QueryClientPids(c, 0, &clients);
        xcb_disconnect(c);
        askingConnections = 1;
    }
    const DWORD self = GetCurrentProcessId();
    int selfConnections = 0;
    for (uint32_t pid : clients) {
        if (pid == 0 || pid > 0x7FFFFFFF)
            continue;
        DWORD id = static_cast<DWORD>(pid);
        if (id == self && ++selfConnections <= askingConnections)
            continue;
        if (std::find(pids.begin(), pids.end(), id) == pids.end())
            pids.push_back(id);
    }
    // On a Wayland desktop the compositor's own programs are no X clients:
    // those with a window come from the compositor.
    if (desktop::OnDesktop())
        for (DWORD id : compositor::WindowProcesses())
            if (std::find(pids.begin(), pids.end(), id) == pids.end())
                pids.push_back(id);
    return pids;
}

// The executable's file name as the device knows the program. A process
// whose executable cannot be read is named by its command line.
bool ExeFileName(DWORD pid, std::u16string* name) {
    if (platform::ProcessTaskName(pid, name))
        return true;
    std::string commandLine;
    if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/cmdline", &commandLine))
        return false;
    std::string first = commandLine.c_str(); // up to the first 0
    size_t slash = first.find_last_of('/');
    *name = WideFromUtf8(slash == std::string::npos ? first : first.substr(slash + 1));
    return !name->empty();
}

// Parent id and thread count from the stat line; false when the process is gone.
bool ReadProcessStat(DWORD pid, DWORD* parent, DWORD* threads) {
    std::string line;
    if (!platform::ReadProcRecord("/proc/" + std::to_string(pid) + "/stat", &line))
        return false;
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    // After ") " come: state(3) ppid(4) ... num_threads(20).
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < line.size() && fields.size() < 18) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (fields.size() < 18)
        return false;
    *parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    *threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
    return true;
}

void AddProcess(Snapshot* snapshot, DWORD pid) {
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    entry.cntUsage = 1;
    entry.th32ProcessID = pid;
    std::u16string name;
    // On a person's desktop only the person's own programs are tasks.
    if (desktop::OnDesktop() && !desktop::IsOwnUsersProcess(pid))
        return;
    int level = GetThreadPriority(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pid)));
    if (!ReadProcessStat(pid, &entry.th32ParentProcessID, &entry.cntThreads) ||
        !ExeFileName(pid, &name) || level == THREAD_PRIORITY_ERROR_RETURN)
        return; // ended meanwhile
    entry.pcPriClassBase = level;
    StringCchCopy(entry.szExeFile, MAX_PATH, name.c_str());
    snapshot->processes.push_back(entry);
}

void AddThreads(Snapshot* snapshot, DWORD pid) {
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return; // ended meanwhile
    while (dirent* item = readdir(dir)) {
        char* end = nullptr;
        unsigned long tid = std::strtoul(item->d_name, &end, 10);
        if (tid == 0 || *end != 0)
            continue;
        int level = GetThreadPriority(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid)));
        if (level == THREAD_PRIORITY_ERROR_RETURN)
            continue; // ended meanwhile
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        entry.cntUsage = 1;
        entry.th32ThreadID = static_cast<DWORD>(tid);
        entry.th32OwnerProcessID = pid;
        entry.th32CurrentProcessID = pid;
        entry.tpBasePri = level;
        snapshot->threads.push_back(entry);
    }
    closedir(dir);
}

// The process's heap as one heap list (see toolhelp.h): a block for each
// private, writable, anonymous mapping and the data segment, sized by the
// bytes resident in it.
bool AddHeap(Snapshot* snapshot, DWORD pid) {
    std::string smaps;
    if (!ReadSmallFile("/proc/" + std::to_string(pid) + "/smaps", &smaps) || smaps.empty())
        return false;
    HeapList heap;
    heap.list.dwSize = sizeof heap.list;
    heap.list.th32ProcessID = pid;
    heap.list.th32HeapID = 1;
    heap.list.dwFlags = HF32_DEFAULT;
    bool inHeapMapping = false;
    ULONG_PTR start = 0;
    size_t pos = 0;
    while (pos < smaps.size()) {
        size_t end = smaps.find('\n', pos);
        if (end == std::string::npos)
            end = smaps.size();
        std::string line = smaps.substr(pos, end - pos);
        pos = end + 1;
        // A mapping's header starts with "start-end "; its details with "Name:".
        size_t dash = line.find('-');
        size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find(':') > space) {
            char perms[8] = {};
            unsigned long long from = 0, to = 0, offset = 0, inode = 0;
            char device[32] = {};
            int consumed = 0;
            if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %31s %llu %n", &from, &to, perms,
                            &offset, device, &inode, &consumed) < 6) {
                inHeapMapping = false;
                continue;
            }
            std::string path = line.substr(static_cast<size_t>(consumed));
            bool anonymous = inode == 0 && (path.empty() || path == "[heap]");
            inHeapMapping = anonymous && perms[1] == 'w' && perms[3] == 'p';
            start = static_cast<ULONG_PTR>(from);
            continue;
        }
        if (inHeapMapping && line.rfind("Rss:", 0) == 0) {
            unsigned long long kilobytes = std::strtoull(line.c_str() + 4, nullptr, 10);
            if (kilobytes > 0) {
                HEAPENTRY32 block{};
                block.dwSize = sizeof block;
                block.hHandle = reinterpret_cast<HANDLE>(heap.blocks.size() + 1);
                block.dwAddress = start;
                block.dwBlockSize = static_cast<SIZE_T>(kilobytes * 1024);
                block.dwFlags = LF32_FIXED;
                block.th32ProcessID = pid;
                block.th32HeapID = heap.list.th32HeapID;
                heap.blocks.push_back(block);
            }
            inHeapMapping = false;
        }
    }
    snapshot->heaps.push_back(std::move(heap));
    return true;
}

Snapshot* GetSnapshot(HANDLE handle) {
    auto* snapshot = platform::LookupHandleAs<Snapshot>(handle);
    if (snapshot == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return snapshot;
}

template <typename Record>
BOOL NextRecord(const std::vector<Record>& records, size_t* next, Record* out) {
    if (out == nullptr || out->dwSize < sizeof(Record)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (*next >= records.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    DWORD size = out->dwSize;
    *out = records[(*next)++];
    out->dwSize = size;
    return TRUE;
}

} // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    if ((flags & (TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD | TH32CS_SNAPHEAPLIST)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (access("/proc/self/stat", R_OK) != 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    auto snapshot = std::make_unique<Snapshot>();
    if (flags & TH32CS_SNAPPROCESS) {
        for (DWORD pid : DisplayClientProcesses())
            AddProcess(snapshot.get(), pid);
    }
    if (flags & TH32CS_SNAPTHREAD) {
        if (processId != 0) {
            AddThreads(snapshot.get(), processId);
        } else {
            for (DWORD pid : DisplayClientProcesses())
                AddThreads(snapshot.get(), pid);
        }
    }
    if (flags & TH32CS_SNAPHEAPLIST) {
        DWORD pid = processId != 0 ? processId : GetCurrentProcessId();
        if (!AddHeap(snapshot.get(), pid)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
    }
    return platform::AddHandle(std::move(snapshot));
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot) {
    if (GetSnapshot(snapshot) == nullptr)
        return FALSE;
    return CloseHandle(snapshot);
}

BOOL Process32First(HANDLE handle, LPPROCESSENTRY32 entry) {
    Snapshot* snapshot = GetSnapshot(handle);
    if (snapshot == nullptr)
        return FALSE;
    snapshot->nextProcess = 0;
    return NextRecord(snapshot->processes, &snapshot->nextProcess, entry);
}

BOOL Process32Next(HANDLE handle, LPPROCESSENTRY32 entry) {
    Snapshot* snapshot = GetSnapshot(handle);
    return snapshot != nullptr && NextRecord(snapshot->processes, &snapshot->nextProcess, entry);
}

BOOL Thread32First(HANDLE handle, LPTHREADENTRY32 entry) {
    Snapshot* snapshot = GetSnapshot(handle);
    if (snapshot == nullptr)
        return FALSE;
    snapshot->nextThread = 0;
    return NextRecord(snapshot->threads, &snapshot->nextThread, entry);
}

BOOL Thread32Next(HANDLE handle, LPTHREADENTRY32 entry) {
    Snapshot* snapshot = GetSnapshot(handle);
    return snapshot != nullptr && NextRecord(snapshot->threads, &snapshot->nextThread, entry);
}

BOOL Heap32ListFirst(HANDLE handle, LPHEAPLIST32 list) {
    Snapshot* snapshot = GetSnapshot(handle);
    if (snapshot == nullptr)
        return FALSE;
    snapshot->nextHeap = 0;
    return Heap32ListNext(handle, list);
}

BOOL Heap32ListNext(HANDLE handle, LPHEAPLIST32 list) {
    Snapshot* snapshot = GetSnapshot(handle);
    if (snapshot == nullptr)
        return FALSE;
    if (list == nullptr || list->dwSize < sizeof(HEAPLIST32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (snapshot->nextHeap >= snapshot->heaps.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    DWORD size = list->dwSize;
    *list = snapshot->heaps[snapshot->nextHeap++].list;
    list->dwSize = size;
    return TRUE;
}

namespace {

// The block after position `index` (0 for the first) of the heap, or FALSE.
BOOL HeapBlockAt(Snapshot* snapshot, LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId,
                 size_t index) {
    if (entry == nullptr || entry->dwSize < sizeof(HEAPENTRY32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const HeapList& heap : snapshot->heaps) {
        if (heap.list.th32ProcessID != processId || heap.list.th32HeapID != heapId)
            continue;
        if (index >= heap.blocks.size()) {
            SetLastError(ERROR_NO_MORE_FILES);
            return FALSE;
        }
        DWORD size = entry->dwSize;
        *entry = heap.blocks[index];
        entry->dwSize = size;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

BOOL Heap32First(HANDLE handle, LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId) {
    Snapshot* snapshot = GetSnapshot(handle);
    if (snapshot == nullptr)
        return FALSE;
    if (processId == 0)
        processId = GetCurrentProcessId();
    return HeapBlockAt(snapshot, entry, processId, heapId, 0);
}

BOOL Heap32Next(HANDLE handle, LPHEAPENTRY32 entry) {
    Snapshot* snapshot = GetSnapshot(handle);
    if (snapshot == nullptr)
        return FALSE;
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // hHandle is the block's position from 1, so it is also the next index.
    size_t index = reinterpret_cast<uintptr_t>(entry->hHandle);
    return HeapBlockAt(snapshot, entry, entry->th32ProcessID, entry->th32HeapID, index);
}
