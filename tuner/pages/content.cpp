// What each page holds: its items and their texts; the pages read their
// switch states themselves (see their files).
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/regvalues.h"
#include "tuning/tweaks.h"

#include "stringtable.h"
#include "support.h"

#include <cstring>

void ReadDwordValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD* value) {
    // The copy keeps its old value when the value is missing or malformed.
    ReadDwordSetting(root, key, name, value);
}

void InitPageItems(int page) {
    DebugLog(1, TEXT("+InitPageItems call."));
    if (page >= 0 && page < PAGE_USED && PageTable[page]->initItems)
        PageTable[page]->initItems();
    DebugLog(1, TEXT("-InitPageItems done."));
}

void InitPageContent(int page) {
    if (page < 0 || page >= PAGE_USED)
        return;
    Page& p = Pages[page];
    const PageDescription& d = *PageTable[page];
    if (d.firstRowSlot != 0) {
        p.list.itemCount = d.countItems ? d.countItems() : d.itemCount;
        p.list.firstVisible = 0;
        p.list.cursorItem = 0;
        p.list.cursorPart = 0;
        p.firstRowSlotFixed = d.firstRowSlot;
        // A scrolling list keeps its track and two buttons ahead of its rows.
        p.firstRowSlotScrollable = d.firstRowSlot + 3;
        memset(p.itemOn, 0, sizeof(p.itemOn));
        memset(p.itemHasSwitch, 0, sizeof(p.itemHasSwitch));
        for (int item = 0; item < d.itemCount && item < MAX_ITEMS; item++) {
            WCHAR key[32];
            StringCchPrintf(key, 32, TEXT("String%dZT"), d.itemKeys[item]);
            StringCchCopy(p.texts[item], ITEM_TEXT_CHARS, GetString(key, 255));
        }
        if (d.readStates)
            d.readStates(p);
    }
    ComputeVisibleRows(page);
}

void ConfirmRestoreDefaults() {
    MessageBeep(1);
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(TEXT("String38ZT"), 255));
    if (MessageBox(MainWindow, text, protocol::kZestaroTitle, MB_YESNO) == IDYES) {
        RevertToDefaultRegistryKeys();
        for (int page = 0; page < PAGE_USED; page++)
            InitPageContent(page);
    }
    ResetNeeded = 1;
}
