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
    bool headless = true;  // Xvfb; else Xephyr on $DISPLAY
    std::string title;     // Xephyr's window title
    std::string authority; // the authority file given with -auth; empty: none
};

// Starts the server in a session of its own (-displayfd picks a free display
// number) and waits until it takes clients, at most 20 s. Xvfb is started
// square, as large as the longer side, so that RandR can later turn the
// screen; the caller sets the screen to its size. On success `name` is ":N".
bool StartServer(const ServerStart& start, std::string* name, pid_t* pid, std::string* error);

// True when `pid` is a running Xvfb or Xephyr process.
bool IsDisplayServer(pid_t pid);

// Ends the server: SIGTERM, then SIGKILL after 3 s. True when it ended.
bool StopServer(pid_t pid);

} // namespace devicectl
