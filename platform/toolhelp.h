// The device platform: processes, threads and heaps: tool-help snapshots, priorities, memory.
#pragma once

#include "wintypes.h"
