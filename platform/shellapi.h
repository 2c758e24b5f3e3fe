// The device platform: ShellExecuteEx, special folders and shortcuts.
#pragma once

#include "wintypes.h"
