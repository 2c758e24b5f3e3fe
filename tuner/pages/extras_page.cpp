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
    const SwitchState switches[] = {
        {ITEM_SHUTKEY, TrueShutKeyValue != 0},
        {ITEM_POWERGAUGE, PowerGaugeValue != 0},
        {ITEM_POWER_MANAGEMENT, DisablePowerManagement == 0},
    };
    SetSwitchStates(p, switches);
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

// The one action of a row: its switch.
void Toggle(int slot, int row) {
    BYTE redraw = 0;
    ToggleExtrasOption(slot, row, &redraw);
    RedrawIf(redraw);
}

// A tap puts the focus on the row's switch, and on the switch it toggles.
void Tapped(int slot, int row, bool onSwitch) {
    PageSlot& s = Pages[PAGE_EXTRAS].slots[slot];
    if (s.partCount == 2)
        s.focusPart = 0;
    if (onSwitch)
        Toggle(slot, row);
}

void Entered(int slot, int row) {
    if (Pages[PAGE_EXTRAS].slots[slot].partCount == 2)
        Toggle(slot, row);
}

const SwitchRows Rows = {
    .page = PAGE_EXTRAS,
    .keyTrack = false,
    .textFormat = nullptr,
    .tapped = Tapped,
    .entered = Entered,
};

void Paint(HDC hdc, Page&) {
    PaintSwitchRows(hdc, Rows);
}
void Stylus(int x, int y, BOOL down) {
    SwitchRowsStylus(Rows, x, y, down);
}
void KeyDown(int key) {
    SwitchRowsKeyDown(Rows, key);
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
