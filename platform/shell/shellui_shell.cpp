// The shell's helpers for program windows: activation, setting changes,
// full-screen windows and the Back key.
#include "aygshell.h"
#include "device_services.h"

using namespace shellui;

BOOL SHInitExtraControls() {
    return TRUE;
} // every control class is always there

// Keeps the record of the window's activation and, when the window comes to
// the front, puts its menu bar in front of it (the bar belongs on top of its
// window) and gives the focus back to where it was.
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD) {
    if (!hwnd || !info)
        return FALSE;
    bool active = LOWORD(wParam) != WA_INACTIVE;
    info->fActive = active ? 1 : 0;
    if (!active) {
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || GetParent(focus) == hwnd))
            info->hwndLastFocus = focus;
        return TRUE;
    }
    if (HWND bar = SHFindMenuBar(hwnd))
        SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (info->hwndLastFocus && IsWindow(info->hwndLastFocus) && GetFocus() != info->hwndLastFocus)
        SetFocus(info->hwndLastFocus);
    return TRUE;
}

// After the screen turned, a window that filled the space between the
// taskbar and the bottom fills it again at the new size.
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* info) {
    if (!hwnd || !info)
        return FALSE;
    if (wParam != SETTINGCHANGE_RESET)
        return TRUE;
    RECT rect;
    if (!GetWindowRect(hwnd, &rect))
        return FALSE;
    int top = rect.top;
    int bottom = ScreenHeight();
    if (HWND bar = SHFindMenuBar(hwnd))
        if (IsWindowVisible(bar))
            bottom -= BarHeight();
    MoveWindow(hwnd, 0, top, ScreenWidth(), std::max(0, bottom - top), TRUE);
    return TRUE;
}

// The window is placed by its program (the whole screen); here it is put in
// front of everything, the taskbar included, while it asks to hide it.
BOOL SHFullScreen(HWND hwnd, DWORD state) {
    if (!IsWindow(hwnd))
        return FALSE;
    if (state & SHFS_HIDETASKBAR)
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

// The Back key as a key for the focus window: an edit line deletes the
// character before the caret.
BOOL SHSendBackToFocusWindow(UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_HOTKEY || HIWORD(lParam) != VK_TBACK)
        return FALSE;
    HWND focus = GetFocus();
    if (!focus)
        return FALSE;
    if (LOWORD(lParam) & MOD_KEYUP) {
        PostMessage(focus, WM_KEYUP, VK_BACK, LPARAM(0xC0000001));
    } else {
        PostMessage(focus, WM_KEYDOWN, VK_BACK, 1);
        PostMessage(focus, WM_CHAR, 8, 1);
    }
    return TRUE;
}
