// The device platform: windows, messages, timers and input.
#pragma once

#include "wintypes.h"
