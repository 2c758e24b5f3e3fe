// Stylus and navigation keys on the pages: what they share. Each page's
// handlers (see its file) find the element under the stylus or the focus and
// start its one action; here are the entry points, the rows under the stylus
// and the focus, and the focus walk along a list. What they change on the
// page goes through page_api.
#include "pages/page.h"
#include "pages/window_state.h"

#include "support.h"

#include <cstring>

namespace {

Page& Current() {
    return Pages[CurrentPage];
}

void KeyDown(int key) {
    Page& p = Current();
    const PageDescription& d = *PageTable[CurrentPage];
    // After a tap the focus is gone; an arrow brings it back: on the cursor
    // item of a list, on the page's home slot elsewhere.
    if (p.focusedSlot == -1) {
        if (d.firstRowSlot != 0)
            FocusToCursor(key);
        else if (IsArrow(key))
            MoveFocusSlot(-1, d.focusHome);
        return;
    }
    if (d.menuList)
        MenuListKeyDown(*d.menuList, key);
    else if (d.switchList)
        SwitchRowsKeyDown(*d.switchList, key);
    else if (d.keyDown)
        d.keyDown(key);
}

} // namespace

bool IsArrow(int key) {
    return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
}

void Beep() {
    MessageBeep(1);
}

// Either order of the bounds; the right and bottom edges belong to the next element.
bool IsUpward(int key) {
    return key == VK_LEFT || key == VK_UP;
}

int RowAt(int x, int y) {
    const Page& p = Current();
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    for (int row = 0; row < V; row++) {
        if (PtInRect(&p.slots[F + row].rect, POINT{x, y}))
            return row;
    }
    return -1;
}

int FocusedRow() {
    const Page& p = Current();
    int row = p.focusedSlot - FirstRowSlot(p);
    return row >= 0 && row < ShownRows(p) ? row : -1;
}

bool StepFocusAlongList(bool up, BOOL relayout) {
    Page& p = Current();
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    if (up) {
        if (p.focusedSlot > F)
            MoveFocusRow(p.focusedSlot, TRUE);
        else if (p.list.firstVisible > 0)
            ScrollByOne(TRUE, relayout);
        else
            return false;
    } else {
        if (p.focusedSlot < F + V - 1)
            MoveFocusRow(p.focusedSlot, FALSE);
        else if (p.list.cursorItem < p.list.itemCount - 1)
            ScrollByOne(FALSE, relayout);
        else
            return false;
    }
    return true;
}

void HandleStylus(int x, int y, BOOL down) {
    if (CurrentPage < 0 || CurrentPage >= PAGE_COUNT)
        return;
    StartInputEvent();
    ClearFocus();
    const PageDescription& d = *PageTable[CurrentPage];
    if (d.menuList)
        MenuListStylus(*d.menuList, x, y, down);
    else if (d.switchList)
        SwitchRowsStylus(*d.switchList, x, y, down);
    else if (d.stylus)
        d.stylus(x, y, down);
    if (!down && !WholeWindowRedrawn())
        PageReleasePressed();
}

void HandleKey(UINT message, int key, LPARAM) {
    if (CurrentPage < 0 || CurrentPage >= PAGE_COUNT)
        return;
    if (key != VK_RETURN && !IsArrow(key))
        return;
    StartInputEvent();
    if (message == WM_KEYDOWN) {
        KeyDown(key);
    } else if (message == WM_KEYUP && key == VK_RETURN) {
        if (PageTable[CurrentPage]->keyUp)
            PageTable[CurrentPage]->keyUp(key);
    }
}

void ScrollButtons(BOOL relayout, int x, int y, BOOL down) {
    const Page& p = Current();
    if (!p.list.scrollable)
        return;
    int upSlot = p.firstRowSlotFixed + 1;
    int button;
    BOOL up;
    int pushed;
    if (PtInRect(&p.slots[upSlot].rect, POINT{x, y})) {
        button = upSlot;
        up = TRUE;
        pushed = IMG_SCROLLUP_PUSH;
    } else if (PtInRect(&p.slots[upSlot + 1].rect, POINT{x, y})) {
        button = upSlot + 1;
        up = FALSE;
        pushed = IMG_SCROLLDOWN_PUSH;
    } else {
        return;
    }
    if (down)
        SetPressedImage(button, TRUE, pushed);
    else
        ScrollStep(button, up, relayout);
}

void OpenPage(int row) {
    int page = Current().list.firstVisible + row + 1;
    if (page <= PAGE_MAIN || page >= PAGE_COUNT)
        return;
    CurrentPage = page;
    DebugLog(1, TEXT("currp %d"), CurrentPage);
    // The switches show what is stored now, whatever changed them since.
    ReadSwitchStates(page);
    LayoutPage(CurrentPage, FALSE);
    PageRedraw();
}
