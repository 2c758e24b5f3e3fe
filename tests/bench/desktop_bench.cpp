// Speed of the suite on a person's own desktop: an Xvfb display of its own
// with openbox managing it, the device's "desktop" file naming it, as
// "zdevice start --desktop" leaves a device.
//
//   BM_DesktopStartToApplied    a program stored at level 4, started while the
//                               monitor runs, until every one of its threads
//                               is at nice 5; in turn with a bare X client's
//                               start to its first Expose on the same display
//   BM_DesktopStartToFirstPaint Zestaro.exe started on the desktop until its
//                               window has painted; in turn with the same bare
//                               X client
#include "support.h"
#include "tasks.h"

#include "run_tool.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"
#include "log_tail.h"
#include "wait_folder.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration took) {
    return std::chrono::duration<double>(took).count();
}

// Polls every millisecond: the figures are tens of milliseconds, the tests'
// 10 ms poll would make up a good part of them.
template <typename F> bool PollFor(F condition, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (WaitExit(pid, 5000) == -1)
        WaitExit(pid, 1000);
}

// The desktop: a display, openbox owning WM_S0, and a device with the suite
// installed that names the display as its desktop. Its monitor runs.
class Desktop {
  public:
    Desktop() : display_(1024, 768) {
        if (!display_.ok() || access("/usr/bin/openbox", X_OK) != 0)
            return;
        manager_ = Spawn("/usr/bin/openbox", {});
        Display* x = XOpenDisplay(display_.name().c_str());
        if (!x)
            return;
        Atom selection = XInternAtom(x, "WM_S0", False);
        bool managed = PollFor([&] { return XGetSelectionOwner(x, selection) != None; }, 20000);
        XCloseDisplay(x);
        if (!managed)
            return;
        if (RunTool(BuildPath("tools/install/zinstall").string(), {}).status != 0)
            return;
        DWORD one = 1, zero = 0;
        WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, sizeof one);
        WriteMachineValue(ProductKey, u"PowerGauge", REG_DWORD, &zero, sizeof zero);
        WriteMachineValue(ProductKey, u"TrueShutKey", REG_DWORD, &zero, sizeof zero);
        std::ofstream(dev_.folder() / "desktop") << display_.name() << "\n";
        ok_ = true;
    }
    ~Desktop() {
        Stop(monitor_);
        Stop(manager_);
    }

    bool ok() const { return ok_; }
    const TestDevice& dev() const { return dev_; }
    fs::path Program(const std::string& name) const {
        return dev_.root() / "Program Files" / "Zestaro" / name;
    }
    std::string Log(const char* name) const { return ReadText(dev_.root() / name); }

    bool StartMonitor() {
        monitor_ = Spawn(Program("ZestaroMonitor.exe").string(), {});
        // The shell hook is on once the first refresh has run.
        return PollFor([&] { return Log("ZT.mon.txt").find("Window: ") != std::string::npos; },
                       20000);
    }

  private:
    TestDevice dev_;
    TestDisplay display_;
    pid_t manager_ = -1;
    pid_t monitor_ = -1;
    bool ok_ = false;
};

// A bare X client started and waited for until its first Expose: the anchor.
bool BareClientShown(const Desktop& desktop, double* seconds) {
    fs::path exposed = desktop.dev().folder() / "bare_exposed";
    fs::remove(exposed);
    auto begin = Clock::now();
    pid_t client = Spawn(BuildPath("tests/bench/bare_x_client").string(), {exposed.string()});
    // Seen the moment the file is written, as Zestaro's log line is below.
    auto seen = begin;
    bool shown = bench::WaitForFolder(
        desktop.dev().folder(), [&] { return fs::exists(exposed); }, 30000, &seen);
    *seconds = Seconds(seen - begin);
    Stop(client);
    return shown;
}

void BM_DesktopStartToApplied(benchmark::State& state) {
    Desktop desktop;
    if (!desktop.ok()) {
        state.SkipWithError("no desktop (Xvfb, openbox, an installed device)");
        return;
    }
    // The person's program, stored at level 4 (nice 5: lowering needs no right).
    std::string client = BuildPath("tests/programs/tasks_client").string();
    DatabaseRecord record{};
    const char16_t name[] = u"tasks_client";
    for (size_t i = 0; name[i]; i++)
        record.exeName[i] = name[i];
    record.priority = 4;
    WORD count = 1;
    std::ofstream settings(desktop.Program("Settings.db"), std::ios::binary);
    settings.write(reinterpret_cast<const char*>(&count), sizeof count);
    settings.write(reinterpret_cast<const char*>(&record), sizeof record);
    settings.close();
    if (!desktop.StartMonitor()) {
        state.SkipWithError("the monitor did not start");
        return;
    }
    bench::InTurn pairs;
    for (auto _ : state) {
        auto begin = Clock::now();
        pid_t program = Spawn(client, {"--window", "NOTES", "Notes", "--thread", "0"});
        bool applied = PollFor([&] { return AllThreadsAt(program, 5); }, 25000);
        double figure = Seconds(Clock::now() - begin);
        Stop(program);
        double anchor = 0;
        if (!applied || !BareClientShown(desktop, &anchor)) {
            state.SkipWithError(applied ? "the bare X client did not show" : "never applied");
            break;
        }
        state.SetIterationTime(figure);
        pairs.Add(figure, anchor);
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_DesktopStartToApplied)->UseManualTime()->Iterations(80)->Unit(benchmark::kMillisecond);

void BM_DesktopStartToFirstPaint(benchmark::State& state) {
    Desktop desktop;
    if (!desktop.ok() || !desktop.StartMonitor()) {
        state.SkipWithError("no desktop (Xvfb, openbox, an installed device, its monitor)");
        return;
    }
    std::string program = desktop.Program("Zestaro.exe").string();
    fs::path logFile = desktop.dev().root() / "ZT.gui.txt";
    bench::LogTail log(logFile);
    bench::InTurn pairs;
    for (auto _ : state) {
        fs::remove(logFile);
        log.Restart();
        auto begin = Clock::now();
        pid_t zestaro = Spawn(program, {});
        auto end = begin;
        bool painted = bench::WaitForFolder(
            desktop.dev().root(), [&] { return log.Has("Window [ZESTARO]"); }, 30000, &end);
        double figure = Seconds(end - begin);
        Stop(zestaro);
        double anchor = 0;
        if (!painted || !BareClientShown(desktop, &anchor)) {
            state.SkipWithError(painted ? "the bare X client did not show"
                                        : "Zestaro did not paint");
            break;
        }
        state.SetIterationTime(figure);
        pairs.Add(figure, anchor);
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_DesktopStartToFirstPaint)
    ->UseManualTime()
    ->Iterations(72)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
