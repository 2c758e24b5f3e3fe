// The shell's process-wide state, all zero at load.
#include "shell/app.h"

HINSTANCE AppInstance;
HWND MainWindow;
HWND MenuBar;
int ScreenWidth;
int ScreenHeight;
int TaskbarHeight;
int CurrentPage;
BYTE AboutShown;
BYTE ResetNeeded;
DWORD LastCpuPaintTick;
