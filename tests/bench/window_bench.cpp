// Speed of the window system across processes: a synchronous message to
// another program's window and a search among 50 top-level windows.
#include "test_device.h"
#include "windows.h"
#include "peer_messages.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

using namespace testing_support;

namespace {

// A window_peer process with `args` on the one display of this program (the
// window system keeps the display it first connected to).
TestDevice* gDevice = nullptr;
TestDisplay* gDisplay = nullptr;
struct StopDisplayAtExit {
    ~StopDisplayAtExit() {
        delete gDisplay;
        delete gDevice;
    }
} gStopDisplayAtExit;

struct PeerSetup {
    pid_t peer = -1;

    explicit PeerSetup(const std::vector<std::string>& args) {
        if (!gDevice) {
            gDevice = new TestDevice;
            gDisplay = new TestDisplay(240, 320, gDevice);
        }
        static int count = 0;
        std::string log =
            (gDevice->folder() / ("peer" + std::to_string(++count) + ".log")).string();
        std::vector<std::string> all = {"--log", log};
        all.insert(all.end(), args.begin(), args.end());
        peer = Spawn(BuildPath("tests/programs/window_peer").string(), all);
        WaitFor(
            [&] {
                std::ifstream in(log);
                std::stringstream text;
                text << in.rdbuf();
                return text.str().find("ready") != std::string::npos;
            },
            10000);
    }
    ~PeerSetup() {
        if (peer > 0) {
            kill(peer, SIGKILL);
            WaitExit(peer, 3000);
        }
    }
};

void BM_SendMessageToAnotherProcess(benchmark::State& state) {
    // The peer answers without writing its log, as the anchor's answerer
    // does nothing but answer.
    PeerSetup setup({"--quiet-echo"});
    HWND peer = FindWindow(u"PEERWIN", u"Peer One");
    UINT echo = RegisterWindowMessage(peer_messages::kEcho);
    if (!peer) {
        state.SkipWithError("no peer window");
        return;
    }
    for (auto _ : state) {
        LRESULT result = SendMessage(peer, echo, 1, 2);
        benchmark::DoNotOptimize(result);
        if (result != 3) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
}
BENCHMARK(BM_SendMessageToAnotherProcess)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The anchor of a send: the bare round trip it needs, a ClientMessage sent
// to another plain X client that answers with one, on two connections of
// their own (each its own thread, as two programs would be).
class PingPong {
  public:
    PingPong() {
        if (!gDevice) {
            gDevice = new TestDevice;
            gDisplay = new TestDisplay(240, 320, gDevice);
        }
        a_ = xcb_connect(gDisplay->name().c_str(), nullptr);
        b_ = xcb_connect(gDisplay->name().c_str(), nullptr);
        if (xcb_connection_has_error(a_) || xcb_connection_has_error(b_))
            return;
        windowA_ = MakeWindow(a_);
        windowB_ = MakeWindow(b_);
        free(xcb_get_input_focus_reply(a_, xcb_get_input_focus(a_), nullptr));
        free(xcb_get_input_focus_reply(b_, xcb_get_input_focus(b_), nullptr));
        answerer_ = std::thread([this] { Answer(); });
        ok_ = true;
    }
    ~PingPong() {
        if (ok_) {
            Send(a_, windowB_, 0);
            answerer_.join();
        }
        xcb_disconnect(a_);
        xcb_disconnect(b_);
    }
    bool ok() const { return ok_; }

    void RoundTrip() {
        Send(a_, windowB_, value_);
        free(xcb_wait_for_event(a_));
        value_ += 2;
    }

  private:
    static xcb_window_t MakeWindow(xcb_connection_t* c) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c);
        return w;
    }
    static void Send(xcb_connection_t* c, xcb_window_t to, uint32_t value) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = to;
        event.data.data32[0] = value;
        xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    }
    void Answer() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(b_)) {
            bool stop = false;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                uint32_t value =
                    reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0];
                stop = value == 0;
                Send(b_, windowA_, value + 1);
            }
            free(event);
            if (stop)
                break;
        }
    }

    xcb_connection_t* a_ = nullptr;
    xcb_connection_t* b_ = nullptr;
    xcb_window_t windowA_ = 0, windowB_ = 0;
    std::thread answerer_;
    uint32_t value_ = 1;
    bool ok_ = false;
};

void BM_XClientMessagePingPong(benchmark::State& state) {
    PingPong pingPong;
    if (!pingPong.ok()) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state)
        pingPong.RoundTrip();
}
BENCHMARK(BM_XClientMessagePingPong)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// A send and its anchor taken in turn, one of each per iteration and each
// first in every other one, so that a change in the machine's load falls on
// both alike (in_turn.h).
void BM_SendBesidePingPong(benchmark::State& state) {
    PeerSetup setup({"--quiet-echo"});
    PingPong pingPong;
    HWND peer = FindWindow(u"PEERWIN", u"Peer One");
    UINT echo = RegisterWindowMessage(peer_messages::kEcho);
    if (!peer || !pingPong.ok()) {
        state.SkipWithError("no peer window or display");
        return;
    }
    using Clock = std::chrono::steady_clock;
    bench::InTurn pairs;
    auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    for (auto _ : state) {
        bool pingPongFirst = pairs.FigureSecondNext();
        double pingPongSeconds = 0;
        if (pingPongFirst) {
            auto begin = Clock::now();
            pingPong.RoundTrip();
            pingPongSeconds = seconds(begin, Clock::now());
        }
        auto begin = Clock::now();
        LRESULT result = SendMessage(peer, echo, 1, 2);
        double sendSeconds = seconds(begin, Clock::now());
        if (!pingPongFirst) {
            auto sent = Clock::now();
            pingPong.RoundTrip();
            pingPongSeconds = seconds(sent, Clock::now());
        }
        if (result != 3) {
            state.SkipWithError("wrong answer");
            break;
        }
        pairs.Add(sendSeconds, pingPongSeconds);
        state.SetIterationTime(sendSeconds);
    }
    pairs.Report(state, 1e6);
}
BENCHMARK(BM_SendBesidePingPong)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(20000);

void BM_FindWindowAmong50(benchmark::State& state) {
    // 50 windows of one class; the one looked for is the bottom one, so
    // every class and title is read.
    PeerSetup setup({"--count", "50", "--title", "Peer"});
    if (!FindWindow(u"PEERWIN", u"Peer0")) {
        state.SkipWithError("no peer windows");
        return;
    }
    for (auto _ : state) {
        HWND found = FindWindow(u"PEERWIN", u"Peer0");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindWindowAmong50)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
