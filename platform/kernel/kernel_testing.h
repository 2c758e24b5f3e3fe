// What the device layer's kernel part offers its tests, and nothing else.
#pragma once

#include "wintypes.h"

namespace platform::testing {

// Called by SetThreadPriority with the thread's id once the thread has
// passed the check and before its priority is changed, so that a test can
// act inside that window (end the thread, give its id to another). Null in
// the products; set only while no other thread changes priorities.
extern void (*BeforePriorityChange)(DWORD threadId);

} // namespace platform::testing
