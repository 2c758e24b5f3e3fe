// The extras page: switches for the two companion programs and the power
// management of the communication drivers.
#include "pages/page.h"
#include "companions/companions.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "support.h"

namespace {

// "String<n>ZT" of each item.
const int ItemKeys[] = {31, 32, 33};

enum Item {
    ITEM_SHUTKEY = 0,
    ITEM_POWERGAUGE = 1,
    ITEM_POWER_MANAGEMENT = 2,
};

enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_BOTTOM = 2,
    SLOT_FIRST_ROW = 3,
};

void ReadStates(Page& p) {
    ReadDwordValue(HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), &TrueShutKeyValue);
    ReadDwordValue(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), &PowerGaugeValue);
    ReadDwordValue(HKEY_LOCAL_MACHINE, ASYNCMAC_KEY, TEXT("DisablePowerManagement"),
                   &DisablePowerManagement);
    struct Switch {
        int item;
        bool on;
    } const switches[] = {
        {ITEM_SHUTKEY, TrueShutKeyValue != 0},
        {ITEM_POWERGAUGE, PowerGaugeValue != 0},
        {ITEM_POWER_MANAGEMENT, DisablePowerManagement == 0},
    };
    for (const Switch& s : switches) {
        p.itemHasSwitch[s.item] = 1;
        p.itemOn[s.item] = s.on;
    }
}

void Layout(Page& p) {
    int W = ScreenWidth;
    int H = ScreenHeight;
    int T = TaskbarHeight;
    SetSlot(p.slots[SLOT_BELOW_LIST], 0, ShownRows(p) * ScaleY(40), W, H - 2 * T, IMG_NONE);
    SetSlot(p.slots[SLOT_BOTTOM], 0, H - 2 * T, W, H - T, IMG_NONE);
}

void LayoutRow(Page& p, PageSlot& s, int item, BOOL) {
    LayoutSwitchRow(p, s, item, ScaleX(4));
}

void Paint(HDC hdc, Page& p) {
    PaintListSlots(hdc, false);
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++) {
        int slot = F + row;
        const PageSlot& s = p.slots[slot];
        if (s.partCount >= 2) {
            DrawElement(hdc, slot, 0, FALSE);
            DrawElement(hdc, slot, 1, FALSE);
            DrawItemText(hdc, row, s.parts[1].rect, TextLeft);
        } else {
            DrawItemText(hdc, row, s.rect, TextLeft);
        }
    }
}

// The one action of a row: its switch.
void Activate(int slot, int row) {
    BYTE redraw = 0;
    ToggleExtrasOption(slot, row, &redraw);
    RedrawIf(redraw);
}

void Stylus(int x, int y, BOOL down) {
    Page& p = Pages[PAGE_EXTRAS];
    int row = RowAt(x, y);
    if (row < 0) {
        ScrollButtons(TRUE, x, y, down);
        return;
    }
    int slot = FirstRowSlot(p) + row;
    PageSlot& s = p.slots[slot];
    bool onSwitch = s.partCount == 2 && PointIn(s.parts[0].rect, x, y);
    if (down) {
        PressRow(slot);
        if (onSwitch)
            PressPart(slot, 0);
        return;
    }
    if (s.partCount == 2)
        s.focusPart = 0;
    if (onSwitch)
        Activate(slot, row);
    if (!WholeWindowRedrawn())
        RepaintSlot(slot);
}

void KeyDown(int key) {
    const Page& p = Pages[PAGE_EXTRAS];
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
        Activate(slot, row);
    }
}

} // namespace

const PageDescription ExtrasPage = {
    .itemKeys = ItemKeys,
    .itemCount = sizeof(ItemKeys) / sizeof(ItemKeys[0]),
    .countItems = nullptr,
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .heightBelowList = nullptr,
    .initItems = nullptr,
    .readStates = ReadStates,
    .layout = Layout,
    .layoutRow = LayoutRow,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = nullptr,
};
