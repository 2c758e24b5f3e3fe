// Windows of a test on its display: a parent window for the controls under
// test, and running what is queued for the thread.
#pragma once

#include "windows.h"

namespace testing_support {

// A visible 240 x 320 top-level window of the class, which is registered
// with `proc` on first use; null when it cannot be made.
HWND CreateParentWindow(const WCHAR* className, WNDPROC proc, const WCHAR* title);

// Runs what is queued for this thread (paints included) until nothing is left.
void PumpMessages();

} // namespace testing_support
