// Speed of the window system across processes: a synchronous message to
// another program's window and a search among 50 top-level windows.
#include "test_device.h"
#include "windows.h"

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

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
    UINT echo = RegisterWindowMessage(u"Peer Echo");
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
void BM_XClientMessagePingPong(benchmark::State& state) {
    if (!gDevice) {
        gDevice = new TestDevice;
        gDisplay = new TestDisplay(240, 320, gDevice);
    }
    xcb_connection_t* a = xcb_connect(gDisplay->name().c_str(), nullptr);
    xcb_connection_t* b = xcb_connect(gDisplay->name().c_str(), nullptr);
    if (xcb_connection_has_error(a) || xcb_connection_has_error(b)) {
        state.SkipWithError("no display");
        return;
    }
    auto makeWindow = [](xcb_connection_t* c) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(c);
        return w;
    };
    xcb_window_t windowA = makeWindow(a);
    xcb_window_t windowB = makeWindow(b);
    free(xcb_get_input_focus_reply(a, xcb_get_input_focus(a), nullptr));
    free(xcb_get_input_focus_reply(b, xcb_get_input_focus(b), nullptr));
    auto send = [](xcb_connection_t* c, xcb_window_t to, uint32_t value) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = to;
        event.data.data32[0] = value;
        xcb_send_event(c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    };
    std::thread answerer([&] {
        while (xcb_generic_event_t* event = xcb_wait_for_event(b)) {
            bool stop = false;
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                uint32_t value =
                    reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0];
                stop = value == 0;
                send(b, windowA, value + 1);
            }
            free(event);
            if (stop)
                break;
        }
    });
    uint32_t value = 1;
    for (auto _ : state) {
        send(a, windowB, value);
        xcb_generic_event_t* event = xcb_wait_for_event(a);
        free(event);
        value += 2;
    }
    send(a, windowB, 0);
    answerer.join();
    xcb_disconnect(a);
    xcb_disconnect(b);
}
BENCHMARK(BM_XClientMessagePingPong)->Unit(benchmark::kMicrosecond)->Repetitions(5);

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
