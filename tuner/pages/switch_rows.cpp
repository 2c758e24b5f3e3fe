// Lists whose rows carry a switch at their left and the item's text beside
// it (the storage and extras pages): a switch turned over, the rows painted,
// and a tap or the action key on a row. Each page gives its rows and its
// SwitchRows as data.
#include "pages/page.h"

#include "support.h"

namespace {

// The one thing a row does: its switch turned over (`onSwitch`), or the
// action of a row without a switch.
void ActivateRow(const SwitchRows& rows, int slot, int row, bool onSwitch) {
    const Page& p = Pages[rows.page];
    const PageDescription& d = *PageTable[rows.page];
    int item = p.list.firstVisible + row;
    if (p.slots[slot].partCount == 2) {
        if (onSwitch) {
            DebugLog(1, TEXT("%s [%d][%d]"), rows.toggleLogName, slot, item);
            PageFocusRowPart(slot, row, 0);
            ToggleSwitchRow(rows.page, slot, row);
        }
    } else if (d.switchRows && item >= 0 && item < d.itemCount && d.switchRows[item].action) {
        d.switchRows[item].action();
    }
}

void TapRow(const SwitchRows& rows, int slot, int row, bool onSwitch) {
    if (rows.tapFocusesRow)
        PageFocusRowPart(slot, row, 0);
    else if (Pages[rows.page].slots[slot].partCount == 2)
        MoveFocusPart(slot, -1, 0);
    ActivateRow(rows, slot, row, onSwitch);
}

} // namespace

void ToggleSwitchRow(int page, int slot, int row) {
    Page& p = Pages[page];
    const PageDescription& d = *PageTable[page];
    int item = p.list.firstVisible + row;
    if (item < 0 || item >= MAX_ITEMS)
        return;
    // The switch turns over from what it shows, once its setting is stored:
    // a write the registry refuses leaves it as it was.
    bool on = p.itemOn[item] == 0;
    const Setting* setting =
        d.switchRows && item < d.itemCount ? d.switchRows[item].setting : nullptr;
    Outcome outcome;
    if (setting)
        outcome = Set(*setting, on);
    if (!outcome.notSaved)
        PageSetSwitch(slot, row, on);
    PageRedraw();
    ShowOutcome(outcome);
}

void PaintSwitchRows(HDC hdc, const SwitchRows& rows) {
    const Page& p = Pages[rows.page];
    PaintListSlots(hdc, rows.keyTrack);
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++) {
        int slot = F + row;
        const PageSlot& s = p.slots[slot];
        UINT format = rows.textFormat ? rows.textFormat(p.list.firstVisible + row) : TextLeft;
        if (s.partCount >= 2) {
            DrawElement(hdc, slot, 0, FALSE);
            DrawElement(hdc, slot, 1, FALSE);
            DrawItemText(hdc, row, s.parts[1].rect, format);
        } else if (s.partCount == 1) {
            DrawItemText(hdc, row, s.parts[0].rect, format);
        } else {
            DrawItemText(hdc, row, s.rect, format);
        }
    }
}

void SwitchRowsStylus(const SwitchRows& rows, int x, int y, BOOL down) {
    Page& p = Pages[rows.page];
    int row = RowAt(x, y);
    if (row < 0) {
        ScrollButtons(TRUE, x, y, down);
        return;
    }
    int slot = FirstRowSlot(p) + row;
    const PageSlot& s = p.slots[slot];
    bool onSwitch = s.partCount == 2 && PtInRect(&s.parts[0].rect, POINT{x, y});
    if (down) {
        PressRow(slot);
        if (onSwitch)
            PressPart(slot, 0);
        return;
    }
    TapRow(rows, slot, row, onSwitch);
    if (!WholeWindowRedrawn())
        RepaintSlot(slot);
}

void SwitchRowsKeyDown(const SwitchRows& rows, int key) {
    const Page& p = Pages[rows.page];
    int row = FocusedRow();
    if (row < 0)
        return;
    if (key != VK_RETURN) {
        if (!StepFocusAlongList(IsUpward(key), TRUE))
            Beep();
        return;
    }
    int slot = p.focusedSlot;
    if (p.slots[slot].partCount == 2) {
        PressRow(slot);
        PressPart(slot, 0);
    }
    ActivateRow(rows, slot, row, true);
}
