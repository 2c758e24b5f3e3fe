// The storage page: switches for the file-system caches, the browser's cache
// limit and temporary folder, the way cabinet files are opened, and the
// question that deletes the browser's files.
#include "pages/page.h"
#include "pages/window_state.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "screen.h"
#include "support.h"

using namespace storage_page;

namespace {

const SwitchRow Rows[] = {
    {24, &FatCacheSetting},
    {25, &ReplStoreCacheSetting},
    {26, &BrowserCacheSetting},
    {27, nullptr}, // the question that deletes the browser's files
    {28, &TempFilesToCardSetting},
    {29, &CabNoDeleteSetting},
    {30, nullptr},
};

// A row without a switch is its text alone.
void LayoutRow(Page& p, PageSlot& s, int item, BOOL) {
    if (LayoutSwitchRow(p, s, item, 0))
        return;
    SetPart(s.parts[0], s.rect.left + ScaleX(4), s.rect.top, s.rect.right - ScaleX(4),
            s.rect.top + SkinHeight(IMG_ITEM), IMG_NONE);
    s.parts[0].pressed = 0;
    s.partCount = 1;
}

// The two long texts wrap.
UINT TextFormat(int item) {
    return item == ITEM_DELETE_BROWSER_FILES || item == ITEM_TEMP_TO_CARD ? TextWrapped : TextLeft;
}

void AskDeleteBrowserFiles() {
    if (ShowStringMessage(MainWindow, TEXT("String56ZT"), protocol::kZestaroTitle, MB_YESNO) ==
        IDYES) {
        WaitCursor wait;
        DeleteBrowserFiles();
    }
    PageRedraw();
}

// The one action of a row: its switch (when `onSwitch`), or the question of
// the text-only row that deletes the browser's files.
void Activate(int slot, int row, bool onSwitch) {
    const Page& p = Pages[PAGE_STORAGE];
    int item = p.list.firstVisible + row;
    if (p.slots[slot].partCount == 2) {
        if (onSwitch) {
            DebugLog(1, TEXT("ToggleStorageOption [%d][%d]"), slot, item);
            ToggleSwitchRow(PAGE_STORAGE, slot, row);
        }
    } else if (item == ITEM_DELETE_BROWSER_FILES) {
        AskDeleteBrowserFiles();
    }
}

// A tap moves the cursor and the focus to the row.
void Tapped(int slot, int row, bool onSwitch) {
    Page& p = Pages[PAGE_STORAGE];
    p.list.cursorItem = p.list.firstVisible + row;
    p.list.cursorPart = 0;
    p.focusedSlot = slot;
    p.slots[slot].focusPart = 0;
    Activate(slot, row, onSwitch);
}

void Entered(int slot, int row) {
    Activate(slot, row, true);
}

const SwitchRows List = {
    .page = PAGE_STORAGE,
    .keyTrack = true,
    .textFormat = TextFormat,
    .tapped = Tapped,
    .entered = Entered,
};

} // namespace

const PageDescription StoragePage = {
    .switchRows = Rows,
    .itemCount = sizeof(Rows) / sizeof(Rows[0]),
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .layoutRow = LayoutRow,
    .switchList = &List,
};
