// The device display's X server: Xvfb headless, Xephyr as a window on the
// user's desktop.
#pragma once

#include <string>
#include <sys/types.h>

namespace devicectl {

// True when $DISPLAY names a desktop that accepts a connection.
bool DesktopReachable();

struct ServerStart {
    int width = 240;
    int height = 320;
    bool headless = true; // Xvfb; else Xephyr on `desktop`
    std::string title;    // Xephyr's window title
    // Xephyr's window goes to this display, reached with this authority file
    // (empty: the desktop's user's ~/.Xauthority).
    std::string desktop;
    std::string desktopAuthority;
    // The authority file given with -auth and the cookie written into it
    // for the display the server takes; empty: none.
    std::string authority;
    std::string cookie;
};

// Starts the server in a session of its own and waits until it takes
// clients, at most 20 s. The display number is chosen first, among those no
// server holds, and the authority entry for exactly that number is written
// before the server starts: the server takes in the file at its first
// client, and without it would let in every local client. Should another
// server take the number meanwhile, the start is tried on the next one.
// The server gets this process's environment less its X connection (DISPLAY,
// XAUTHORITY); Xephyr gets the desktop's instead. Xvfb is started square, as
// large as the longer side, so that RandR can later turn the screen; the
// caller sets the screen to its size. On success `name` is ":N".
bool StartServer(const ServerStart& start, std::string* name, pid_t* pid, std::string* error);

// True when `pid` is a running Xvfb or Xephyr process.
bool IsDisplayServer(pid_t pid);

// Ends the server: SIGTERM, then SIGKILL after 3 s. True when it ended.
bool StopServer(pid_t pid);

} // namespace devicectl
