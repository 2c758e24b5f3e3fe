// Speed of a priority change on the task page: from the tap's operation to
// the monitor's return (threads set, Settings.db saved, the monitor's
// refresh done), on a device with 10 stored running tasks and 50 windows.
// Its anchor, measured on the same device in the same run, is the same waits
// done plainly: a bare send of a message the monitor does nothing with, a
// file of Settings.db's size replaced and flushed the same way, and the
// kernel's listing of every thread read as the monitor's refresh reads it.
#include "companions/companions.h"
#include "pages/page.h"
#include "shell/app.h"
#include "taskops/taskops.h"

#include "support.h"
#include "tasks.h"

#include "run_tool.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"
#include "plain_work.h"

#include <chrono>
#include <fstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const int StoredTasks = 10;
const int ExtraWindows = 40; // with one window per stored task: 50

// One device for the whole run: the window system keeps one display
// connection per process.
struct BenchDevice {
    TestDevice dev;
    std::vector<pid_t> programs;
    HWND monitor = nullptr;
    int row = -1; // the list index of the task the taps change
    bool ok = false;

    BenchDevice() {
        std::string zdevice = BuildPath("tools/zdevice/zdevice").string();
        if (RunTool(BuildPath("tools/install/zinstall").string(), {}).status != 0 ||
            RunTool(zdevice, {"--device", dev.folder().string(), "start", "--headless"}).status !=
                0)
            return;
        std::string display;
        std::ifstream(dev.folder() / "display") >> display;
        setenv("DISPLAY", display.c_str(), 1);

        fs::path folder = dev.root() / "Program Files" / "Test";
        fs::create_directories(folder);
        for (int i = 0; i < StoredTasks; i++) {
            std::string name = "app" + std::to_string(i) + ".exe";
            fs::copy_file(BuildPath("tools/fixture/zfixture"), folder / name);
            programs.push_back(Spawn((folder / name).string(),
                                     {"--log", "/dev/null", "--window", "APP", "App " + name}));
        }
        std::vector<std::string> args = {"--log", "/dev/null"};
        for (int i = 0; i < ExtraWindows; i++)
            args.insert(args.end(), {"--window", "MANY", "Many " + std::to_string(i)});
        fs::copy_file(BuildPath("tools/fixture/zfixture"), folder / "many.exe");
        programs.push_back(Spawn((folder / "many.exe").string(), args));
        programs.push_back(
            Spawn((dev.root() / "Program Files" / "Zestaro" / "ZestaroMonitor.exe").string(), {}));

        // This process stands in for Zestaro: its Settings.db is the one
        // beside the monitor.
        StringCchCopy(installPaths.moduleFolder, MAX_PATH, TEXT("\\Program Files\\Zestaro\\"));
        RegisterRefreshMessage();
        if (!WaitFor(
                [&] {
                    BuildTaskList(&TheTaskList, TRUE, FALSE, FALSE);
                    int apps = 0;
                    for (int i = 0; i < TheTaskList.count; i++)
                        apps += wcsncmp(TheTaskList.records[i].exeName, TEXT("app"), 3) == 0;
                    monitor = FindMonitorWindow();
                    return apps == StoredTasks && monitor != nullptr;
                },
                20000))
            return;
        // Every app stored at level 4 (no right to raise is needed).
        for (int i = 0; i < TheTaskList.count; i++) {
            TaskRecord& task = TheTaskList.records[i];
            if (wcsncmp(task.exeName, TEXT("app"), 3) != 0)
                continue;
            task.inDatabase = 1;
            task.priority = 4;
            SetProcessPriority(task.processId, 4);
            if (row < 0)
                row = i;
        }
        SaveSettings();
        NotifyMonitor();
        Pages[PAGE_TASKS].firstRowSlotFixed = 6;
        Pages[PAGE_TASKS].firstRowSlotScrollable = 9;
        ok = row >= 0;
    }

    ~BenchDevice() {
        RunTool(BuildPath("tools/zdevice/zdevice").string(),
                {"--device", dev.folder().string(), "stop"});
        for (pid_t pid : programs)
            WaitExit(pid, 5000);
    }
};

BenchDevice& Device() {
    static BenchDevice device;
    return device;
}

// The two waits inside a tap, apart: writing Settings.db (written beside
// the old one, flushed and renamed into place), and the monitor's refresh.
void BM_SaveSettingsAlone(benchmark::State& state) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        SaveSettings();
}
BENCHMARK(BM_SaveSettingsAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_NotifyMonitorAlone(benchmark::State& state) {
    if (!Device().ok) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        NotifyMonitor();
}
BENCHMARK(BM_NotifyMonitorAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The tap and its anchor, the same waits done plainly, taken in turn. A send
// is so short that one preemption is many times its length: the anchor's
// send is the mean of a few sends in a row. The disk's flush and the
// machine's processes change from one run to the next; the anchor waits for
// both as the tap does, and the ratio keeps what is the tap's own.
void BM_PriorityTapInTurn(benchmark::State& state) {
    BenchDevice& d = Device();
    if (!d.ok) {
        state.SkipWithError("no device");
        return;
    }
    bool lower = true;
    const int kSendsPerAnchor = 8;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    std::string plainFile = (d.dev.root() / "Program Files" / "Zestaro" / "plain.db").string();
    size_t settingsBytes = sizeof(WORD) + sizeof(DatabaseRecord) * StoredTasks;
    auto plain = [&] {
        auto begin = Clock::now();
        for (int i = 0; i < kSendsPerAnchor; i++)
            SendMessage(d.monitor, WM_NULL, 0, 0);
        double send = seconds(begin) / kSendsPerAnchor;
        begin = Clock::now();
        bool done = bench::ReplaceFlushed(plainFile, settingsBytes) && bench::ListThreadsNice();
        return done ? send + seconds(begin) : -1.0;
    };
    bench::InTurn pairs;
    for (auto _ : state) {
        bool plainFirst = pairs.FigureSecondNext();
        double anchor = plainFirst ? plain() : 0;
        auto begin = Clock::now();
        ChangeTaskPriority(d.row, lower);
        double tap = seconds(begin);
        lower = !lower;
        if (!plainFirst)
            anchor = plain();
        if (anchor < 0) {
            state.SkipWithError("the plain file or /proc could not be used");
            break;
        }
        state.SetIterationTime(tap);
        pairs.Add(tap, anchor);
    }
    pairs.Report(state, 1e3);
}
BENCHMARK(BM_PriorityTapInTurn)->UseManualTime()->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
