// Benchmark's VID #4 workload, 300 screen-sized fills on 240 x 320, drawn
// three ways: into a memory context (the anchor: the drawing alone), into a
// window's context (the display takes the changed area once per frame and at
// ReleaseDC), and into a window's context with GdiFlush after every fill (each
// fill sent to the X server on its own, as window contexts once did).
#include "windows.h"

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

void BM_Fill300MemoryDc(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (auto _ : state)
        Fill300(dc, false);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
BENCHMARK(BM_Fill300MemoryDc)->Unit(benchmark::kMillisecond);

void BM_Fill300WindowDc(benchmark::State& state) {
    HWND window = Window();
    for (auto _ : state) {
        HDC dc = GetDC(window);
        Fill300(dc, false);
        ReleaseDC(window, dc);
    }
}
BENCHMARK(BM_Fill300WindowDc)->Unit(benchmark::kMillisecond);

void BM_Fill300WindowDcEachShown(benchmark::State& state) {
    HWND window = Window();
    for (auto _ : state) {
        HDC dc = GetDC(window);
        Fill300(dc, true);
        ReleaseDC(window, dc);
    }
}
BENCHMARK(BM_Fill300WindowDcEachShown)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
