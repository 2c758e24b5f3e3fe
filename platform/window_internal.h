// Inside the device layer: window-system services for the shell pieces and
// the device tool, beyond the platform API of winuser.h.
#pragma once

#include "wintypes.h"

#include <string>

namespace platform {

// The Back key (X's Escape and BackSpace). While a window overrides it (the
// menu bar's SHCMBM_OVERRIDEKEY with VK_TBACK and the notify flag), a press
// reaches that window as WM_HOTKEY with VK_TBACK in the high half of the
// second parameter, the release with MOD_KEYUP in the low half. Without an
// override the key arrives as WM_KEYDOWN/WM_KEYUP with VK_TBACK at the focus
// window. `window` is the menu bar's owner; false for an unknown window.
bool SetBackKeyOverride(HWND window, bool notify);

// Changes the size of the device display (RandR) to width x height, which
// every device program sees as WM_SETTINGCHANGE (SETTINGCHANGE_RESET) to its
// top-level windows. The display must offer the size: an Xvfb device display
// is started with a framebuffer large enough for both orientations. False
// when there is no display or the server refuses the size.
bool SetDisplaySize(int width, int height);
// Turns the display between portrait and landscape (swaps width and height).
bool RotateDisplay();

// How long SendMessage waits for another process's window at most (the
// receiver may hang without ending); 20 seconds unless changed.
void SetSendTimeout(int milliseconds);

// The X window behind a top-level window and back (0 / null when none).
unsigned long XWindowOf(HWND hwnd);
HWND WindowOfX(unsigned long xWindow);

// The height of the taskbar: the "HHTaskbar" window's height when it exists,
// else 26 design pixels scaled for the screen (52 on a double-density screen).
int TaskbarHeight();

} // namespace platform
