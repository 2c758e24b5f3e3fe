// Speed of Zestaro: painting the task page, and start-up to the first paint.
#include "pages/page.h"
#include "shell/app.h"

#include "device.h"
#include "metrics.h"
#include "support.h"
#include "tasks.h"

#include "run_tool.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The skin as the repository holds it, copied into the device's "\Images".
void LoadSourceSkin(const TestDevice& dev) {
    fs::path source =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "tuner" / "skin" / "images";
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

// The task page with 20 tasks at 480 x 640, painted into an off-screen bitmap.
void BM_PaintTaskPage(benchmark::State& state) {
    TestDevice dev;
    TestDisplay display(480, 640, &dev);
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

    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, ScreenWidth, ScreenHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (auto _ : state)
        PaintPage(memory);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    FreePageImages();
}
BENCHMARK(BM_PaintTaskPage)->Unit(benchmark::kMillisecond);

std::string ReadLog(const TestDevice& dev) {
    std::ifstream in(dev.root() / "ZT.gui.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// From the start of Zestaro.exe until its window has painted (the log line
// after the first UpdateWindow), on a running device with its taskbar. The
// 200 ms CPU sample of each running task is taken out of the figure.
void BM_StartToFirstPaint(benchmark::State& state) {
    TestDevice dev;
    ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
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
    DWORD one = 1;
    WriteMachineValue(ProductKey, TEXT("EnableDebug"), REG_DWORD, &one, sizeof(one));
    std::string program = (dev.root() / "Program Files" / "Zestaro" / "Zestaro.exe").string();

    for (auto _ : state) {
        fs::remove(dev.root() / "ZT.gui.txt");
        auto begin = std::chrono::steady_clock::now();
        pid_t pid = Spawn(program, {});
        bool painted = WaitFor(
            [&] { return ReadLog(dev).find("Window [ZESTARO]") != std::string::npos; }, 20000);
        auto end = std::chrono::steady_clock::now();
        std::string log = ReadLog(dev);
        double samples = 0.2 * (double)CountOf(log, "[running=1]");
        kill(pid, SIGTERM);
        WaitExit(pid, 5000);
        if (!painted) {
            state.SkipWithError("Zestaro did not paint");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count() - samples);
    }
    RunTool(zdevice, {"--device", dev.folder().string(), "stop"});
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
