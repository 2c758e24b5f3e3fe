// What each page holds: its items, their texts and the switch states read
// from the registry.
#include "pages/page.h"
#include "pages/taskview.h"
#include "companions/companions.h"
#include "shell/app.h"
#include "taskops/taskops.h"
#include "tuning/tweaks.h"

#include "stringtable.h"
#include "support.h"

#include <cstring>

namespace {

struct PageItems {
    int firstKey; // "String<n>ZT" of item 0; the items' keys follow in order
    int count;
    int firstRowSlotScrollable;
    int firstRowSlotFixed;
};

// Pages without a list have no items and first row slots 0.
const PageItems ItemTable[PAGE_USED] = {
    {17, 7, 6, 3}, // main menu
    {0, 0, 9, 6},  // task page: one item per task
    {0, 0, 0, 0},  // memory page
    {0, 0, 0, 0},  // display page
    {24, 7, 4, 1}, // storage page
    {31, 3, 6, 3}, // extras page
    {34, 3, 6, 3}, // benchmark page
};

void ReadDword(HKEY root, const WCHAR* key, const WCHAR* name, DWORD* value) {
    // The copy keeps its old value when the value is missing.
    DWORD read = *value;
    if (ReadRegistryValue(root, key, name, REG_DWORD, &read, sizeof(read), sizeof(read)))
        *value = read;
}

void ReadStorageStates(Page& p) {
    ReadDword(HKEY_LOCAL_MACHINE, FATFS_KEY, TEXT("CacheSize"), &FatCacheSize);
    ReadDword(HKEY_LOCAL_MACHINE, REPLSTORE_KEY, TEXT("ReplStoreCacheSize"), &ReplStoreCacheSize);
    ReadDword(HKEY_CURRENT_USER, BROWSER_CACHE_KEY, TEXT("CacheLimit"), &BrowserCacheLimit);
    ReadDword(HKEY_LOCAL_MACHINE, ProductKey, TEXT("storperfIETmpToStorage"), &IETmpToStorage);
    // A string of unknown length: the size limit is the text already there,
    // and the whole stored text lands in the buffer whatever the result.
    DWORD limit = (DWORD)(wcsnlen(CabOpenCommand, MAX_PATH - 1) + 1) * sizeof(WCHAR);
    ReadRegistryValue(HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), REG_SZ, CabOpenCommand,
                      sizeof(CabOpenCommand), limit);
    CabOpenCommand[MAX_PATH - 1] = 0;
    DebugLog(1, TEXT("lstv %s"), CabOpenCommand);

    p.itemHasSwitch[0] = 1;
    p.itemOn[0] = FatCacheSize != 0;
    p.itemHasSwitch[1] = 1;
    p.itemOn[1] = ReplStoreCacheSize != 0;
    p.itemHasSwitch[2] = 1;
    p.itemOn[2] = BrowserCacheLimit != 0;
    p.itemHasSwitch[4] = 1;
    p.itemOn[4] = IETmpToStorage != 0;
    p.itemHasSwitch[5] = 1;
    p.itemOn[5] = wcsstr(CabOpenCommand, TEXT("/nodelete")) != nullptr;
}

void ReadExtrasStates(Page& p) {
    ReadDword(HKEY_LOCAL_MACHINE, ProductKey, TEXT("TrueShutKey"), &TrueShutKeyValue);
    ReadDword(HKEY_LOCAL_MACHINE, ProductKey, TEXT("PowerGauge"), &PowerGaugeValue);
    ReadDword(HKEY_LOCAL_MACHINE, ASYNCMAC_KEY, TEXT("DisablePowerManagement"),
              &DisablePowerManagement);
    for (int item = 0; item < 3; item++)
        p.itemHasSwitch[item] = 1;
    p.itemOn[0] = TrueShutKeyValue != 0;
    p.itemOn[1] = PowerGaugeValue != 0;
    p.itemOn[2] = DisablePowerManagement == 0;
}

} // namespace

void ReadDisplayPageValues() {
    ReadDword(HKEY_LOCAL_MACHINE, GLYPHCACHE_KEY, TEXT("limit"), &GlyphCacheLimit);
    ReadDword(HKEY_LOCAL_MACHINE, GWE_KEY, TEXT("Animate"), &AnimateValue);
}

void InitPageItems(int page) {
    DebugLog(1, TEXT("+InitPageItems call."));
    if (page == PAGE_TASKS)
        GetProcessList();
    DebugLog(1, TEXT("-InitPageItems done."));
}

void InitPageContent(int page) {
    if (page < 0 || page >= PAGE_USED)
        return;
    Page& p = Pages[page];
    const PageItems& items = ItemTable[page];
    if (page != PAGE_MEMORY && page != PAGE_DISPLAY) {
        p.list.itemCount = page == PAGE_TASKS ? TaskCount() : items.count;
        p.list.firstVisible = 0;
        p.list.cursorItem = 0;
        p.list.cursorPart = 0;
        p.firstRowSlotScrollable = items.firstRowSlotScrollable;
        p.firstRowSlotFixed = items.firstRowSlotFixed;
        memset(p.itemOn, 0, sizeof(p.itemOn));
        memset(p.itemHasSwitch, 0, sizeof(p.itemHasSwitch));
        for (int item = 0; item < items.count; item++) {
            WCHAR key[32];
            StringCchPrintf(key, 32, TEXT("String%dZT"), items.firstKey + item);
            StringCchCopy(p.texts[item], ITEM_TEXT_CHARS, GetString(key, 255));
        }
        if (page == PAGE_STORAGE)
            ReadStorageStates(p);
        else if (page == PAGE_EXTRAS)
            ReadExtrasStates(p);
    }
    ComputeVisibleRows(page);
}

void ConfirmRestoreDefaults() {
    MessageBeep(1);
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(TEXT("String38ZT"), 255));
    if (MessageBox(MainWindow, text, APP_TITLE, MB_YESNO) == IDYES) {
        RevertToDefaultRegistryKeys();
        for (int page = 0; page < PAGE_USED; page++)
            InitPageContent(page);
    }
    ResetNeeded = 1;
}
