// What each page holds: its items and their texts, and the states of its
// switches, read from the settings.
#include "pages/page.h"
#include "pages/window_state.h"
#include "tuning/tweaks.h"

#include "screen.h"
#include "stringtable.h"
#include "support.h"

#include <cstring>

void InitPageItems(int page) {
    DebugLog(1, TEXT("+InitPageItems call."));
    // A page number out of range, or a page without an initItems hook, does nothing.
    if (page >= 0 && page < PAGE_COUNT && PageTable[page]->initItems)
        PageTable[page]->initItems();
    DebugLog(1, TEXT("-InitPageItems done."));
}

void InitPageContent(int page) {
    // A page whose firstRowSlot is 0 gets no list setup, but its visible rows are still computed.
    if (page < 0 || page >= PAGE_COUNT)
        return;
    Page& p = Pages[page];
    const PageDescription& d = *PageTable[page];
    if (d.firstRowSlot != 0) {
        // countItems, when a page provides it, sets the list's length. The texts below still come
        // from d.itemCount.
        p.list.itemCount = d.countItems ? d.countItems() : d.itemCount;
        p.list.firstVisible = 0;
        p.list.cursorItem = 0;
        p.list.cursorPart = 0;
        p.firstRowSlotFixed = d.firstRowSlot;
        // A scrolling list keeps its track and two buttons ahead of its rows.
        p.firstRowSlotScrollable = d.firstRowSlot + SCROLL_FIRST_ROW;
        // MAX_ITEMS bounds the loop, so a description with more items than the page's arrays hold
        // is cut there.
        for (int item = 0; item < d.itemCount && item < MAX_ITEMS; item++) {
            // Switch pages take their label keys from switchRows, other pages from itemKeys; for
            // example, 34 becomes the key "String34ZT".
            int number = d.switchRows ? d.switchRows[item].labelKey : d.itemKeys[item];
            WCHAR key[32];
            StringCchPrintf(key, 32, TEXT("String%dZT"), number);
            StringCchCopy(p.texts[item], ITEM_TEXT_CHARS, GetString(key, 255));
        }
        ReadSwitchStates(page);
    }
    ComputeVisibleRows(page);
}

void ReadSwitchStates(int page) {
    if (page < 0 || page >= PAGE_COUNT)
        return;
    Page& p = Pages[page];
    const PageDescription& d = *PageTable[page];
    // Clearing both arrays first means rows without a Setting, and rows past itemCount, show no
    // switch and read off.
    memset(p.itemOn, 0, sizeof(p.itemOn));
    memset(p.itemHasSwitch, 0, sizeof(p.itemHasSwitch));
    for (int item = 0; d.switchRows && item < d.itemCount && item < MAX_ITEMS; item++) {
        if (const Setting* setting = d.switchRows[item].setting) {
            p.itemHasSwitch[item] = 1;
            // Each call reads the registry again, so the switch shows the value stored now.
            p.itemOn[item] = IsOn(*setting) ? 1 : 0;
        }
    }
}

void ConfirmRestoreDefaults() {
    MessageBeep(1);
    // The stored values are restored only when the user answers Yes.
    if (ShowStringMessage(MainWindow, TEXT("String38ZT"), protocol::kZestaroTitle, MB_YESNO) ==
        IDYES) {
        Outcome outcome = RevertToDefaultRegistryKeys();
        // The switches show what is stored now, all of it put back or not.
        for (int page = 0; page < PAGE_COUNT; page++)
            InitPageContent(page);
        ShowOutcome(outcome);
    }
    ResetNeeded = 1;
}

void ShowWarning(const WCHAR* key) {
    MessageBeep(MB_OK);
    DebugLog(1, TEXT("Warning: %s"), GetString(key, 255));
    ShowStringMessage(MainWindow, key, protocol::kZestaroTitle, MB_OK | MB_ICONEXCLAMATION);
}

void ShowOutcome(const Outcome& outcome) {
    // A notSaved warning replaces the refusal beep. A notice and the reset flag are handled
    // separately from both.
    if (outcome.notSaved)
        ShowWarning(TEXT("String61ZT"));
    else if (outcome.refused)
        MessageBeep(0);
    if (outcome.noticeKey)
        ShowStringMessage(MainWindow, outcome.noticeKey, protocol::kZestaroTitle,
                          MB_ICONEXCLAMATION);
    if (outcome.needsReset)
        ResetNeeded = 1;
}
