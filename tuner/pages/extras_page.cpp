// The extras page: switches for the two companion programs and the power
// management of the communication drivers.
#include "pages/page.h"
#include "pages/window_state.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "support.h"

using namespace extras_page;

namespace {

// Their order gives the item numbers of the extras_page Item enum; the texts are String31ZT to
// String33ZT.
const SwitchRow Rows[] = {
    {31, &ShutKeySetting},
    {32, &PowerGaugeSetting},
    {33, &PowerManagementSetting},
};

// The rows themselves are laid out by LayoutRows, which calls LayoutRow for each shown row.
void Layout(Page& p) {
    LayoutBelowList(p, p.slots[SLOT_BELOW_LIST]);
    LayoutBottomBand(p.slots[SLOT_BOTTOM]);
}

void LayoutRow(Page& p, PageSlot& s, int item, BOOL) {
    // A partial layout is done the same as a full one.
    LayoutSwitchRow(p, s, item, ScaleX(4));
}

// A tap only reaches a row's switch; texts are drawn on one line, left aligned.
const SwitchRows List = {
    .page = PAGE_EXTRAS,
    .keyTrack = false,
    .tapFocusesRow = false,
    .textFormat = nullptr,
    .toggleLogName = TEXT("ToggleExtrasOption"),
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
