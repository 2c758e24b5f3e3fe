// The device platform: common controls.
#pragma once

#include "wintypes.h"
