// The run page's layout at both scales, the image push button, score bars
// and charts.
#include "benchmark.h"

#include "device_services.h"
#include "drawtext.h"
#include "metrics.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using testing_support::SharedDisplay;

namespace {

// One 240 by 320 display is shared by every test in this file.
SharedDisplay display(240, 320);

// Each WM_COMMAND that reaches the parent, recorded by ParentProc; TearDown clears it.
std::vector<std::pair<WPARAM, LPARAM>> Commands;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        Commands.push_back({wParam, lParam});
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeParent(int width, int height) {
    WNDCLASS wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"BENCHMARKVIEWTEST";
    RegisterClass(&wc); // already there after the first test
    return CreateWindowEx(0, u"BENCHMARKVIEWTEST", u"Views", WS_VISIBLE, 0, 0, width, height,
                          nullptr, nullptr, nullptr, nullptr);
}

// A child window's rectangle in its parent's client area: x, y, width, height.
std::vector<int> Placement(HWND child) {
    // GetWindowRect gives screen coordinates, so the parent's client origin in screen coordinates
    // is subtracted from them.
    RECT r;
    GetWindowRect(child, &r);
    POINT origin = {0, 0};
    ClientToScreen(GetParent(child), &origin);
    return {int(r.left - origin.x), int(r.top - origin.y), int(r.right - r.left),
            int(r.bottom - r.top)};
}

class BenchmarkViews : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(display->ok()); }
    // Releases the controls, the window and the globals, so the next test starts clean; the layout
    // test also calls it between its two cases.
    void TearDown() override {
        for (GButtonControl& button : Buttons)
            DestroyControl(&button);
        DestroyControl(&Picture);
        if (MainWindow)
            DestroyWindow(MainWindow);
        MainWindow = nullptr;
        ResultsList = nullptr;
        ScaleFactorX = ScaleFactorY = 0;
        Commands.clear();
    }
};

TEST_F(BenchmarkViews, RunPageLayoutAtBothScales) {
    struct {
        LONG factor;
        int width, height;
        std::vector<int> list, first, second, logo;
    } cases[] = {
        {1, 240, 320, {5, 5, 230, 140}, {5, 142, 113, 40}, {122, 142, 113, 40}, {45, 210, 150, 50}},
        {2,
         480,
         640,
         {10, 10, 460, 280},
         {10, 284, 226, 80},
         {244, 284, 226, 80},
         {90, 420, 300, 100}},
    };
    for (const auto& c : cases) {
        ScaleFactorX = ScaleFactorY = c.factor;
        MainWindow = MakeParent(c.width, c.height);
        ASSERT_NE(MainWindow, nullptr);
        CurrentBenchmarkPage = 0;
        ResultsList = CreateWindowEx(0, u"listbox", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                     MainWindow, nullptr, nullptr, nullptr);
        ASSERT_TRUE(CreateGButton(&Buttons[0], 0, 0, 0, 0, MainWindow, IDC_SHOW_RESULTS, nullptr));
        ASSERT_TRUE(CreateGButton(&Buttons[1], 0, 0, 0, 0, MainWindow, IDC_SHOW_COMPARE, nullptr));
        ASSERT_TRUE(CreatePictureBox(&Picture, 0, 0, 0, 0, MainWindow, IDC_LOGO, nullptr));
        ComputeGUI(MainWindow);
        EXPECT_EQ(Placement(ResultsList), c.list) << c.factor;
        EXPECT_EQ(Placement(Buttons[0].window), c.first) << c.factor;
        EXPECT_EQ(Placement(Buttons[1].window), c.second) << c.factor;
        EXPECT_EQ(Placement(Picture.window), c.logo) << c.factor; // the screen is portrait
        // Laying out the page gives the focus to its first button.
        EXPECT_EQ(GetFocus(), Buttons[0].window);
        TearDown();
    }
}

TEST_F(BenchmarkViews, ComparePageButtonsInARowAtTheTopLeft) {
    ScaleFactorX = ScaleFactorY = 1;
    MainWindow = MakeParent(240, 320);
    CurrentBenchmarkPage = 2;
    // Slots 2 to 4 get the IDs 1004 to 1006.
    for (int slot : {2, 3, 4})
        ASSERT_TRUE(CreateGButton(&Buttons[slot], 0, 0, 0, 0, MainWindow, 1002 + slot, nullptr));
    ComputeGUI(MainWindow);
    // The buttons are 40 by 20 and start every 45 pixels, which leaves 5 between them.
    EXPECT_EQ(Placement(Buttons[2].window), (std::vector<int>{5, 5, 40, 20}));
    EXPECT_EQ(Placement(Buttons[3].window), (std::vector<int>{50, 5, 40, 20}));
    EXPECT_EQ(Placement(Buttons[4].window), (std::vector<int>{95, 5, 40, 20}));
}

TEST_F(BenchmarkViews, ButtonSendsOnReleaseAnywhereAndNotWhenDisabled) {
    MainWindow = MakeParent(240, 320);
    GButtonControl& button = Buttons[0];
    // 0x12345 does not fit in 16 bits; the command delivers only its low word.
    ASSERT_TRUE(CreateGButton(&button, 10, 10, 60, 30, MainWindow, 0x12345, nullptr));
    LPARAM inside = MAKELPARAM(5, 5), outside = MAKELPARAM(200, 200);

    SendMessage(button.window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    EXPECT_EQ(button.pressed, 1);
    EXPECT_EQ(GetFocus(), button.window);
    // A release far outside the button still sends the command once a press was taken.
    SendMessage(button.window, WM_LBUTTONUP, 0, outside);
    ASSERT_EQ(Commands.size(), 1u);
    // The high word is 0, the notification code, and lParam carries the button's window.
    EXPECT_EQ(Commands[0].first, 0x2345u); // the command's low 16 bits
    EXPECT_EQ(Commands[0].second, reinterpret_cast<LPARAM>(button.window));
    EXPECT_EQ(button.pressed, 0);

    // A release without a press, and other keys, send nothing; Enter does.
    SendMessage(button.window, WM_LBUTTONUP, 0, inside);
    SendMessage(button.window, WM_KEYDOWN, VK_SPACE, 0);
    SendMessage(button.window, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(Commands.size(), 1u);
    SendMessage(button.window, WM_KEYDOWN, VK_RETURN, 0);
    SendMessage(button.window, WM_KEYUP, VK_RETURN, 0);
    EXPECT_EQ(Commands.size(), 2u);

    // Once the button is disabled, a press is not even recorded, so pressed stays 0.
    EnableWindow(button.window, FALSE);
    SendMessage(button.window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
    SendMessage(button.window, WM_LBUTTONUP, 0, inside);
    EXPECT_EQ(Commands.size(), 2u);
    EXPECT_EQ(button.pressed, 0);

    // The caption is kept, cut to its field.
    std::u16string longText(400, u'x');
    SendMessage(button.window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longText.c_str()));
    // The caption field holds 260 units: 259 characters and the terminator.
    EXPECT_EQ(std::u16string(button.caption).size(), 259u);
}

TEST_F(BenchmarkViews, ControlsAreReleasedOnceAndAgainFindNothing) {
    MainWindow = MakeParent(240, 320);
    ButtonImage = CreateBitmap(4, 2, 1, 32, nullptr);
    // With no font set, only the image and the button remain to be released.
    ListFont = nullptr;
    ASSERT_TRUE(CreateGButton(&Buttons[3], 0, 0, 10, 10, MainWindow, 1005, nullptr));
    HWND window = Buttons[3].window;
    EXPECT_EQ(DeinitGUI(), 1);
    EXPECT_EQ(ButtonImage, nullptr);
    EXPECT_EQ(Buttons[3].window, nullptr);
    EXPECT_FALSE(IsWindow(window));
    // DeinitGUI returns 1 both times, including when nothing is left to release.
    EXPECT_EQ(DeinitGUI(), 1); // nothing left to release
}

TEST_F(BenchmarkViews, ScoreBarHeightAndChartSlots) {
    RECT box = {0, 0, 10, 200};
    struct {
        double value;
        int top;
    } cases[] = {{7.5, 50}, {0.0, 200}, {10.0, 0}, {5.0, 100}, {12.0, 0}, {-1.0, 200}, {NAN, 200}};
    for (const auto& c : cases)
        EXPECT_EQ(ScoreBarTop(box, c.value), c.top) << c.value;
    EXPECT_EQ(ChartSlotWidth(240, 4), 21);
    // Doubling the screen width gives 43, not 42.
    EXPECT_EQ(ChartSlotWidth(480, 4), 43);

    // Drawn: the bar's colour fills it from its top down; above it the page
    // stays.
    ScaleFactorX = ScaleFactorY = 1;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(60, 260, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all = {0, 0, 60, 260};
    HBRUSH page = CreateSolidBrush(RGB(201, 199, 199));
    FillRect(memory, &all, page);
    DeleteObject(page);
    // The bar is 200 high from y 20, so 7.5 fills it from 20 + 50 = 70 down to 220; y 65 lies
    // above the fill and y 215 inside it, and x 20 is its left edge.
    RECT bar = {20, 20, 40, 220};
    DrawScoreBar(memory, bar, 7.5, u"CPU", RGB(255, 140, 140), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(memory, 30, 65), RGB(201, 199, 199));
    EXPECT_EQ(GetPixel(memory, 30, 215), RGB(255, 140, 140));
    EXPECT_EQ(GetPixel(memory, 20, 215), RGB(0, 0, 0)); // the outline
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// The results header of a 240-wide screen: a long device name with the date
// is set smaller until it fits, down to two thirds; a short one keeps its
// height.
TEST_F(BenchmarkViews, HeaderTextIsSetSmallerUntilItFits) {
    HDC memory = CreateCompatibleDC(nullptr);
    // Measures the text with a new font of the given height at weight 600, and deletes it
    // afterwards.
    auto width = [&](const WCHAR* text, int height) {
        HFONT font = platform::CreateTextFont(u"Tahoma", height, 600);
        HGDIOBJ old = SelectObject(memory, font);
        SIZE size{};
        GetTextExtentPoint32(memory, text, int(std::char_traits<WCHAR>::length(text)), &size);
        SelectObject(memory, old);
        DeleteObject(font);
        return int(size.cx);
    };
    const WCHAR* longHeader = u"Zestaro Virtual Handheld, 12/13/2026 17:53";
    ASSERT_GT(width(longHeader, 14), 230); // too wide at the design's height
    int fitted = FitTextHeight(memory, u"Tahoma", 14, 600, longHeader, 230);
    EXPECT_LT(fitted, 14);
    // 9 is two thirds of 14 rounded down (9.33).
    EXPECT_GE(fitted, 9);
    EXPECT_LE(width(longHeader, fitted), 230);
    EXPECT_EQ(FitTextHeight(memory, u"Tahoma", 14, 600, u"Phone, 1/2/2026 9:05", 230), 14);
    // Nothing fits in no room: the smallest allowed height, never less.
    EXPECT_EQ(FitTextHeight(memory, u"Tahoma", 14, 600, longHeader, 0), 9);
    DeleteDC(memory);
}

TEST_F(BenchmarkViews, ArrowKeyReleaseWalksTheSiblingsWithoutWrapping) {
    MainWindow = MakeParent(240, 320);
    for (int slot : {2, 3, 4})
        ASSERT_TRUE(CreateGButton(&Buttons[slot], 0, 0, 10, 10, MainWindow, 1002 + slot, nullptr));
    auto release = [](HWND from, UINT key) {
        MSG msg{};
        msg.hwnd = from;
        msg.message = WM_KEYUP;
        msg.wParam = key;
        // Returns true only when the focus moved: down and right go to the next sibling, up and
        // left to the previous one, and any other key does nothing.
        return MoveFocusOnKeyUp(msg);
    };
    SetFocus(Buttons[3].window);
    EXPECT_TRUE(release(Buttons[3].window, VK_DOWN));
    EXPECT_EQ(GetFocus(), Buttons[4].window);
    EXPECT_FALSE(release(Buttons[4].window, VK_RIGHT)); // the last one keeps it
    EXPECT_EQ(GetFocus(), Buttons[4].window);
    EXPECT_TRUE(release(Buttons[4].window, VK_LEFT));
    EXPECT_TRUE(release(Buttons[3].window, VK_UP));
    EXPECT_EQ(GetFocus(), Buttons[2].window);
    EXPECT_FALSE(release(Buttons[2].window, VK_UP));
    EXPECT_FALSE(release(Buttons[2].window, VK_RETURN));
    EXPECT_EQ(GetFocus(), Buttons[2].window);
}

TEST(BenchmarkShell, SwitchesCompareIgnoringCaseAsAWholeWord) {
    struct {
        const char16_t* commandLine;
        int page;
    } cases[] = {
        {u"-run", 0},   {u"-view", 1},   {u"-VIEW", 1},      {u"-Compare", 2}, {u"-compare", 2},
        {u"-views", 0}, {u"view", 0},    {u"-view ", 0},     {u" -view", 0},   {u"", 0},
        {nullptr, 0},   {u"-compar", 0}, {u"-run -view", 0},
    };
    // Only a whole switch matches, whatever its case; a prefix, a longer word, a space, two
    // switches, an empty line or no line at all leave the page at 0.
    for (const auto& c : cases)
        EXPECT_EQ(PageFromCommandLine(c.commandLine), c.page)
            << (c.commandLine ? Utf8FromWide(c.commandLine) : "(none)");
}

// The web links of pages 1 and 2 hold all four edges of the footer line and
// the product label (client 240 x 268 at factor 1): a tap on the last column
// or row still opens the page, one pixel beyond does not. Page 0 has none.
TEST(BenchmarkShell, WebLinksHoldAllFourEdgesOfTheirLines) {
    const LONG w = 240, h = 268;
    struct {
        int page;
        POINT tap;
        bool opens;
    } cases[] = {
        {1, {10, h - 20}, true},  {1, {w, h}, true},       {1, {9, h - 20}, false},
        {1, {10, h - 21}, false}, {1, {w + 1, h}, false},  {1, {w, h + 1}, false},
        {2, {w - 100, 5}, true},  {2, {w, 30}, true},      {2, {w - 101, 5}, false},
        {2, {w - 100, 4}, false}, {2, {w + 1, 30}, false}, {2, {w, 31}, false},
    };
    for (const auto& c : cases) {
        const PageSteps* page = PageStepsOf(c.page);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->link, nullptr);
        // PtInRect includes the left and top edges but excludes the right and bottom ones, so a
        // rectangle that accepts w and h but not w + 1 or h + 1 ends at w + 1 and h + 1.
        RECT link = page->link(w, h);
        EXPECT_EQ(bool(PtInRect(&link, c.tap)), c.opens)
            << "page " << c.page << " at " << c.tap.x << "," << c.tap.y;
    }
    // Page 0 has steps but no link; numbers outside 0 to 2 have no steps at all.
    EXPECT_EQ(PageStepsOf(0)->link, nullptr);
    EXPECT_EQ(PageStepsOf(3), nullptr);
    EXPECT_EQ(PageStepsOf(-1), nullptr);
}

} // namespace
