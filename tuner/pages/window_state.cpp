/*
 * Storage for the shared window state that window_state.h declares; as namespace-scope objects
 * they start at zero.
 */
#include "pages/window_state.h"

HINSTANCE AppInstance;
HWND MainWindow;
int ScreenWidth;
int ScreenHeight;
int TaskbarHeight;
int CurrentPage;
BYTE ResetNeeded;
DWORD LastCpuPaintTick;
