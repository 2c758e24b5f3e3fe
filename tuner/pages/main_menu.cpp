// The main menu: seven items, one per function page and the last one
// restoring the original settings, above the logo.
#include "pages/page.h"
#include "pages/window_state.h"

#include "metrics.h"

using namespace main_menu;

namespace {

// "String<n>ZT" of each item.
const int ItemKeys[] = {17, 18, 19, 20, 21, 22, 23};

int HeightBelowList() {
    return ScaleY(41);
}

void Layout(Page& p) {
    LayoutBelowList(p, p.slots[SLOT_BELOW_LIST]);
    LayoutLogo(p.slots[SLOT_LOGO]);
}

// The one action of a row: its page, or the restore question on the last item.
void Activate(int row) {
    const Page& p = Pages[PAGE_MAIN];
    if (p.list.firstVisible + row == p.list.itemCount - 1) {
        ConfirmRestoreDefaults();
        PageRedraw();
    } else {
        OpenPage(row);
    }
}

const MenuList List = {
    .page = PAGE_MAIN,
    .keyTrack = true,
    .relayoutOnScroll = FALSE,
    .pressOnReturn = false,
    .chosen = Activate,
};

} // namespace

const PageDescription MainMenuPage = {
    .itemKeys = ItemKeys,
    .itemCount = sizeof(ItemKeys) / sizeof(ItemKeys[0]),
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .heightBelowList = HeightBelowList,
    .layout = Layout,
    .menuList = &List,
};
