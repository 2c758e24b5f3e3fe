// Stylus and navigation keys on the pages: what they share. Each page's
// handlers (see its file) find the element under the stylus or the focus and
// start its one action; here are the entry points, pressed feedback,
// scrolling and the keyboard focus walk.
#include "pages/page.h"
#include "pages/window_state.h"

#include "support.h"

#include <cstring>

namespace {

Page& Current() {
    return Pages[CurrentPage];
}

void Repaint(const RECT& rect) {
    if (MainWindow)
        InvalidateRect(MainWindow, &rect, TRUE);
}

bool IsArrow(int key) {
    return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
}

void ReleasePressed() {
    Page& p = Current();
    for (int slot = 0; slot < p.slotCount && slot < MAX_SLOTS; slot++) {
        PageSlot& s = p.slots[slot];
        if (!s.pressed)
            continue;
        s.pressed = 0;
        Repaint(s.rect);
        for (int part = 0; part < s.partCount && part < MAX_PARTS; part++) {
            if (s.parts[part].pressed) {
                s.parts[part].pressed = 0;
                Repaint(s.parts[part].rect);
            }
        }
    }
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

void RepaintSlot(int slot) {
    if (slot >= 0 && slot < MAX_SLOTS)
        Repaint(Current().slots[slot].rect);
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

void PressRow(int slot) {
    SetPressed(slot, TRUE);
}

void PressPart(int slot, int part) {
    PageSlot& s = Current().slots[slot];
    s.parts[part].pressed = 1;
    Repaint(s.parts[part].rect);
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
        ReleasePressed();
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

// --- Focus and pressed state of the current page ---

void ClearFocus() {
    Page& p = Current();
    p.focusedSlot = -1;
    for (int slot = 0; slot < p.slotCount && slot < MAX_SLOTS; slot++)
        p.slots[slot].focusPart = -1;
}

void FocusToCursor(int key) {
    Page& p = Current();
    if (IsArrow(key)) {
        int F = FirstRowSlot(p);
        int V = ShownRows(p);
        int first = p.list.firstVisible;
        if (p.list.itemCount - V < p.list.cursorItem) {
            p.list.firstVisible = p.list.itemCount - V;
            p.focusedSlot = F + p.list.cursorItem - p.list.firstVisible;
        } else {
            p.list.firstVisible = p.list.cursorItem;
            p.focusedSlot = F;
        }
        if (p.list.firstVisible < 0)
            p.list.firstVisible = 0;
        // The rows' images follow the scrolled list at once.
        if (p.list.firstVisible != first)
            LayoutPage(CurrentPage, TRUE);
        if (p.focusedSlot >= 0 && p.focusedSlot < MAX_SLOTS)
            p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
    }
    PageRedraw();
}

void MoveFocusRow(int slot, BOOL up) {
    Page& p = Current();
    int to = up ? slot - 1 : slot + 1;
    if (to < 0 || to >= MAX_SLOTS || slot < 0 || slot >= MAX_SLOTS)
        return;
    p.focusedSlot = to;
    p.list.cursorItem += up ? -1 : 1;
    p.slots[to].focusPart = p.slots[slot].focusPart;
    p.list.cursorPart = p.slots[slot].focusPart;
    RepaintSlot(slot);
    RepaintSlot(to);
}

void ScrollByOne(BOOL up, BOOL relayout) {
    Page& p = Current();
    p.list.firstVisible += up ? -1 : 1;
    p.list.cursorItem += up ? -1 : 1;
    if (relayout)
        LayoutPage(CurrentPage, TRUE);
    PageRedraw();
}

void FocusRowFromButton(int buttonSlot, BOOL last) {
    Page& p = Current();
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    p.list.cursorItem = last ? p.list.firstVisible + V - 1 : p.list.firstVisible;
    p.focusedSlot = last ? F + V - 1 : F;
    p.slots[p.focusedSlot].focusPart = 0;
    p.list.cursorPart = 0;
    RepaintSlot(buttonSlot);
    RepaintSlot(p.focusedSlot);
}

void FocusButtonFromRow(int rowSlot, int buttonSlot) {
    Page& p = Current();
    p.focusedSlot = buttonSlot;
    p.slots[rowSlot].focusPart = 0;
    RepaintSlot(rowSlot);
    RepaintSlot(buttonSlot);
}

void MoveFocusPart(int slot, int fromPart, int toPart) {
    PageSlot& s = Current().slots[slot];
    s.focusPart = toPart;
    if (fromPart >= 0 && fromPart < MAX_PARTS)
        Repaint(s.parts[fromPart].rect);
    if (toPart >= 0 && toPart < MAX_PARTS)
        Repaint(s.parts[toPart].rect);
}

void MoveFocusSlot(int fromSlot, int toSlot) {
    Current().focusedSlot = toSlot;
    RepaintSlot(fromSlot);
    RepaintSlot(toSlot);
}

void SetPressed(int slot, BOOL pressed) {
    Current().slots[slot].pressed = pressed ? 1 : 0;
    RepaintSlot(slot);
}

void SetPressedImage(int slot, BOOL pressed, int image) {
    PageSlot& s = Current().slots[slot];
    s.pressed = pressed ? 1 : 0;
    s.image = image;
    RepaintSlot(slot);
}

void SetPartPressedImage(int slot, int part, BOOL pressed, int image) {
    SlotPart& sp = Current().slots[slot].parts[part];
    sp.pressed = pressed ? 1 : 0;
    sp.image = image;
    Repaint(sp.rect);
}

void SyncFocusToCursor() {
    Page& p = Current();
    int first = p.list.firstVisible;
    int V = ShownRows(p);
    if (p.list.cursorItem >= first && p.list.cursorItem <= first + V - 1) {
        p.focusedSlot = FirstRowSlot(p) + p.list.cursorItem - first;
        p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
    }
}

void ScrollStep(int slot, BOOL up, BOOL relayout) {
    Page& p = Current();
    p.slots[slot].image = up ? IMG_SCROLLUP : IMG_SCROLLDOWN;
    int V = ShownRows(p);
    if ((up && p.list.firstVisible == 0) ||
        (!up && p.list.firstVisible + V - 1 >= p.list.itemCount - 1)) {
        SyncFocusToCursor();
        Beep();
        return;
    }
    p.list.firstVisible += up ? -1 : 1;
    SyncFocusToCursor();
    if (relayout)
        LayoutPage(CurrentPage, TRUE);
    PageRedraw();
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
