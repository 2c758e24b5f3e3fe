// Small pieces of the programs' screens.
#include "screen.h"

#include "stringtable.h"

// Keeps the cursor that SetCursor replaced so End can put it back, and raises the show count that
// End lowers again.
WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))), shown_(true) {
    ShowCursor(TRUE);
}

WaitCursor::~WaitCursor() {
    End();
}

// shown_ makes End act once, so an explicit End followed by the destructor restores the cursor and
// lowers the show count only one time.
void WaitCursor::End() {
    if (!shown_)
        return;
    shown_ = false;
    SetCursor(previous_);
    ShowCursor(FALSE);
}

bool AnswerMainWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                             SHACTIVATEINFO* activateInfo, HWND* menuBar, LRESULT* answer) {
    switch (message) {
    case WM_DESTROY:
        if (*menuBar)
            DestroyWindow(*menuBar);
        *menuBar = nullptr;
        PostQuitMessage(0);
        *answer = 0;
        return true;
    case WM_ACTIVATE:
        SHHandleWMActivate(hwnd, wParam, lParam, activateInfo, 0);
        *answer = 0;
        return true;
    // Answering 1 reports the background as erased, so nothing paints over a page before its own
    // paint.
    case WM_ERASEBKGND:
        *answer = 1;
        return true;
    default:
        return false;
    }
}

int ShowStringMessage(HWND owner, LPCWSTR textKey, LPCWSTR caption, UINT type) {
    WCHAR text[256];
    // The looked-up text sits in this thread's buffer, which its next lookup overwrites, so it is
    // copied before MessageBox runs.
    StringCchCopy(text, 256, GetString(textKey, 255));
    return MessageBox(owner, text, caption, type);
}
