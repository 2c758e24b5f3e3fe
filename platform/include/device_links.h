// What the suite needs of the device beyond the platform API: whether a
// process is one of the device's own.
#pragma once

#include "wintypes.h"

// True when the process runs an executable that lies below the device's root
// (a program installed into the device), false for the host's programs and
// for a process that is gone.
BOOL IsDeviceProcess(DWORD processId);
