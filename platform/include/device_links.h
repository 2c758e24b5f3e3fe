// What the suite needs of the device beyond the platform API: symbolic links
// seen as themselves, and whether a process is one of the device's own.
#pragma once

#include "wintypes.h"

// True when the last component of the device path is a symbolic link (the
// link itself is looked at, never what it points to). The folder holding it
// must lie below the device's root.
BOOL IsSymbolicLink(LPCWSTR path);

// Removes every symbolic link directly inside the folder whose name does not
// begin with a dot, as a link: what a link points to is never touched, also
// when it lies outside the device. Returns the number removed, -1 when the
// folder is refused or cannot be read.
int RemoveFolderLinks(LPCWSTR folder);

// True when the process runs an executable that lies below the device's root
// (a program installed into the device), false for the host's programs and
// for a process that is gone.
BOOL IsDeviceProcess(DWORD processId);
