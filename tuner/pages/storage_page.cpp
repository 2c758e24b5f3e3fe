// The storage page: switches for the file-system caches, the browser's cache
// limit and temporary folder, the way cabinet files are opened, and the
// question that deletes the browser's files.
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "stringtable.h"
#include "support.h"

#include <cwchar>

namespace {

// "String<n>ZT" of each item.
const int ItemKeys[] = {24, 25, 26, 27, 28, 29, 30};

enum Item {
    ITEM_FAT_CACHE = 0,
    ITEM_REPLSTORE_CACHE = 1,
    ITEM_BROWSER_CACHE = 2,
    ITEM_DELETE_BROWSER_FILES = 3,
    ITEM_TEMP_TO_CARD = 4,
    ITEM_CAB_NODELETE = 5,
};

enum Slot {
    SLOT_FIRST_ROW = 1,
};

void ReadStates(Page& p) {
    ReadDwordValue(HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("CacheSize"), &FatCacheSize);
    ReadDwordValue(HKEY_LOCAL_MACHINE, REPLSTORE_KEY, TEXT("ReplStoreCacheSize"),
                   &ReplStoreCacheSize);
    ReadDwordValue(HKEY_CURRENT_USER, BROWSER_CACHE_KEY, TEXT("CacheLimit"), &BrowserCacheLimit);
    ReadDwordValue(HKEY_LOCAL_MACHINE, ProductKey, TEXT("storperfIETmpToStorage"), &IETmpToStorage);
    // A string of unknown length: the size limit is the text already there,
    // and the whole stored text lands in the buffer whatever the result.
    DWORD limit = (DWORD)(wcsnlen(CabOpenCommand, MAX_PATH - 1) + 1) * sizeof(WCHAR);
    ReadRegistryValue(HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), REG_SZ, CabOpenCommand,
                      sizeof(CabOpenCommand), limit);
    CabOpenCommand[MAX_PATH - 1] = 0;
    DebugLog(1, TEXT("lstv %s"), CabOpenCommand);

    const SwitchState switches[] = {
        {ITEM_FAT_CACHE, FatCacheSize != 0},
        {ITEM_REPLSTORE_CACHE, ReplStoreCacheSize != 0},
        {ITEM_BROWSER_CACHE, BrowserCacheLimit != 0},
        {ITEM_TEMP_TO_CARD, IETmpToStorage != 0},
        {ITEM_CAB_NODELETE, wcsstr(CabOpenCommand, TEXT("/nodelete")) != nullptr},
    };
    SetSwitchStates(p, switches);
}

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
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(TEXT("String56ZT"), 255));
    if (MessageBox(MainWindow, text, protocol::kZestaroTitle, MB_YESNO) == IDYES)
        DeleteBrowserFiles();
    PageRedraw();
}

// The one action of a row: its switch (when `onSwitch`), or the question of
// the text-only row that deletes the browser's files.
void Activate(int slot, int row, bool onSwitch) {
    const Page& p = Pages[PAGE_STORAGE];
    int item = p.list.firstVisible + row;
    BYTE redraw = 0;
    if (p.slots[slot].partCount == 2) {
        if (onSwitch)
            ToggleStorageOption(slot, item, &redraw);
    } else if (item == ITEM_DELETE_BROWSER_FILES) {
        AskDeleteBrowserFiles();
    }
    RedrawIf(redraw);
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

const SwitchRows Rows = {
    .page = PAGE_STORAGE,
    .keyTrack = true,
    .textFormat = TextFormat,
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

const PageDescription StoragePage = {
    .itemKeys = ItemKeys,
    .itemCount = sizeof(ItemKeys) / sizeof(ItemKeys[0]),
    .countItems = nullptr,
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_FIRST_ROW,
    .heightBelowList = nullptr,
    .initItems = nullptr,
    .readStates = ReadStates,
    .layout = nullptr,
    .layoutRow = LayoutRow,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = nullptr,
};
