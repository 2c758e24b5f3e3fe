// MessageBeep: the bell of the device display, rung on a thread of its own so
// that the caller never waits for the display.
#include "aygshell.h"
#include "device.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Bell {
    std::mutex lock;
    std::condition_variable wake;
    int pending = 0;
    bool started = false;
};

Bell& TheBell() {
    static Bell* bell = new Bell; // outlives the ringing thread at exit
    return *bell;
}

// Each ring opens its own short connection: a display that went away since
// the last beep costs nothing.
void Ring(Bell& bell) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(bell.lock);
            bell.wake.wait(guard, [&] { return bell.pending > 0; });
            bell.pending = 0;
        }
        std::string name = device::DisplayName();
        if (name.empty())
            continue;
        if (Display* display = XOpenDisplay(name.c_str())) {
            XBell(display, 0);
            XCloseDisplay(display);
        }
    }
}

} // namespace

BOOL MessageBeep(UINT) {
    Bell& bell = TheBell();
    std::lock_guard<std::mutex> guard(bell.lock);
    if (!bell.started) {
        try {
            std::thread(Ring, std::ref(bell)).detach();
        } catch (...) {
            return FALSE;
        }
        bell.started = true;
    }
    // Beeps asked for while one rings become that one.
    bell.pending = 1;
    bell.wake.notify_one();
    return TRUE;
}
