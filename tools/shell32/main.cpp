// shell32: the device shell, installed as \Windows\shell32.exe. It owns the
// taskbar across the top of the screen (class "HHTaskbar", empty title),
// starts the StartUp folder's shortcuts when the device starts, and carries
// out the soft reset that KernelIoControl(IOCTL_HAL_REBOOT) asks for: every
// other device program ends, then the StartUp shortcuts start again.
//
// The taskbar is 26 pixels high on a 240 x 320 screen and twice that on a
// double-density screen (480 x 640 and larger), as the window system counts
// it (platform::TaskbarHeight); a rotation keeps the height.
#include "windows.h"

#include "programs.h"
#include "device_services.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT_PTR kClockTimer = 1;
// How long programs get to close their windows, then to end after SIGTERM.
constexpr int kPoliteCloseMs = 2000;
constexpr int kTerminateMs = 1000;

HWND Taskbar = nullptr;
UINT ResetMessage = 0;
// What the taskbar shows now: the foreground window's title and the time.
WCHAR ShownTitle[MAX_PATH] = u"";
WCHAR ShownTime[16] = u"";

// --- StartUp ---

// Starts every shortcut of the StartUp folder, in the order of their names.
void StartStartupPrograms() {
    WCHAR folder[MAX_PATH];
    if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_STARTUP, FALSE))
        return;
    std::u16string pattern = std::u16string(folder) + u"\\*.lnk";
    std::vector<std::u16string> shortcuts;
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile(pattern.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                shortcuts.push_back(std::u16string(folder) + u"\\" + found.cFileName);
        } while (FindNextFile(find, &found));
        FindClose(find);
    }
    std::sort(shortcuts.begin(), shortcuts.end());
    for (const std::u16string& shortcut : shortcuts) {
        SHELLEXECUTEINFO info;
        std::memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        info.lpFile = shortcut.c_str();
        info.nShow = SW_SHOW;
        ShellExecuteEx(&info); // a broken shortcut does not stop the others
    }
}

// --- Soft reset ---

struct TopWindow {
    HWND hwnd;
    DWORD pid;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    reinterpret_cast<std::vector<TopWindow>*>(param)->push_back({hwnd, pid});
    return TRUE;
}

// Ends every device program but the shell, then starts the StartUp folder's
// programs again. Politely first: each window of a program gets WM_CLOSE (a
// window of a program outside this window system the close request X
// offers), and a program that has not ended after the grace gets SIGTERM,
// later SIGKILL. Only processes whose executable lies in the device's root
// folder are touched.
void ResetDevice() {
    std::vector<pid_t> programs = devicectl::DeviceProcesses(getpid());
    std::vector<TopWindow> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    auto closeWindows = [&](pid_t pid) {
        bool asked = false;
        for (const TopWindow& w : windows) {
            if (static_cast<pid_t>(w.pid) != pid || w.hwnd == Taskbar)
                continue;
            // Posted, not sent: a program that does not answer must not hold
            // up the reset. A foreign X client takes no posted message; for
            // it DestroyWindow is the polite request and returns at once.
            if (!PostMessage(w.hwnd, WM_CLOSE, 0, 0))
                DestroyWindow(w.hwnd);
            asked = true;
        }
        return asked;
    };
    devicectl::EndProcesses(programs, closeWindows, kPoliteCloseMs, kTerminateMs);
    StartStartupPrograms();
}

// --- The taskbar window ---

// Reads what the taskbar should show; true when it differs from what it shows.
bool UpdateShownState() {
    WCHAR title[MAX_PATH] = u"";
    HWND foreground = GetForegroundWindow();
    if (foreground != nullptr && foreground != Taskbar)
        GetWindowText(foreground, title, MAX_PATH);
    SYSTEMTIME now;
    GetLocalTime(&now);
    WCHAR time[16];
    StringCchPrintf(time, 16, u"%d:%02d", now.wHour, now.wMinute);
    bool changed = wcscmp(title, ShownTitle) != 0 || wcscmp(time, ShownTime) != 0;
    StringCchCopy(ShownTitle, MAX_PATH, title);
    StringCchCopy(ShownTime, 16, time);
    return changed;
}

// Draws the whole taskbar: the bar, the foreground window's title at the
// left, the time at the right.
// Copies `text` into `out`, shortened to its longest start that fits `maxWidth`
// pixels together with "..." when the whole text does not fit.
void FitText(HDC dc, const WCHAR* text, int maxWidth, WCHAR* out, size_t outSize) {
    StringCchCopy(out, outSize, text);
    int length = static_cast<int>(wcslen(out));
    SIZE size = {0, 0};
    GetTextExtentPoint32(dc, out, length, &size);
    if (size.cx <= maxWidth)
        return;
    const WCHAR dots[] = u"...";
    SIZE dotsSize = {0, 0};
    GetTextExtentPoint32(dc, dots, 3, &dotsSize);
    int fit = 0;
    GetTextExtentExPoint(dc, out, length, std::max<int>(0, maxWidth - dotsSize.cx), &fit, nullptr,
                         &size);
    fit = std::clamp(fit, 0, length);
    if (fit > 0 && out[fit - 1] >= 0xD800 && out[fit - 1] <= 0xDBFF)
        --fit; // never half a surrogate pair
    out[fit] = u'\0';
    StringCchCat(out, outSize, dots);
}

// It shares the soft-key bar's colours, so the top and the bottom of the
// screen look alike. `memory` is the window's off-screen buffer.
void PaintTaskbar(HDC memory, const RECT& bar) {
    int width = std::max<LONG>(1, bar.right - bar.left);
    int height = std::max<LONG>(1, bar.bottom - bar.top);

    int scale = shellui::Scale();
    RECT area = {0, 0, width, height};
    shellui::Gradient(memory, area, shellui::kBarTop, shellui::kBarBottom);
    // A light line along the bottom edge parts the bar from the window below.
    shellui::Fill(memory, RECT{0, height - scale, width, height}, shellui::kBarTop);

    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = std::max(8, height - 8 * scale);
    lf.lfWeight = FW_BOLD;
    StringCchCopy(lf.lfFaceName, LF_FACESIZE, u"Tahoma");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ oldFont = SelectObject(memory, font);
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, shellui::kBarText);

    int margin = 4 * scale;
    RECT timeRect = {margin, 0, width - margin, height};
    DrawText(memory, ShownTime, -1, &timeRect, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    SIZE timeSize = {0, 0};
    GetTextExtentPoint32(memory, ShownTime, static_cast<int>(wcslen(ShownTime)), &timeSize);
    // The title keeps clear of the clock; a long one ends in "...".
    RECT titleRect = {margin, 0, width - 3 * margin - timeSize.cx, height};
    if (titleRect.right > titleRect.left) {
        WCHAR title[MAX_PATH];
        FitText(memory, ShownTitle, titleRect.right - titleRect.left, title, MAX_PATH);
        DrawText(memory, title, -1, &titleRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }

    SelectObject(memory, oldFont);
    DeleteObject(font);
}

LRESULT CALLBACK TaskbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ResetMessage && ResetMessage != 0) {
        ResetDevice();
        return 1;
    }
    switch (message) {
    case WM_CREATE:
        SetTimer(hwnd, kClockTimer, 1000, nullptr);
        return 0;
    case WM_TIMER:
        if (wParam == kClockTimer && UpdateShownState())
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_ERASEBKGND:
        return 1; // PaintTaskbar covers the whole window
    case WM_PAINT: {
        shellui::PaintBuffer buffer(hwnd);
        if (buffer.dc() != nullptr)
            PaintTaskbar(buffer.dc(), buffer.client());
        return 0;
    }
    case WM_SETTINGCHANGE: {
        // The screen turned: the taskbar spans the new width.
        RECT rect;
        GetWindowRect(hwnd, &rect);
        MoveWindow(hwnd, 0, 0, GetSystemMetrics(SM_CXSCREEN), rect.bottom - rect.top, TRUE);
        return 0;
    }
    case WM_DESTROY:
        KillTimer(hwnd, kClockTimer);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

int main() {
    // One shell per device.
    if (FindWindow(platform::kTaskbarClass, platform::kTaskbarTitle) != nullptr)
        return 0;

    HINSTANCE instance = GetModuleHandle(nullptr);
    WNDCLASS wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = TaskbarProc;
    wc.hInstance = instance;
    wc.lpszClassName = platform::kTaskbarClass;
    if (RegisterClass(&wc) == 0)
        return 1;
    ResetMessage = RegisterWindowMessage(platform::kDeviceResetMessage);
    UpdateShownState();
    Taskbar = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, platform::kTaskbarClass,
                             platform::kTaskbarTitle, WS_POPUP | WS_VISIBLE, 0, 0,
                             GetSystemMetrics(SM_CXSCREEN), platform::TaskbarHeight(), nullptr,
                             nullptr, instance, nullptr);
    if (Taskbar == nullptr)
        return 1;
    UpdateWindow(Taskbar);

    StartStartupPrograms();

    MSG msg;
    BOOL got;
    while ((got = GetMessage(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return 1; // the display went away
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}
