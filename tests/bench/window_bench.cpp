// Speed of the window system across processes: a synchronous message to
// another program's window and a search among 50 top-level windows.
#include "test_device.h"
#include "windows.h"

#include <benchmark/benchmark.h>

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
    PeerSetup setup({});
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
