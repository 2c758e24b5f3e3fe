// The pages' calls on the page on screen; they act on the current page.
#include "pages/page.h"
#include "pages/window_state.h"

namespace {

// Set when a page's action asked for the whole window to be drawn again.
bool WholeWindowInvalid = false;

// Every call below acts on Pages[CurrentPage], so a change of CurrentPage redirects all of them at
// once.
Page& Current() {
    return Pages[CurrentPage];
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_SLOTS;
}

// A part counts as valid only inside a valid slot, and it is checked against MAX_PARTS, not
// against that slot's partCount.
bool ValidPart(int slot, int part) {
    return ValidSlot(slot) && part >= 0 && part < MAX_PARTS;
}

// This only marks the rectangle for painting. Before the main window exists nothing is marked, but
// the change to the record still stands.
void Repaint(const RECT& rect) {
    if (MainWindow)
        InvalidateRect(MainWindow, &rect, TRUE);
}

} // namespace

// Clearing the flag at the start of each input event makes WholeWindowRedrawn report only whether
// that event's actions called PageRedraw.
void StartInputEvent() {
    WholeWindowInvalid = false;
}

bool WholeWindowRedrawn() {
    return WholeWindowInvalid;
}

void PageRedraw() {
    // The flag is set even when there is no window yet, so the event still counts as a
    // whole-window redraw.
    WholeWindowInvalid = true;
    if (MainWindow)
        InvalidateRect(MainWindow, nullptr, TRUE);
}

void PageSetSlotImage(int slot, int image) {
    if (!ValidSlot(slot))
        return;
    Current().slots[slot].image = image;
    RepaintSlot(slot);
}

void PageSetPartImage(int slot, int part, int image) {
    if (!ValidPart(slot, part))
        return;
    // Only the part's own rectangle is repainted, not the whole slot.
    SlotPart& sp = Current().slots[slot].parts[part];
    sp.image = image;
    if (MainWindow)
        InvalidateRect(MainWindow, &sp.rect, TRUE);
}

void PageFocusSlot(int slot) {
    if (!ValidSlot(slot))
        return;
    Current().focusedSlot = slot;
    RepaintSlot(slot);
}

// The cursor item is firstVisible plus row: with firstVisible 5 and row 2 it becomes 7. Unlike
// PageFocusSlot, nothing is repainted here.
void PageFocusRowPart(int slot, int row, int part) {
    if (!ValidSlot(slot))
        return;
    Page& p = Current();
    p.list.cursorItem = p.list.firstVisible + row;
    p.list.cursorPart = part;
    p.slots[slot].focusPart = part;
    p.focusedSlot = slot;
}

int PageCursorItem() {
    return Current().list.cursorItem;
}

void PageSetCursorItem(int item) {
    Current().list.cursorItem = item;
}

// A negative row changes only the slot's image. Otherwise the item's itemOn entry changes (skipped
// outside 0..MAX_ITEMS-1), and so does part 0's image when the slot has parts. The whole slot is
// repainted in either case.
void PageSetSwitch(int slot, int row, BOOL on) {
    if (!ValidSlot(slot))
        return;
    Page& p = Current();
    PageSlot& s = p.slots[slot];
    int image = on ? IMG_ITEM_ON : IMG_ITEM_OFF;
    if (row < 0) {
        s.image = image;
    } else {
        int item = p.list.firstVisible + row;
        if (item >= 0 && item < MAX_ITEMS)
            p.itemOn[item] = on ? 1 : 0;
        if (s.partCount >= 1)
            s.parts[0].image = image;
    }
    RepaintSlot(slot);
}

void PageUpdateRows() {
    LayoutPage(CurrentPage, TRUE);
}

void PageReload() {
    // The content is read before the layout, so the layout places what was just read.
    InitPageContent(CurrentPage);
    LayoutPage(CurrentPage, FALSE);
}

int PageFirstVisibleItem() {
    return Current().list.firstVisible;
}

// For example, with itemCount 20 and 5 rows shown, last is 15. Item 8 sets firstVisible 8 with the
// focus on the first row slot. Item 18 sets firstVisible 15 with the focus on that slot plus 3.
// Nothing is repainted here.
void PageShowListItem(int item) {
    Page& p = Current();
    if (item < 0 || item >= p.list.itemCount)
        return;
    int last = p.list.itemCount - ShownRows(p);
    int first = FirstRowSlot(p);
    if (item <= last) {
        p.list.firstVisible = item;
        p.focusedSlot = first;
    } else {
        p.list.firstVisible = last;
        p.focusedSlot = first + (item - last);
    }
    p.list.cursorItem = item;
    if (ValidSlot(p.focusedSlot))
        p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
}

// --- Focus, pressed state and scrolling, for the pages' input handlers ---

void RepaintSlot(int slot) {
    if (ValidSlot(slot))
        Repaint(Current().slots[slot].rect);
}

// Parts are released only inside slots that are themselves pressed, and only slots below slotCount
// are visited.
void PageReleasePressed() {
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

void PressRow(int slot) {
    SetPressed(slot, TRUE);
}

void PressPart(int slot, int part) {
    PageSlot& s = Current().slots[slot];
    s.parts[part].pressed = 1;
    Repaint(s.parts[part].rect);
}

// A focusedSlot of -1 makes PaintFocusFrame draw no frame at all.
void ClearFocus() {
    Page& p = Current();
    p.focusedSlot = -1;
    for (int slot = 0; slot < p.slotCount && slot < MAX_SLOTS; slot++)
        p.slots[slot].focusPart = -1;
}

// For an arrow key with itemCount 20 and 5 rows, cursor 17 gives firstVisible 15 and the focus at
// F+2, while cursor 3 gives firstVisible 3 and the focus at F. A list shorter than the rows is
// clamped to start at 0. Keys other than arrows only redraw.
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
    PageRedraw();
}

// The cursor item moves one step with the slot, and the focused part carries over. The bounds test
// uses only MAX_SLOTS.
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

// The list and the cursor move together, so the focus stays on the same slot while the items shift
// beneath it.
void ScrollByOne(BOOL up, BOOL relayout) {
    Page& p = Current();
    p.list.firstVisible += up ? -1 : 1;
    p.list.cursorItem += up ? -1 : 1;
    if (relayout)
        LayoutPage(CurrentPage, TRUE);
    PageRedraw();
}

// With last set, the bottom shown row is focused: firstVisible 4 and 5 rows give item 8 in slot
// F+4. Part 0 is focused either way.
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
    // The row's part focus is reset to 0, so focus that returns to the row starts at its first
    // part.
    p.slots[rowSlot].focusPart = 0;
    RepaintSlot(rowSlot);
    RepaintSlot(buttonSlot);
}

// A part index outside 0..MAX_PARTS-1 is stored but not repainted, so -1 clears the part focus.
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

// This acts only when the cursor is among the shown rows. With first 10 and 5 rows, cursor 12
// focuses slot FirstRowSlot+2. Otherwise the focus is left unchanged.
void SyncFocusToCursor() {
    Page& p = Current();
    int first = p.list.firstVisible;
    int V = ShownRows(p);
    if (p.list.cursorItem >= first && p.list.cursorItem <= first + V - 1) {
        p.focusedSlot = FirstRowSlot(p) + p.list.cursorItem - first;
        p.slots[p.focusedSlot].focusPart = p.list.cursorPart;
    }
}

// At either end the arrow image is still set and the focus is resynced before the beep, with no
// scroll. The down test compares the last shown item with the last item. The cursor itself never
// moves, so the focus follows it only while it stays shown.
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
    PageRedraw();
}
