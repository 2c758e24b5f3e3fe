// Memory recovery on the memory page: the figures, and closing the running
// applications that may be closed.
#include "taskops/taskops.h"
#include "tuning/tweaks.h"

#include "desktop.h"
#include "device_links.h"
#include "support.h"
#include "tasks.h"
#include "toolhelp.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

const WCHAR NeverCloseList[NEVER_CLOSE_COUNT][256] = {
    u"Zestaro.exe", u"PowerGaugeApp.exe", u"ShutKeyApp.exe", u"ZestaroMonitor.exe", u"repllog.exe",
};

namespace {

const double BytesPerMegabyte = 1048576.0;
// A process with more heap blocks than this is logged with 0 bytes.
const int MaxHeapBlocks = 4000;

bool OnNeverCloseList(const WCHAR* exeName) {
    for (int k = 0; k < NEVER_CLOSE_COUNT; k++)
        if (wcsstr(exeName, NeverCloseList[k]) != nullptr)
            return true;
    return false;
}

// How long "Free memory" waits, in all, for the programs to let their
// windows go. Destroying another program's window waits for that program to
// do it; a hung one would otherwise hold the user for the window system's
// whole send timeout, and one after the other the waits would add up.
const DWORD CloseDeadlineMs = 3000;

// Destroys other programs' windows side by side: each destroy waits on a
// thread of its own, and Wait waits for all of them with one deadline. A
// destroy still waiting then goes on alone; it holds nothing of the task
// list, only the window handle and the shared count.
class WindowClosing {
  public:
    WindowClosing() : state_(std::make_shared<State>()) {}

    // `processId` and `untilTick` only for a program of a person's desktop:
    // it is asked to close (WM_DELETE_WINDOW) and watched until its window
    // has gone or `untilTick` has passed; one still open then is left
    // running and counted.
    void Destroy(HWND window, DWORD processId = 0, DWORD untilTick = 0) {
        {
            std::lock_guard lock(state_->lock);
            state_->pending++;
        }
        std::shared_ptr<State> state = state_;
        try {
            std::thread([state, window, processId, untilTick] {
                Finish(state, window, processId, untilTick);
            }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: here, as long as it takes.
            Finish(state, window, processId, untilTick);
        }
    }

    // Programs asked to close that still had their window at the deadline,
    // or whose closing had not come back by then.
    int StillOpen() {
        std::lock_guard lock(state_->lock);
        return state_->stillOpen + state_->pending;
    }

    // True when every destroy came back in time.
    bool Wait(DWORD deadlineMs) {
        std::unique_lock lock(state_->lock);
        bool all = state_->done.wait_for(lock, std::chrono::milliseconds(deadlineMs),
                                         [&] { return state_->pending == 0; });
        if (!all)
            DebugLog(1, TEXT("windows still closing after %d ms: %d"), (int)deadlineMs,
                     state_->pending);
        return all;
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable done;
        int pending = 0;
        int stillOpen = 0;
    };

    static void Finish(const std::shared_ptr<State>& state, HWND window, DWORD processId,
                       DWORD untilTick) {
        bool open = false;
        if (processId == 0) {
            DestroyWindow(window);
        } else {
            // A program of the desktop, a device program among them, is
            // asked as the desktop asks, so that it may still ask its user.
            desktop::AskToClose(window);
            open = !desktop::WaitWindowGone(window, processId, untilTick);
        }
        std::lock_guard lock(state->lock);
        if (open)
            state->stillOpen++;
        if (--state->pending == 0)
            state->done.notify_all();
    }
    std::shared_ptr<State> state_;
};

} // namespace

Freed CloseAllApps() {
    double before = MemoryInUse();
    DebugLog(1, TEXT("memusage before closing all apps %f"), before);
    GetProcessList();
    WindowClosing closing;
    const bool onDesktop = desktop::OnDesktop();
    // On a desktop the machine's memory in use moves with every other
    // program of the person's, by more than a few closed programs give
    // back; there the freed figure is the heap of the asked programs that
    // have ended by the deadline.
    struct Asked {
        DWORD processId;
        DWORD heapBytes;
    };
    Asked asked[MAX_TASKS];
    int askedCount = 0;
    for (int k = 0; k < TheTaskList.count; k++) {
        const TaskRecord& task = TheTaskList.records[k];
        BOOL mayClose = OnNeverCloseList(task.exeName) ? 0 : 1;
        DebugLog(1,
                 TEXT("task susceptible for closing exename %s run %d issystem? %d haswind? %d "
                      "kill %d"),
                 task.exeName, task.running, task.systemProcess, task.hasWindow, mayClose);
        if (!mayClose || !task.running || !task.hasWindow || task.systemProcess)
            continue;
        if (onDesktop) {
            // On a person's desktop the person's programs are asked to close,
            // as the desktop asks; never the window manager, a panel, the
            // desktop itself, the suite or another user's programs.
            if (!desktop::MayClose(task.window, task.processId)) {
                DebugLog(1, TEXT("not a program of this desktop's user, kept: %s"), task.exeName);
                continue;
            }
        } else if (!IsDeviceProcess(task.processId)) {
            // On a device display the host's programs are tasks too; only
            // the device's own programs are closed.
            DebugLog(1, TEXT("not a device program, kept: %s"), task.exeName);
            continue;
        }
        DWORD heapBytes = ProcessHeapBytes(task.processId);
        DebugLog(1, TEXT("this task will be closed title: %s UsedMem: %d"), task.exeName,
                 heapBytes);
        if (askedCount < MAX_TASKS)
            asked[askedCount++] = Asked{task.processId, heapBytes};
        // Each program has the whole deadline from its request; the wait
        // below ends after the last of them.
        if (onDesktop)
            closing.Destroy(task.window, task.processId, GetTickCount() + CloseDeadlineMs);
        else
            closing.Destroy(task.window);
    }
    // On a desktop the watchers report at their deadline: a moment more for
    // the last of them to do so.
    closing.Wait(onDesktop ? CloseDeadlineMs + 200 : CloseDeadlineMs);
    int stillOpen = onDesktop ? closing.StillOpen() : 0;
    if (onDesktop)
        DebugLog(1, TEXT("programs left running, still open after %d ms: %d"), (int)CloseDeadlineMs,
                 stillOpen);
    double after = MemoryInUse();
    DebugLog(1, TEXT("memusage after closing all apps %f"), after);
    double freed = before - after;
    if (onDesktop) {
        DWORD endedBytes = 0;
        for (int k = 0; k < askedCount; k++) {
            if (desktop::ProcessGone(asked[k].processId))
                endedBytes += asked[k].heapBytes;
        }
        freed = (double)endedBytes / BytesPerMegabyte;
    }
    DebugLog(1, TEXT("mem freed %.3f"), freed);
    return Freed{freed, stillOpen};
}

namespace {

double ProgramMemoryInUse() {
    MEMORYSTATUS status;
    memset(&status, 0, sizeof(status));
    status.dwLength = sizeof(status);
    GlobalMemoryStatus(&status);
    return (double)(status.dwTotalPhys - status.dwAvailPhys) / BytesPerMegabyte;
}

double StorageMemoryInUse() {
    STORE_INFORMATION store;
    memset(&store, 0, sizeof(store));
    if (!GetStoreInformation(&store))
        return 0.0;
    return (double)(store.dwStoreSize - store.dwFreeSize) / BytesPerMegabyte;
}

} // namespace

double MemoryInUse() {
    return ProgramMemoryInUse() + StorageMemoryInUse();
}

DWORD ProcessHeapBytes(DWORD processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    DWORD sum = 0;
    int blocks = 0;
    HEAPLIST32 heap;
    memset(&heap, 0, sizeof(heap));
    heap.dwSize = sizeof(heap);
    for (BOOL more = Heap32ListFirst(snapshot, &heap); more;
         more = Heap32ListNext(snapshot, &heap)) {
        HEAPENTRY32 block;
        memset(&block, 0, sizeof(block));
        block.dwSize = sizeof(block);
        if (!Heap32First(snapshot, &block, processId, heap.th32HeapID))
            continue;
        do {
            sum += (DWORD)block.dwBlockSize;
            if (++blocks > MaxHeapBlocks) {
                sum = 0;
                break;
            }
        } while (Heap32Next(snapshot, &block));
    }
    CloseToolhelp32Snapshot(snapshot);
    return sum;
}
