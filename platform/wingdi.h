// The device platform: drawing: device contexts, bitmaps, brushes, pens, fonts and text.
#pragma once

#include "wintypes.h"
