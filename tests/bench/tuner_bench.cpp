// Speed of Zestaro: painting the task page against one plain copy of a frame
// of the same size, and start-up to the first paint with 2 and with 50
// running programs against a bare X client's start on the same display.
#include "pages/page.h"
#include "shell/app.h"

#include "device.h"
#include "metrics.h"
#include "support.h"
#include "tasks.h"

#include "run_tool.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"
#include "log_tail.h"
#include "wait_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The skin as the repository holds it, copied into the device's "\Images".
void LoadSourceSkin(const TestDevice& dev) {
    fs::path source = fs::path(ZESTARO_SOURCE_DIR) / "tuner" / "skin" / "images";
    fs::create_directories(dev.root() / "Images");
    for (const auto& entry : fs::directory_iterator(source))
        fs::copy_file(entry.path(), dev.root() / "Images" / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        WCHAR path[MAX_PATH];
        StringCchPrintf(path, MAX_PATH, TEXT("\\Images\\%s"), SkinImageFiles[k]);
        SkinImages[k].bitmap = SHLoadImageFile(path);
        memset(&SkinImages[k].header, 0, sizeof(BITMAP));
        if (SkinImages[k].bitmap)
            GetObject(SkinImages[k].bitmap, sizeof(BITMAP), &SkinImages[k].header);
    }
}

// The task page with 20 tasks at 480 x 640, as the paint benchmarks draw it.
void SetUpTaskPage(const TestDevice& dev) {
    LoadSourceSkin(dev);
    ScreenWidth = 480;
    ScreenHeight = 640;
    TaskbarHeight = 52;
    ScaleFactorX = 2;
    ScaleFactorY = 2;
    TheTaskList.count = 0;
    for (int i = 0; i < 20; i++) {
        WCHAR exe[32];
        StringCchPrintf(exe, 32, TEXT("Program%02d.exe"), i);
        AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, i % 3 != 0, TRUE,
                         TEXT("\\Windows\\program.exe"), exe, exe, (SHORT)(i % 8), i % 2);
        TheTaskList.records[i].cpuUsage = i * 1.25;
    }
    CurrentPage = PAGE_TASKS;
    InitPageContent(PAGE_TASKS);
    LayoutPage(PAGE_TASKS, FALSE);
}

// The paint and its anchor, the frame copy, taken in turn.
void BM_PaintInTurn(benchmark::State& state) {
    TestDevice dev;
    TestDisplay display(480, 640, &dev);
    SetUpTaskPage(dev);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, ScreenWidth, ScreenHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const size_t bytes = size_t(480) * 640 * 4;
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
    bench::InTurn pairs(bench::InTurn::ThreadCpu);
    for (auto _ : state) {
        pairs.Take(
            state, 4,
            [&] {
                PaintPage(memory);
                return true;
            },
            [&] {
                std::memcpy(to.data(), from.data(), bytes);
                benchmark::DoNotOptimize(to.data());
                benchmark::ClobberMemory();
                return true;
            });
    }
    pairs.Report(state, 1e3);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    FreePageImages();
}
BENCHMARK(BM_PaintInTurn)->UseManualTime()->Iterations(500)->Unit(benchmark::kMillisecond);

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Running programs of the device: copies of the plain X client in "\Apps",
// each with one mapped window, as the task page lists them.
std::vector<pid_t> StartPrograms(const TestDevice& dev, int count) {
    fs::create_directories(dev.root() / "Apps");
    std::vector<pid_t> programs;
    for (int i = 0; i < count; i++) {
        fs::path program = dev.root() / "Apps" / ("app" + std::to_string(i) + ".exe");
        fs::copy_file(BuildPath("tests/programs/tasks_client"), program);
        programs.push_back(
            Spawn(program.string(), {"--window", "App", "App " + std::to_string(i)}));
    }
    return programs;
}

double Seconds(std::chrono::steady_clock::duration took) {
    return std::chrono::duration<double>(took).count();
}

// From the start of Zestaro.exe until its window has painted (the log line
// after the first UpdateWindow), on a running device with its taskbar and
// state.range(0) running programs. Its anchor is started the same way in the
// same iteration: a bare X client that maps a window and says so in a file
// once its first Expose has come. The two take turns at going first.
// "cpu_filled_ms" is the median time from the first paint until the task
// list's CPU figures are filled in (the log line of the sample's end).
// ZESTARO_BENCH_INSTALLER names another installer, whose programs are then
// measured: /usr/lib/zestaro/tools/install/zinstall for the installed package.
void BM_StartToFirstPaint(benchmark::State& state) {
    TestDevice dev;
    const char* installer = std::getenv("ZESTARO_BENCH_INSTALLER");
    ToolResult installed = RunTool(installer != nullptr && *installer != 0
                                       ? std::string(installer)
                                       : BuildPath("tools/install/zinstall").string(),
                                   {});
    std::string zdevice = BuildPath("tools/zdevice/zdevice").string();
    ToolResult started =
        RunTool(zdevice, {"--device", dev.folder().string(), "start", "--headless"});
    if (installed.status != 0 || started.status != 0) {
        state.SkipWithError("no device");
        return;
    }
    std::string display;
    std::ifstream(dev.folder() / "display") >> display;
    setenv("DISPLAY", display.c_str(), 1);
    // The plain X clients (the running programs, the anchor) reach the
    // device's display with its cookie, as a person's `zdevice env` gives it.
    setenv("XAUTHORITY", (dev.folder() / "xauthority").c_str(), 1);
    DWORD one = 1;
    WriteMachineValue(ProductKey, TEXT("EnableDebug"), REG_DWORD, &one, sizeof(one));
    std::string program = (dev.root() / "Program Files" / "Zestaro" / "Zestaro.exe").string();
    std::string bare = BuildPath("tests/bench/bare_x_client").string();
    fs::path exposed = dev.folder() / "bare_exposed";

    int count = int(state.range(0));
    std::vector<pid_t> programs = StartPrograms(dev, count);
    // Asked of the device tool: this process's window system may still hold
    // the display of the paint benchmark.
    bool shown = WaitFor(
        [&] {
            std::string windows =
                RunTool(zdevice, {"--device", dev.folder().string(), "windows"}).out;
            return CountOf(windows, "\tvisible\tApp\t") == size_t(count);
        },
        60000);

    // Zestaro's start to its first paint, and to its CPU figures; false
    // when either did not come.
    bench::LogTail log(dev.root() / "ZT.gui.txt");
    auto startZestaro = [&](double* seconds, double* filledMs) {
        fs::remove(dev.root() / "ZT.gui.txt");
        log.Restart();
        auto begin = std::chrono::steady_clock::now();
        pid_t pid = Spawn(program, {});
        // Each end is the moment the line's write was seen, before the log
        // is read (bench::WaitForFolder).
        auto end = begin, filled = begin;
        bool painted = bench::WaitForFolder(
            dev.root(), [&] { return log.Has("Window [ZESTARO]"); }, 30000, &end);
        bool figures = bench::WaitForFolder(
            dev.root(), [&] { return log.Has("CPU figures of ["); }, 30000, &filled);
        *filledMs = 1000 * Seconds(filled - end);
        *seconds = Seconds(end - begin);
        kill(pid, SIGTERM);
        WaitExit(pid, 5000);
        return painted && figures;
    };
    auto startBare = [&](double* seconds) {
        fs::remove(exposed);
        auto begin = std::chrono::steady_clock::now();
        pid_t client = Spawn(bare, {exposed.string()});
        auto seen = begin;
        bool exposedSeen = bench::WaitForFolder(
            dev.folder(), [&] { return fs::exists(exposed); }, 30000, &seen);
        *seconds = Seconds(seen - begin);
        kill(client, SIGTERM);
        WaitExit(client, 5000);
        return exposedSeen;
    };

    // The first start of a fresh device finds nothing ready (the font
    // answers, the file caches): it is taken but not counted.
    bench::InTurn pairs(bench::InTurn::WallClock, 2);
    std::vector<double> filled;
    for (auto _ : state) {
        if (!shown) {
            state.SkipWithError("the running programs did not show");
            break;
        }
        bool bareFirst = pairs.FigureSecondNext();
        double zestaroSeconds = 0, bareSeconds = 0, filledMs = 0;
        if (bareFirst && !startBare(&bareSeconds)) {
            state.SkipWithError("the bare X client did not show");
            break;
        }
        if (!startZestaro(&zestaroSeconds, &filledMs)) {
            state.SkipWithError("Zestaro did not paint or fill its CPU figures in");
            break;
        }
        if (!bareFirst && !startBare(&bareSeconds)) {
            state.SkipWithError("the bare X client did not show");
            break;
        }
        state.SetIterationTime(zestaroSeconds);
        filled.push_back(filledMs);
        pairs.Add(zestaroSeconds, bareSeconds);
    }
    pairs.Report(state, 1e3);
    std::sort(filled.begin(), filled.end());
    state.counters["cpu_filled_ms"] = filled.empty() ? 0 : filled[filled.size() / 2];
    for (pid_t pid : programs)
        kill(pid, SIGKILL);
    for (pid_t pid : programs)
        WaitExit(pid, 5000);
    RunTool(zdevice, {"--device", dev.folder().string(), "stop"});
}
BENCHMARK(BM_StartToFirstPaint)
    ->Arg(2)
    ->Arg(50)
    ->UseManualTime()
    ->Iterations(96)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
