// The device platform: the registry on SQLite (RegOpenKeyEx, RegQueryValueEx, ...).
#pragma once

#include "wintypes.h"
