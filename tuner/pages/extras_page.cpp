// The extras page: switches for the two companion programs and the power
// management of the communication drivers.
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "support.h"

namespace {

const SwitchRow Rows[] = {
    {31, &ShutKeySetting},
    {32, &PowerGaugeSetting},
    {33, &PowerManagementSetting},
};

enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_BOTTOM = 2,
    SLOT_FIRST_ROW = 3,
};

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
    DebugLog(1, TEXT("ToggleExtrasOption [%d][%d]"), slot, row);
    PageFocusRowPart(slot, row, 0);
    ToggleSwitchRow(PAGE_EXTRAS, slot, row);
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

const SwitchRows List = {
    .page = PAGE_EXTRAS,
    .keyTrack = false,
    .textFormat = nullptr,
    .tapped = Tapped,
    .entered = Entered,
};

void Paint(HDC hdc, Page&) {
    PaintSwitchRows(hdc, List);
}
void Stylus(int x, int y, BOOL down) {
    SwitchRowsStylus(List, x, y, down);
}
void KeyDown(int key) {
    SwitchRowsKeyDown(List, key);
}

} // namespace

const PageDescription ExtrasPage = {
    .itemKeys = nullptr,
    .switchRows = Rows,
    .itemCount = sizeof(Rows) / sizeof(Rows[0]),
    .countItems = nullptr,
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .heightBelowList = nullptr,
    .initItems = nullptr,
    .layout = Layout,
    .layoutRow = LayoutRow,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = nullptr,
};
