// The shell's visible pieces: file icons, message boxes answered by keys and
// taps, the soft-key bar and its menu, the Back key, the wait cursor.
#include "protocol.h"
#include "windows.h"

#include "test_device.h"
#include "device_services.h"

#include <gtest/gtest.h>
// After gtest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <thread>
#include <vector>

using testing_support::TestDevice;
using testing_support::TestDisplay;
using testing_support::WaitFor;

namespace {

// Every test runs on one device display (the window system keeps the first
// display it opened).

// The icon drawn on white, as pixels.
std::vector<COLORREF> IconPixels(HICON icon, int size) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, size, size, WHITENESS);
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// Taps and keys through the X server, as a person gives them.
class Person {
  public:
    explicit Person(const std::string& display) : x_(XOpenDisplay(display.c_str())) {}
    ~Person() {
        if (x_)
            XCloseDisplay(x_);
    }
    bool ok() const { return x_ != nullptr; }
    void Tap(int x, int y) {
        XTestFakeMotionEvent(x_, -1, x, y, 0);
        XTestFakeButtonEvent(x_, 1, True, 0);
        XTestFakeButtonEvent(x_, 1, False, 0);
        XSync(x_, False);
    }
    void Key(KeySym key) {
        KeyCode code = XKeysymToKeycode(x_, key);
        XTestFakeKeyEvent(x_, code, True, 0);
        XTestFakeKeyEvent(x_, code, False, 0);
        XSync(x_, False);
    }

  private:
    Display* x_;
};

struct Received {
    SHACTIVATEINFO activate = {};
    int settingChanges = 0;
    std::vector<WPARAM> commands;
    std::vector<LPARAM> hotkeys;
    int taps = 0;
    int keys = 0;
};
Received* gReceived = nullptr;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COMMAND:
        gReceived->commands.push_back(LOWORD(wParam));
        return 0;
    case WM_HOTKEY:
        gReceived->hotkeys.push_back(lParam);
        return 0;
    case WM_LBUTTONDOWN:
        ++gReceived->taps;
        return 0;
    case WM_KEYDOWN:
        ++gReceived->keys;
        return 0;
    case WM_ACTIVATE:
        SHHandleWMActivate(hwnd, wParam, lParam, &gReceived->activate, 0);
        return 0;
    case WM_SETTINGCHANGE:
        SHHandleWMSettingChange(hwnd, wParam, lParam, &gReceived->activate);
        ++gReceived->settingChanges;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump(int milliseconds) {
    DWORD end = GetTickCount() + milliseconds;
    do {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        Sleep(5);
    } while (int(end - GetTickCount()) > 0);
}

template <typename F> bool PumpUntil(F condition, int milliseconds) {
    DWORD end = GetTickCount() + milliseconds;
    while (!condition()) {
        if (int(end - GetTickCount()) <= 0)
            return false;
        Pump(10);
    }
    return true;
}

// The zestaro main window's bar: "OK" at the left, "MENU" with Help and
// About at the right; and a one-key bar.
const SHMENUITEM kMenuItems[] = {{205, u"&Help"}, {0, nullptr}, {206, u"&About"}};
const SHMENUPOPUP kPopups[] = {{u"MENU", kMenuItems, 3}};
const SHMENUBARBUTTON kTwoKeys[] = {
    {I_IMAGENONE, 30003, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, u"OK", NOMENU},
    {I_IMAGENONE, 30005, TBSTATE_ENABLED, TBSTYLE_DROPDOWN | TBSTYLE_AUTOSIZE, u"MENU", 0},
};
const SHMENUBARBUTTON kOneKey[] = {
    {I_IMAGENONE, 40000, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, u"OK", NOMENU},
};
const SHMENUBARRESOURCE kMainBar = {204, 204, kTwoKeys, 2, kPopups, 1};
const SHMENUBARRESOURCE kBenchmarkBar = {102, 0, kOneKey, 1, nullptr, 0};

class Shell : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device_ = new TestDevice;
        // A 320 x 320 framebuffer, so that the screen can turn.
        display_ = new TestDisplay(320, 320, device_);
        platform::SetDisplaySize(240, 320);
    }
    static void TearDownTestSuite() {
        delete display_;
        delete device_;
    }
    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        gReceived = &received_;
        WNDCLASS wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"ShellTestOwner";
        RegisterClass(&wc);
        owner_ =
            CreateWindowEx(0, u"ShellTestOwner", u"Owner", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        SetForegroundWindow(owner_);
        SetFocus(owner_);
        Pump(100);
    }
    void TearDown() override {
        if (IsWindow(owner_))
            DestroyWindow(owner_);
        Pump(50);
        gReceived = nullptr;
    }

    static TestDevice* device_;
    static TestDisplay* display_;
    HWND owner_ = nullptr;
    Received received_;
};
TestDevice* Shell::device_ = nullptr;
TestDisplay* Shell::display_ = nullptr;

TEST_F(Shell, FileIconsForProgramShortcutFileAndFolder) {
    const UINT flags = SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON; // 0x111
    ASSERT_EQ(flags, 0x111u);
    std::vector<std::vector<COLORREF>> looks;
    for (const char16_t* path : {u"\\Windows\\calc.exe", u"\\Windows\\StartUp\\Monitor.LNK",
                                 u"\\My Documents\\notes.txt"}) {
        SHFILEINFO info = {};
        ASSERT_NE(SHGetFileInfo(path, FILE_ATTRIBUTE_NORMAL, &info, sizeof info, flags), 0u);
        ASSERT_NE(info.hIcon, nullptr);
        ICONINFO parts = {};
        ASSERT_TRUE(GetIconInfo(info.hIcon, &parts));
        BITMAP record = {};
        GetObject(parts.hbmColor, sizeof record, &record);
        EXPECT_EQ(record.bmWidth, 16); // small icon on a 96 dpi screen
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        looks.push_back(IconPixels(info.hIcon, 16));
        EXPECT_TRUE(DestroyIcon(info.hIcon));
    }
    EXPECT_NE(looks[0], looks[1]);
    EXPECT_NE(looks[0], looks[2]);
    EXPECT_NE(looks[1], looks[2]);

    // Without the attributes flag the file must exist; folders get their own icon.
    SHFILEINFO info = {};
    EXPECT_EQ(SHGetFileInfo(u"\\Windows\\missing.exe", 0, &info, sizeof info, SHGFI_ICON), 0u);
    ASSERT_NE(SHGetFileInfo(u"\\Windows", 0, &info, sizeof info,
                            SHGFI_ICON | SHGFI_DISPLAYNAME | SHGFI_TYPENAME),
              0u);
    EXPECT_EQ(std::u16string(info.szDisplayName), u"Windows");
    EXPECT_EQ(std::u16string(info.szTypeName), u"Folder");
    EXPECT_EQ(IconPixels(info.hIcon, 32).size(), 32u * 32u);
    DestroyIcon(info.hIcon);
    EXPECT_EQ(SHGetFileInfo(nullptr, 0, &info, sizeof info, SHGFI_ICON), 0u);
    EXPECT_EQ(SHGetFileInfo(u"\\..\\x.exe", 0, &info, sizeof info, SHGFI_ICON), 0u);
}

TEST_F(Shell, BeepNeverWaits) {
    DWORD start = GetTickCount();
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(MessageBeep(0));
    EXPECT_LT(GetTickCount() - start, 1000u);
}

// Runs `act` on a second thread once the box with `caption` is on screen,
// while this thread sits in MessageBox; returns its answer.
template <typename F>
int AnswerBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type, F act) {
    std::atomic<bool> acted{false};
    std::thread person([&] {
        HWND box = nullptr;
        if (WaitFor([&] { return (box = FindWindow(u"MessageBox", caption)) != nullptr; }, 5000)) {
            Sleep(100);
            act(box);
            // An answer that did not come closes the box, so the test ends.
            if (!WaitFor([&] { return !IsWindow(box); }, 5000))
                PostMessage(box, WM_CLOSE, 0, 0);
        }
        acted = true;
    });
    int answer = MessageBox(owner, text, caption, type);
    person.join();
    EXPECT_TRUE(acted);
    return answer;
}

TEST_F(Shell, MessageBoxAnsweredByKeys) {
    Person person(display_->name());
    ASSERT_TRUE(person.ok());
    // Return takes OK.
    EXPECT_EQ(AnswerBox(owner_, u"Saved as \\My Documents\\1.jpg", protocol::kBenchmarkTitle,
                        MB_OK | MB_ICONINFORMATION, [&](HWND) { person.Key(XK_Return); }),
              IDOK);
    // Escape (the Back key) says No; Right then Return says No too; Return says Yes.
    EXPECT_EQ(AnswerBox(owner_, u"Reset the device now?", protocol::kZestaroTitle,
                        MB_YESNO | MB_ICONEXCLAMATION, [&](HWND) { person.Key(XK_Escape); }),
              IDNO);
    EXPECT_EQ(AnswerBox(owner_, u"Reset the device now?", protocol::kZestaroTitle, MB_YESNO,
                        [&](HWND) {
                            person.Key(XK_Right);
                            person.Key(XK_Return);
                        }),
              IDNO);
    EXPECT_EQ(AnswerBox(owner_, u"Reset the device now?", protocol::kZestaroTitle, MB_YESNO,
                        [&](HWND) { person.Key(XK_Return); }),
              IDYES);
    // While a box was open the owner got none of those keys.
    EXPECT_EQ(received_.keys, 0);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(Shell, MessageBoxAnsweredByTapsAndModal) {
    Person person(display_->name());
    ASSERT_TRUE(person.ok());
    int answer = AnswerBox(owner_, u"Reset the device now?", protocol::kZestaroTitle,
                           MB_YESNO | MB_ICONEXCLAMATION, [&](HWND box) {
                               RECT r;
                               GetWindowRect(box, &r);
                               // A tap on the owner above the box does nothing.
                               person.Tap(120, r.top - 10);
                               // The second button, right of the middle, near the bottom.
                               int s = 1;
                               int middle = (r.left + r.right) / 2;
                               person.Tap(middle + 6 * s + 32 * s, r.bottom - 8 * s - 12 * s);
                           });
    EXPECT_EQ(answer, IDNO);
    Pump(100);
    EXPECT_EQ(received_.taps, 0);
    EXPECT_EQ(FindWindow(u"MessageBox", protocol::kZestaroTitle), nullptr);
    // A tap on the first button says Yes.
    answer = AnswerBox(owner_, u"Text", protocol::kZestaroTitle, MB_YESNO, [&](HWND box) {
        RECT r;
        GetWindowRect(box, &r);
        int middle = (r.left + r.right) / 2;
        person.Tap(middle - 6 - 32, r.bottom - 8 - 12);
    });
    EXPECT_EQ(answer, IDYES);
}

TEST_F(Shell, SoftKeysAndMenuSendCommands) {
    Person person(display_->name());
    ASSERT_TRUE(person.ok());
    ASSERT_TRUE(SHAddMenuBarResource(nullptr, &kMainBar));
    SHMENUBARINFO info = {};
    info.cbSize = sizeof info;
    info.hwndParent = owner_;
    info.nToolBarId = 204;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    HWND bar = info.hwndMB;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SHFindMenuBar(owner_), bar);
    Pump(100);
    // Across the bottom of the screen, as high as the taskbar.
    RECT r;
    ASSERT_TRUE(GetWindowRect(bar, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 240);
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(r.bottom - r.top, 26);

    // The left key sends its command.
    person.Tap(40, 310);
    ASSERT_TRUE(PumpUntil([&] { return !received_.commands.empty(); }, 3000));
    EXPECT_EQ(received_.commands.back(), 30003u);

    // A tap on the window brings it forward, its bar still in front of it.
    person.Tap(120, 150);
    ASSERT_TRUE(PumpUntil([&] { return received_.taps == 1; }, 3000));
    person.Tap(40, 310);
    ASSERT_TRUE(PumpUntil([&] { return received_.commands.size() == 2; }, 3000));
    received_.commands.pop_back();

    // The right key opens its menu above the bar, at the right.
    person.Tap(200, 310);
    HWND menu = nullptr;
    ASSERT_TRUE(
        PumpUntil([&] { return (menu = FindWindow(u"menu_popup", nullptr)) != nullptr; }, 3000));
    RECT m;
    GetWindowRect(menu, &m);
    EXPECT_EQ(m.right, 240);
    EXPECT_LE(m.bottom, r.top);
    // A tap on the last item ("About") sends it and closes the menu.
    person.Tap((m.left + m.right) / 2, m.bottom - 13);
    ASSERT_TRUE(PumpUntil([&] { return received_.commands.size() == 2; }, 3000));
    EXPECT_EQ(received_.commands.back(), 206u);
    EXPECT_TRUE(PumpUntil([] { return FindWindow(u"menu_popup", nullptr) == nullptr; }, 3000));

    // By keys: open it again, Down skips the separator to "About", Up comes
    // back to "Help", Return chooses.
    person.Tap(200, 310);
    ASSERT_TRUE(PumpUntil([] { return FindWindow(u"menu_popup", nullptr) != nullptr; }, 3000));
    Pump(50);
    person.Key(XK_Down);
    person.Key(XK_Up);
    person.Key(XK_Return);
    ASSERT_TRUE(PumpUntil([&] { return received_.commands.size() == 3; }, 3000));
    EXPECT_EQ(received_.commands.back(), 205u);
    // Escape closes it without a command.
    person.Tap(200, 310);
    ASSERT_TRUE(PumpUntil([] { return FindWindow(u"menu_popup", nullptr) != nullptr; }, 3000));
    Pump(50);
    person.Key(XK_Escape);
    EXPECT_TRUE(PumpUntil([] { return FindWindow(u"menu_popup", nullptr) == nullptr; }, 3000));
    Pump(100);
    EXPECT_EQ(received_.commands.size(), 3u);

    // The Back key, overridden with "no default, notify", reaches the owner as
    // WM_HOTKEY for press and release.
    SetForegroundWindow(owner_);
    SetFocus(owner_);
    Pump(50);
    SendMessage(bar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    person.Key(XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return received_.hotkeys.size() == 2; }, 3000));
    EXPECT_EQ(HIWORD(received_.hotkeys[0]), VK_TBACK);
    EXPECT_EQ(LOWORD(received_.hotkeys[1]) & MOD_KEYUP, MOD_KEYUP);
    EXPECT_EQ(received_.keys, 0);

    EXPECT_TRUE(DestroyWindow(bar));
    EXPECT_EQ(SHFindMenuBar(owner_), nullptr);
}

// A program window that makes its bar while it is being created, as the
// programs do.
HWND gCreatedBar = nullptr;
LRESULT CALLBACK BarInCreateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        SHMENUBARINFO info = {};
        info.cbSize = sizeof info;
        info.hwndParent = hwnd;
        info.nToolBarId = 102;
        gCreatedBar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
        SendMessage(gCreatedBar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(3, 3));
        return 0;
    }
    return OwnerProc(hwnd, msg, wParam, lParam);
}

TEST_F(Shell, OneKeyBarMadeDuringCreationAndBadDefinitions) {
    Person person(display_->name());
    ASSERT_TRUE(SHAddMenuBarResource(nullptr, &kBenchmarkBar));
    DestroyWindow(owner_);
    WNDCLASS wc = {};
    wc.lpfnWndProc = BarInCreateProc;
    wc.lpszClassName = protocol::kBenchmarkClass;
    RegisterClass(&wc);
    owner_ = CreateWindowEx(0, protocol::kBenchmarkClass, protocol::kBenchmarkTitle, WS_VISIBLE,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    ASSERT_NE(gCreatedBar, nullptr);
    SHMENUBARINFO info = {};
    Pump(100);
    person.Tap(40, 310); // the single key sits at the left
    ASSERT_TRUE(PumpUntil([&] { return !received_.commands.empty(); }, 3000));
    EXPECT_EQ(received_.commands.back(), 40000u);
    person.Tap(200, 310); // nothing at the right
    Pump(200);
    EXPECT_EQ(received_.commands.size(), 1u);
    // The Back key override asked for during creation holds.
    SetForegroundWindow(owner_);
    SetFocus(owner_);
    Pump(50);
    person.Key(XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return received_.hotkeys.size() == 2; }, 3000));

    // Bars that cannot be made: an unknown definition, no owner.
    info.cbSize = sizeof info;
    info.hwndParent = owner_;
    info.nToolBarId = 9999;
    EXPECT_FALSE(SHCreateMenuBar(&info));
    // The bar goes with its owner.
    DestroyWindow(owner_);
    Pump(100);
    EXPECT_FALSE(IsWindow(gCreatedBar));
    info.nToolBarId = 102;
    info.hwndParent = nullptr;
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_FALSE(SHCreateMenuBar(nullptr));
    SHMENUBARRESOURCE three = {7, 7, kTwoKeys, 3, nullptr, 0};
    EXPECT_FALSE(SHAddMenuBarResource(nullptr, &three));
}

TEST_F(Shell, TurningTheScreenMovesBarAndWindow) {
    ASSERT_TRUE(SHAddMenuBarResource(nullptr, &kMainBar));
    SHMENUBARINFO info = {};
    info.cbSize = sizeof info;
    info.hwndParent = owner_;
    info.nToolBarId = 204;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    Pump(100);
    ASSERT_TRUE(platform::RotateDisplay());
    EXPECT_TRUE(PumpUntil([&] { return received_.settingChanges > 0; }, 3000));
    RECT bar, window;
    EXPECT_TRUE(PumpUntil(
        [&] {
            GetWindowRect(info.hwndMB, &bar);
            return bar.right == 320 && bar.bottom == 240;
        },
        3000));
    EXPECT_EQ(bar.top, 240 - 26);
    // The window fills the space between the taskbar and the bar again.
    GetWindowRect(owner_, &window);
    EXPECT_EQ(window.right, 320);
    EXPECT_EQ(window.bottom, 240 - 26);
    ASSERT_TRUE(platform::SetDisplaySize(240, 320));
    EXPECT_TRUE(PumpUntil(
        [&] {
            GetWindowRect(info.hwndMB, &bar);
            return bar.right == 240 && bar.bottom == 320;
        },
        3000));
}

TEST_F(Shell, WaitCursorShowsInTheMiddle) {
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(LoadCursor(nullptr, IDC_WAIT), wait);
    HCURSOR previous = SetCursor(wait);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_NE(FindWindow(u"WaitCursor", nullptr), nullptr);
    EXPECT_EQ(SetCursor(previous), wait);
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(FindWindow(u"WaitCursor", nullptr), nullptr);
}

} // namespace
