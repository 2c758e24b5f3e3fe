// The shell's process-wide state, all zero at load (the window's state the
// pages share is in pages/window_state.cpp).
#include "shell/app.h"

HWND MenuBar;
BYTE AboutShown;
