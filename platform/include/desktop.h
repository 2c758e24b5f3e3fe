// The suite on a person's own X11 display ("zdevice start --desktop"): the
// device folder still gives files and registry, the desktop's programs are the
// tasks. Nothing here holds outside that mode.
#pragma once

#include "wintypes.h"

#include <string>

namespace desktop {

// The device folder's file that marks a desktop start: it names the display.
inline constexpr char kDesktopFile[] = "desktop";

// True when this process runs on the display a desktop start of its device
// named (the device folder's "desktop" file names the display in use).
bool OnDesktop();

// What a Wayland session does not give the suite, said once at the start
// (its compositor gives no window list: native Wayland programs are no
// tasks); empty when nothing is missing.
std::string WaylandNotOffered();

// Whether a window manager runs on the display (it owns the WM_S0 selection).
bool HasWindowManager();

// A window of a person's program on the desktop: managed by the window
// manager (it carries WM_STATE; without a manager, it is mapped), and not a
// window of type dock or desktop (panels, the desktop itself). On a Wayland
// session whose compositor gives its windows (sway's IPC), a native Wayland
// program's toplevel window is one too.
bool IsProgramWindow(HWND window);

// The process runs under this process's real user id (checked in /proc now).
bool IsOwnUsersProcess(DWORD processId);

// Whether a program of the desktop may be asked to close: its window is a
// program window, the process is the person's own and is neither the window
// manager (nor the Wayland compositor) nor one of the suite's own programs
// (inside the device folder).
bool MayClose(HWND window, DWORD processId);

// Asks the window's program to close it the way the desktop does
// (WM_DELETE_WINDOW; a native Wayland program through its compositor, which
// sends the close request of its shell), whatever program it is; returns at
// once.
bool AskToClose(HWND window);

// Waits until the window is gone and its process has ended, at most until
// `deadlineTick` (GetTickCount's clock). True when the window went, even if
// its process still runs at the deadline.
bool WaitWindowGone(HWND window, DWORD processId, DWORD deadlineTick);

// Whether the process has ended: gone, or a zombie its parent has not yet
// reaped.
bool ProcessGone(DWORD processId);

} // namespace desktop
