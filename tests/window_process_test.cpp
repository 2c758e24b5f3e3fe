// Top-level windows across processes: this test program and window_peer
// find, walk, message and destroy each other's windows.
#include "test_device.h"
#include "device_services.h"
#include "windows.h"
#include "peer_messages.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, True, ...) would spoil its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

// One display shared by every test here: Peer keeps its logs in the device folder behind it, and
// the tests open their own X connections to it by name.
SharedDisplay gDisplay(240, 320, true);

// A window_peer process with its log.
class Peer {
  public:
    // A counter shared by all Peers gives each log its own name, so the first Peer in the run
    // writes peer1.log and the second peer2.log. The caller's arguments follow "--log <path>" on
    // the peer's command line.
    explicit Peer(std::vector<std::string> args) {
        static int count = 0;
        log_ = (gDisplay.device()->folder() / ("peer" + std::to_string(++count) + ".log")).string();
        args.insert(args.begin(), {"--log", log_});
        pid_ = Spawn(BuildPath("tests/programs/window_peer").string(), args);
    }
    // Runs even when an ASSERT ended the test early, so no peer outlives its test. Exit sets pid_
    // to -1, and then a peer that was already waited for gets no SIGKILL here.
    ~Peer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            WaitExit(pid_, 3000);
        }
    }
    pid_t pid() const { return pid_; }
    // Reads the whole file again on every call, so each call sees everything the peer has written
    // so far.
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls the log until the text appears or timeoutMs passes, and returns whether it appeared.
    bool Logged(const std::string& text, int timeoutMs = 5000) const {
        return WaitFor([&] { return Log().find(text) != std::string::npos; }, timeoutMs);
    }
    // The value of the first line that starts with `key`.
    std::string Value(const std::string& key) const {
        // A key must be followed by a space, so key "ready" turns the line "ready 1a2b" into
        // "1a2b". Without such a line the result is empty.
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + " ", 0) == 0)
                return line.substr(key.size() + 1);
        return "";
    }
    HWND Handle(const std::string& key) const {
        // The peer logs handles in hex. If the key was never logged, std::stoul throws on the
        // empty value, and the test fails.
        return reinterpret_cast<HWND>(std::stoul(Value(key), nullptr, 16));
    }
    // Waits for the peer to end; its exit status, -1 when it did not.
    int Exit(int timeoutMs = 5000) {
        // The pid is forgotten whether or not the peer ended within the timeout, so the destructor
        // will not kill it afterwards.
        int status = WaitExit(pid_, timeoutMs);
        pid_ = -1;
        return status;
    }

  private:
    std::string log_;
    pid_t pid_ = -1;
};

// Sends every message to DefWindowProc.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND OwnWindow(const WCHAR* title) {
    // Registers the class once per process. Each later call reuses that registration, but still
    // checks that it succeeded.
    static bool registered = [] {
        WNDCLASS wc = {};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"TESTWIN";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    // A visible top-level window with no owner, placed at (0, 40) with size 100 by 100.
    return CreateWindowEx(0, u"TESTWIN", title, WS_VISIBLE, 0, 40, 100, 100, nullptr, nullptr,
                          nullptr, nullptr);
}

// Starts at the first top-level window and follows GW_HWNDNEXT until it gets null, so the front of
// the list is the window on top.
std::vector<HWND> ZOrder() {
    std::vector<HWND> order;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT))
        order.push_back(w);
    return order;
}

// Returns order.size() for a window that is not in the list, which is why the tests check presence
// with ASSERT_LT against the size.
size_t IndexOf(const std::vector<HWND>& order, HWND w) {
    return size_t(std::find(order.begin(), order.end(), w) - order.begin());
}

} // namespace

TEST(WindowProcessTest, ProcessesFindEachOtherByClassAndTitle) {
    HWND mine = OwnWindow(u"Test Window");
    ASSERT_NE(mine, nullptr);
    // With --find, the peer looks up this program's window using the lower-case class "testwin"
    // and logs the handle it gets under "found".
    Peer peer({"--owned", "Peer Owned", "--find", "testwin", "Test Window"});
    Peer hidden({"--class", "PEERHIDDEN", "--title", "Hidden Peer", "--hidden"});
    ASSERT_TRUE(peer.Logged("ready"));
    ASSERT_TRUE(hidden.Logged("ready"));
    EXPECT_EQ(peer.Handle("found"), mine) << "the peer found this program's window";

    HWND main = FindWindow(u"PEERWIN", u"Peer One");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, peer.Handle("ready")) << "a handle means the same window everywhere";
    EXPECT_EQ(FindWindow(u"peerwin", u"Peer One"), main) << "class names ignore case";
    EXPECT_EQ(FindWindow(u"PEERWIN", u"peer one"), nullptr) << "titles do not";
    EXPECT_EQ(FindWindow(nullptr, u"Peer One"), main);
    EXPECT_EQ(FindWindow(u"PEERWIN", u""), nullptr);
    EXPECT_EQ(FindWindow(u"NOSUCHCLASS", nullptr), nullptr);
    HWND hiddenWindow = FindWindow(u"PEERHIDDEN", u"Hidden Peer");
    ASSERT_NE(hiddenWindow, nullptr);

    WCHAR text[64];
    // The count excludes the terminator: "PEERWIN" gives 7.
    EXPECT_EQ(GetClassName(main, text, 64), 7);
    EXPECT_EQ(std::u16string(text), u"PEERWIN");
    EXPECT_EQ(GetWindowText(main, text, 64), 8);
    EXPECT_EQ(std::u16string(text), u"Peer One");
    // A buffer of 5 holds 4 characters plus the terminator, so "Peer One" becomes "Peer". In the
    // same way, a buffer of 3 gives "PE".
    EXPECT_EQ(GetWindowText(main, text, 5), 4) << "cut to the buffer";
    EXPECT_EQ(std::u16string(text), u"Peer");
    EXPECT_EQ(GetClassName(main, text, 3), 2);
    EXPECT_EQ(GetWindowTextLength(main), 8);
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(IsWindowVisible(hiddenWindow));
    EXPECT_TRUE(IsWindow(hiddenWindow));

    DWORD pid = 0;
    DWORD thread = GetWindowThreadProcessId(main, &pid);
    EXPECT_EQ(pid, DWORD(peer.pid()));
    // On Linux the id of a process's main thread equals its process id, so both values compare to
    // peer.pid().
    EXPECT_EQ(thread, DWORD(peer.pid())) << "made by the peer's main thread";
    HWND owned = peer.Handle("owned");
    EXPECT_EQ(GetParent(owned), main) << "the owner of an owned window";
    EXPECT_EQ(GetParent(main), nullptr);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(owned, &rect));
    // The right edge of 120 with a left edge of 20 means the owned window is 100 wide.
    EXPECT_EQ(rect.left, 20);
    EXPECT_EQ(rect.top, 60);
    EXPECT_EQ(rect.right, 120);
    // Destroyed so that later tests do not find it or see it in their z-order.
    DestroyWindow(mine);
}

TEST(WindowProcessTest, RegisteredMessageReturnsAfterTheReceiverRan) {
    Peer peer({"--delay", "200"});
    ASSERT_TRUE(peer.Logged("ready"));
    UINT echo = RegisterWindowMessage(peer_messages::kEcho);
    // Ids from RegisterWindowMessage lie in the range that starts at 0xC000.
    EXPECT_GE(echo, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage(u"PEER ECHO"), echo) << "names ignore case";
    EXPECT_EQ(std::to_string(echo), peer.Value("echo-id")) << "the same number in both";
    HWND main = FindWindow(u"PEERWIN", u"Peer One");
    ASSERT_NE(main, nullptr);

    // The peer's echo returns wParam plus lParam: 5 + 6 = 11, and 0 + (-8) = -8. The log is read
    // only once, not polled, so the peer's line must already be there when the send returns.
    EXPECT_EQ(SendMessage(main, echo, 5, 6), 11);
    EXPECT_NE(peer.Log().find("echo 5 6"), std::string::npos) << "done before the send returned";
    EXPECT_EQ(SendMessage(main, echo, 0, -8), -8) << "a negative parameter stays negative";
    // A post returns before the receiver runs, so this check polls the log with Logged.
    EXPECT_TRUE(PostMessage(main, echo, 1, 2));
    EXPECT_TRUE(peer.Logged("echo 1 2"));
}

TEST(WindowProcessTest, DestroyingAnotherProgramsWindowEndsItsLoop) {
    Peer peer({});
    ASSERT_TRUE(peer.Logged("ready"));
    HWND main = FindWindow(u"PEERWIN", u"Peer One");
    ASSERT_NE(main, nullptr);
    // Destroys a window that belongs to another process.
    EXPECT_TRUE(DestroyWindow(main));
    EXPECT_EQ(FindWindow(u"PEERWIN", u"Peer One"), nullptr) << "gone when the call returns";
    // The test expects status 7 from a peer whose loop ended because its window was destroyed.
    EXPECT_EQ(peer.Exit(), 7);
    EXPECT_NE(peer.Log().find("destroyed"), std::string::npos) << "its WM_DESTROY ran";

    // The handle of a window that went away fails everywhere.
    WCHAR text[8];
    // After the peer is gone, each call fails with false or zero instead of waiting for a reply.
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(SendMessage(main, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(main, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(main));
    EXPECT_EQ(GetClassName(main, text, 8), 0);
    EXPECT_EQ(GetWindowThreadProcessId(main, nullptr), 0u);
}

TEST(WindowProcessTest, ZOrderWalkCoversBothProgramsTopFirst) {
    // Windows are created in the order a, b, c, and each new one goes on top: c above b above a.
    HWND a = OwnWindow(u"A");
    Peer peer({"--title", "B"});
    ASSERT_TRUE(peer.Logged("ready"));
    HWND b = peer.Handle("ready");
    HWND c = OwnWindow(u"C");
    std::vector<HWND> order = ZOrder();
    ASSERT_LT(IndexOf(order, a), order.size());
    ASSERT_LT(IndexOf(order, b), order.size());
    EXPECT_LT(IndexOf(order, c), IndexOf(order, b));
    EXPECT_LT(IndexOf(order, b), IndexOf(order, a));
    // GW_HWNDFIRST from any top-level window gives the topmost window of all.
    EXPECT_EQ(GetWindow(c, GW_HWNDFIRST), order.front());

    // Bringing a window to the foreground also moves it to the front of the z-order.
    ASSERT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(ZOrder().front(), a);
    ASSERT_TRUE(SetForegroundWindow(b));
    EXPECT_EQ(GetForegroundWindow(), b) << "another program's window";
    EXPECT_EQ(ZOrder().front(), b);
    DestroyWindow(a);
    DestroyWindow(c);
}

TEST(WindowProcessTest, ForegroundWithTheLowBitBringsOwnedWindowsAlong) {
    Peer peer({"--owned", "Peer Owned"});
    ASSERT_TRUE(peer.Logged("ready"));
    HWND main = peer.Handle("ready");
    HWND owned = peer.Handle("owned");
    HWND mine = OwnWindow(u"Cover");
    // Puts this program's window on top first, so the checks below can see main and owned move up
    // past it.
    SetForegroundWindow(mine);
    ASSERT_EQ(ZOrder().front(), mine);

    // Setting the low bit of the handle asks for the owned windows to come along. The owned window
    // ends up above its owner and becomes the foreground window.
    ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(main) | 1)));
    std::vector<HWND> order = ZOrder();
    EXPECT_EQ(order[0], owned);
    EXPECT_EQ(order[1], main);
    EXPECT_EQ(GetForegroundWindow(), owned);

    // Covers the peer's windows again, then raises main without the bit. Only main moves, so mine
    // stays above owned.
    SetForegroundWindow(mine);
    ASSERT_TRUE(SetForegroundWindow(main));
    order = ZOrder();
    EXPECT_EQ(order[0], main) << "without the bit the owned window stays behind";
    EXPECT_LT(IndexOf(order, mine), IndexOf(order, owned));
    DestroyWindow(mine);
}

TEST(WindowProcessTest, AReceiverThatDiesOrHangsDoesNotHangTheSender) {
    UINT hang = RegisterWindowMessage(peer_messages::kHang);
    {
        Peer peer({});
        ASSERT_TRUE(peer.Logged("ready"));
        HWND main = peer.Handle("ready");
        pid_t pid = peer.pid();
        // Killed once the receiver is busy with the message the sender waits on.
        std::thread killer([&peer, pid] {
            peer.Logged("hang", 15000);
            kill(pid, SIGKILL);
        });
        auto start = std::chrono::steady_clock::now();
        DWORD_PTR result = 7;
        // Cleared first, so the error checked below can only come from this send.
        SetLastError(0);
        EXPECT_EQ(SendMessageTimeout(main, hang, 0, 0, SMTO_NORMAL, 15000, &result), 0);
        killer.join();
        // Ended by the window going away, not by the timeout, and told so.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    }
    {
        // A receiver that stops without ending: the bounded wait ends it and
        // says that the time ran out; plain SendMessage gives 0.
        Peer peer({});
        ASSERT_TRUE(peer.Logged("ready"));
        HWND main = peer.Handle("ready");
        // SIGSTOP freezes the peer without ending it, so its window still exists but nothing
        // answers.
        kill(peer.pid(), SIGSTOP);
        SetLastError(0);
        EXPECT_EQ(SendMessageTimeout(main, hang, 0, 0, SMTO_NORMAL, 300, nullptr), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
        // SetSendTimeout bounds a plain SendMessage too. It is set back to 20000 afterwards so
        // later tests get the usual limit.
        platform::SetSendTimeout(300);
        EXPECT_EQ(SendMessage(main, hang, 0, 0), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
        platform::SetSendTimeout(20000);
        // Resumes the peer before the Peer object goes out of scope.
        kill(peer.pid(), SIGCONT);
    }
}

namespace {
// Counts WM_PAINT messages that reach the window. Each round of the test sets it back to 0.
std::atomic<int> gPaints{0};
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT)
        gPaints++;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}
} // namespace

TEST(WindowProcessTest, ATimedSendKeepsPaintingTheSendersWindowsUnlessBlocked) {
    WNDCLASS wc = {};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = u"COUNTPAINT";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND own = CreateWindowEx(0, u"COUNTPAINT", u"painted", WS_VISIBLE, 0, 40, 50, 50, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    MSG msg;
    // Drains the pending messages, including the window's first paint, so that paint does not
    // count in the rounds below.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);

    UINT hang = RegisterWindowMessage(peer_messages::kHang);
    Peer peer({});
    ASSERT_TRUE(peer.Logged("ready"));
    HWND main = peer.Handle("ready");
    // The receiver hangs in its procedure for 30 s.
    for (UINT flags : {UINT(SMTO_NORMAL), UINT(SMTO_BLOCK)}) {
        gPaints = 0;
        // The window is invalidated 100 ms into the 800 ms wait. With SMTO_NORMAL the sender keeps
        // dispatching and paints once. With SMTO_BLOCK it does not, so the count stays 0.
        std::thread invalidator([own] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            InvalidateRect(own, nullptr, TRUE);
        });
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendMessageTimeout(main, hang, 0, 0, flags, 800, nullptr), 0);
        auto waited = std::chrono::steady_clock::now() - start;
        invalidator.join();
        EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
        EXPECT_GE(waited, std::chrono::milliseconds(800));
        EXPECT_LT(waited, std::chrono::seconds(5));
        EXPECT_EQ(gPaints.load(), flags == SMTO_BLOCK ? 0 : 1) << "flags " << flags;
        // Dispatches the paint left pending by a blocked round, so the next round starts clean.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
    DestroyWindow(own);
}

TEST(WindowProcessTest, ABrokenDisplayConnectionEndsTheLoop) {
    Peer peer({});
    ASSERT_TRUE(peer.Logged("ready"));
    HWND main = peer.Handle("ready");
    Display* display = XOpenDisplay(gDisplay->name().c_str());
    ASSERT_NE(display, nullptr);
    // Kills the peer's connection to the X server, found through its top-level window. XSync makes
    // the request reach the server before this connection closes.
    XKillClient(display, platform::XWindowOf(main));
    XSync(display, False);
    XCloseDisplay(display);
    // The peer must exit 0 without logging "destroyed": its loop ended because the connection
    // broke, not because WM_DESTROY ran.
    EXPECT_EQ(peer.Exit(), 0) << "GetMessage returned 0 instead of hanging";
    EXPECT_NE(peer.Log().find("exit 0"), std::string::npos);
    EXPECT_EQ(peer.Log().find("destroyed"), std::string::npos);
}

TEST(WindowProcessTest, OtherXClientsAreAskedPolitelyToClose) {
    Display* display = XOpenDisplay(gDisplay->name().c_str());
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Advertises WM_DELETE_WINDOW, so DestroyWindow asks this client to close instead of
    // destroying the window itself.
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, "Foreign");
    XMapWindow(display, window);
    XSync(display, False);

    HWND hwnd = platform::WindowOfX(window);
    EXPECT_EQ(FindWindow(nullptr, u"Foreign"), hwnd);
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0) << "speaks no messages: no wait";
    EXPECT_TRUE(DestroyWindow(hwnd));
    bool asked = WaitFor(
        [&] {
            // Reads only the events on this connection until the delete request arrives, and polls
            // again until 5 s have passed.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                    Atom(event.xclient.data.l[0]) == deleteWindow)
                    return true;
            }
            return false;
        },
        5000);
    EXPECT_TRUE(asked);
    XCloseDisplay(display);
}

TEST(WindowProcessTest, AWindowIdThatALaterProgramGetsAgainIsReachable) {
    UINT echo = RegisterWindowMessage(peer_messages::kEcho);
    HWND first = nullptr;
    {
        Peer peer({});
        ASSERT_TRUE(peer.Logged("ready"));
        first = FindWindow(u"PEERWIN", u"Peer One");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(SendMessage(first, echo, 1, 2), 3);
        WCHAR title[16];
        EXPECT_EQ(GetWindowText(first, title, 16), 8) << "Peer One";
        EXPECT_TRUE(DestroyWindow(first));
        EXPECT_EQ(peer.Exit(), 7);
    }
    // The server hands an ended client's ids to the next client, so one of
    // the next few programs gets the same window id.
    for (int attempt = 0; attempt < 5; ++attempt) {
        Peer peer({"--title", "Peer Again"});
        ASSERT_TRUE(peer.Logged("ready"));
        HWND again = FindWindow(u"PEERWIN", u"Peer Again");
        ASSERT_NE(again, nullptr);
        if (again != first)
            continue;
        EXPECT_TRUE(IsWindow(again));
        WCHAR title[16];
        EXPECT_EQ(GetWindowText(again, title, 16), 10);
        EXPECT_EQ(std::u16string(title), u"Peer Again") << "not the earlier window's title";
        DWORD pid = 0;
        GetWindowThreadProcessId(again, &pid);
        EXPECT_EQ(pid, DWORD(peer.pid()));
        EXPECT_EQ(SendMessage(again, echo, 4, 5), 9);
        EXPECT_TRUE(PostMessage(again, echo, 6, 7));
        EXPECT_TRUE(peer.Logged("echo 6 7"));
        EXPECT_TRUE(DestroyWindow(again));
        EXPECT_EQ(peer.Exit(), 7);
        // Ends the test as soon as one reused id has passed the checks.
        return;
    }
    FAIL() << "no later program got the window id again";
}

TEST(WindowProcessTest, AWindowIsAskedAgainWhetherItSpeaksOurMessages) {
    // A program's window exists a moment before it carries its thread: a
    // message in that moment must not make it foreign for good.
    Display* display = XOpenDisplay(gDisplay->name().c_str());
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    HWND hwnd = platform::WindowOfX(window);
    // The window has no _ZESTARO_THREAD property yet, so the post is refused.
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0)) << "not one of the device's windows yet";

    // Xlib takes format-32 property data as an array of long, so the value is passed as a long.
    long thread = 1234;
    XChangeProperty(display, window, XInternAtom(display, "_ZESTARO_THREAD", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&thread), 1);
    XSync(display, False);
    // Posting now succeeds, so the refusal above was not remembered for this window.
    EXPECT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
    XCloseDisplay(display);
}

TEST(WindowProcessTest, AnotherClientsWindowIsSeenAsItChanges) {
    Display* display = XOpenDisplay(gDisplay->name().c_str());
    ASSERT_NE(display, nullptr);
    Window root = DefaultRootWindow(display);
    Window owner = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
    Window window = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
    XStoreName(display, window, "Before");
    XSync(display, False);
    HWND hwnd = platform::WindowOfX(window);
    WCHAR text[32];
    // 6 is the length of "Before". The window is not mapped yet and has no transient-for owner.
    ASSERT_EQ(GetWindowText(hwnd, text, 32), 6);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetParent(hwnd), nullptr);

    XStoreName(display, window, "After");
    XSetTransientForHint(display, window, owner);
    XMapWindow(display, window);
    XSync(display, False);
    // Another client's changes arrive as events, so the check polls until the new title, the
    // visibility and the owner from the transient-for hint all show.
    EXPECT_TRUE(WaitFor(
        [&] {
            GetWindowText(hwnd, text, 32);
            return std::u16string(text) == u"After" && IsWindowVisible(hwnd) &&
                   GetParent(hwnd) == platform::WindowOfX(owner);
        },
        2000));
    XUnmapWindow(display, window);
    XSync(display, False);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(hwnd); }, 2000));

    XDestroyWindow(display, window);
    XSync(display, False);
    // Once the window is destroyed, GetWindowText gives 0 and sets the invalid-handle error.
    EXPECT_TRUE(WaitFor([&] { return GetWindowText(hwnd, text, 32) == 0; }, 2000));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
    XCloseDisplay(display);
}

TEST(WindowProcessTest, AWalksStepsFollowWhatOtherClientsDoToTheTopLevelWindows) {
    // The steps of a walk reuse its start's answer: another client creating,
    // raising or destroying a window must still show in the steps.
    Display* display = XOpenDisplay(gDisplay->name().c_str());
    ASSERT_NE(display, nullptr);
    Window root = DefaultRootWindow(display);
    Window lower = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
    Window upper = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0);
    XSync(display, False);
    HWND lowerHwnd = platform::WindowOfX(lower);
    HWND upperHwnd = platform::WindowOfX(upper);
    std::vector<HWND> order = ZOrder();
    ASSERT_LT(IndexOf(order, upperHwnd), IndexOf(order, lowerHwnd));
    EXPECT_EQ(GetWindow(lowerHwnd, GW_HWNDPREV), upperHwnd);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> seen;
    };
    // Set by the "created on top" case and used by the "destroyed" case, so the order of the cases
    // matters.
    Window added = 0;
    const Case cases[] = {
        {"raised", [&] { XRaiseWindow(display, lower); },
         [&] { return GetWindow(upperHwnd, GW_HWNDPREV) == lowerHwnd; }},
        {"created on top",
         [&] { added = XCreateSimpleWindow(display, root, 0, 0, 50, 50, 0, 0, 0); },
         [&] { return GetWindow(lowerHwnd, GW_HWNDPREV) == platform::WindowOfX(added); }},
        {"destroyed", [&] { XDestroyWindow(display, added); },
         [&] { return GetWindow(lowerHwnd, GW_HWNDPREV) != platform::WindowOfX(added); }},
    };
    for (const Case& c : cases) {
        // Each step before the change takes the walk's answer as it was.
        GetWindow(GetDesktopWindow(), GW_CHILD);
        GetWindow(lowerHwnd, GW_HWNDNEXT);
        c.change();
        XSync(display, False);
        EXPECT_TRUE(WaitFor(c.seen, 2000)) << c.what;
    }
    XDestroyWindow(display, lower);
    XSync(display, False);
    // A step from a window that is gone must return null and set the invalid-handle error.
    EXPECT_TRUE(WaitFor(
        [&] {
            SetLastError(0);
            return GetWindow(lowerHwnd, GW_HWNDNEXT) == nullptr &&
                   GetLastError() == DWORD(ERROR_INVALID_WINDOW_HANDLE);
        },
        2000))
        << "a step from a window that is gone";
    XCloseDisplay(display);
}

TEST(WindowProcessTest, ASendToAWindowJustGoneFailsAtOnce) {
    // Sends to a window known to speak our messages ask the server nothing
    // first: its going away must still end them, not the 20 s timeout.
    UINT echo = RegisterWindowMessage(peer_messages::kEcho);
    // Three rounds, each with a new peer whose first send makes its window known to speak our
    // messages.
    for (int round = 0; round < 3; ++round) {
        Peer peer({});
        ASSERT_TRUE(peer.Logged("ready"));
        HWND main = peer.Handle("ready");
        ASSERT_EQ(SendMessage(main, echo, 1, 2), 3);
        kill(peer.pid(), SIGKILL);
        // Waits until the killed peer has really ended before sending.
        peer.Exit();
        auto start = std::chrono::steady_clock::now();
        SetLastError(0);
        EXPECT_EQ(SendMessage(main, echo, 1, 2), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
        // A bound of 10 s separates a failure caused by the window going away from the 20 s send
        // timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_FALSE(PostMessage(main, echo, 1, 2));
    }
}

namespace {
// gAnswerRead is set by the test once its send returns. gReaderBusy is set when BusyProc starts on
// the loop thread.
std::atomic<bool> gAnswerRead{false};
std::atomic<bool> gReaderBusy{false};
// Holds its thread in the procedure until the answer the test waits for
// was read (or 10 s passed).
LRESULT CALLBACK BusyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Holds the loop thread in its procedure for up to 10 s.
    if (msg == WM_USER + 40) {
        gReaderBusy = true;
        WaitFor([] { return gAnswerRead.load(); }, 10000);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

char StateOf(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(in, line);
    // A stat line reads "pid (name) state ...". The name may contain ')' or spaces, so the last
    // ')' is searched for, and the state is two characters after it. A missing or short line gives
    // '?'.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}
} // namespace

TEST(WindowProcessTest, AnAnswerIsReadWhileTheThreadThatReadTheDisplayRunsAMessage) {
    // Another thread of this process waits in its loop, so it reads the
    // display; this thread's send waits beside it. When that thread leaves
    // to run a message that holds it, this thread must take over the
    // reading: its answer must not wait for the message to end.
    UINT echo = RegisterWindowMessage(u"Peer Echo");
    Peer peer({"--delay", "1000"});
    ASSERT_TRUE(peer.Logged("ready"));
    HWND main = peer.Handle("ready");
    ASSERT_EQ(SendMessage(main, echo, 1, 2), 3); // known from now on: the next send waits at once

    WNDCLASS wc = {};
    wc.lpfnWndProc = BusyProc;
    wc.lpszClassName = u"BUSYWIN";
    ASSERT_NE(RegisterClass(&wc), 0);
    std::atomic<HWND> busyWindow{nullptr};
    std::atomic<pid_t> loopThread{0};
    // The loop thread owns the busy window and waits in GetMessage. Its id is used as a /proc task
    // id by StateOf.
    std::thread loop([&] {
        HWND w = CreateWindowEx(0, u"BUSYWIN", u"busy", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
        busyWindow = w;
        loopThread = pid_t(GetCurrentThreadId());
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0)
            DispatchMessage(&msg);
        DestroyWindow(w);
    });
    // 'S' means the loop thread is sleeping in its wait, which makes it the one reading the
    // display.
    ASSERT_TRUE(WaitFor([&] { return loopThread != 0 && StateOf(loopThread) == 'S'; }, 5000));
    ASSERT_NE(busyWindow.load(), nullptr);

    pid_t sender = pid_t(GetCurrentThreadId());
    // Posts only once the sender sleeps in its send, so the loop thread leaves its wait to run
    // BusyProc while the answer is still due.
    std::thread poster([&] {
        WaitFor([&] { return StateOf(sender) == 'S'; }, 5000); // waiting for the answer
        PostMessage(busyWindow, WM_USER + 40, 0, 0);
    });
    DWORD_PTR result = 0;
    // 1 with a result of 4 + 5 = 9, within 5 s and while BusyProc still holds the loop thread,
    // shows that this thread read its own answer.
    EXPECT_EQ(SendMessageTimeout(main, echo, 4, 5, SMTO_NORMAL, 5000, &result), 1);
    EXPECT_EQ(result, 9u);
    EXPECT_TRUE(gReaderBusy.load()) << "the other thread ran its message meanwhile";
    // Releases BusyProc before WM_QUIT is posted. Otherwise the loop thread would wait out its 10
    // s before it could see the quit.
    gAnswerRead = true;
    poster.join();
    // WM_QUIT makes GetMessage return 0, which ends the loop thread's loop.
    PostThreadMessage(DWORD(loopThread), WM_QUIT, 0, 0);
    loop.join();
}
