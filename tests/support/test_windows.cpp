/*
 * Gives a test a visible top-level window to parent its controls, and drains the thread's queue so
 * paints run without a message loop.
 */
#include "test_windows.h"

namespace testing_support {

HWND CreateParentWindow(const WCHAR* className, WNDPROC proc, const WCHAR* title) {
    WNDCLASS known = {};
    // An already registered class is reused, so a later call's `proc` is ignored for that name.
    if (!GetClassInfo(nullptr, className, &known)) {
        WNDCLASS wc = {};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = className;
        if (RegisterClass(&wc) == 0)
            return nullptr;
    }
    return CreateWindow(className, title, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                        nullptr);
}

void PumpMessages() {
    MSG msg;
    // PM_REMOVE peeking never waits, so this returns once the queue is empty.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

} // namespace testing_support
