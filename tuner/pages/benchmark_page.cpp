// The benchmark page: three items that start Benchmark to run its tests, to
// view the last result or to compare it with other devices.
#include "pages/page.h"
#include "companions/companions.h"
#include "pages/window_state.h"

#include "metrics.h"

using namespace benchmark_page;

namespace {

// "String<n>ZT" of each item.
const int ItemKeys[] = {34, 35, 36};

void Layout(Page& p) {
    LayoutBelowList(p, p.slots[SLOT_BELOW_LIST]);
    LayoutBottomBand(p.slots[SLOT_BOTTOM]);
}

void Activate(int row) {
    PageFocusSlot(FirstRowSlot(Pages[PAGE_BENCHMARK]) + row);
    PageSetCursorItem(row);
    LaunchBenchmark(row + PageFirstVisibleItem());
}

const MenuList List = {
    .page = PAGE_BENCHMARK,
    .keyTrack = false,
    .relayoutOnScroll = TRUE,
    .pressOnReturn = true,
    .chosen = Activate,
};

} // namespace

const PageDescription BenchmarkPage = {
    .itemKeys = ItemKeys,
    .itemCount = sizeof(ItemKeys) / sizeof(ItemKeys[0]),
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .layout = Layout,
    .menuList = &List,
};
