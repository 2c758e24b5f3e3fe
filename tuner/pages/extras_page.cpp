// The extras page: switches for the two companion programs and the power
// management of the communication drivers.
#include "pages/page.h"
#include "pages/window_state.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "support.h"

using namespace extras_page;

namespace {

const SwitchRow Rows[] = {
    {31, &ShutKeySetting},
    {32, &PowerGaugeSetting},
    {33, &PowerManagementSetting},
};

void Layout(Page& p) {
    LayoutBelowList(p, p.slots[SLOT_BELOW_LIST]);
    LayoutBottomBand(p.slots[SLOT_BOTTOM]);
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

} // namespace

const PageDescription ExtrasPage = {
    .switchRows = Rows,
    .itemCount = sizeof(Rows) / sizeof(Rows[0]),
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .layout = Layout,
    .layoutRow = LayoutRow,
    .switchList = &List,
};
