// Inside the device layer: the process's connection to the device display.
//
// One XCB connection per process, opened on first use on device::DisplayName().
// XCB is safe to use from every thread and lets a reader send many requests
// before waiting for the first reply, which keeps walks over all top-level
// windows to about one round trip. No thread of its own reads the display's
// events: the window system's waiting threads take turns at it (see
// x11_windows.h) with ReadEvent, which hands each event to the window system
// (HandleEvent) on the reading thread. A connection that breaks
// (the server went away, the client was killed) never ends the process: the
// calls below then behave as without a display.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::x11 {

// XCB hands out replies, events and errors in malloc'ed memory that the
// caller frees: these own them.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;
using Error = Reply<xcb_generic_error_t>;

// The connection, or null when there is no display or it broke.
xcb_connection_t* Connection();
// The connection when it was opened and has not broken (never opens it).
xcb_connection_t* ConnectionIfOpen();
// The connection when it is open already on that display (never opens
// one), else null.
xcb_connection_t* OpenConnection(const std::string& displayName);
// True once an open connection has broken.
bool Broken();
xcb_window_t Root();
xcb_visualid_t RootVisual();
uint8_t RootDepth();
xcb_gcontext_t Gc(); // a graphics context for putting images on windows

// Interns a name once per process (0 without a display).
xcb_atom_t Atom(const char* name);

// Sends what is buffered.
void Flush();
// One round trip: every request sent before has been carried out.
void Sync();

// The display's size, kept up to date from the root window's configure
// events. False without a display.
bool ScreenSize(int* width, int* height);
// Reads the size from the server now (after this process changed it).
void RefreshScreenSize();
// The root's configure event: keeps the size and tells whether it differs
// from the size last seen in such an event (or at connection), so that each
// change is announced once, also when RefreshScreenSize saw it first.
bool ScreenSizeEvent(int width, int height);

// A property as read from a window.
struct Property {
    bool found = false;
    bool windowExists = false; // false when the window was not there to ask
    xcb_atom_t type = 0;
    int format = 0;
    std::vector<uint8_t> data;
};
// Reads are split in two so that many can be in flight at once.
xcb_get_property_cookie_t RequestProperty(xcb_window_t window, xcb_atom_t property);
Property ReadProperty(xcb_get_property_cookie_t cookie);
void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format,
                 const void* data, uint32_t count);

// The root window's children, bottom first (X's stacking order), asked of
// the server. Empty without a display.
std::vector<xcb_window_t> TopLevelWindows();
// The same list as the last TopLevelWindows() answered it, when nothing in it
// can have changed since: the root's structure events are selected from the
// first query on, and each of them, like each own request that creates,
// destroys or restacks a top-level window (TopLevelsChanged), makes the list
// unknown until the next query. False when unknown.
bool KnownTopLevelWindows(std::vector<xcb_window_t>* windows);
void TopLevelsChanged();
// Selects the root's structure events (its own and its children's) once.
void WatchTopLevels();

// Marks: a request whose answer is an event for this client alone, so that
// a thread can wait until every event that the server made before it has
// been handled. SendMark sends one (unflushed) and returns its sequence, 0
// without a display. WaitMark flushes and reads events (or waits while
// another thread reads them) until that mark was seen; false when it cannot
// be told (the display broke, or it took too long).
uint32_t SendMark();
bool WaitMark(uint32_t mark);
// The top-level list with a mark sent right after its query (`*mark`, 0
// when none went out): once WaitMark(*mark) holds, every event about a
// window that came before the list's answer has been handled.
std::vector<xcb_window_t> TopLevelWindowsMarked(uint32_t* mark);
// True for windows this connection made (ids in its own range).
bool OwnResource(xcb_window_t window);

// Keysym of a key code (the first one, or the shifted one), 0 when unknown.
uint32_t Keysym(xcb_keycode_t code, bool shifted);

// PID of the client that owns a window (X-Resource extension); false when the
// server cannot tell.
bool ClientPid(xcb_window_t window, uint32_t* pid);
// The one X-Resource query (QueryClientIds, version 1.2) behind ClientPid and
// the process snapshots, on any connection: the PIDs of the client that owns
// `window`, or of every client when `window` is 0, in the server's order. A
// client may appear more than once (one entry per connection). False when the
// server cannot tell.
bool QueryClientPids(xcb_connection_t* c, xcb_window_t window, std::vector<uint32_t>* pids);

// Reading events, for the thread whose turn it is (x11_windows.h). Each
// event read is handled on the calling thread before this returns.
enum class EventRead {
    None,     // nothing came (Poll, Queued)
    Handled,  // an event was handled
    MarkSeen, // a mark's event: waiters of WaitMark may look again
    Ended,    // the connection is not open or broke
};
enum class ReadMode {
    Wait,   // blocks until an event comes or the connection breaks
    Poll,   // reads what the socket holds, without blocking
    Queued, // only what was read already
};
EventRead ReadEvent(ReadMode mode);
// Makes a thread blocked in ReadEvent(Wait) return: an event that this
// client alone gets. Safe from any thread.
void WakeReader();
// Has WakeReader called at `deadline` (a timed wait of the reading thread);
// Clock::time_point::max() cancels it.
void WakeReaderAt(std::chrono::steady_clock::time_point deadline);

// Implemented by the window system.
void HandleEvent(const xcb_generic_event_t* event); // on the thread that read it
void HandleConnectionBroken();
// Takes the reading turn, or waits while another thread has it, until
// `done` holds (asked with the window system's lock held) or the deadline
// passed; false then.
bool ReadEventsUntil(const std::function<bool()>& done,
                     std::chrono::steady_clock::time_point deadline);
// Handles what the display sent so far, without waiting, unless another
// thread is reading it already. Called before a cache that events keep
// current is trusted; never with the window system's lock held.
void DrainEvents();

} // namespace platform::x11
