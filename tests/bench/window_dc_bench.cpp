// Benchmark's VID #4 workload, 300 screen-sized fills on 240 x 320, drawn
// three ways: into a memory context (the anchor: the drawing alone), into a
// window's context (the display takes the changed area once per frame and at
// ReleaseDC), and into a window's context with GdiFlush after every fill (each
// fill sent to the X server on its own, as window contexts once did). The
// anchor of the last is a plain X client doing the same: each frame filled
// in its own memory and put to its window of the same size.
#include "device_services.h"
#include "windows.h"

#include "in_turn.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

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

// A plain X client's window of the same size on the same display: the
// frames it puts are what the window's fills shown one by one send.
class PlainWindow {
  public:
    PlainWindow() : frame_(size_t(kWidth) * kHeight) {
        Window(); // the display
        c_ = xcb_connect(gDisplay->name().c_str(), nullptr);
        if (xcb_connection_has_error(c_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        depth_ = screen->root_depth;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kWidth, kHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c_, window_);
        gc_ = xcb_generate_id(c_);
        xcb_create_gc(c_, gc_, window_, 0, nullptr);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        ok_ = true;
    }
    ~PlainWindow() { xcb_disconnect(c_); }
    bool ok() const { return ok_; }

    // 300 frames, each filled and put on its own (in bands, as requests
    // have a size limit) and sent at once, as GdiFlush sends a fill.
    bool Fill300() {
        size_t maxBytes = size_t(xcb_get_maximum_request_length(c_)) * 4;
        int rowsPerBand = int(std::max<size_t>(1, (maxBytes - 64) / (kWidth * 4)));
        for (int i = 0; i < kFills; ++i) {
            std::fill(frame_.begin(), frame_.end(), 0x00C9C7C7u);
            for (int y = 0; y < kHeight; y += rowsPerBand) {
                int rows = std::min(rowsPerBand, kHeight - y);
                xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, kWidth, uint16_t(rows),
                              0, int16_t(y), 0, depth_, uint32_t(rows * kWidth * 4),
                              reinterpret_cast<const uint8_t*>(frame_.data() + y * kWidth));
            }
            xcb_flush(c_);
        }
        return !xcb_connection_has_error(c_);
    }

  private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t depth_ = 0;
    bool ok_ = false;
    std::vector<uint32_t> frame_;
};

// The window's fills taken in turn with `anchor`; with `flushEach`, every
// fill is shown on its own. Without, both sides are timed by this thread's
// CPU time and the window's ends when the display has taken its pixels: the
// server's share, left to run later on the shared core, fell on whichever
// side came next.
template <typename Anchor>
void FillsInTurn(benchmark::State& state, bool flushEach, Anchor anchor) {
    HWND window = Window();
    bench::InTurn pairs(flushEach ? bench::InTurn::WallClock : bench::InTurn::ThreadCpu);
    for (auto _ : state) {
        bool taken = pairs.Take(
            state, 1,
            [&] {
                HDC dc = GetDC(window);
                Fill300(dc, flushEach);
                ReleaseDC(window, dc);
                if (!flushEach)
                    platform::WaitDisplayDrawn();
                return true;
            },
            anchor);
        if (!taken) {
            state.SkipWithError("a fill failed");
            return;
        }
    }
    pairs.Report(state, 1e3);
}

// Against the same fills into a memory context: the drawing alone.
void BM_Fill300InTurn(benchmark::State& state) {
    Window(); // the display, before the memory context
    MemoryDc memory;
    FillsInTurn(state, false, [&] {
        Fill300(memory.dc, false);
        return true;
    });
}
BENCHMARK(BM_Fill300InTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// Each fill shown, against the plain client's frames: both are bound by how
// fast the server takes 300 frames, which the machine's load moves alike.
void BM_Fill300EachShownInTurn(benchmark::State& state) {
    PlainWindow plain;
    if (!plain.ok()) {
        state.SkipWithError("no plain X client");
        return;
    }
    FillsInTurn(state, true, [&] { return plain.Fill300(); });
}
BENCHMARK(BM_Fill300EachShownInTurn)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

} // namespace

BENCHMARK_MAIN();
