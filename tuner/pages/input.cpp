// Stylus and navigation keys on the pages: pressed feedback, scrolling,
// keyboard focus, and the operation each element starts.
#include "pages/page.h"
#include "companions/companions.h"
#include "shell/app.h"
#include "taskops/taskops.h"
#include "tuning/tweaks.h"

#include "stringtable.h"
#include "support.h"

#include <cstring>

namespace {

// Set when an operation asked for the whole window to be drawn again.
bool WholeWindowInvalid = false;

Page& Current() {
    return Pages[CurrentPage];
}

void Beep() {
    MessageBeep(1);
}

void FullRedraw() {
    WholeWindowInvalid = true;
    if (MainWindow)
        InvalidateRect(MainWindow, nullptr, TRUE);
}

void Repaint(const RECT& rect) {
    if (MainWindow)
        InvalidateRect(MainWindow, &rect, TRUE);
}

void RepaintSlot(int slot) {
    if (slot >= 0 && slot < MAX_SLOTS)
        Repaint(Current().slots[slot].rect);
}

// Either order of the bounds; the right and bottom edges belong to the next element.
bool PointIn(const RECT& r, int x, int y) {
    int left = r.left < r.right ? r.left : r.right;
    int right = r.left < r.right ? r.right : r.left;
    int top = r.top < r.bottom ? r.top : r.bottom;
    int bottom = r.top < r.bottom ? r.bottom : r.top;
    return x >= left && x < right && y >= top && y < bottom;
}

bool HasList(int page) {
    return page == PAGE_MAIN || page == PAGE_TASKS || page == PAGE_STORAGE || page == PAGE_EXTRAS ||
           page == PAGE_BENCHMARK;
}

// The visible row under a point, or -1.
int RowAt(int x, int y) {
    const Page& p = Current();
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    for (int row = 0; row < V; row++) {
        if (PointIn(p.slots[F + row].rect, x, y))
            return row;
    }
    return -1;
}

// The visible row that has the focus, or -1.
int FocusedRow() {
    const Page& p = Current();
    int row = p.focusedSlot - FirstRowSlot(p);
    return row >= 0 && row < ShownRows(p) ? row : -1;
}

void PressRow(int slot) {
    SetPressed(slot, TRUE);
}

void PressPart(int slot, int part) {
    PageSlot& s = Current().slots[slot];
    s.parts[part].pressed = 1;
    Repaint(s.parts[part].rect);
}

void RedrawIf(BYTE redraw) {
    if (redraw)
        FullRedraw();
}

// The question before deleting the browser's files (storage page, item 3).
void AskDeleteBrowserFiles() {
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(TEXT("String56ZT"), 255));
    if (MessageBox(MainWindow, text, APP_TITLE, MB_YESNO) == IDYES)
        DeleteBrowserFiles();
    FullRedraw();
}

// --- Stylus, page by page ---

void StylusMainMenu(int x, int y, BOOL down) {
    Page& p = Current();
    int row = RowAt(x, y);
    if (row < 0) {
        ScrollButtons(4, FALSE, x, y, down);
        return;
    }
    int slot = FirstRowSlot(p) + row;
    if (down) {
        PressRow(slot);
        return;
    }
    if (p.list.firstVisible + row == p.list.itemCount - 1) {
        ConfirmRestoreDefaults();
        FullRedraw();
    } else {
        OpenPage(row);
    }
}

void StylusTaskPage(int x, int y, BOOL down) {
    Page& p = Current();
    int row = RowAt(x, y);
    if (row >= 0) {
        int slot = FirstRowSlot(p) + row;
        PageSlot& s = p.slots[slot];
        int part = -1;
        const int active[] = {TASK_PART_DB, TASK_PART_MINUS, TASK_PART_PLUS, TASK_PART_RUN};
        for (int k : active) {
            if (k < s.partCount && PointIn(s.parts[k].rect, x, y)) {
                part = k;
                break;
            }
        }
        BYTE redraw = 0;
        if (down) {
            PressRow(slot);
            if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
                SetPartPressedImage(slot, part, TRUE, IMG_BUTTONSMALL_PUSH);
            else if (part >= 0)
                PressPart(slot, part);
            return;
        }
        if (part == TASK_PART_DB) {
            AddDeleteTaskFromDataBase(slot, row, &redraw);
        } else if (part == TASK_PART_MINUS || part == TASK_PART_PLUS) {
            ChangeTaskPriority(slot, part, row, &redraw);
            Current().slots[slot].parts[part].image = IMG_BUTTONSMALL;
        } else if (part == TASK_PART_RUN) {
            RunCloseTask(slot, row, &redraw);
        }
        RedrawIf(redraw);
        return;
    }
    for (int slot = TASK_SLOT_MONITOR; slot <= TASK_SLOT_REFRESH; slot++) {
        if (!PointIn(p.slots[slot].rect, x, y))
            continue;
        if (down) {
            SetPressedImage(slot, TRUE, IMG_BUTTON_PUSH);
            return;
        }
        BYTE redraw = 0;
        if (slot == TASK_SLOT_MONITOR)
            ToggleMonitor(slot, &redraw);
        else if (slot == TASK_SLOT_ADD)
            AddShortcutOrProgram(slot, &redraw);
        else
            RefreshProcessList(slot, &redraw);
        RedrawIf(redraw);
        return;
    }
    ScrollButtons(7, TRUE, x, y, down);
}

void StylusMemoryPage(int x, int y, BOOL down) {
    if (!PointIn(Current().slots[MEMORY_SLOT_BUTTON].rect, x, y))
        return;
    if (down) {
        SetPressedImage(MEMORY_SLOT_BUTTON, TRUE, IMG_BUTTON_PUSH);
        return;
    }
    CloseAllApps(MEMORY_SLOT_BUTTON);
    FullRedraw();
}

void StylusDisplayPage(int x, int y, BOOL down) {
    const Page& p = Current();
    for (int slot : {DISPLAY_SLOT_MINUS, DISPLAY_SLOT_PLUS}) {
        if (!PointIn(p.slots[slot].rect, x, y))
            continue;
        if (down) {
            SetPressedImage(slot, TRUE, IMG_BUTTONSMALL_PUSH);
            return;
        }
        StepGlyphCacheLimit(slot, slot == DISPLAY_SLOT_PLUS);
        FullRedraw();
        return;
    }
    if (PointIn(p.slots[DISPLAY_SLOT_SWITCH].rect, x, y)) {
        if (down)
            SetPressed(DISPLAY_SLOT_SWITCH, TRUE);
        else
            ToggleAnimation(DISPLAY_SLOT_SWITCH);
    }
}

// Storage and extras pages: switch rows.
void StylusSwitchPage(int x, int y, BOOL down) {
    int page = CurrentPage;
    Page& p = Current();
    int row = RowAt(x, y);
    if (row < 0) {
        ScrollButtons(page == PAGE_STORAGE ? 2 : 4, TRUE, x, y, down);
        return;
    }
    int slot = FirstRowSlot(p) + row;
    PageSlot& s = p.slots[slot];
    bool onSwitch = s.partCount == 2 && PointIn(s.parts[0].rect, x, y);
    if (down) {
        PressRow(slot);
        if (onSwitch)
            PressPart(slot, 0);
        return;
    }
    int item = p.list.firstVisible + row;
    BYTE redraw = 0;
    if (page == PAGE_STORAGE) {
        p.list.cursorItem = item;
        p.list.cursorPart = 0;
        p.focusedSlot = slot;
        s.focusPart = 0;
        if (onSwitch)
            ToggleStorageOption(slot, item, &redraw);
        else if (s.partCount < 2 && item == 3)
            AskDeleteBrowserFiles();
    } else if (s.partCount == 2) {
        s.focusPart = 0;
        if (onSwitch)
            ToggleExtrasOption(slot, row, &redraw);
    }
    RedrawIf(redraw);
    // The focus frame moved to the tapped row.
    if (!WholeWindowInvalid)
        RepaintSlot(slot);
}

void StylusBenchmarkPage(int x, int y, BOOL down) {
    int row = RowAt(x, y);
    if (row < 0) {
        ScrollButtons(4, TRUE, x, y, down);
        return;
    }
    int slot = FirstRowSlot(Current()) + row;
    if (down)
        PressRow(slot);
    else
        LaunchBenchmark(slot, row);
}

void ReleasePressed() {
    Page& p = Current();
    for (int slot = 0; slot < p.slotCount && slot < MAX_SLOTS; slot++) {
        PageSlot& s = p.slots[slot];
        if (!s.pressed)
            continue;
        s.pressed = 0;
        Repaint(s.rect);
        for (int part = 0; part < s.partCount && part < MAX_PARTS; part++) {
            if (s.parts[part].pressed) {
                s.parts[part].pressed = 0;
                Repaint(s.parts[part].rect);
            }
        }
    }
}

// --- Keys, page by page ---

bool IsArrow(int key) {
    return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
}

bool IsUpward(int key) {
    return key == VK_LEFT || key == VK_UP;
}

// Moves the focus along a list by one row, scrolling at the ends. Returns
// false at the list's ends, where nothing moved.
bool StepFocusAlongList(bool up, BOOL relayout) {
    Page& p = Current();
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    if (up) {
        if (p.focusedSlot > F)
            MoveFocusRow(p.focusedSlot, TRUE);
        else if (p.list.firstVisible > 0)
            ScrollByOne(TRUE, relayout);
        else
            return false;
    } else {
        if (p.focusedSlot < F + V - 1)
            MoveFocusRow(p.focusedSlot, FALSE);
        else if (p.list.cursorItem < p.list.itemCount - 1)
            ScrollByOne(FALSE, relayout);
        else
            return false;
    }
    return true;
}

void KeyMainOrBenchmark(int key, int row) {
    Page& p = Current();
    int slot = p.focusedSlot;
    if (key == VK_RETURN) {
        if (CurrentPage == PAGE_BENCHMARK) {
            PressRow(slot);
            LaunchBenchmark(slot, row);
        } else if (p.list.firstVisible + row == p.list.itemCount - 1) {
            ConfirmRestoreDefaults();
            FullRedraw();
        } else {
            OpenPage(row);
        }
        return;
    }
    if (!StepFocusAlongList(IsUpward(key), FALSE))
        Beep();
}

void KeyTaskRow(int key, int row) {
    Page& p = Current();
    int slot = p.focusedSlot;
    if (key == VK_UP) {
        if (!StepFocusAlongList(true, TRUE))
            FocusButtonFromRow(slot, TASK_SLOT_REFRESH);
        return;
    }
    if (key == VK_DOWN) {
        if (!StepFocusAlongList(false, TRUE))
            FocusButtonFromRow(slot, TASK_SLOT_MONITOR);
        return;
    }
    // Left and Right walk the cycle 0, 5, 8, 9.
    static const int cycle[4] = {TASK_PART_DB, TASK_PART_MINUS, TASK_PART_PLUS, TASK_PART_RUN};
    int part = p.slots[slot].focusPart;
    int at = 0;
    for (int k = 0; k < 4; k++) {
        if (cycle[k] == part)
            at = k;
    }
    part = cycle[at];
    if (key == VK_RIGHT) {
        MoveFocusPart(slot, part, cycle[(at + 1) % 4]);
        return;
    }
    if (key == VK_LEFT) {
        MoveFocusPart(slot, part, cycle[(at + 3) % 4]);
        return;
    }
    BYTE redraw = 0;
    if (part == TASK_PART_DB) {
        PressPart(slot, TASK_PART_DB);
        AddDeleteTaskFromDataBase(slot, row, &redraw);
    } else if (part == TASK_PART_MINUS || part == TASK_PART_PLUS) {
        SetPartPressedImage(slot, part, TRUE, IMG_BUTTONSMALL_PUSH);
        ChangeTaskPriority(slot, part, row, &redraw);
    } else {
        DebugLog(1, TEXT("return"));
        PressPart(slot, TASK_PART_RUN);
        RunCloseTask(slot, row, &redraw);
    }
    RedrawIf(redraw);
}

void KeyTaskButton(int key) {
    Page& p = Current();
    int slot = p.focusedSlot;
    bool haveRows = ShownRows(p) > 0;
    if (key == VK_RETURN) {
        BYTE redraw = 0;
        SetPressedImage(slot, TRUE, IMG_BUTTON_PUSH);
        if (slot == TASK_SLOT_MONITOR)
            ToggleMonitor(slot, &redraw);
        else if (slot == TASK_SLOT_ADD)
            AddShortcutOrProgram(slot, &redraw);
        else
            RefreshProcessList(slot, &redraw);
        RedrawIf(redraw);
        return;
    }
    if (key == VK_UP || (key == VK_LEFT && slot == TASK_SLOT_MONITOR)) {
        if (haveRows)
            FocusRowFromButton(slot, TRUE);
        return;
    }
    if (key == VK_LEFT) {
        MoveFocusSlot(slot, slot - 1);
        return;
    }
    // Right and Down.
    if (slot < TASK_SLOT_REFRESH)
        MoveFocusSlot(slot, slot + 1);
    else if (haveRows)
        FocusRowFromButton(slot, FALSE);
}

void KeyDisplayPage(int key) {
    int slot = Current().focusedSlot;
    struct Moves {
        int slot, left, up, right, down;
    };
    static const Moves moves[] = {
        {DISPLAY_SLOT_MINUS, DISPLAY_SLOT_SWITCH, DISPLAY_SLOT_SWITCH, DISPLAY_SLOT_PLUS,
         DISPLAY_SLOT_SWITCH},
        {DISPLAY_SLOT_PLUS, DISPLAY_SLOT_MINUS, DISPLAY_SLOT_MINUS, DISPLAY_SLOT_SWITCH,
         DISPLAY_SLOT_SWITCH},
        {DISPLAY_SLOT_SWITCH, DISPLAY_SLOT_PLUS, DISPLAY_SLOT_MINUS, DISPLAY_SLOT_PLUS,
         DISPLAY_SLOT_MINUS},
    };
    for (const Moves& m : moves) {
        if (m.slot != slot)
            continue;
        if (key == VK_RETURN) {
            if (slot == DISPLAY_SLOT_SWITCH) {
                SetPressed(slot, TRUE);
                ToggleAnimation(slot);
            } else {
                SetPressedImage(slot, TRUE, IMG_BUTTONSMALL_PUSH);
                StepGlyphCacheLimit(slot, slot == DISPLAY_SLOT_PLUS);
                FullRedraw();
            }
            return;
        }
        int to = key == VK_LEFT ? m.left : key == VK_UP ? m.up : key == VK_RIGHT ? m.right : m.down;
        MoveFocusSlot(slot, to);
        return;
    }
}

void KeySwitchRow(int key, int row) {
    Page& p = Current();
    int slot = p.focusedSlot;
    if (key != VK_RETURN) {
        if (!StepFocusAlongList(IsUpward(key), TRUE))
            Beep();
        return;
    }
    PageSlot& s = p.slots[slot];
    int item = p.list.firstVisible + row;
    BYTE redraw = 0;
    if (s.partCount == 2) {
        PressRow(slot);
        PressPart(slot, 0);
        if (CurrentPage == PAGE_STORAGE)
            ToggleStorageOption(slot, item, &redraw);
        else
            ToggleExtrasOption(slot, row, &redraw);
    } else if (CurrentPage == PAGE_STORAGE && item == 3) {
        AskDeleteBrowserFiles();
    }
    RedrawIf(redraw);
}

void KeyDown(int key) {
    int page = CurrentPage;
    Page& p = Current();
    if (HasList(page) && p.focusedSlot == -1) {
        FocusToCursor(key);
        return;
    }
    // Pages without a list get their focus back where their layout puts it.
    if (page == PAGE_MEMORY || page == PAGE_DISPLAY) {
        if (p.focusedSlot == -1) {
            if (IsArrow(key))
                MoveFocusSlot(-1, page == PAGE_MEMORY ? MEMORY_SLOT_BUTTON : DISPLAY_SLOT_MINUS);
            return;
        }
    }
    int row = FocusedRow();
    switch (page) {
    case PAGE_MAIN:
    case PAGE_BENCHMARK:
        if (row >= 0)
            KeyMainOrBenchmark(key, row);
        break;
    case PAGE_TASKS:
        if (row >= 0)
            KeyTaskRow(key, row);
        else if (p.focusedSlot >= TASK_SLOT_MONITOR && p.focusedSlot <= TASK_SLOT_REFRESH)
            KeyTaskButton(key);
        else
            MoveFocusSlot(p.focusedSlot, TASK_SLOT_MONITOR); // an empty list
        break;
    case PAGE_MEMORY:
        if (key == VK_RETURN && p.focusedSlot == MEMORY_SLOT_BUTTON) {
            SetPressedImage(MEMORY_SLOT_BUTTON, TRUE, IMG_BUTTON_PUSH);
            CloseAllApps(MEMORY_SLOT_BUTTON);
            FullRedraw();
        }
        break;
    case PAGE_DISPLAY:
        KeyDisplayPage(key);
        break;
    case PAGE_STORAGE:
    case PAGE_EXTRAS:
        if (row >= 0)
            KeySwitchRow(key, row);
        break;
    }
}

void KeyUp(int key) {
    if (key != VK_RETURN)
        return;
    Page& p = Current();
    int slot = p.focusedSlot;
    switch (CurrentPage) {
    case PAGE_TASKS:
        if (FocusedRow() >= 0) {
            int part = p.slots[slot].focusPart;
            if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
                SetPartPressedImage(slot, part, FALSE, IMG_BUTTONSMALL);
        } else if (slot >= TASK_SLOT_MONITOR && slot <= TASK_SLOT_REFRESH) {
            SetPressedImage(slot, FALSE, IMG_BUTTON);
        }
        break;
    case PAGE_MEMORY:
        if (slot == MEMORY_SLOT_BUTTON)
            SetPressedImage(slot, FALSE, IMG_BUTTON);
        break;
    case PAGE_DISPLAY:
        if (slot == DISPLAY_SLOT_MINUS || slot == DISPLAY_SLOT_PLUS)
            SetPressedImage(slot, FALSE, IMG_BUTTONSMALL);
        break;
    }
}

} // namespace

void HandleStylus(int x, int y, BOOL down) {
    if (CurrentPage < 0 || CurrentPage >= PAGE_USED)
        return;
    WholeWindowInvalid = false;
    ClearFocus();
    switch (CurrentPage) {
    case PAGE_MAIN:
        StylusMainMenu(x, y, down);
        break;
    case PAGE_TASKS:
        StylusTaskPage(x, y, down);
        break;
    case PAGE_MEMORY:
        StylusMemoryPage(x, y, down);
        break;
    case PAGE_DISPLAY:
        StylusDisplayPage(x, y, down);
        break;
    case PAGE_STORAGE:
    case PAGE_EXTRAS:
        StylusSwitchPage(x, y, down);
        break;
    case PAGE_BENCHMARK:
        StylusBenchmarkPage(x, y, down);
        break;
    }
    if (!down && !WholeWindowInvalid)
        ReleasePressed();
}

void HandleKey(UINT message, int key, LPARAM) {
    if (CurrentPage < 0 || CurrentPage >= PAGE_USED)
        return;
    if (key != VK_RETURN && !IsArrow(key))
        return;
    WholeWindowInvalid = false;
    if (message == WM_KEYDOWN)
        KeyDown(key);
    else if (message == WM_KEYUP)
        KeyUp(key);
}

// --- Focus and pressed state of the current page ---

void ClearFocus() {
    Page& p = Current();
    p.focusedSlot = -1;
    for (int slot = 0; slot < p.slotCount && slot < MAX_SLOTS; slot++)
        p.slots[slot].focusPart = -1;
}

void FocusToCursor(int key) {
    Page& p = Current();
    if (IsArrow(key)) {
        int F = FirstRowSlot(p);
        int V = ShownRows(p);
        int first = p.list.firstVisible;
        if (p.list.itemCount - V < p.list.cursorItem) {
            p.list.firstVisible = p.list.itemCount - V;
            p.focusedSlot = F + p.list.cursorItem - p.list.firstVisible;
        } else {
            p.list.firstVisible = p.list.cursorItem;
            p.focusedSlot = F;
        }
        if (p.list.firstVisible < 0)
            p.list.firstVisible = 0;
        // The rows' images follow the scrolled list at once.
        if (p.list.firstVisible != first)
            LayoutPage(CurrentPage, TRUE);
        if (p.focusedSlot >= 0 && p.focusedSlot < MAX_SLOTS)
            p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
    }
    FullRedraw();
}

void MoveFocusRow(int slot, BOOL up) {
    Page& p = Current();
    int to = up ? slot - 1 : slot + 1;
    if (to < 0 || to >= MAX_SLOTS || slot < 0 || slot >= MAX_SLOTS)
        return;
    p.focusedSlot = to;
    p.list.cursorItem += up ? -1 : 1;
    p.slots[to].focusPart = p.slots[slot].focusPart;
    p.list.cursorPart = p.slots[slot].focusPart;
    RepaintSlot(slot);
    RepaintSlot(to);
}

void ScrollByOne(BOOL up, BOOL relayout) {
    Page& p = Current();
    p.list.firstVisible += up ? -1 : 1;
    p.list.cursorItem += up ? -1 : 1;
    if (relayout)
        LayoutPage(CurrentPage, TRUE);
    FullRedraw();
}

void FocusRowFromButton(int buttonSlot, BOOL last) {
    Page& p = Current();
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    p.list.cursorItem = last ? p.list.firstVisible + V - 1 : p.list.firstVisible;
    p.focusedSlot = last ? F + V - 1 : F;
    p.slots[p.focusedSlot].focusPart = 0;
    p.list.cursorPart = 0;
    RepaintSlot(buttonSlot);
    RepaintSlot(p.focusedSlot);
}

void FocusButtonFromRow(int rowSlot, int buttonSlot) {
    Page& p = Current();
    p.focusedSlot = buttonSlot;
    p.slots[rowSlot].focusPart = 0;
    RepaintSlot(rowSlot);
    RepaintSlot(buttonSlot);
}

void MoveFocusPart(int slot, int fromPart, int toPart) {
    PageSlot& s = Current().slots[slot];
    s.focusPart = toPart;
    if (fromPart >= 0 && fromPart < MAX_PARTS)
        Repaint(s.parts[fromPart].rect);
    if (toPart >= 0 && toPart < MAX_PARTS)
        Repaint(s.parts[toPart].rect);
}

void MoveFocusSlot(int fromSlot, int toSlot) {
    Current().focusedSlot = toSlot;
    RepaintSlot(fromSlot);
    RepaintSlot(toSlot);
}

void SetPressed(int slot, BOOL pressed) {
    Current().slots[slot].pressed = pressed ? 1 : 0;
    RepaintSlot(slot);
}

void SetPressedImage(int slot, BOOL pressed, int image) {
    PageSlot& s = Current().slots[slot];
    s.pressed = pressed ? 1 : 0;
    s.image = image;
    RepaintSlot(slot);
}

void SetPartPressedImage(int slot, int part, BOOL pressed, int image) {
    SlotPart& sp = Current().slots[slot].parts[part];
    sp.pressed = pressed ? 1 : 0;
    sp.image = image;
    Repaint(sp.rect);
}

void FocusSlotImage(int slot, int image) {
    Page& p = Current();
    p.focusedSlot = slot;
    p.slots[slot].image = image;
    RepaintSlot(slot);
}

void SyncFocusToCursor() {
    Page& p = Current();
    int first = p.list.firstVisible;
    int V = ShownRows(p);
    if (p.list.cursorItem >= first && p.list.cursorItem <= first + V - 1) {
        p.focusedSlot = FirstRowSlot(p) + p.list.cursorItem - first;
        p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
    }
}

void ScrollStep(int slot, BOOL up, BOOL relayout) {
    Page& p = Current();
    p.slots[slot].image = up ? IMG_SCROLLUP : IMG_SCROLLDOWN;
    int V = ShownRows(p);
    if ((up && p.list.firstVisible == 0) ||
        (!up && p.list.firstVisible + V - 1 >= p.list.itemCount - 1)) {
        SyncFocusToCursor();
        Beep();
        return;
    }
    p.list.firstVisible += up ? -1 : 1;
    SyncFocusToCursor();
    if (relayout)
        LayoutPage(CurrentPage, TRUE);
    FullRedraw();
}

void ScrollButtons(int upSlot, BOOL relayout, int x, int y, BOOL down) {
    const Page& p = Current();
    if (!p.list.scrollable)
        return;
    int button;
    BOOL up;
    int pushed;
    if (PointIn(p.slots[upSlot].rect, x, y)) {
        button = upSlot;
        up = TRUE;
        pushed = IMG_SCROLLUP_PUSH;
    } else if (PointIn(p.slots[upSlot + 1].rect, x, y)) {
        button = upSlot + 1;
        up = FALSE;
        pushed = IMG_SCROLLDOWN_PUSH;
    } else {
        return;
    }
    if (down)
        SetPressedImage(button, TRUE, pushed);
    else
        ScrollStep(button, up, relayout);
}

void OpenPage(int row) {
    int page = Current().list.firstVisible + row + 1;
    if (page <= PAGE_MAIN || page >= PAGE_USED)
        return;
    CurrentPage = page;
    DebugLog(1, TEXT("currp %d"), CurrentPage);
    LayoutPage(CurrentPage, FALSE);
    FullRedraw();
}
