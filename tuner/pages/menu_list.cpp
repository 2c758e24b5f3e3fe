// Lists whose rows each do one thing when chosen (the main menu, the
// benchmark page): the rows' texts painted, a tap on a row or on the scroll
// buttons, and the arrow and action keys. Each page names its own action in
// its MenuList.
#include "pages/page.h"

void PaintMenuRows(HDC hdc, const MenuList& list) {
    const Page& p = Pages[list.page];
    PaintListSlots(hdc, list.keyTrack);
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++)
        DrawItemText(hdc, row, p.slots[F + row].rect, TextCentred);
}

void MenuListStylus(const MenuList& list, int x, int y, BOOL down) {
    int row = RowAt(x, y);
    if (row < 0) {
        ScrollButtons(list.relayoutOnScroll, x, y, down);
        return;
    }
    if (down)
        PressRow(FirstRowSlot(Pages[list.page]) + row);
    else
        list.chosen(row);
}

void MenuListKeyDown(const MenuList& list, int key) {
    int row = FocusedRow();
    if (row < 0)
        return;
    if (key == VK_RETURN) {
        if (list.pressOnReturn)
            PressRow(Pages[list.page].focusedSlot);
        list.chosen(row);
    } else if (!StepFocusAlongList(IsUpward(key), FALSE)) {
        Beep();
    }
}
