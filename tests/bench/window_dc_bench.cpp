// Benchmark's VID #4 workload, 300 screen-sized fills on 240 x 320, drawn
// three ways: into a memory context (the anchor: the drawing alone), into a
// window's context (the display takes the changed area once per frame and at
// ReleaseDC), and into a window's context with GdiFlush after every fill (each
// fill sent to the X server on its own, as window contexts once did).
#include "windows.h"

#include "in_turn.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

namespace {

using namespace testing_support;

const int kWidth = 240;
const int kHeight = 320;
const int kFills = 300;

TestDevice* gDevice = nullptr;
TestDisplay* gDisplay = nullptr;
HWND gWindow = nullptr;
struct StopDisplayAtExit {
    ~StopDisplayAtExit() {
        if (gWindow)
            DestroyWindow(gWindow);
        delete gDisplay;
        delete gDevice;
    }
} gStopDisplayAtExit;

HWND Window() {
    if (!gWindow) {
        gDevice = new TestDevice;
        gDisplay = new TestDisplay(kWidth, kHeight, gDevice);
        WNDCLASS wc = {};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = u"FillBench";
        RegisterClass(&wc);
        gWindow = CreateWindowEx(0, u"FillBench", u"Fill", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                 kHeight, nullptr, nullptr, nullptr, nullptr);
    }
    return gWindow;
}

void Fill300(HDC dc, bool flushEach) {
    HBRUSH brush = CreateSolidBrush(RGB(201, 199, 199));
    RECT all = {0, 0, kWidth, kHeight};
    for (int i = 0; i < kFills; ++i) {
        FillRect(dc, &all, brush);
        if (flushEach)
            GdiFlush();
    }
    DeleteObject(brush);
}

// A memory context of the window's size, the anchor's target.
struct MemoryDc {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ~MemoryDc() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// The window's fills taken in turn with the same fills into a memory
// context; with `flushEach`, every fill is shown on its own.
void FillsInTurn(benchmark::State& state, bool flushEach) {
    HWND window = Window();
    MemoryDc memory;
    bench::InTurn pairs(bench::InTurn::WallClock);
    for (auto _ : state) {
        bool taken = pairs.Take(
            state, 1,
            [&] {
                HDC dc = GetDC(window);
                Fill300(dc, flushEach);
                ReleaseDC(window, dc);
                return true;
            },
            [&] {
                Fill300(memory.dc, false);
                return true;
            });
        if (!taken) {
            state.SkipWithError("a fill failed");
            return;
        }
    }
    pairs.Report(state, 1e3);
}

void BM_Fill300InTurn(benchmark::State& state) {
    FillsInTurn(state, false);
}
BENCHMARK(BM_Fill300InTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_Fill300EachShownInTurn(benchmark::State& state) {
    FillsInTurn(state, true);
}
BENCHMARK(BM_Fill300EachShownInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

BENCHMARK_MAIN();
