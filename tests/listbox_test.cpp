// The list box control: lines in the order added, selection and scrolling
// to the newest line, additions from a worker thread, and what it draws.
#include "windows.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using testing_support::SharedDisplay;
using testing_support::WaitFor;

namespace {

// One display shared by every test in this file, the same 240 by 320 size as the parent window;
// SetUp stops a test early if it is not ok.
SharedDisplay display(240, 320);

// The parent only hosts the list, so every message, including any notification from the list with
// id 1001, goes to the default handling.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Drains this thread's queue without blocking; PeekMessage also delivers messages sent from other
// threads, so a worker blocked in SendMessage gets its answer here.
void PumpPending() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

std::u16string LineText(HWND list, int index) {
    LRESULT length = SendMessage(list, LB_GETTEXTLEN, index, 0);
    if (length < 0)
        return u"<none>";
    std::u16string text(size_t(length) + 1, u'\0');
    SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(length));
    return text;
}

class ListBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(display->ok());
        WNDCLASS wc{};
        wc.lpfnWndProc = ParentProc;
        wc.lpszClassName = u"LISTBOXPARENT";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClass(&wc); // already there after the first test
        parent_ = CreateWindowEx(0, u"LISTBOXPARENT", u"Parent", WS_VISIBLE, 0, 0, 240, 320,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // The class name compares without regard to case.
        list_ =
            CreateWindowEx(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER, 10,
                           10, 200, 100, parent_, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
        // The list sits at 10,10 and is 200 by 100 inside the parent; the paint test reads pixels
        // at these coordinates.
        ASSERT_NE(list_, nullptr);
    }
    // Destroying the parent also destroys its child list, so list_ needs no call of its own.
    void TearDown() override { DestroyWindow(parent_); }

    HWND parent_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(ListBoxTest, KeepsLinesInOrderAndScrollsToTheNewestSelected) {
    EXPECT_EQ(SendMessage(list_, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), LB_ERR);
    // Out of order and with an empty line, so the test shows both that the list keeps the order of
    // adding (no sort style is set) and that an empty line still counts.
    const char16_t* lines[] = {u"zeta", u"alpha", u"", u"beta"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lines[i])), i);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LineText(list_, i), lines[i]) << i; // not sorted
    // Index 4 is one past the last line.
    EXPECT_EQ(LineText(list_, 4), u"<none>");

    // Fills the list to 60 lines, far more than the 100-pixel box shows; i = 4 gives "line E".
    for (int i = 4; i < 60; ++i) {
        std::u16string line = u"line " + std::u16string(1, char16_t(u'A' + i % 26));
        SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    LRESULT count = SendMessage(list_, LB_GETCOUNT, 0, 0);
    ASSERT_EQ(count, 60);
    EXPECT_EQ(SendMessage(list_, LB_GETTOPINDEX, 0, 0), 0); // adding alone does not scroll
    EXPECT_EQ(SendMessage(list_, LB_SETCURSEL, count - 1, 0), count - 1);
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), count - 1);
    LRESULT top = SendMessage(list_, LB_GETTOPINDEX, 0, 0);
    // A top index above 40 means fewer than 20 lines fit in the box, with the newest one at the
    // bottom.
    EXPECT_GT(top, 40); // the last line is in view, at the bottom
    EXPECT_LT(top, count);

    // Selecting the first line scrolls back; a wrong index clears and fails.
    EXPECT_EQ(SendMessage(list_, LB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessage(list_, LB_GETTOPINDEX, 0, 0), 0);
    // 60 is one past the last index: the call fails and the earlier selection is gone too.
    EXPECT_EQ(SendMessage(list_, LB_SETCURSEL, 60, 0), LB_ERR);
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), LB_ERR);

    EXPECT_EQ(SendMessage(list_, LB_RESETCONTENT, 0, 0), LB_OKAY);
    EXPECT_EQ(SendMessage(list_, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessage(list_, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(SendMessage(list_, LB_SETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, TakesLinesFromAWorkerWhileTheOwnerRunsItsLoop) {
    const int kLines = 200;
    std::atomic<bool> done{false};
    // Each SendMessage from the worker blocks until this thread handles it, which happens only
    // inside PumpPending, so the loop below must keep pumping or the worker stalls.
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            std::u16string line = u"worker line";
            line += char16_t(u'0' + i % 10);
            SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
            LRESULT count = SendMessage(list_, LB_GETCOUNT, 0, 0);
            SendMessage(list_, LB_SETCURSEL, count - 1, 0);
        }
        done = true;
    });
    // Up to 60 seconds for all 200 additions.
    EXPECT_TRUE(WaitFor(
        [&] {
            PumpPending();
            return done.load();
        },
        60000));
    worker.join();
    EXPECT_EQ(SendMessage(list_, LB_GETCOUNT, 0, 0), kLines);
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), kLines - 1);
    // The last line has i = 199, and 199 % 10 = 9.
    EXPECT_EQ(LineText(list_, kLines - 1), u"worker line9");
}

TEST_F(ListBoxTest, ArrowKeysMoveTheSelectionWithinTheLines) {
    for (int i = 0; i < 3; ++i)
        SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
    SendMessage(list_, LB_SETCURSEL, 1, 0);
    SendMessage(list_, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), 2);
    SendMessage(list_, WM_KEYDOWN, VK_DOWN, 0); // no wrap at the end
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), 2);
    // Home moves to the first line; Up there stays at 0, so the start does not wrap either.
    SendMessage(list_, WM_KEYDOWN, VK_HOME, 0);
    SendMessage(list_, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), 0);
}

TEST_F(ListBoxTest, PaintsTheSelectedLineHighlighted) {
    SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
    SendMessage(list_, LB_SETCURSEL, 1, 0);
    // UpdateWindow and the pump let the parent and list paint before any pixel is read.
    UpdateWindow(parent_);
    PumpPending();
    HDC dc = GetDC(parent_);
    // The border is black; inside it the first line is white and the
    // selected second line carries the highlight at its right end (no text
    // there).
    EXPECT_EQ(GetPixel(dc, 10, 50), RGB(0, 0, 0));
    // Line height from the default font on a memory DC, plus 2; for example tmHeight 14 gives 16.
    LONG lineHeight = 0;
    {
        HDC mem = CreateCompatibleDC(nullptr);
        TEXTMETRIC tm{};
        GetTextMetrics(mem, &tm);
        lineHeight = tm.tmHeight + 2;
        DeleteDC(mem);
    }
    // Row 11 is the first one inside the border, so the first line's middle is 11 + 8 = 19 for a
    // height of 16 and the second's is 35; x = 150 is right of any text.
    EXPECT_EQ(GetPixel(dc, 150, 11 + lineHeight / 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 150, 11 + lineHeight + lineHeight / 2), RGB(49, 106, 197));
    ReleaseDC(parent_, dc);
}

} // namespace
