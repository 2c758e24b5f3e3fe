// Inside the window system: the windows of a Wayland compositor's own
// clients on a person's desktop. The suite itself runs through Xwayland and
// sees the X programs there; the native Wayland programs' windows come from
// the compositor (sway's IPC: its window tree, its window events, and its
// "kill" command, which asks a window to close as its close button does).
//
// They stand among the display's top-level windows with ids X never gives
// (the top bit set; X ids leave their top three bits clear), so that the
// window walk, the task list and the shell hook take them like any other
// program's window.
#pragma once

#include "wintypes.h"

#include <xcb/xcb.h>

#include <string>
#include <vector>

namespace platform::win {
struct ForeignWindow;
}

namespace compositor {

constexpr uint32_t kWindowBit = 0x80000000u;

inline bool IsCompositorWindow(xcb_window_t window) {
    return (window & kWindowBit) != 0;
}

// Whether this session's compositor gives its windows: a Wayland session
// (WAYLAND_DISPLAY) whose compositor answers on sway's IPC socket (SWAYSOCK).
bool Offered();

// What a Wayland session without that does not offer, for the person; empty
// when nothing is missing (no Wayland session, or the windows are offered).
std::string NotOffered();

// Starts following the compositor's windows once per process: a thread that
// sleeps on the compositor's socket until a window appears, changes or goes.
// A new window is told to the shell hooks (HSHELL_WINDOWCREATED).
void Watch();

// Puts the compositor's program windows at the bottom of `windows` (bottom
// first), each once. Windows the compositor holds for Xwayland are left to
// the X side, which lists them already.
void AddWindows(std::vector<xcb_window_t>* windows);

// The processes of the compositor's program windows (as AddWindows lists
// them), each once.
std::vector<DWORD> WindowProcesses();

// What ForeignWindow holds for a compositor's window; false when it is gone.
bool Identity(xcb_window_t window, platform::win::ForeignWindow* out);

// The window is still there.
bool Exists(xcb_window_t window);

// The process is the compositor itself.
bool IsCompositor(DWORD processId);

// Asks the window's program to close it, as its close button does; returns
// at once. False when the compositor refused or could not be asked.
bool AskToClose(xcb_window_t window);

} // namespace compositor
