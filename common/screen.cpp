// Small pieces of the programs' screens.
#include "screen.h"

#include "stringtable.h"

WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))), shown_(true) {
    ShowCursor(TRUE);
}

WaitCursor::~WaitCursor() {
    End();
}

void WaitCursor::End() {
    if (!shown_)
        return;
    shown_ = false;
    SetCursor(previous_);
    ShowCursor(FALSE);
}

int ShowStringMessage(HWND owner, LPCWSTR textKey, LPCWSTR caption, UINT type) {
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(textKey, 255));
    return MessageBox(owner, text, caption, type);
}
