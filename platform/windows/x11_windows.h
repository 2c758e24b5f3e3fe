// Inside the window system: the records behind window handles, the message
// queues of the threads, and how the pieces (window.cpp, message.cpp,
// window_paint.cpp, window_x11.cpp, input.cpp) share them.
//
// One mutex guards all of it. Window procedures are never called while it is
// held, and it is never held while a pixel buffer's own lock is taken (the
// drawing code holds a buffer's lock while it asks for window targets).
//
// Threads and the display: no thread reads the X connection for others. A
// thread that waits (GetMessage, a send waiting for its answer, a mark)
// takes the reading turn when nobody has it (State::reader) and blocks in
// the connection itself; each event it reads is handled on that thread at
// once (x11::HandleEvent): what is for its own windows lands in its own
// queue, what is for another thread's goes to that thread's queue and wakes
// it. So a message sent to a window is read and run by the window's thread
// with no other thread in between. A thread that waits while another reads
// follows (State::followers) and sleeps on its condition variable. The
// reader keeps its turn while it only waits; it gives it up before it runs
// anything (a message, a paint) and wakes a follower to take it. Whoever
// queues work for the thread that is blocked reading wakes it through the
// display (WakeLocked); a timed wait of the reader has the display woken at
// its deadline (x11::WakeReaderAt). Nobody reads while no thread waits:
// caches that events keep current read what came first (x11::DrainEvents).
#pragma once

#include "device.h"
#include "surface.h"
#include "winuser.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::win {

using Clock = std::chrono::steady_clock;

// Handle values. A top-level window's handle is its X window id shifted left
// by one: the same in every process, and the lowest bit stays free for
// SetForegroundWindow's "with owned windows" mark (X ids may be odd). Child
// windows take even values from kChildBase up; X ids stay below 2^29, so the
// two ranges never meet. A Wayland compositor's windows take ids with the top
// bit set (compositor_windows.h): their handles lie from 2^32 up.
constexpr uintptr_t kChildBase = 0x40000000;
constexpr uintptr_t kCompositorHandleBase = uintptr_t(1) << 32;
static_assert(sizeof(uintptr_t) == 8, "compositor window handles need 64-bit handles");
inline bool IsTopLevelValue(HWND hwnd) {
    uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
    return v != 0 && (v & 1) == 0 &&
           (v < kChildBase || (v >= kCompositorHandleBase && v < kCompositorHandleBase * 2));
}
inline xcb_window_t XOf(HWND hwnd) {
    return IsTopLevelValue(hwnd) ? xcb_window_t(reinterpret_cast<uintptr_t>(hwnd) >> 1) : 0;
}
inline HWND HwndOf(xcb_window_t window) {
    return window ? reinterpret_cast<HWND>(uintptr_t(window) << 1) : nullptr;
}

struct WindowClass {
    std::u16string name;
    WNDCLASS wc{}; // the name pointers are not kept
};

struct Window {
    HWND hwnd = nullptr;
    xcb_window_t xwindow = 0; // top-level windows only
    std::shared_ptr<WindowClass> windowClass;
    std::u16string title;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0; // WS_VISIBLE and WS_DISABLED are the window's state
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    HWND parent = nullptr;      // child windows
    HWND owner = nullptr;       // top-level windows
    std::vector<HWND> children; // top of the z-order first, which is creation order
    RECT rect{};                // in the parent's client area; on the screen for top-level
    DWORD threadId = 0;
    RECT invalid{}; // client coordinates; empty when nothing to paint
    bool erase = false;
    std::shared_ptr<PixelBuffer> buffer; // top-level windows
    HFONT font = nullptr;
    HWND lastFocus = nullptr; // top-level: where the focus was
    bool created = false;     // WM_CREATE returned
    bool destroying = false;

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

struct ThreadQueue;

// A message that must run on another thread (or comes from another process).
struct SentMessage {
    enum class Kind { Call, Destroy, Notify };
    Kind kind = Kind::Call;
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool done = false;
    bool targetGone = false; // the window went away before an answer came
    LRESULT result = 0;
    std::shared_ptr<ThreadQueue> waiter; // whose thread waits; null for notifications
    // A request from another process: answered with a reply event.
    bool remote = false;
    xcb_window_t replyVia = 0;
    uint32_t senderPid = 0;
    uint32_t sequence = 0;
    // A request of this process to another process's window, and the
    // sequence of the request that selected that window's events (0 before).
    xcb_window_t target = 0;
    uint32_t watchSequence = 0;
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    TIMERPROC callback = nullptr;
    Clock::time_point due;
};

struct ThreadQueue {
    DWORD threadId = 0;
    std::condition_variable wake;
    std::deque<MSG> posted;
    // Taps and keys from the display. They come after the posted messages,
    // as on the device: what a handler posts while it takes one input (a
    // soft key's WM_COMMAND) is handled before the input that came after.
    std::deque<MSG> input;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    MSG last{}; // the last message GetMessage returned
};

// What this process knows of another process's top-level window: asked for
// in one go on first use and kept until an event of the window says that
// something changed (its events are selected when the entry is made).
struct ForeignWindow {
    uint32_t selectSequence = 0; // of the request that selected its events
    uint64_t generation = 0;     // counts the changes seen since then
    bool known = false;          // the fields below are current
    std::u16string windowClass;
    std::u16string title;
    xcb_window_t owner = 0;
    bool pidKnown = false;
    uint32_t pid = 0;
    uint32_t thread = 0; // 0 when the window does not say
    bool visible = false;
    // The window speaks this system's messages (it has _ZESTARO_THREAD).
    // Once seen this holds until the window is destroyed, so a send to it
    // asks the server nothing; unlike the fields above, changes keep it.
    bool deviceWindow = false;
};

// Another process's top-level window's class and title as window searches
// last read them. Its events are selected before it is first asked; an
// answer is kept only when no change of these names came while it was on
// its way, and is trusted only while none came since (see FindWindow).
struct SearchIdentity {
    uint32_t selectSequence = 0; // of the request that selected its events
    uint64_t generation = 0;     // counts the changes of its names seen
    bool known = false;          // the class below is current
    bool titleKnown = false;     // and the title too (asked only when needed)
    std::u16string windowClass;
    std::u16string title;
};

// The events selected on other processes' windows: destruction and mapping
// (the structure events, which also carry the answers to our sends) and
// property changes.
constexpr uint32_t kForeignEvents =
    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;

struct State {
    std::mutex lock;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevels; // this process's, in creation order
    std::vector<std::shared_ptr<WindowClass>> classes;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::vector<std::shared_ptr<PixelBuffer>> retiredBuffers;
    std::vector<HWND> backKeyOverrides;
    HWND focus = nullptr;
    HWND capture = nullptr;
    uintptr_t nextChild = 0;
    UINT_PTR nextTimerId = 0;
    uint32_t nextSequence = 0;
    // Requests of this process waiting for another process's answer.
    std::map<uint32_t, std::shared_ptr<SentMessage>> awaitingReply;
    // Other processes' windows asked about. X ids come back when a client
    // ends and another starts: an entry goes when its window is destroyed.
    std::unordered_map<xcb_window_t, ForeignWindow> foreign;
    // Names of other processes' top-level windows for searches; entries go
    // with their windows' destruction, and those of windows that left the
    // tree once there are many of them.
    std::unordered_map<xcb_window_t, SearchIdentity> identities;
    int sendTimeoutMs = 20000;
    // The thread whose turn it is to read the display (0: nobody's), and
    // the condition variables of the threads that wait while it reads.
    DWORD reader = 0;
    bool readerWoken = false; // a wake-up is on its way to the reader
    std::vector<std::condition_variable*> followers;
    // Own windows told of every top-level window that is mapped.
    std::vector<HWND> shellHooks;
    UINT shellHookMessage = 0;
};

// The process-wide state; never destroyed (a reading thread may outlive
// exit's static destructors).
State& S();

DWORD CurrentThreadId();

// With S().lock held:
std::shared_ptr<Window> FindLocked(HWND hwnd);
std::shared_ptr<Window> FindByXLocked(xcb_window_t window);
std::shared_ptr<ThreadQueue> QueueLocked(DWORD threadId); // null when none
std::shared_ptr<ThreadQueue> CurrentQueueLocked();        // made on first use
std::shared_ptr<Window> TopLevelOfLocked(std::shared_ptr<Window> window);
bool IsDescendantLocked(HWND ancestor, HWND hwnd); // hwnd is ancestor or below it
bool IsShownLocked(const Window& window);          // it and its parents are visible
POINT ClientOriginLocked(const Window& window);    // in its top-level window
// Drops one window's timers, queued sends and focus/capture marks.
void ForgetWindowLocked(HWND hwnd);

// A sent message for `hwnd`, filled in the one place where every kind of
// send makes its record; `waiter` is the thread that waits for the answer.
std::shared_ptr<SentMessage> NewSentMessage(SentMessage::Kind kind, HWND hwnd, UINT message,
                                            WPARAM wParam, LPARAM lParam,
                                            std::shared_ptr<ThreadQueue> waiter);
// Wakes a thread for what was just queued for it: its condition variable,
// and the display when it is the thread blocked reading it.
void WakeLocked(ThreadQueue& q);
// Waits for the next thing that may concern the calling thread `q`: reads
// the display in its turn (handling what comes), else sleeps as a follower,
// until something happened or the deadline. The caller looks at its queue
// again after it and gives the turn up (LeaveReadingLocked) before it runs
// anything or returns.
void WaitForWorkLocked(std::unique_lock<std::mutex>& lk, ThreadQueue& q,
                       Clock::time_point deadline);
void LeaveReadingLocked();

// Calls the window's procedure on this thread (no lock held).
LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Puts a notification (a sent message nobody waits for) on the window's
// thread, e.g. WM_SETTINGCHANGE, WM_ACTIVATE coming from the display.
void NotifyLocked(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam,
                  LPARAM lParam);
void PostLocked(const std::shared_ptr<Window>& window, const MSG& msg);
// Queues a tap or key for the window's thread, behind what is posted.
void PostInputLocked(const std::shared_ptr<Window>& window, const MSG& msg);
// Waits until `sent` is answered or the deadline passed (false), running
// what other threads and processes send to this thread meanwhile, and with
// `paint` the paints of this thread's windows too.
bool WaitForAnswerLocked(std::unique_lock<std::mutex>& lk, const std::shared_ptr<SentMessage>& sent,
                         Clock::time_point deadline, bool paint = false);
// Runs one sent message on this thread and answers it.
void RunSent(const std::shared_ptr<SentMessage>& sent);
void Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result);
// Wakes the thread that owns a window so that it looks at its paint state.
void WakeOwnerLocked(const Window& window);

// Painting (window_paint.cpp): the next window of this thread that needs
// WM_PAINT within the filter, with the lock held.
bool NextPaintLocked(DWORD threadId, HWND filter, MSG* msg);
void InvalidateLocked(const std::shared_ptr<Window>& window, const RECT* rect, bool erase);
// The top-level window's buffer gets the window's size (no lock held).
void ResizeBuffer(const std::shared_ptr<PixelBuffer>& buffer, int width, int height);
// Copies a rectangle of a top-level window's buffer to the X window.
void PresentBuffer(xcb_window_t xwindow, PixelBuffer& buffer, RECT rect);

// Across processes (window_x11.cpp). `delivered` tells whether an answer
// came; without one the last error says why: ERROR_TIMEOUT when none came
// within `timeoutMs` (the process-wide send timeout when 0),
// ERROR_INVALID_WINDOW_HANDLE when the window was not there or went away.
LRESULT RemoteSend(HWND hwnd, SentMessage::Kind kind, UINT message, WPARAM wParam, LPARAM lParam,
                   bool* delivered, UINT timeoutMs = 0, bool paint = false);
BOOL RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void SendReply(const SentMessage& sent, LRESULT result);
// Events from other processes: requests and answers (on the reading thread).
void HandleClientMessage(const xcb_client_message_event_t* event);
// `eventSequence`: the full sequence of the DestroyNotify event.
void HandleForeignDestroyed(xcb_window_t window, uint32_t eventSequence);
// A property, the mapping or the stacking of another process's window changed.
void HandleForeignChanged(xcb_window_t window);
// A property of a window changed: a search reads its names anew when it is
// one of them.
void HandleIdentityChanged(xcb_window_t window, xcb_atom_t property);
// A top-level window of the display was mapped: tells the shell hooks.
void HandleTopLevelMapped(xcb_window_t window);
// Publishes a top-level window's class and title as X properties.
void PublishTitle(xcb_window_t window, const std::u16string& className,
                  const std::u16string& title);

// Input (input.cpp).
void ActivateTopLevel(HWND hwnd); // X focus and raise

} // namespace platform::win
