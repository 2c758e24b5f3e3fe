// The whole device platform API, as the programs include it.
#pragma once

#include "wintypes.h"
#include "wstr.h"
#include "winbase.h"
#include "winreg.h"
#include "shellapi.h"
#include "winuser.h"
#include "wingdi.h"
#include "aygshell.h"
#include "toolhelp.h"
#include "commctrl.h"
#include "pkfuncs.h"
