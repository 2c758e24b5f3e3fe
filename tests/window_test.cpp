// Windows and messages inside one process, input from the display, screen
// size changes and the window buffers on screen.
#include "protocol.h"
#include "device.h"
#include "surface.h"
#include "test_device.h"
#include "device_services.h"
#include "windows.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, True, ...) would spoil its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

// One display for the whole program, with a framebuffer of 320 x 320 so that
// it can turn between 240 x 320 and 320 x 240.
SharedDisplay gDisplay(320, 320, true);

// Set up after the display: the device screen starts upright.
class PortraitEnvironment : public ::testing::Environment {
  public:
    // Runs once before any test and needs the shared display to be up, then puts the screen at 240
    // x 320; the rotation test returns to this size so later tests find it again.
    void SetUp() override {
        ASSERT_TRUE(gDisplay->ok());
        ASSERT_TRUE(platform::SetDisplaySize(240, 320));
    }
};
// gtest takes ownership of the environment; the pointer is kept only so that the registration runs
// while the program loads.
const auto* const kPortrait = ::testing::AddGlobalTestEnvironment(new PortraitEnvironment);

// The kernel thread id, the same number that names this thread's directory under /proc/self/task,
// as SleepsOf and ThreadState expect; the idle-loop test also passes it to PostThreadMessage.
pid_t ThreadId() {
    return pid_t(syscall(SYS_gettid));
}

// One call of RecordProc; thread is the thread that ran the procedure, which lets tests tell where
// a sent message was handled.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    pid_t thread;
};

// gSeenLock guards gSeen and gPainted, because procedures on a worker thread append while the test
// thread reads.
std::mutex gSeenLock;
std::vector<Seen> gSeen;
std::vector<std::pair<HWND, RECT>> gPainted;
// Overwritten by each WM_CREATE that RecordProc sees, so a test reads them straight after the one
// CreateWindowEx it checks.
void* gCreateParam = nullptr;
bool gVisibleWhileCreated = false;

// Returns copies in arrival order; a null hwnd matches every window, and the copy stays valid
// while other threads keep appending.
std::vector<Seen> SeenOf(UINT msg, HWND hwnd = nullptr) {
    std::lock_guard<std::mutex> guard(gSeenLock);
    std::vector<Seen> out;
    for (const Seen& s : gSeen)
        if (s.msg == msg && (!hwnd || s.hwnd == hwnd))
            out.push_back(s);
    return out;
}

// Tests call this after setup, so messages from creation and the first paints are not counted;
// gCreateParam is left as it is.
void ClearSeen() {
    std::lock_guard<std::mutex> guard(gSeenLock);
    gSeen.clear();
    gPainted.clear();
}

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        // The lock is held only around the push, because BeginPaint and DefWindowProc can send
        // further messages into this procedure on the same thread, and std::mutex cannot be taken
        // twice.
        std::lock_guard<std::mutex> guard(gSeenLock);
        gSeen.push_back(Seen{hwnd, msg, wParam, lParam, ThreadId()});
    }
    if (msg == WM_CREATE) {
        // During WM_CREATE lParam points at a CREATESTRUCT whose lpCreateParams is the last
        // argument given to CreateWindowEx.
        gCreateParam = reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams;
        gVisibleWhileCreated = IsWindowVisible(hwnd);
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // rcPaint is recorded together with the window, so tests can check both the painted area
        // and the order in which windows were painted; returning 0 keeps DefWindowProc out of
        // WM_PAINT.
        BeginPaint(hwnd, &ps);
        {
            std::lock_guard<std::mutex> guard(gSeenLock);
            gPainted.emplace_back(hwnd, ps.rcPaint);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_USER + 50) // answers with its own thread
        return ThreadId();
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

const WCHAR* RecordClass() {
    // The static local runs the registration once per process; each later call only checks the
    // stored result, so a failure shows up in every test that uses the class.
    static bool registered = [] {
        WNDCLASS wc = {};
        wc.lpfnWndProc = RecordProc;
        wc.lpszClassName = u"RECORD";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return u"RECORD";
}

HWND TopLevel(const WCHAR* title = u"Recorder", DWORD style = WS_VISIBLE) {
    // The CW_USEDEFAULT values let the platform pick the frame, which is the screen below the
    // taskbar. Pass a style of 0 for a hidden window.
    return CreateWindowEx(0, RecordClass(), title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

HWND Child(HWND parent, int id, int x, int y, int w, int h, DWORD style = WS_VISIBLE) {
    // The control identifier travels in the HMENU argument, and WS_CHILD is always added to the
    // given style.
    return CreateWindowEx(0, RecordClass(), u"", WS_CHILD | style, x, y, w, h, parent,
                          reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
}

// Runs the loop of this thread until `done` or the time is up.
template <typename F> bool PumpUntil(F done, int timeoutMs = 5000) {
    // Counts 2 ms sleeps rather than measured time, so dispatch time makes the real wait longer;
    // 5000 allows up to 2500 rounds. Each round drains the whole queue before checking, and one
    // last check follows the timeout.
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // TranslateMessage produces the WM_CHAR that the key test expects.
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (done())
            return true;
        usleep(2000);
    }
    return done();
}

void PumpFor(int ms) {
    // A predicate that never holds turns PumpUntil into about ms of dispatching, which lets
    // pending paints and input settle.
    PumpUntil([] { return false; }, ms);
}

// Pointer and keys as the device tool gives them: XTest on the display.
class FakeInput {
  public:
    // A second client connection to the shared display, opened by its name; XTest requests sent on
    // it reach the display as real input.
    FakeInput() : display_(XOpenDisplay(gDisplay->name().c_str())) {}
    ~FakeInput() {
        if (display_)
            XCloseDisplay(display_);
    }
    void Tap(int x, int y) {
        // Coordinates are screen pixels on screen 0, so callers add the window's frame origin.
        // XSync waits until the server has handled the requests, so the events exist before the
        // test starts pumping.
        XTestFakeMotionEvent(display_, 0, x, y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }
    void Key(KeySym keysym) {
        // Looks the keysym up in the display's current keymap, then presses, releases and syncs
        // like Tap.
        KeyCode code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

RECT RectOf(HWND hwnd) {
    // Zero-initialised, so a failed call gives an all-zero rectangle.
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

} // namespace

// Defined in the global namespace like RECT, so argument-dependent lookup finds them from inside
// gtest's EXPECT_EQ; operator<< makes failures print the four edges.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::ostream& operator<<(std::ostream& out, const RECT& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

TEST(WindowTest, DefaultTopLevelFillsTheScreenBelowTheTaskbar) {
    HWND plain = TopLevel();
    ASSERT_NE(plain, nullptr);
    // Top-level windows have no border: 320 - 26 = 294 rows of client area, with the client origin
    // at the window origin.
    EXPECT_EQ(RectOf(plain), (RECT{0, 26, 240, 320})) << "no taskbar: 26 design pixels";
    RECT client{};
    GetClientRect(plain, &client);
    EXPECT_EQ(client, (RECT{0, 0, 240, 294}));

    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = protocol::kTaskbarClass;
    ASSERT_NE(RegisterClass(&wc), 0);
    // The taskbar is found by its class; its height of 30 sets the top edge of every default
    // top-level window created after it.
    HWND taskbar = CreateWindowEx(WS_EX_NOACTIVATE, protocol::kTaskbarClass, u"", WS_VISIBLE, 0, 0,
                                  240, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(taskbar, nullptr);
    HWND below = TopLevel();
    EXPECT_EQ(RectOf(below), (RECT{0, 30, 240, 320})) << "the taskbar's own height";

    // Destroying the taskbar and unregistering its class gives later tests the 26-pixel default
    // again.
    DestroyWindow(below);
    DestroyWindow(taskbar);
    DestroyWindow(plain);
    UnregisterClass(protocol::kTaskbarClass, nullptr);
}

TEST(WindowTest, ChildrenKeepIdentifiersOrderAndState) {
    ClearSeen();
    int record = 0;
    // &record comes back in WM_CREATE as lpCreateParams.
    HWND main = CreateWindowEx(0, RecordClass(), u"Main", WS_VISIBLE, CW_USEDEFAULT, 0,
                               CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, &record);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(SeenOf(WM_CREATE, main).size(), 1u);
    EXPECT_EQ(gCreateParam, &record);
    EXPECT_FALSE(gVisibleWhileCreated) << "shown after WM_CREATE";
    EXPECT_TRUE(IsWindowVisible(main));
    // One WM_SIZE arrives during creation.
    EXPECT_EQ(SeenOf(WM_SIZE, main).size(), 1u);

    HWND first = Child(main, 101, 0, 0, 50, 20);
    HWND second = Child(main, 102, 0, 30, 50, 20);
    // A record's address as identifier, as the image buttons use it.
    HWND third = CreateWindowEx(0, RecordClass(), u"", WS_CHILD, 0, 60, 50, 20, main,
                                reinterpret_cast<HMENU>(&record), nullptr, nullptr);
    ASSERT_TRUE(first && second && third);

    // third has no WS_VISIBLE, and its identifier is a full pointer that GetWindowLong(GWL_ID)
    // must return unchanged.
    EXPECT_EQ(GetDlgCtrlID(first), 101);
    EXPECT_EQ(GetDlgItem(main, 102), second);
    // An identifier that no child has gives null.
    EXPECT_EQ(GetDlgItem(main, 999), nullptr);
    EXPECT_EQ(GetWindowLong(third, GWL_ID), reinterpret_cast<LONG_PTR>(&record));
    EXPECT_EQ(GetParent(second), main);

    // Siblings in creation order, the first on top.
    EXPECT_EQ(GetWindow(main, GW_CHILD), first);
    // GW_CHILD gives the child created first. GW_HWNDNEXT walks toward later children and ends in
    // null, and GW_HWNDFIRST gives the first one from any sibling.
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDNEXT), third);
    EXPECT_EQ(GetWindow(third, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(third, GW_HWNDPREV), second);
    EXPECT_EQ(GetWindow(third, GW_HWNDFIRST), first);

    // Disabling sets the style bit and tells the window.
    EXPECT_TRUE(IsWindowEnabled(first));
    // EnableWindow returns the earlier disabled state: FALSE while the window was enabled, TRUE
    // when re-enabling, with one WM_ENABLE per change.
    EXPECT_FALSE(EnableWindow(first, FALSE));
    EXPECT_FALSE(IsWindowEnabled(first));
    EXPECT_TRUE(GetWindowLong(first, GWL_STYLE) & WS_DISABLED);
    EXPECT_TRUE(EnableWindow(first, TRUE)) << "was disabled";
    EXPECT_EQ(SeenOf(WM_ENABLE, first).size(), 2u);

    EXPECT_FALSE(IsWindowVisible(third));
    EXPECT_TRUE(IsWindowVisible(second));
    ShowWindow(main, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(second)) << "hidden with its parent";
    // Shown again so the rest of the test works on a visible tree.
    ShowWindow(main, SW_SHOW);

    SetWindowLong(second, GWL_USERDATA, 1234);
    EXPECT_EQ(GetWindowLong(second, GWL_USERDATA), 1234);

    // Subclassing: the new procedure sees the message first and passes it on.
    static WNDPROC previous = nullptr;
    // Static because the lambda captures nothing, which is what lets it convert to a WNDPROC; it
    // can reach only statics.
    static int intercepted = 0;
    WNDPROC sub = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 1)
            ++intercepted;
        return CallWindowProc(previous, h, m, w, l);
    };
    // Returns the class procedure; because the subclass passes every message on, RecordProc still
    // records WM_USER + 1 exactly once.
    previous = reinterpret_cast<WNDPROC>(SetWindowLong(second, GWL_WNDPROC, LONG_PTR(sub)));
    EXPECT_EQ(previous, RecordProc);
    SendMessage(second, WM_USER + 1, 0, 0);
    EXPECT_EQ(intercepted, 1);
    EXPECT_EQ(SeenOf(WM_USER + 1, second).size(), 1u);

    DestroyWindow(main);
}

TEST(WindowTest, PostedMessagesKeepOrderAndQuitComesLast) {
    ClearSeen();
    // Style 0: a hidden window still receives posted messages.
    HWND w = TopLevel(u"Queue", 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(PostMessage(w, WM_USER + 1, 1, 0));
    EXPECT_TRUE(PostMessage(w, WM_USER + 2, 2, 0));
    // A thread message has no procedure to run, so it appears in order but never in gSeen.
    EXPECT_TRUE(PostMessage(nullptr, WM_USER + 3, 3, 0)); // to the thread
    // Posted before any of the three user messages is read, yet the loop below must end on it only
    // after all three.
    PostQuitMessage(42);
    // A send to a window of this thread calls the procedure at once, past the queued messages.
    EXPECT_EQ(SendMessage(w, WM_USER + 50, 0, 0), ThreadId()) << "sent: runs at once";

    MSG msg;
    // Filtering on WM_USER + 2 skips the earlier WM_USER + 1; PM_NOREMOVE leaves both queued for
    // the loop.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u) << "a range picks a later message";
    std::vector<UINT> order;
    // GetMessage returns 0 on WM_QUIT, which leaves the quit message and its code of 42 in msg.
    // Messages below WM_USER that the system queues are dropped by the filter further down.
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        order.push_back(msg.message);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 42u);
    std::vector<UINT> expected = {WM_USER + 1, WM_USER + 2, WM_USER + 3};
    std::vector<UINT> posted;
    for (UINT m : order)
        if (m >= WM_USER)
            posted.push_back(m);
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(SeenOf(WM_USER + 1, w).size(), 1u);
    DestroyWindow(w);
}

TEST(WindowTest, SendFromAnotherThreadRunsOnTheWindowsThread) {
    HWND mine = TopLevel(u"Mine", 0);
    ASSERT_NE(mine, nullptr);
    std::atomic<LRESULT> answer{0};
    std::atomic<LRESULT> backAnswer{0};
    std::atomic<bool> done{false};
    pid_t workerThread = 0;
    // Static so the capture-free sendsBack procedure can reach the worker's window.
    static HWND theirs = nullptr;
    std::thread worker([&] {
        workerThread = ThreadId();
        // Created on the worker, so theirs belongs to the worker thread.
        theirs = TopLevel(u"Theirs", 0);
        // Blocks until the main thread handles the message inside PumpUntil, so answer is the main
        // thread's id.
        answer = SendMessage(mine, WM_USER + 50, 0, 0);
        // While this thread waits for the main thread, the main thread sends
        // back to this thread's window: it must run here, not deadlock.
        backAnswer = SendMessage(mine, WM_USER + 51, 0, 0);
        DestroyWindow(theirs);
        done = true;
    });
    // Installed before the main thread pumps; the worker's sends can run only inside PumpUntil, so
    // WM_USER + 51 always meets sendsBack.
    static WNDPROC previous = nullptr;
    WNDPROC sendsBack = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 51)
            return SendMessage(theirs, WM_USER + 50, 0, 0);
        return CallWindowProc(previous, h, m, w, l);
    };
    previous = reinterpret_cast<WNDPROC>(SetWindowLong(mine, GWL_WNDPROC, LONG_PTR(sendsBack)));
    // done is set only after theirs is destroyed; the join then orders the read of workerThread.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer.load(), ThreadId());
    EXPECT_EQ(backAnswer.load(), workerThread);
    DestroyWindow(mine);
}

TEST(WindowTest, DestroyedWindowsFailEveryCall) {
    ClearSeen();
    HWND parent = TopLevel(u"Parent");
    HWND child = Child(parent, 5, 10, 10, 20, 20);
    ASSERT_TRUE(parent && child);
    // Destroying the parent also destroys its child, and both WM_DESTROY messages are recorded.
    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<Seen> destroyed = SeenOf(WM_DESTROY);
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0].hwnd, parent) << "the window before its children";
    EXPECT_EQ(destroyed[1].hwnd, child);

    // Gone windows, a child value never handed out, a top-level value that
    // is no window on the display.
    for (HWND dead :
         {parent, child, reinterpret_cast<HWND>(0x4000abcc), reinterpret_cast<HWND>(0x1ffffff0)}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(dead));
        // Each call must fail on every handle. The buffer starts filled with 'x' so a missing
        // terminator would show, and the last error is read after GetWindowLong only.
        WCHAR text[8] = u"xxxxxxx";
        RECT rect;
        EXPECT_FALSE(IsWindow(dead));
        EXPECT_EQ(SendMessage(dead, WM_USER, 1, 2), 0);
        EXPECT_FALSE(PostMessage(dead, WM_USER, 1, 2));
        EXPECT_FALSE(DestroyWindow(dead));
        EXPECT_EQ(GetWindowText(dead, text, 8), 0);
        EXPECT_EQ(text[0], 0);
        EXPECT_EQ(GetClassName(dead, text, 8), 0);
        EXPECT_EQ(SetTimer(dead, 1, 10, nullptr), 0u);
        EXPECT_FALSE(InvalidateRect(dead, nullptr, TRUE));
        EXPECT_EQ(GetDC(dead), nullptr);
        EXPECT_EQ(SetFocus(dead), nullptr);
        EXPECT_FALSE(GetClientRect(dead, &rect));
        EXPECT_FALSE(IsWindowVisible(dead));
        EXPECT_EQ(GetWindowLong(dead, GWL_USERDATA), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    }
}

TEST(WindowTest, InvalidAreasArriveAsOnePaintParentFirst) {
    HWND main = TopLevel(u"Paint");
    HWND child = Child(main, 1, 100, 100, 50, 50);
    // Style 0 leaves only WS_CHILD, so this child covers main's whole 240 x 294 client area while
    // hidden and gets no paint.
    HWND hidden = Child(main, 2, 0, 0, 240, 294, 0);
    ASSERT_TRUE(main && child && hidden);
    // Lets the paints from creation finish before anything is counted.
    PumpFor(50);
    ClearSeen();

    // Both rectangles are in main's client coordinates and merge into {10,10,130,130}. b also
    // covers part of the child at (100,100), so the child's area is {110-100, 120-100, 130-100,
    // 130-100} = {10,20,30,30}. Only b asks for erasing, and the merged area still gives exactly
    // one WM_ERASEBKGND.
    RECT a = {10, 10, 20, 20};
    RECT b = {110, 120, 130, 130}; // reaches into the child
    InvalidateRect(main, &a, FALSE);
    InvalidateRect(main, &b, TRUE);
    PumpFor(50);
    std::vector<std::pair<HWND, RECT>> painted;
    {
        std::lock_guard<std::mutex> guard(gSeenLock);
        painted = gPainted;
    }
    ASSERT_EQ(painted.size(), 2u) << "one paint each, none for the hidden child";
    EXPECT_EQ(painted[0].first, main);
    EXPECT_EQ(painted[0].second, (RECT{10, 10, 130, 130}));
    EXPECT_EQ(painted[1].first, child);
    EXPECT_EQ(painted[1].second, (RECT{10, 20, 30, 30}));
    EXPECT_EQ(SeenOf(WM_ERASEBKGND, main).size(), 1u);

    ClearSeen();
    InvalidateRect(main, &a, FALSE);
    // A null rectangle validates the whole window, so the pending paint is dropped.
    ValidateRect(main, nullptr);
    PumpFor(30);
    EXPECT_TRUE(SeenOf(WM_PAINT).empty());

    ShowWindow(hidden, SW_SHOW);
    PumpFor(30);
    EXPECT_EQ(SeenOf(WM_PAINT, hidden).size(), 1u) << "shown: painted once";

    // After the ClearSeen, only the second UpdateWindow is counted, and it must reach the invalid
    // child without any loop.
    UpdateWindow(main); // nothing invalid: nothing sent
    InvalidateRect(child, nullptr, FALSE);
    ClearSeen();
    UpdateWindow(main);
    EXPECT_EQ(SeenOf(WM_PAINT, child).size(), 1u) << "at once, without the loop";
    DestroyWindow(main);
}

namespace {
// The callback runs on the test thread inside PumpUntil; the test reads these values after the
// pump.
std::atomic<int> gTicks{0};
std::atomic<UINT_PTR> gTickId{0};
std::atomic<pid_t> gTickThread{0};
// hwnd is null for thread timers, and id is the value that SetTimer returned.
void CALLBACK Tick(HWND, UINT msg, UINT_PTR id, DWORD) {
    EXPECT_EQ(msg, UINT(WM_TIMER));
    gTickId = id;
    gTickThread = ThreadId();
    ++gTicks;
}
} // namespace

TEST(WindowTest, TimersWithAndWithoutAWindow) {
    ClearSeen();
    HWND w = TopLevel(u"Timers", 0);
    ASSERT_NE(w, nullptr);
    // Without a TIMERPROC, each tick arrives as WM_TIMER with the identifier 7 in wParam. Waiting
    // for two ticks shows that the timer repeats.
    ASSERT_NE(SetTimer(w, 7, 15, nullptr), 0u);
    ASSERT_TRUE(PumpUntil([&] { return SeenOf(WM_TIMER, w).size() >= 2; }));
    EXPECT_EQ(SeenOf(WM_TIMER, w)[0].wParam, 7u);
    EXPECT_TRUE(KillTimer(w, 7));
    // A tick queued before the kill may still be dispatched, so the count is taken after 20 ms and
    // must not grow during 60 more. A second kill fails because the timer is gone.
    PumpFor(20);
    size_t afterKill = SeenOf(WM_TIMER, w).size();
    PumpFor(60);
    EXPECT_EQ(SeenOf(WM_TIMER, w).size(), afterKill);
    EXPECT_FALSE(KillTimer(w, 7));

    // Without a window the system picks the identifier; the callback runs on
    // the thread whose loop dispatches the timer message.
    UINT_PTR id = SetTimer(nullptr, 1, 15, Tick);
    // Asking twice for 1 gives two different identifiers; passing a returned identifier changes
    // that timer and gives the same value back.
    ASSERT_NE(id, 0u);
    UINT_PTR other = SetTimer(nullptr, 1, 15, Tick);
    EXPECT_NE(other, id) << "identifier 1 was not this thread's timer: a new one";
    EXPECT_EQ(SetTimer(nullptr, id, 15, Tick), id) << "an existing identifier is changed";
    EXPECT_TRUE(KillTimer(nullptr, other));
    // Tick runs from DispatchMessage inside PumpUntil, so it runs on this thread.
    ASSERT_TRUE(PumpUntil([] { return gTicks >= 2; }));
    EXPECT_EQ(gTickId.load(), id);
    EXPECT_EQ(gTickThread.load(), ThreadId());
    EXPECT_TRUE(KillTimer(nullptr, id));
    DestroyWindow(w);
}

// How often one thread of this process went to sleep so far.
long SleepsOf(pid_t thread) {
    // Each voluntary context switch is a time the thread blocked. rfind(key, 0) == 0 is a prefix
    // test, and -1 means the file or the line is missing.
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

// The scheduler state of a thread of this process: 'R' running, 'S' asleep.
char ThreadState(pid_t thread) {
    // The stat line has the form "pid (name) state ..."; the name may itself contain spaces or
    // brackets, so the last ')' is found and the state sits two characters after it. '?' means the
    // line was short or missing.
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

TEST(WindowTest, AnIdleLoopSleepsUntilAMessageComes) {
    std::atomic<pid_t> loopThread{0};
    MSG got{};
    std::thread loop([&] {
        MSG msg;
        // The queue exists before the id is published, so the later PostThreadMessage has a queue
        // to reach.
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        loopThread = ThreadId();
        GetMessage(&got, nullptr, 0, 0);
    });
    ASSERT_TRUE(WaitFor([&] { return loopThread != 0; }, 2000));
    ASSERT_TRUE(WaitFor([&] { return ThreadState(loopThread) == 'S'; }, 2000)); // in GetMessage
    // From here the thread must not wake at all; a loop that polls would add switches each time it
    // went back to sleep during the 2500 ms.
    long before = SleepsOf(loopThread);
    // Not a wait for anything: the span in which a polling loop would wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    long after = SleepsOf(loopThread);
    // The post wakes GetMessage, which returns and ends the thread.
    EXPECT_TRUE(PostThreadMessage(DWORD(loopThread), WM_USER + 5, 1, 2));
    loop.join();
    EXPECT_EQ(got.message, UINT(WM_USER + 5));
    // Checked only after the join: returning before it would destroy a joinable std::thread, which
    // ends the program.
    ASSERT_GE(before, 0);
    EXPECT_EQ(after - before, 0) << "woke with no message and no timer";
}

TEST(WindowTest, FocusChangesNameTheOtherWindow) {
    HWND main = TopLevel(u"Focus");
    HWND a = Child(main, 1, 0, 0, 10, 10);
    HWND b = Child(main, 2, 20, 0, 10, 10);
    SetFocus(a);
    ClearSeen();
    // SetFocus returns the previous focus. WM_KILLFOCUS names the window that gains focus in
    // wParam, and WM_SETFOCUS names the window that loses it.
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    std::vector<Seen> killed = SeenOf(WM_KILLFOCUS, a);
    std::vector<Seen> set = SeenOf(WM_SETFOCUS, b);
    ASSERT_EQ(killed.size(), 1u);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(killed[0].wParam), b);
    EXPECT_EQ(reinterpret_cast<HWND>(set[0].wParam), a);
    DestroyWindow(main);
    // Destroying the focused child with its parent leaves no focus.
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(WindowInputTest, TapArrivesAtTheClientPointOfTheWindowUnderIt) {
    HWND main = TopLevel(u"Tap");
    // The button spans client x 20..120 and y 30..80.
    HWND button = Child(main, 1, 20, 30, 100, 50, WS_VISIBLE | WS_DISABLED);
    ASSERT_TRUE(main && button);
    RECT frame = RectOf(main);
    PumpFor(50);
    ClearSeen();
    FakeInput input;
    // The client origin is the frame origin, so the client point (30,35) minus the button origin
    // (20,30) gives (10,5).
    input.Tap(frame.left + 30, frame.top + 35); // (10, 5) inside the button
    ASSERT_TRUE(PumpUntil([&] { return !SeenOf(WM_LBUTTONUP).empty(); }));
    std::vector<Seen> down = SeenOf(WM_LBUTTONDOWN);
    std::vector<Seen> up = SeenOf(WM_LBUTTONUP);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].hwnd, button) << "a disabled control still hears the tap";
    EXPECT_EQ(LOWORD(down[0].lParam), 10);
    EXPECT_EQ(HIWORD(down[0].lParam), 5);
    EXPECT_EQ(up[0].hwnd, button);

    // Outside the button the parent gets it; with the capture the button
    // does, in its own coordinates.
    ClearSeen();
    // (200,200) lies outside the button, so main gets the tap.
    input.Tap(frame.left + 200, frame.top + 200);
    ASSERT_TRUE(PumpUntil([&] { return !SeenOf(WM_LBUTTONUP).empty(); }));
    EXPECT_EQ(SeenOf(WM_LBUTTONDOWN)[0].hwnd, main);
    ClearSeen();
    SetCapture(button);
    EXPECT_EQ(GetCapture(), button);
    input.Tap(frame.left + 200, frame.top + 200);
    ASSERT_TRUE(PumpUntil([&] { return !SeenOf(WM_LBUTTONUP).empty(); }));
    EXPECT_EQ(SeenOf(WM_LBUTTONDOWN)[0].hwnd, button);
    // With the capture the point is converted to the button: 200 - 20 = 180 and 200 - 30 = 170.
    EXPECT_EQ(LOWORD(SeenOf(WM_LBUTTONDOWN)[0].lParam), 180);
    EXPECT_EQ(HIWORD(SeenOf(WM_LBUTTONDOWN)[0].lParam), 170);
    // Released before destroying, so later tests start without a capture.
    ReleaseCapture();
    DestroyWindow(main);
}

TEST(WindowInputTest, KeysReachTheFocusAndBackReachesItsOverride) {
    HWND main = TopLevel(u"Keys");
    HWND field = Child(main, 1, 0, 0, 50, 20);
    ASSERT_TRUE(main && field);
    SetFocus(field);
    PumpFor(50);
    FakeInput input;
    struct {
        // Pairs each X keysym with the virtual key expected in wParam for both WM_KEYDOWN and
        // WM_KEYUP.
        KeySym keysym;
        UINT vk;
    } const keys[] = {{XK_Return, VK_RETURN}, {XK_Left, VK_LEFT}, {XK_Up, VK_UP},
                      {XK_Right, VK_RIGHT},   {XK_Down, VK_DOWN}, {XK_Escape, VK_ESCAPE}};
    for (const auto& key : keys) {
        SCOPED_TRACE(key.vk);
        ClearSeen();
        input.Key(key.keysym);
        ASSERT_TRUE(PumpUntil([&] { return !SeenOf(WM_KEYUP).empty(); }));
        // Once the key-up has arrived, exactly one key-down must have been seen, and only by the
        // focused field.
        ASSERT_EQ(SeenOf(WM_KEYDOWN).size(), 1u);
        EXPECT_EQ(SeenOf(WM_KEYDOWN)[0].hwnd, field);
        EXPECT_EQ(SeenOf(WM_KEYDOWN)[0].wParam, key.vk);
        EXPECT_EQ(SeenOf(WM_KEYUP)[0].wParam, key.vk);
    }
    ClearSeen();
    // An unshifted 'a' gives the lowercase character.
    input.Key(XK_a);
    ASSERT_TRUE(PumpUntil([&] { return !SeenOf(WM_KEYUP).empty(); }));
    ASSERT_EQ(SeenOf(WM_CHAR).size(), 1u) << "TranslateMessage makes the character";
    EXPECT_EQ(SeenOf(WM_CHAR)[0].wParam, WPARAM('a'));

    // Escape and BackSpace are the Back key; overridden, they come as hot
    // key messages for press and release.
    ASSERT_TRUE(platform::SetBackKeyOverride(main, true));
    for (KeySym back : {XK_Escape, XK_BackSpace}) {
        ClearSeen();
        input.Key(back);
        // Waits for two hot-key messages on any window, then checks that both went to main.
        ASSERT_TRUE(PumpUntil([&] { return SeenOf(WM_HOTKEY).size() == 2; }));
        std::vector<Seen> hot = SeenOf(WM_HOTKEY, main);
        ASSERT_EQ(hot.size(), 2u);
        EXPECT_EQ(HIWORD(hot[0].lParam), VK_TBACK);
        EXPECT_EQ(LOWORD(hot[0].lParam), 0);
        EXPECT_EQ(LOWORD(hot[1].lParam), MOD_KEYUP);
        EXPECT_TRUE(SeenOf(WM_KEYDOWN).empty());
    }
    ASSERT_TRUE(platform::SetBackKeyOverride(main, false));
    DestroyWindow(main);
}

namespace {
// Posts WM_APP on Return and holds the key until the next key is queued
// behind it, as when keys come quickly one after another.
LRESULT CALLBACK PostOnReturnProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The wait peeks without removing, for at most about 5 s. Only afterwards is Return recorded
    // through RecordProc.
    if (msg == WM_KEYDOWN && wParam == VK_RETURN) {
        PostMessage(hwnd, WM_APP, 0, 0);
        MSG next;
        for (int waited = 0;
             waited < 5000 && !PeekMessage(&next, hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE);
             waited += 2)
            usleep(2000);
    }
    return RecordProc(hwnd, msg, wParam, lParam);
}
} // namespace

// What a handler posts while it takes a key or tap (a soft key's WM_COMMAND)
// comes before the input that arrived meanwhile: the next key finds the state
// that the posted message makes.
TEST(WindowInputTest, WhatAHandlerPostsComesBeforeLaterInput) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = PostOnReturnProc;
    wc.lpszClassName = u"PostOnReturn";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND w = CreateWindowEx(0, u"PostOnReturn", u"Order", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    SetFocus(w);
    PumpFor(50);
    ClearSeen();
    FakeInput input;
    // Sent back to back: Down's key-down reaches the queue while Return's handler waits, after
    // WM_APP was posted, and the test requires WM_APP to be dispatched first.
    input.Key(XK_Return);
    input.Key(XK_Down);
    ASSERT_TRUE(PumpUntil([&] { return SeenOf(WM_KEYUP).size() == 2 && !SeenOf(WM_APP).empty(); }));
    std::vector<UINT> order;
    {
        std::lock_guard<std::mutex> guard(gSeenLock);
        // Keeps only WM_APP and Down's key-down, in the order they were recorded.
        for (const Seen& seen : gSeen)
            if (seen.msg == WM_APP || (seen.msg == WM_KEYDOWN && seen.wParam == VK_DOWN))
                order.push_back(seen.msg);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_APP, WM_KEYDOWN}));
    DestroyWindow(w);
}

namespace {
std::atomic<int> gChangedWidth{0};
// Reads the width while handling the message, so the test sees the metric as it stood when the
// message came.
LRESULT CALLBACK SizeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETTINGCHANGE)
        gChangedWidth = GetSystemMetrics(SM_CXSCREEN);
    return RecordProc(hwnd, msg, wParam, lParam);
}
} // namespace

TEST(WindowTest, RotationReachesEveryTopLevelWindow) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = SizeProc;
    wc.lpszClassName = u"SIZEWATCH";
    // The result is not checked; SizeProc still records through RecordProc.
    RegisterClass(&wc);
    HWND first = CreateWindowEx(0, u"SIZEWATCH", u"One", WS_VISIBLE, CW_USEDEFAULT, 0,
                                CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
    HWND second = TopLevel(u"Two", 0); // hidden ones hear it too
    ClearSeen();
    // The display turns from 240 x 320 to 320 x 240 inside the 320 x 320 framebuffer, and every
    // top-level window, hidden ones included, gets one WM_SETTINGCHANGE.
    ASSERT_TRUE(platform::RotateDisplay());
    ASSERT_TRUE(PumpUntil([&] {
        return SeenOf(WM_SETTINGCHANGE, first).size() == 1 &&
               SeenOf(WM_SETTINGCHANGE, second).size() == 1;
    }));
    EXPECT_EQ(gChangedWidth.load(), 320) << "the new size is known when the message comes";
    int width = 0, height = 0;
    device::DisplaySize(&width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);

    // 640 x 480 is larger than the framebuffer and is refused. Going back to portrait sends a
    // second WM_SETTINGCHANGE; there is no ClearSeen, so the count reaches 2.
    EXPECT_FALSE(platform::SetDisplaySize(640, 480)) << "beyond the framebuffer";
    ASSERT_TRUE(platform::SetDisplaySize(240, 320));
    ASSERT_TRUE(PumpUntil([&] { return SeenOf(WM_SETTINGCHANGE, second).size() == 2; }));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST(WindowTest, TextsAreCutToTheCallersBuffer) {
    std::u16string longTitle(300, u't');
    HWND w = TopLevel(longTitle.c_str(), 0);
    ASSERT_NE(w, nullptr);
    WCHAR buffer[10];
    // A buffer of 10 holds 9 characters and the terminator, and the count excludes the terminator.
    // A size of 1 holds only the terminator, a size of 0 gets nothing, and the length is the full
    // 300 whatever the buffer.
    EXPECT_EQ(GetWindowText(w, buffer, 10), 9);
    EXPECT_EQ(std::u16string(buffer), std::u16string(9, u't'));
    EXPECT_EQ(GetWindowText(w, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetWindowText(w, buffer, 0), 0);
    EXPECT_EQ(GetWindowTextLength(w), 300);
    // "RECORD" is cut to 3 characters plus the terminator.
    EXPECT_EQ(GetClassName(w, buffer, 4), 3);
    EXPECT_EQ(std::u16string(buffer), u"REC");
    EXPECT_TRUE(SetWindowText(w, u"Short"));
    EXPECT_EQ(GetWindowText(w, buffer, 10), 5);
    EXPECT_EQ(FindWindow(u"record", u"Short"), w) << "class names ignore case";

    std::u16string longClass(257, u'C');
    WNDCLASS wc = {};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = longClass.c_str();
    // 257 characters is one more than allowed, and creating a window of a class never registered
    // gives null.
    EXPECT_EQ(RegisterClass(&wc), 0) << "class names have at most 256 characters";
    EXPECT_EQ(CreateWindowEx(0, longClass.c_str(), u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr),
              nullptr);
    DestroyWindow(w);
}

TEST(WindowTest, DrawnPixelsReachTheScreen) {
    HWND main = TopLevel(u"Pixels");
    HWND child = Child(main, 1, 40, 50, 20, 10);
    PumpFor(50);
    platform::WindowTarget target;
    // The target names the top-level window that owns the buffer, the child's origin in it and the
    // clip in buffer coordinates: (40,50) with size 20 x 10 gives {40,50,60,60}.
    ASSERT_TRUE(platform::GetWindowTarget(child, &target));
    EXPECT_EQ(target.topLevel, main);
    EXPECT_EQ(target.origin.x, 40);
    EXPECT_EQ(target.origin.y, 50);
    EXPECT_EQ(target.clip, (RECT{40, 50, 60, 60}));
    {
        // Held while the pixels are written; the buffer is row-major with a stride of width, so a
        // pixel sits at y * width + x.
        std::lock_guard<std::recursive_mutex> guard(target.buffer->lock);
        for (int y = target.clip.top; y < target.clip.bottom; ++y)
            for (int x = target.clip.left; x < target.clip.right; ++x)
                target.buffer->pixels[size_t(y) * target.buffer->width + x] = 0x00123456;
    }
    // Client (45,55) lies inside the clip; on the screen it is at frame.top + 55 and frame.left +
    // 45. Capture is retried until the written value appears.
    platform::PresentWindow(main, target.clip);
    platform::PixelBuffer screen;
    RECT frame = RectOf(main);
    ASSERT_TRUE(PumpUntil([&] {
        return platform::CaptureDisplay(&screen) &&
               screen.pixels[size_t(frame.top + 55) * screen.width + frame.left + 45] == 0x00123456;
    }));

    // Covered and uncovered again, the window shows its buffer without
    // being asked to paint.
    HWND cover = TopLevel(u"Cover");
    // cover is a default top-level window, so it lies over main's client area.
    PumpFor(50);
    DestroyWindow(cover);
    ClearSeen();
    EXPECT_TRUE(PumpUntil([&] {
        return platform::CaptureDisplay(&screen) &&
               screen.pixels[size_t(frame.top + 55) * screen.width + frame.left + 45] == 0x00123456;
    }));
    DestroyWindow(main);
    // The child's target is gone once its top-level window is destroyed.
    EXPECT_FALSE(platform::GetWindowTarget(child, &target));
}
