// The process's display connection (x11.h). It has no thread of its own:
// events are read by the window system's waiting threads in turn
// (x11_windows.h), through ReadEvent.
#include "x11.h"

#include "compositor_windows.h"
#include "desktop.h"
#include "desktop_wm.h"
#include "device.h"
#include "display_authority.h"
#include "device_services.h"

#include <xcb/xcbext.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <mutex>
#include <signal.h>
#include <sys/uio.h>
#include <time.h>

namespace platform::x11 {
namespace {

struct ConnectionState {
    std::mutex openLock; // serialises opening
    std::atomic<xcb_connection_t*> connection{nullptr};
    std::atomic<bool> broken{false};
    std::chrono::steady_clock::time_point lastAttempt{};
    bool attempted = false;

    std::string displayName; // set before `connection`, never changed after
    xcb_window_t root = 0;
    xcb_visualid_t visual = 0;
    uint8_t depth = 0;
    xcb_gcontext_t gc = 0;

    std::mutex sizeLock;
    int width = 0;
    int height = 0;
    int eventWidth = 0; // as the last configure event of the root said
    int eventHeight = 0;

    std::mutex atomLock;
    std::map<std::string, xcb_atom_t> atoms;

    // The root's children as the last full query saw them; trusted while
    // no event of the root's structure (and no own request that restacks,
    // creates or destroys a top-level window) came since.
    std::mutex treeLock;
    bool treeWatched = false; // the root's structure events are selected
    bool treeValid = false;
    uint64_t treeGeneration = 0;
    std::vector<xcb_window_t> tree;

    // Marks (SendMark) and wake-ups (WakeReader): copies within pixmaps of
    // our own (CopyWithinPixmap), each answered by an event to this client
    // only; a mark's carries the copy's sequence.
    std::mutex markLock;
    xcb_pixmap_t markPixmap = 0;
    xcb_pixmap_t wakePixmap = 0;
    xcb_gcontext_t markGc = 0; // the root's depth, as both pixmaps
    bool anyMarkSeen = false;
    uint32_t lastMarkSeen = 0;

    // The timer behind WakeReaderAt, made on first use, and the deadline of
    // the reader's timed wait (max() while none is under way).
    std::mutex alarmLock;
    bool alarmMade = false;
    timer_t alarm{};
    bool alarmArmed = false;
    std::chrono::steady_clock::time_point alarmAt{};
    std::chrono::steady_clock::time_point readerDeadline =
        std::chrono::steady_clock::time_point::max();

    std::mutex keyLock;
    xcb_keycode_t minKeycode = 0;
    int keysymsPerCode = 0;
    std::vector<xcb_keysym_t> keysyms;
};

// Lives for the whole process: the wake-up timer's thread may still run while static
// objects are destroyed at exit.
ConnectionState& State() {
    static ConnectionState* state = new ConnectionState;
    return *state;
}

void LoadKeyboardMapping(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    if (!reply)
        return;
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.keyLock);
    s.minKeycode = setup->min_keycode;
    s.keysymsPerCode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    s.keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

// The names the suite's programs ask for, interned together when the
// connection opens: one round trip for all instead of one each later, most of
// them on the way to a program's first paint.
constexpr const char* kKnownAtoms[] = {
    "WM_PROTOCOLS",     "WM_DELETE_WINDOW",    "WM_STATE",      "WM_CLASS",      "WM_NAME",
    "STRING",           "UTF8_STRING",         "_NET_WM_NAME",  "_NET_WM_PID",   "_NET_WM_ICON",
    "_ZESTARO_THREAD",  "_ZESTARO_IDENTITY",   "_ZESTARO_POST", "_ZESTARO_SEND", "_ZESTARO_REPLY",
    "_ZESTARO_DESTROY", "_NET_WM_WINDOW_TYPE", "WM_S0",
};

// A mark's event: every event before it has been handled. A wake-up's
// event only ends a wait in ReadEvent.
EventRead HandleMark(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_NO_EXPOSURE)
        return EventRead::Handled;
    ConnectionState& s = State();
    auto* e = reinterpret_cast<const xcb_no_exposure_event_t*>(event);
    {
        std::lock_guard<std::mutex> guard(s.markLock);
        if (s.wakePixmap != 0 && e->drawable == s.wakePixmap)
            return EventRead::None;
        if (s.markPixmap == 0 || e->drawable != s.markPixmap)
            return EventRead::Handled;
        s.anyMarkSeen = true;
        s.lastMarkSeen = event->full_sequence;
    }
    return EventRead::MarkSeen;
}

void ConnectionEnded() {
    {
        std::lock_guard<std::mutex> guard(State().markLock);
        if (State().broken)
            return;
        State().broken = true;
    }
    HandleConnectionBroken();
}

// A 1x1 copy within a pixmap of our own with a GC that asks for graphics
// exposures: the server answers it with a NoExposure event to this client.
xcb_void_cookie_t CopyWithinPixmap(xcb_connection_t* c, xcb_pixmap_t* pixmap) {
    ConnectionState& s = State();
    if (s.markGc == 0) {
        xcb_gcontext_t gc = xcb_generate_id(c);
        uint32_t values[] = {1};
        xcb_create_gc(c, gc, s.root, XCB_GC_GRAPHICS_EXPOSURES, values);
        s.markGc = gc;
    }
    if (*pixmap == 0) {
        *pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, s.depth, *pixmap, s.root, 1, 1);
    }
    return xcb_copy_area(c, *pixmap, *pixmap, s.markGc, 0, 0, 0, 0, 1, 1);
}

xcb_connection_t* Open() {
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.openLock);
    if (xcb_connection_t* c = s.connection.load())
        return c;
    if (s.broken)
        return nullptr;
    // Without a display every call would try again; once a second is enough
    // for a display that appears later.
    auto now = std::chrono::steady_clock::now();
    if (s.attempted && now - s.lastAttempt < std::chrono::seconds(1))
        return nullptr;
    s.attempted = true;
    s.lastAttempt = now;

    std::string name = device::DisplayName();
    if (name.empty())
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = device::ConnectDisplay(name, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    // Started programs must not hold the connection open after this process
    // ended, or the server would not see it go.
    int fd = xcb_get_file_descriptor(c);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;
    s.displayName = name;
    s.root = screen->root;
    s.visual = screen->root_visual;
    s.depth = screen->root_depth;
    {
        std::lock_guard<std::mutex> sizeGuard(s.sizeLock);
        s.width = s.eventWidth = screen->width_in_pixels;
        s.height = s.eventHeight = screen->height_in_pixels;
    }
    // Size changes of the screen arrive as configure events of the root;
    // property changes of the root are not needed.
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, s.root, XCB_CW_EVENT_MASK, &mask);
    s.gc = xcb_generate_id(c);
    uint32_t gcValues[] = {0};
    xcb_create_gc(c, s.gc, s.root, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    xcb_prefetch_maximum_request_length(c);
    xcb_intern_atom_cookie_t atomCookies[std::size(kKnownAtoms)];
    for (size_t i = 0; i < std::size(kKnownAtoms); i++)
        atomCookies[i] = xcb_intern_atom(c, 0, uint16_t(strlen(kKnownAtoms[i])), kKnownAtoms[i]);
    LoadKeyboardMapping(c); // its reply comes after the atoms': one wait for all
    {
        std::lock_guard<std::mutex> atomGuard(s.atomLock);
        for (size_t i = 0; i < std::size(kKnownAtoms); i++) {
            Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, atomCookies[i], nullptr));
            if (reply)
                s.atoms[kKnownAtoms[i]] = reply->atom;
        }
    }

    s.connection = c;
    return c;
}

} // namespace

xcb_connection_t* Connection() {
    ConnectionState& s = State();
    if (xcb_connection_t* c = s.connection.load())
        return s.broken ? nullptr : c;
    return Open();
}

xcb_connection_t* OpenConnection(const std::string& displayName) {
    ConnectionState& s = State();
    xcb_connection_t* c = s.connection.load();
    return c && !s.broken && s.displayName == displayName ? c : nullptr;
}

xcb_connection_t* ConnectionIfOpen() {
    ConnectionState& s = State();
    xcb_connection_t* c = s.connection.load();
    return c && !s.broken ? c : nullptr;
}

bool Broken() {
    return State().broken;
}
xcb_window_t Root() {
    return Connection() ? State().root : 0;
}
xcb_visualid_t RootVisual() {
    return State().visual;
}
uint8_t RootDepth() {
    return State().depth;
}
xcb_gcontext_t Gc() {
    return State().gc;
}

xcb_atom_t Atom(const char* name) {
    xcb_connection_t* c = Connection();
    if (!c)
        return 0;
    ConnectionState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.atomLock);
        auto found = s.atoms.find(name);
        if (found != s.atoms.end())
            return found->second;
    }
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    if (!reply)
        return 0;
    xcb_atom_t atom = reply->atom;
    std::lock_guard<std::mutex> guard(s.atomLock);
    s.atoms[name] = atom;
    return atom;
}

void Flush() {
    if (xcb_connection_t* c = Connection())
        xcb_flush(c);
}

void Sync() {
    if (xcb_connection_t* c = Connection())
        Reply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

bool ScreenSize(int* width, int* height) {
    if (!Connection())
        return false;
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.sizeLock);
    *width = s.width;
    *height = s.height;
    return true;
}

bool ScreenSizeEvent(int width, int height) {
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.sizeLock);
    s.width = width;
    s.height = height;
    bool changed = width != s.eventWidth || height != s.eventHeight;
    s.eventWidth = width;
    s.eventHeight = height;
    return changed;
}

void RefreshScreenSize() {
    xcb_connection_t* c = Connection();
    if (!c)
        return;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, State().root), nullptr));
    if (!geometry)
        return;
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.sizeLock);
    s.width = geometry->width;
    s.height = geometry->height;
}

xcb_get_property_cookie_t RequestProperty(xcb_window_t window, xcb_atom_t property) {
    xcb_connection_t* c = Connection();
    if (!c || !window || !property)
        return xcb_get_property_cookie_t{0};
    // 64 KB of text is far more than any name or title a caller keeps.
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 16384);
}

Property ReadProperty(xcb_get_property_cookie_t cookie) {
    Property result;
    xcb_connection_t* c = Connection();
    if (!c || cookie.sequence == 0)
        return result;
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    Error ownedError(error);
    if (!reply)
        return result;
    result.windowExists = true;
    if (reply->type != XCB_ATOM_NONE) {
        result.found = true;
        result.type = reply->type;
        result.format = reply->format;
        const uint8_t* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
        result.data.assign(bytes, bytes + xcb_get_property_value_length(reply.get()));
    }
    return result;
}

void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format,
                 const void* data, uint32_t count) {
    if (xcb_connection_t* c = Connection())
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, uint8_t(format),
                            count, data);
}

void WatchTopLevels() {
    xcb_connection_t* c = Connection();
    if (!c)
        return;
    if (desktop::OnDesktop())
        compositor::Watch();
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.treeLock);
    if (s.treeWatched)
        return;
    // The root's own configure events (the screen size) stay selected.
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, s.root, XCB_CW_EVENT_MASK, &mask);
    s.treeWatched = true;
}

void TopLevelsChanged() {
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.treeLock);
    ++s.treeGeneration;
    s.treeValid = false;
}

uint32_t SendMark() {
    xcb_connection_t* c = Connection();
    if (!c)
        return 0;
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.markLock);
    return CopyWithinPixmap(c, &s.markPixmap).sequence;
}

bool WaitMark(uint32_t mark) {
    xcb_connection_t* c = Connection();
    if (!c || mark == 0)
        return false;
    xcb_flush(c);
    ConnectionState& s = State();
    // The event comes a round trip after the flush unless the reading thread
    // is held up; a caller that cannot wait asks the server instead.
    auto seen = [&] {
        std::lock_guard<std::mutex> guard(s.markLock);
        return s.broken || (s.anyMarkSeen && int32_t(s.lastMarkSeen - mark) >= 0);
    };
    bool arrived =
        ReadEventsUntil(seen, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    return arrived && !s.broken;
}

EventRead ReadEvent(ReadMode mode) {
    ConnectionState& s = State();
    xcb_connection_t* c = s.connection.load();
    if (!c || s.broken)
        return EventRead::Ended;
    xcb_generic_event_t* read = nullptr;
    switch (mode) {
    case ReadMode::Wait:
        read = xcb_wait_for_event(c);
        break;
    case ReadMode::Poll:
        read = xcb_poll_for_event(c);
        break;
    case ReadMode::Queued:
        read = xcb_poll_for_queued_event(c);
        break;
    }
    Reply<xcb_generic_event_t> event(read);
    if (!event) {
        if (!xcb_connection_has_error(c))
            return EventRead::None;
        ConnectionEnded();
        return EventRead::Ended;
    }
    if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
        LoadKeyboardMapping(c);
    EventRead mark = HandleMark(event.get());
    if (mark != EventRead::Handled)
        return mark == EventRead::None ? EventRead::Handled : mark;
    HandleEvent(event.get());
    return EventRead::Handled;
}

void WakeReader() {
    xcb_connection_t* c = ConnectionIfOpen();
    if (!c)
        return;
    ConnectionState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.markLock);
        CopyWithinPixmap(c, &s.wakePixmap);
    }
    xcb_flush(c);
}

namespace {

timespec TimespecOf(std::chrono::steady_clock::time_point when) {
    auto since = when.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = seconds.count();
    at.tv_nsec = long(std::chrono::nanoseconds(since - seconds).count());
    if (at.tv_sec == 0 && at.tv_nsec == 0)
        at.tv_nsec = 1; // zero would disarm the timer
    return at;
}

// With alarmLock held.
void ArmAlarmLocked(ConnectionState& s, std::chrono::steady_clock::time_point when) {
    itimerspec setting{};
    setting.it_value = TimespecOf(when);
    if (timer_settime(s.alarm, TIMER_ABSTIME, &setting, nullptr) == 0) {
        s.alarmArmed = true;
        s.alarmAt = when;
    }
}

// The timer went off: the reader is woken when its deadline came, and the
// timer set again when the reader now waits for a later one. With no timed
// wait under way no program thread is woken.
void AlarmRang(sigval) {
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.alarmLock);
    s.alarmArmed = false;
    auto now = std::chrono::steady_clock::now();
    if (s.readerDeadline == std::chrono::steady_clock::time_point::max())
        return;
    if (s.readerDeadline <= now)
        WakeReader();
    else
        ArmAlarmLocked(s, s.readerDeadline);
}

} // namespace

void WakeReaderAt(std::chrono::steady_clock::time_point deadline) {
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.alarmLock);
    s.readerDeadline = deadline;
    // Ended waits leave the timer as it is, and a wait whose deadline lies
    // within kAlarmSlack after the timer's keeps it (it rings that little
    // early and sets itself again, AlarmRang): a run of sends sets the timer
    // about once a millisecond, not once a send. A timer left further ahead
    // of this deadline is set again now, or it would ring in the middle of
    // an idle wait: a wake-up of the program, by the timer's own thread.
    constexpr auto kAlarmSlack = std::chrono::milliseconds(1);
    if (deadline == std::chrono::steady_clock::time_point::max())
        return;
    if (s.alarmArmed && s.alarmAt <= deadline && deadline - s.alarmAt <= kAlarmSlack)
        return;
    if (!s.alarmMade) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD;
        event.sigev_notify_function = AlarmRang;
        // steady_clock is CLOCK_MONOTONIC here.
        if (timer_create(CLOCK_MONOTONIC, &event, &s.alarm) != 0)
            return;
        s.alarmMade = true;
    }
    ArmAlarmLocked(s, deadline);
}

bool OwnResource(xcb_window_t window) {
    xcb_connection_t* c = Connection();
    if (!c || !window)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    return (window & ~setup->resource_id_mask) == setup->resource_id_base;
}

std::vector<xcb_window_t> TopLevelWindows() {
    return TopLevelWindowsMarked(nullptr);
}

std::vector<xcb_window_t> TopLevelWindowsMarked(uint32_t* mark) {
    std::vector<xcb_window_t> windows;
    if (mark)
        *mark = 0;
    xcb_connection_t* c = Connection();
    if (!c)
        return windows;
    // Selected before the query: every change after the answer is told.
    WatchTopLevels();
    ConnectionState& s = State();
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(s.treeLock);
        generation = s.treeGeneration;
    }
    xcb_query_tree_cookie_t query = xcb_query_tree(c, Root());
    if (mark)
        *mark = SendMark();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, query, nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    // On a desktop the programs' windows sit inside the manager's frames.
    // A Wayland compositor's own programs' windows come from it.
    if (desktop::OnDesktop()) {
        windows = platform::win::ClientWindowsOf(windows);
        compositor::AddWindows(&windows);
    }
    std::lock_guard<std::mutex> guard(s.treeLock);
    // Kept only when nothing changed while the answer was on its way.
    if (s.treeGeneration == generation) {
        s.tree = windows;
        s.treeValid = true;
    }
    return windows;
}

bool KnownTopLevelWindows(std::vector<xcb_window_t>* windows) {
    if (!Connection())
        return false;
    DrainEvents(); // the changes that came so far
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.treeLock);
    if (!s.treeValid)
        return false;
    *windows = s.tree;
    return true;
}

uint32_t Keysym(xcb_keycode_t code, bool shifted) {
    ConnectionState& s = State();
    std::lock_guard<std::mutex> guard(s.keyLock);
    if (code < s.minKeycode || s.keysymsPerCode <= 0)
        return 0;
    size_t index = size_t(code - s.minKeycode) * size_t(s.keysymsPerCode);
    if (index >= s.keysyms.size())
        return 0;
    uint32_t plain = s.keysyms[index];
    if (shifted && s.keysymsPerCode > 1 && s.keysyms[index + 1] != 0)
        return s.keysyms[index + 1];
    return plain;
}

// X-Resource's QueryClientIds (version 1.2) asked for client PIDs. XCB has no
// binding for it in the packages we build with, so the request is put
// together here.
bool QueryClientPids(xcb_connection_t* c, xcb_window_t window, std::vector<uint32_t>* pids) {
    if (!c)
        return false;
    static xcb_extension_t resource = {"X-Resource", 0};
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &resource);
    if (!extension || !extension->present)
        return false;

    const uint32_t kPidMask = 2;
    struct {
        uint8_t major;
        uint8_t minor;
        uint16_t length;
        uint32_t specCount;
        uint32_t client; // 0: every client
        uint32_t mask;
    } request = {0, 0, 0, 1, window, kPidMask};
    // xcb_send_request wants two parts in front of the request for its own use.
    struct iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t protocol = {1, &resource, 4 /* QueryClientIds */, 0};
    unsigned int sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    Reply<uint8_t> reply(static_cast<uint8_t*>(xcb_wait_for_reply(c, sequence, &error)));
    Error ownedError(error);
    if (!reply)
        return false;
    // Reply: 32-byte header (length in 4-byte units at offset 4, id count at
    // offset 8), then per id: client, mask, the length of its values in
    // bytes, the values (a PID is one CARD32).
    const uint8_t* bytes = reply.get();
    uint32_t replyLength = 0;
    uint32_t idCount = 0;
    memcpy(&replyLength, bytes + 4, 4);
    memcpy(&idCount, bytes + 8, 4);
    size_t end = 32 + size_t(replyLength) * 4;
    size_t at = 32;
    for (uint32_t i = 0; i < idCount && at + 12 <= end; ++i) {
        uint32_t mask = 0;
        uint32_t valueBytes = 0;
        memcpy(&mask, bytes + at + 4, 4);
        memcpy(&valueBytes, bytes + at + 8, 4);
        at += 12;
        if (valueBytes > end - at)
            break;
        if ((mask & kPidMask) && valueBytes >= 4) {
            uint32_t pid = 0;
            memcpy(&pid, bytes + at, 4);
            pids->push_back(pid);
        }
        at += (size_t(valueBytes) + 3) / 4 * 4;
    }
    return true;
}

bool ClientPid(xcb_window_t window, uint32_t* pid) {
    std::vector<uint32_t> pids;
    if (!window || !QueryClientPids(Connection(), window, &pids) || pids.empty())
        return false;
    *pid = pids.front();
    return true;
}

} // namespace platform::x11

bool platform::XClientProcessIds(xcb_connection_t* connection, unsigned long xWindow,
                                 std::vector<unsigned>* pids) {
    std::vector<uint32_t> found;
    if (!pids || !x11::QueryClientPids(connection, xcb_window_t(xWindow), &found))
        return false;
    pids->assign(found.begin(), found.end());
    return true;
}
