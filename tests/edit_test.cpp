// The edit control: its text through WM_SETTEXT/WM_GETTEXT, typing and
// editing keys at the caret, read-only lines, scrolling a long line to keep
// the caret in view, and a text typed on the display with the device tool.
#include "run_tool.h"
#include "test_device.h"
#include "test_windows.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace testing_support;

namespace {

TestDevice* gDevice = nullptr;
TestDisplay* gDisplay = nullptr;

class EditEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        gDevice = new TestDevice;
        gDisplay = new TestDisplay(240, 320, gDevice);
        ASSERT_TRUE(gDisplay->ok());
    }
    void TearDown() override {
        delete gDisplay;
        delete gDevice;
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EditEnvironment);

int gChanges = 0;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
        ++gChanges;
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class EditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gChanges = 0;
        parent_ = CreateParentWindow(u"EditTestParent", ParentProc, u"edit test");
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override {
        DestroyWindow(parent_);
        PumpMessages();
    }
    HWND Make(DWORD style, int width = 200) {
        HWND edit =
            CreateWindow(u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10, width, 20,
                         parent_, reinterpret_cast<HMENU>(502), nullptr, nullptr);
        EXPECT_NE(edit, nullptr);
        return edit;
    }
    static std::u16string Text(HWND edit) {
        WCHAR buffer[MAX_PATH] = {};
        SendMessage(edit, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    static void Type(HWND edit, const std::u16string& text) {
        for (char16_t ch : text)
            SendMessage(edit, WM_CHAR, ch, 1);
    }
    static void Key(HWND edit, UINT vk) { SendMessage(edit, WM_KEYDOWN, vk, 1); }
    // Dark pixels of the painted line between two x positions (its client area).
    int DarkPixels(HWND edit, int from, int to) {
        PumpMessages();
        HDC dc = GetDC(edit);
        int dark = 0;
        for (int x = from; x < to; ++x)
            for (int y = 3; y < 17; ++y)
                if ((GetPixel(dc, x, y) & 0xFF) < 100)
                    ++dark;
        ReleaseDC(edit, dc);
        return dark;
    }

    HWND parent_ = nullptr;
};

TEST_F(EditTest, TypingAndEditingKeysWorkAtTheCaret) {
    HWND edit = Make(ES_AUTOHSCROLL);
    SetFocus(edit);
    Type(edit, u"-ab c");
    EXPECT_EQ(Text(edit), u"-ab c");
    EXPECT_EQ(gChanges, 5);
    Key(edit, VK_LEFT);
    Key(edit, VK_LEFT);
    Type(edit, u"X");
    EXPECT_EQ(Text(edit), u"-abX c");
    Type(edit, u"\b\b");
    EXPECT_EQ(Text(edit), u"-a c");
    Key(edit, VK_HOME);
    Key(edit, VK_DELETE);
    Type(edit, u"\r\t\x1b"); // controls are not text
    EXPECT_EQ(Text(edit), u"a c");
    Key(edit, VK_END);
    Type(edit, u"\u00e9\u0416"); // é and Ж
    EXPECT_EQ(Text(edit), u"a c\u00e9\u0416");
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 5u);
    // Past the limit nothing more is taken.
    SendMessage(edit, EM_LIMITTEXT, 6, 0);
    Type(edit, u"xyz");
    EXPECT_EQ(Text(edit), u"a c\u00e9\u0416x");
    // A new text puts the caret at its start.
    SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"path"));
    Type(edit, u">");
    EXPECT_EQ(Text(edit), u">path");
}

TEST_F(EditTest, ReadOnlyLineTakesTextFromTheProgramOnly) {
    HWND edit = Make(ES_READONLY | ES_AUTOHSCROLL);
    SetFocus(edit);
    SetWindowText(edit, u"\\Windows\\calc.exe");
    Type(edit, u"zz\b");
    Key(edit, VK_DELETE);
    EXPECT_EQ(Text(edit), u"\\Windows\\calc.exe");
    EXPECT_EQ(gChanges, 0);
    WCHAR small[6] = {};
    EXPECT_EQ(GetWindowText(edit, small, 6), 5);
    EXPECT_EQ(std::u16string(small), u"\\Wind");
    SendMessage(edit, EM_SETREADONLY, FALSE, 0);
    Type(edit, u"!");
    EXPECT_EQ(Text(edit), u"!\\Windows\\calc.exe");
}

TEST_F(EditTest, LongLineScrollsToKeepTheCaretInView) {
    HWND edit = Make(ES_AUTOHSCROLL, 120);
    SetFocus(edit);
    Type(edit, std::u16string(40, u'W') + std::u16string(60, u' '));
    // Scrolled to the caret after the spaces: the right part shows only blanks.
    EXPECT_EQ(DarkPixels(edit, 20, 110), 0);
    Key(edit, VK_HOME);
    EXPECT_GT(DarkPixels(edit, 20, 110), 50);

    // Without scrolling the line stays at its start, the caret out of view.
    HWND fixed = Make(0, 120);
    SetFocus(fixed);
    Type(fixed, std::u16string(40, u'W') + std::u16string(60, u' '));
    EXPECT_EQ(Text(fixed).size(), 100u);
    EXPECT_GT(DarkPixels(fixed, 20, 110), 50);
}

TEST_F(EditTest, TextTypedWithTheDeviceToolArrives) {
    HWND edit = Make(ES_AUTOHSCROLL);
    SetForegroundWindow(parent_);
    SetFocus(edit);
    PumpMessages();
    const std::u16string expected = u"-q \"a b\";x=1";
    std::atomic<int> status{-1};
    std::thread typist([&] {
        status = RunDeviceTool(*gDevice, {"type", "-q \"a b\";x=1"}).status;
    });
    bool arrived = WaitFor(
        [&] {
            PumpMessages();
            return Text(edit) == expected;
        },
        10000);
    typist.join();
    EXPECT_EQ(status.load(), 0);
    EXPECT_TRUE(arrived) << Utf8FromWide(Text(edit));

    // A character the keyboard lacks types nothing at all.
    ToolResult missing = RunDeviceTool(*gDevice, {"type", "ab\xe4\xb8\xad"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("U+4E2D"), std::string::npos) << missing.err;
}

} // namespace
