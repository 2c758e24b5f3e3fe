// Kernel objects behind HANDLE values (processes, threads, snapshots, files,
// find handles): one process-wide table, so CloseHandle works for all kinds.
#pragma once

#include "wintypes.h"

#include <memory>

namespace platform {

struct KernelObject {
    virtual ~KernelObject() = default;
};

// Takes ownership and returns a new handle (never 0 or INVALID_HANDLE_VALUE).
HANDLE AddHandle(std::unique_ptr<KernelObject> object);
// The object behind a handle, or nullptr. The pointer is valid until the
// handle is closed; callers use it on one thread at a time.
KernelObject* LookupHandle(HANDLE handle);
template <typename T> T* LookupHandleAs(HANDLE handle) {
    return dynamic_cast<T*>(LookupHandle(handle));
}
// Destroys the object; false for an unknown handle.
bool RemoveHandle(HANDLE handle);

} // namespace platform

