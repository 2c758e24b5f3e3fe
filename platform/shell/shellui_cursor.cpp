// The wait cursor: while it is set and shown, a small wheel sits in the
// middle of the screen, as on a handheld without a mouse pointer.
#include "aygshell.h"
#include "gdi_objects.h"
#include "device_services.h"

#include <cmath>
#include <mutex>

using namespace shellui;

namespace {

const char16_t kWaitClass[] = u"WaitCursor";

struct CursorState {
    std::mutex lock;
    HCURSOR current = nullptr;
    int showCount = -1; // no pointer device: hidden until shown
    HWND window = nullptr;
};

CursorState& State() {
    static CursorState* state = new CursorState;
    return *state;
}

// The two system cursors, made once and never destroyed.
HCURSOR StockCursor(bool wait) {
    static HCURSOR cursors[2] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 2; ++i) {
            uint32_t pixels[16 * 16];
            uint8_t opaque[16 * 16];
            for (int p = 0; p < 256; ++p) {
                pixels[p] = i ? 0x2050C0 : 0x000000;
                opaque[p] = (p % 16) <= (p / 16) ? 1 : 0; // an arrow-like wedge
            }
            cursors[i] = gdi::MakeIcon(16, 16, pixels, opaque);
            if (auto icon = gdi::FindAs<gdi::Icon>(cursors[i], gdi::Kind::Icon))
                icon->stock = true;
        }
    });
    return cursors[wait ? 1 : 0];
}

void PaintWheel(HDC dc, int size) {
    Fill(dc, RECT{0, 0, size, size}, RGB(255, 255, 255));
    int dots = 8;
    double radius = size * 0.34;
    int dot = std::max(2, size / 8);
    for (int i = 0; i < dots; ++i) {
        double angle = i * 2 * 3.14159265358979 / dots;
        int cx = int(size / 2 + radius * std::sin(angle));
        int cy = int(size / 2 - radius * std::cos(angle));
        int shade = 40 + i * 200 / dots;
        Fill(dc, RECT{cx - dot / 2, cy - dot / 2, cx - dot / 2 + dot, cy - dot / 2 + dot},
             RGB(shade / 4, shade / 2, shade));
    }
}

LRESULT CALLBACK WaitProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PaintBuffer paint(hwnd);
        PaintWheel(paint.dc(), paint.client().right);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Shows or hides the wheel after a change; with the state locked.
void Update(CursorState& state) {
    bool show = state.current && state.current == StockCursor(true) && state.showCount >= 0;
    if (show == (state.window != nullptr))
        return;
    if (!show) {
        DestroyWindow(state.window);
        state.window = nullptr;
        return;
    }
    WNDCLASS wc = {};
    if (!GetClassInfo(nullptr, kWaitClass, &wc)) {
        wc.lpfnWndProc = WaitProc;
        wc.lpszClassName = kWaitClass;
        RegisterClass(&wc);
    }
    int size = 32 * Scale();
    state.window =
        CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kWaitClass, u"", WS_POPUP | WS_VISIBLE,
                       (ScreenWidth() - size) / 2, (ScreenHeight() - size) / 2, size, size, nullptr,
                       nullptr, nullptr, nullptr);
    if (state.window) {
        // Drawn at once: the program is busy and may not read its messages.
        HDC dc = GetDC(state.window);
        PaintWheel(dc, size);
        ReleaseDC(state.window, dc);
    }
}

} // namespace

HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name) {
    if (instance)
        return nullptr; // programs carry no cursors of their own
    if (name == IDC_WAIT)
        return StockCursor(true);
    if (name == IDC_ARROW)
        return StockCursor(false);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    CursorState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    HCURSOR previous = state.current;
    state.current = cursor;
    Update(state);
    return previous;
}

int ShowCursor(BOOL show) {
    CursorState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.showCount += show ? 1 : -1;
    Update(state);
    return state.showCount;
}
