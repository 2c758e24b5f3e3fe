// The benchmark page: three items that start Benchmark to run its tests, to
// view the last result or to compare it with other devices.
#include "pages/page.h"
#include "companions/companions.h"
#include "shell/app.h"

#include "metrics.h"

namespace {

// "String<n>ZT" of each item.
const int ItemKeys[] = {34, 35, 36};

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

void Paint(HDC hdc, Page&) {
    PaintMenuRows(hdc, List);
}
void Stylus(int x, int y, BOOL down) {
    MenuListStylus(List, x, y, down);
}
void KeyDown(int key) {
    MenuListKeyDown(List, key);
}

} // namespace

const PageDescription BenchmarkPage = {
    .itemKeys = ItemKeys,
    .switchRows = nullptr,
    .itemCount = sizeof(ItemKeys) / sizeof(ItemKeys[0]),
    .countItems = nullptr,
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .heightBelowList = nullptr,
    .initItems = nullptr,
    .layout = Layout,
    .layoutRow = nullptr,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = nullptr,
};
