// MessageBeep: the bell of the device display, rung on a thread of its own so
// that the caller never waits for the display.
#include "aygshell.h"
#include "device.h"
#include "display_authority.h"

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

struct Bell {
    std::mutex lock;
    std::condition_variable wake;
    int pending = 0;
    bool started = false;
    bool ringing = false;
    bool exiting = false; // the process is ending: ring no more
};

Bell& TheBell() {
    static Bell* bell = new Bell; // outlives the ringing thread at exit
    return *bell;
}

// Each ring opens its own short connection: a display that went away since
// the last beep costs nothing. XCB, not Xlib: Xlib ends the whole process
// when its display goes away in the middle of a ring.
void Ring(Bell& bell) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(bell.lock);
            bell.wake.wait(guard, [&] { return bell.pending > 0 && !bell.exiting; });
            bell.pending = 0;
            bell.ringing = true;
        }
        std::string name = device::DisplayName();
        if (name.empty())
            continue;
        xcb_connection_t* connection = device::ConnectDisplay(name, nullptr);
        if (!xcb_connection_has_error(connection)) {
            xcb_bell(connection, 0);
            xcb_flush(connection);
        }
        xcb_disconnect(connection);
        std::lock_guard<std::mutex> guard(bell.lock);
        bell.ringing = false;
        bell.wake.notify_all();
    }
}

// At exit, before the device's state is destroyed (registered after it was
// made): a ring under way ends first, and no other starts, since the ring
// reads the device's folder and display. A ring held up by its display
// longer than a second is not waited for.
void StopRinging() {
    Bell& bell = TheBell();
    std::unique_lock<std::mutex> guard(bell.lock);
    bell.exiting = true;
    bell.wake.wait_for(guard, std::chrono::seconds(1), [&] { return !bell.ringing; });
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
        std::atexit(StopRinging);
    }
    // Beeps asked for while one rings become that one.
    bell.pending = 1;
    bell.wake.notify_one();
    return TRUE;
}
