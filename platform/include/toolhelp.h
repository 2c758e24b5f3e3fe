// The device platform: processes, threads and heaps: tool-help snapshots,
// priorities, memory.
//
// The device's processes are the X clients of its display (their process ids
// come from the X-Resource extension); everything else about them is read
// from /proc. A process whose executable lies below the device's root/ is
// known by its device path ("\Program Files\Zestaro\ZestaroMonitor.exe") and
// its device file name ("ZestaroMonitor.exe"); any other X client by its host
// executable ("/usr/bin/xterm" as "\usr\bin\xterm", name "xterm").
//
// A thread is addressed by its thread id: the id that a thread snapshot gives
// is also the thread's handle for GetThreadTimes, GetThreadPriority and
// SetThreadPriority, as on the device.
#pragma once

#include "winbase.h"
#include "wintypes.h"

#include <string>

typedef ULONG_PTR SIZE_T;

// --- Tool-help snapshots ---
#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPALL (TH32CS_SNAPHEAPLIST | TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD)
#define TH32CS_SNAPNOHEAPS 0x40000000

// 564 bytes, as on the device.
typedef struct tagPROCESSENTRY32 {
    DWORD dwSize; // set to sizeof(PROCESSENTRY32) by the caller
    DWORD cntUsage;
    DWORD th32ProcessID;
    DWORD th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase; // priority level (0..7) of the process's main thread
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH]; // the executable's file name, "ZestaroMonitor.exe"
    DWORD th32MemoryBase;
    DWORD th32AccessKey;
} PROCESSENTRY32, *PPROCESSENTRY32, *LPPROCESSENTRY32;

// 36 bytes, as on the device.
typedef struct tagTHREADENTRY32 {
    DWORD dwSize; // set to sizeof(THREADENTRY32) by the caller
    DWORD cntUsage;
    DWORD th32ThreadID; // also the thread's handle
    DWORD th32OwnerProcessID;
    LONG tpBasePri; // priority level 0..7
    LONG tpDeltaPri;
    DWORD dwFlags;
    DWORD th32AccessKey;
    DWORD th32CurrentProcessID;
} THREADENTRY32, *PTHREADENTRY32, *LPTHREADENTRY32;

// The heap records carry 64-bit addresses and sizes, so they are larger than
// the 16 and 36 bytes of a 32-bit device: set dwSize with sizeof.
//
// What a process's heap is here: its data segment ("[heap]") and its other
// private, writable, anonymous mappings (malloc arenas, large allocations),
// one heap list in all. Each such mapping is one block whose size is the
// memory the process really holds there (its resident bytes); mappings that
// hold nothing are left out.
#define HF32_DEFAULT 1
#define HF32_SHARED 2
typedef struct tagHEAPLIST32 {
    DWORD dwSize;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
    DWORD dwFlags; // HF32_DEFAULT
} HEAPLIST32, *PHEAPLIST32, *LPHEAPLIST32;

#define LF32_FIXED 0x00000001
#define LF32_FREE 0x00000002
#define LF32_MOVEABLE 0x00000004
typedef struct tagHEAPENTRY32 {
    DWORD dwSize;
    HANDLE hHandle;      // position of the block in its heap, from 1
    ULONG_PTR dwAddress; // start of the block in the process
    SIZE_T dwBlockSize;  // bytes the block holds
    DWORD dwFlags;       // LF32_FIXED
    DWORD dwLockCount;
    DWORD dwResvd;
    DWORD th32ProcessID;
    ULONG_PTR th32HeapID;
} HEAPENTRY32, *PHEAPENTRY32, *LPHEAPENTRY32;

// flags: any of TH32CS_SNAPPROCESS, TH32CS_SNAPTHREAD and TH32CS_SNAPHEAPLIST
// (the heap of processId, 0 for the calling process). A thread snapshot holds
// all threads of the device's processes; given a processId, only the threads
// of that process (a quick snapshot for walks over one process, which read the
// same threads as a whole one). Heap lists are collected only on
// request, so TH32CS_SNAPNOHEAPS changes nothing. Processes and threads that
// end while the snapshot is taken are left out. INVALID_HANDLE_VALUE on
// failure (no /proc, heap of a process that is gone).
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL CloseToolhelp32Snapshot(HANDLE snapshot); // CloseHandle does the same

// First/Next: FALSE with ERROR_NO_MORE_FILES after the last record,
// ERROR_INVALID_PARAMETER when dwSize is too small.
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL Heap32ListFirst(HANDLE snapshot, LPHEAPLIST32 list);
BOOL Heap32ListNext(HANDLE snapshot, LPHEAPLIST32 list);
// As on the device, the block walk reads the snapshot it is given.
BOOL Heap32First(HANDLE snapshot, LPHEAPENTRY32 entry, DWORD processId, ULONG_PTR heapId);
BOOL Heap32Next(HANDLE snapshot, LPHEAPENTRY32 entry);

// --- Processes ---
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define SYNCHRONIZE 0x00100000
#define PROCESS_ALL_ACCESS 0x001F0FFF

// A handle for any process that exists (access and inherit are not checked;
// the calls made with it are). GetModuleFileName((HMODULE)handle, ...) gives
// the process's executable path; CloseHandle frees the handle.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
DWORD GetCurrentProcessId();

// --- Threads ---
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

HANDLE GetCurrentThread(); // a pseudo handle for the calling thread
DWORD GetCurrentThreadId();

// Times in 100-ns units; creation since 1 January 1601 (UTC), exit 0 while
// the thread runs. User time is the thread's exact run time less its kernel
// time, so their sum is exact. FALSE for a thread that does not exist.
BOOL GetThreadTimes(HANDLE thread, LPFILETIME creation, LPFILETIME exit, LPFILETIME kernel,
                    LPFILETIME user);
// Levels 0..7 are the nice values -15, -10, -5, 0, 5, 10, 15, 19 of the
// thread; any other nice value reads as the nearest level (a tie goes to the
// level nearer normal). THREAD_PRIORITY_ERROR_RETURN for a missing thread.
int GetThreadPriority(HANDLE thread);
// Raising a thread above its current priority needs the right to do so (root
// or CAP_SYS_NICE): without it the call fails with ERROR_ACCESS_DENIED. A
// caller other than root changes only threads whose real, effective, saved
// and file-system uids are all its own real uid and which hold no
// capability; kernel threads are changed by no one. Others: FALSE with
// ERROR_ACCESS_DENIED. ERROR_INVALID_HANDLE: the thread has ended and
// nothing was changed. ERROR_OPERATION_ABORTED: the thread ended during the
// change, which may have met a thread given its id meanwhile; not done.
BOOL SetThreadPriority(HANDLE thread, int level);
#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif

// Access to other processes' memory: every process is open to every caller
// here, so this only keeps the mask of the calling thread.
DWORD SetProcPermissions(DWORD permissions); // returns the previous mask

// --- Memory and the object store ---
// The host's memory (/proc/meminfo), in bytes.
typedef struct _MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad; // percent in use
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;
void GlobalMemoryStatus(LPMEMORYSTATUS status);

// The object store is the device's root folder: its files are the store in
// use, the free space of the file system that holds it is the store's free
// space. Sizes are 64-bit here: a host disk does not fit 32-bit fields.
typedef struct STORE_INFORMATION {
    ULONGLONG dwStoreSize;
    ULONGLONG dwFreeSize;
} STORE_INFORMATION, *LPSTORE_INFORMATION;
BOOL GetStoreInformation(LPSTORE_INFORMATION info);

// --- Inside the device layer ---
namespace platform {
// The process id behind a handle from OpenProcess; 0 for anything else or a
// process that has ended since it was opened.
DWORD ProcessIdOfHandle(HANDLE process);
// A process's executable as the device names it: its device path below
// root/, else its host path with backslashes. False when it cannot be read.
bool ProcessImagePath(DWORD processId, std::u16string* path);
// The name a task is known by: the executable's file name; on a person's
// desktop, a program run by an interpreter (python3, sh, java, perl...) is
// named by the script or main class it runs. False when it cannot be read.
bool ProcessTaskName(DWORD processId, std::u16string* name);
} // namespace platform
