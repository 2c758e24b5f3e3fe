// The full-screen file browser through which a program or shortcut is chosen.
#pragma once

#include "windows.h"

// Returns when the user chose Save or Cancel; on Cancel both outputs are
// empty. Each output holds MAX_PATH characters.
void BrowseForFile(HINSTANCE instance, HWND owner, const WCHAR* title, const WCHAR* unused,
                   const WCHAR* filter, WCHAR* path, WCHAR* arguments, const WCHAR* titleImage);
