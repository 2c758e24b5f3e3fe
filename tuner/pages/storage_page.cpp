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

void AskDeleteBrowserFiles() {
    if (ShowStringMessage(MainWindow, TEXT("String56ZT"), protocol::kZestaroTitle, MB_YESNO) ==
        IDYES) {
        WaitCursor wait;
        DeleteBrowserFiles();
    }
    PageRedraw();
}

const SwitchRow Rows[] = {
    {24, &FatCacheSetting},
    {25, &ReplStoreCacheSetting},
    {26, &BrowserCacheSetting},
    {27, nullptr, AskDeleteBrowserFiles},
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

const SwitchRows List = {
    .page = PAGE_STORAGE,
    .keyTrack = true,
    .tapFocusesRow = true,
    .textFormat = TextFormat,
    .toggleLogName = TEXT("ToggleStorageOption"),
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
