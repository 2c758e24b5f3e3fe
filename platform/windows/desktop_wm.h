// Inside the window system: the desktop's window manager. Under a reparenting
// manager the root's children are its frames; the programs' own top-level
// windows sit inside them and carry WM_STATE.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace platform::win {

// The root's children (bottom first) with each frame of the window manager
// replaced by the program window it holds; windows that are no frame stay as
// they are. A few round trips, whatever the number of windows.
std::vector<xcb_window_t> ClientWindowsOf(const std::vector<xcb_window_t>& rootChildren);

// The program window inside one top-level window (the window itself when it
// is no frame). Asks the server; for the thread that reads the events too.
xcb_window_t ClientWindowOf(xcb_window_t window);

// Where an owned top-level window of the suite (the soft-key bar, a menu, a
// message box) goes on a desktop: inside the X window of the window that owns
// them all, which stands for the device's screen there, so that the manager
// neither frames nor places it and it moves with that window. `x` and `y`
// come in the device's screen and go out in that window. False when the
// window has no owner of this process. A window without an owner that
// takes no activation (the wait cursor) goes into the process's first framed
// window, when it has one; in a program without one (a companion's strip),
// into the device's screen: the topmost framed window of another program of
// the device, Zestaro's, counted from its top-left; a window being created
// waits up to 2 s for the manager to frame that one.
bool EmbeddedPlacement(void* ownerHwnd, int* x, int* y, xcb_window_t* parent, bool creating);

// A window of the display was destroyed: when it was the device's screen
// that holds a strip of this process, the strip's window is closed, so that
// its program ends with it.
void HandleDeviceScreenDestroyed(xcb_window_t window);

// The suite's windows that sit inside the suite's top-level windows among
// `windows` (a companion's strip, boxes, menus), top first: on a desktop they
// are no top-level windows of the display, yet a search by name finds them.
std::vector<xcb_window_t> SuiteWindowsInside(const std::vector<xcb_window_t>& windows);

// Hints a window manager needs for a top-level window of the suite: a fixed
// size, an icon and the window's type.
void SetDesktopHints(xcb_window_t window, int width, int height);

} // namespace platform::win
