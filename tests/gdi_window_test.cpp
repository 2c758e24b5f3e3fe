// Drawing on windows: window contexts reach the display, also from a second
// thread while the window paints; the display context reads the whole screen.
#include "windows.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using testing_support::TestDevice;
using testing_support::TestDisplay;
using testing_support::WaitFor;

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlue = RGB(0, 0, 255);

LRESULT CALLBACK PaintBlue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH blue = CreateSolidBrush(kBlue);
        FillRect(dc, &client, blue);
        DeleteObject(blue);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_ERASEBKGND)
        return 1;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump(int milliseconds) {
    DWORD end = GetTickCount() + milliseconds;
    while (int(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        Sleep(5);
    }
}

// The display's pixel at (x, y), read through the display context.
COLORREF ScreenPixel(int x, int y) {
    HDC display = CreateDC(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(display);
    HBITMAP one = CreateCompatibleBitmap(display, 1, 1);
    HGDIOBJ old = SelectObject(mem, one);
    BitBlt(mem, 0, 0, 1, 1, display, x, y, SRCCOPY);
    COLORREF c = GetPixel(mem, 0, 0);
    SelectObject(mem, old);
    DeleteObject(one);
    DeleteDC(mem);
    DeleteDC(display);
    return c;
}

// One device and display for the whole program: the window system keeps its
// connection to the display it first opened.
class WindowDrawing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device_ = new TestDevice;
        display_ = new TestDisplay(240, 320, device_);
    }
    static void TearDownTestSuite() {
        delete display_;
        delete device_;
    }
    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        WNDCLASS wc = {};
        wc.lpfnWndProc = PaintBlue;
        wc.lpszClassName = u"DrawTest";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClass(&wc);
        hwnd_ = CreateWindowEx(0, u"DrawTest", u"Draw", WS_POPUP | WS_VISIBLE, 10, 20, 100, 80,
                               nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        Pump(100);
    }
    void TearDown() override {
        if (hwnd_)
            DestroyWindow(hwnd_);
    }
    static TestDevice* device_;
    static TestDisplay* display_;
    HWND hwnd_ = nullptr;
};

TestDevice* WindowDrawing::device_ = nullptr;
TestDisplay* WindowDrawing::display_ = nullptr;

TEST_F(WindowDrawing, WindowContextReachesTheDisplay) {
    ASSERT_TRUE(WaitFor([] { return ScreenPixel(15, 25) == kBlue; }, 3000));
    HDC dc = GetDC(hwnd_);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 240);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 320);
    RECT r = {0, 0, 50, 40};
    HBRUSH red = CreateSolidBrush(kRed);
    ASSERT_TRUE(FillRect(dc, &r, red));
    // Drawing is clipped to the client area: nothing lands beside the window.
    RECT wide = {-50, -50, 500, 5};
    ASSERT_TRUE(FillRect(dc, &wide, red));
    ReleaseDC(hwnd_, dc);
    DeleteObject(red);
    EXPECT_TRUE(WaitFor([] { return ScreenPixel(15, 25) == kRed; }, 3000));
    EXPECT_EQ(ScreenPixel(60, 70), kBlue); // outside the red part
    EXPECT_NE(ScreenPixel(5, 20), kRed);   // left of the window

    // The display context covers the whole screen.
    HDC screen = CreateDC(u"DISPLAY", nullptr, nullptr, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 240);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP copy = CreateCompatibleBitmap(screen, 240, 320);
    HGDIOBJ old = SelectObject(mem, copy);
    ASSERT_TRUE(BitBlt(mem, 0, 0, 240, 320, screen, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(mem, 15, 25), kRed);
    EXPECT_EQ(GetPixel(mem, 100, 90), kBlue);
    SelectObject(mem, old);
    DeleteObject(copy);
    DeleteDC(mem);
    DeleteDC(screen);
}

TEST_F(WindowDrawing, SecondThreadDrawsWhileTheWindowPaints) {
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::thread worker([&] {
        HDC dc = GetDC(hwnd_);
        HDC mem = CreateCompatibleDC(dc);
        HBITMAP picture = CreateCompatibleBitmap(dc, 30, 30);
        HGDIOBJ old = SelectObject(mem, picture);
        PatBlt(mem, 0, 0, 30, 30, WHITENESS);
        HBRUSH green = CreateSolidBrush(kGreen);
        RECT stripe = {0, 60, 100, 80};
        for (int i = 0; !stop && i < 400; ++i) {
            BitBlt(dc, i % 70, i % 50, 30, 30, mem, 0, 0, SRCCOPY);
            StretchBlt(dc, 0, 0, 100, 80, mem, 0, 0, 30, 30, SRCCOPY);
            FillRect(dc, &stripe, green);
            RECT text = {0, 0, 100, 20};
            SetBkMode(dc, TRANSPARENT);
            DrawText(dc, u"Testing the video", -1, &text, DT_CENTER | DT_SINGLELINE);
            ++drawn;
        }
        // The last stripe comes once the window's thread has stopped
        // painting, so that no later paint of the window covers it.
        stop.wait(false);
        FillRect(dc, &stripe, green);
        SelectObject(mem, old);
        DeleteObject(picture);
        DeleteDC(mem);
        DeleteObject(green);
        ReleaseDC(hwnd_, dc);
    });
    // Meanwhile the window's own thread repaints again and again.
    for (int i = 0; i < 40 && drawn < 400; ++i) {
        InvalidateRect(hwnd_, nullptr, FALSE);
        Pump(5);
    }
    stop = true;
    stop.notify_all();
    worker.join();
    EXPECT_GT(drawn.load(), 0);
    EXPECT_TRUE(WaitFor([] { return ScreenPixel(50, 90) == kGreen; }, 3000));
}

TEST_F(WindowDrawing, ContextOfAGoneWindowFails) {
    HDC dc = GetDC(hwnd_);
    ASSERT_NE(dc, nullptr);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    RECT r = {0, 0, 10, 10};
    EXPECT_FALSE(FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 5, 5, nullptr, 0, 0, WHITENESS));
    ReleaseDC(nullptr, dc);
}

} // namespace
