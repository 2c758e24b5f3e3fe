// The process-wide state of Zestaro's window that the pages lay out, paint
// and act on: the screen, the page on screen, and the reset to ask for on
// leaving. The shell sets it; all zero at load.
#pragma once

#include "protocol.h"
#include "windows.h"

extern HINSTANCE AppInstance;
extern HWND MainWindow;
extern int ScreenWidth;
extern int ScreenHeight;
extern int TaskbarHeight;
extern int CurrentPage;
extern BYTE ResetNeeded;
// When the page was last painted, for the task page's CPU figures.
extern DWORD LastCpuPaintTick;
