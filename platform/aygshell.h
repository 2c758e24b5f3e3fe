// The device platform: the handheld shell: menu bars, image loading, file icons, message boxes.
#pragma once

#include "wintypes.h"
