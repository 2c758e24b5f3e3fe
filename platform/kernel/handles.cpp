/*
 * Keeps every kernel object in one process-wide map from handle value to owner, guarded by one
 * mutex. AddHandle takes ownership and issues an id, LookupHandle lends a raw pointer, and
 * RemoveHandle, which CloseHandle calls, ends the object's life.
 */
#include "handles.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex tableMutex;
std::map<uintptr_t, std::unique_ptr<KernelObject>> table;
// Ids start at 0x1000 and step by 4 (0x1000, 0x1004, 0x1008), so a handle is never 0.
uintptr_t nextHandle = 0x1000;

} // namespace

HANDLE AddHandle(std::unique_ptr<KernelObject> object) {
    std::lock_guard lock(tableMutex);
    uintptr_t id = nextHandle;
    nextHandle += 4;
    table[id] = std::move(object);
    return reinterpret_cast<HANDLE>(id);
}

KernelObject* LookupHandle(HANDLE handle) {
    std::lock_guard lock(tableMutex);
    auto it = table.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.end() ? nullptr : it->second.get();
}

bool RemoveHandle(HANDLE handle) {
    std::unique_ptr<KernelObject> doomed;
    {
        std::lock_guard lock(tableMutex);
        auto it = table.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.end())
            return false;
        doomed = std::move(it->second);
        table.erase(it);
    }
    return true; // destroyed outside the lock
}

} // namespace platform

BOOL CloseHandle(HANDLE handle) {
    if (platform::RemoveHandle(handle))
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
