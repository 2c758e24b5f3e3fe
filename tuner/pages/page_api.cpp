// The pages' calls on the page on screen; they act on the current page.
#include "pages/page.h"
#include "pages/window_state.h"

namespace {

// Set when a page's action asked for the whole window to be drawn again.
bool WholeWindowInvalid = false;

Page& Current() {
    return Pages[CurrentPage];
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_SLOTS;
}

bool ValidPart(int slot, int part) {
    return ValidSlot(slot) && part >= 0 && part < MAX_PARTS;
}

} // namespace

void StartInputEvent() {
    WholeWindowInvalid = false;
}

bool WholeWindowRedrawn() {
    return WholeWindowInvalid;
}

void PageRedraw() {
    WholeWindowInvalid = true;
    if (MainWindow)
        InvalidateRect(MainWindow, nullptr, TRUE);
}

void PageSetSlotImage(int slot, int image) {
    if (!ValidSlot(slot))
        return;
    Current().slots[slot].image = image;
    RepaintSlot(slot);
}

void PageSetPartImage(int slot, int part, int image) {
    if (!ValidPart(slot, part))
        return;
    SlotPart& sp = Current().slots[slot].parts[part];
    sp.image = image;
    if (MainWindow)
        InvalidateRect(MainWindow, &sp.rect, TRUE);
}

void PageFocusSlot(int slot) {
    if (!ValidSlot(slot))
        return;
    Current().focusedSlot = slot;
    RepaintSlot(slot);
}

void PageFocusRowPart(int slot, int row, int part) {
    if (!ValidSlot(slot))
        return;
    Page& p = Current();
    p.list.cursorItem = p.list.firstVisible + row;
    p.list.cursorPart = part;
    p.slots[slot].focusPart = part;
    p.focusedSlot = slot;
}

int PageCursorItem() {
    return Current().list.cursorItem;
}

void PageSetCursorItem(int item) {
    Current().list.cursorItem = item;
}

void PageSetSwitch(int slot, int row, BOOL on) {
    if (!ValidSlot(slot))
        return;
    Page& p = Current();
    PageSlot& s = p.slots[slot];
    int image = on ? IMG_ITEM_ON : IMG_ITEM_OFF;
    if (row < 0) {
        s.image = image;
    } else {
        int item = p.list.firstVisible + row;
        if (item >= 0 && item < MAX_ITEMS)
            p.itemOn[item] = on ? 1 : 0;
        if (s.partCount >= 1)
            s.parts[0].image = image;
    }
    RepaintSlot(slot);
}

void PageUpdateRows() {
    LayoutPage(CurrentPage, TRUE);
}

void PageReload() {
    InitPageContent(CurrentPage);
    LayoutPage(CurrentPage, FALSE);
}

int PageFirstVisibleItem() {
    return Current().list.firstVisible;
}

void PageShowListItem(int item) {
    Page& p = Current();
    if (item < 0 || item >= p.list.itemCount)
        return;
    int last = p.list.itemCount - ShownRows(p);
    int first = FirstRowSlot(p);
    if (item <= last) {
        p.list.firstVisible = item;
        p.focusedSlot = first;
    } else {
        p.list.firstVisible = last;
        p.focusedSlot = first + (item - last);
    }
    p.list.cursorItem = item;
    if (ValidSlot(p.focusedSlot))
        p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
}
