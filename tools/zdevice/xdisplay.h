// The device display seen from outside the window system: raw Xlib for the
// device tool (window list, screenshots, input through XTest, screen size
// through RandR).
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include <X11/Xlib.h>

namespace devicectl {

// Opens a display, with the device's cookie when it is the device's display.
// Protocol errors (a window that went away while it was
// looked at) are ignored process-wide from then on, never fatal. nullptr when
// the display cannot be opened.
Display* OpenDisplay(const std::string& name);

// A top-level window of the display: the root window's children that carry a
// class or a name (what X clients show as their windows).
struct TopWindow {
    Window id = 0;
    std::string className; // WM_CLASS
    std::string title;     // _NET_WM_NAME, else WM_NAME (UTF-8)
    pid_t pid = -1;        // the owner's process (X-Resource), -1 if unknown
    bool visible = false;  // mapped
};
// Top of the stacking order first.
std::vector<TopWindow> ListTopWindows(Display* display);

// Asks a window's owner to close it (WM_DELETE_WINDOW), when the window
// takes that request. True when asked.
bool RequestClose(Display* display, Window window);
// The request alone, unchecked and left in Xlib's buffer until the caller
// flushes: for many windows asked at once.
void SendCloseRequest(Display* display, Window window);

// Ends programs of the suite: their windows on `displayName` are asked to
// close first and the programs given 2 s, then they are ended as
// EndProcesses ends them. An unreachable display asks nothing. True when
// all ended.
bool EndProgramsAskingFirst(const std::string& displayName, const std::vector<pid_t>& programs);

// Writes the whole screen as an RGB PNG file.
bool WriteScreenshot(Display* display, const std::filesystem::path& file, std::string* error);

// Size of the screen as the server has it now.
void ScreenSize(Display* display, int* width, int* height);
// Changes the size of the device's screen through RandR, as the window system
// does, else to one of the sizes the server lists (Xephyr). The display must
// be the one recorded for this process's device.
bool SetScreenSize(Display* display, int width, int height, std::string* error);

// Pointer button 1 pressed or released at a screen point (XTest).
bool FakeButton(Display* display, int x, int y, bool press, std::string* error);
// A key pressed and released (XTest): Return, Left, Up, Right, Down, Back
// (the Escape key), a letter or a digit. Names compare without regard to case.
bool FakeKey(Display* display, const std::string& name, std::string* error);
// Types a text (UTF-8) key by key, with Shift where the character needs it
// (XTest). Only characters the display's keyboard has can be typed; nothing
// is typed when one is missing.
bool FakeText(Display* display, const std::string& text, std::string* error);

} // namespace devicectl
