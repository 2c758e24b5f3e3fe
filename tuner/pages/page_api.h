// The calls through which the pages change the page on screen: their input
// handlers' focus, pressed and scrolling feedback, and their actions once an
// operation has returned what it did (the operations know nothing of the
// screen). Every change of a page record after its layout goes through here.
// They act on the current page and repaint what they change.
#pragma once

#include "windows.h"

// Skin images, by index into SkinImages (files in "Images" beside the program).
enum {
    IMG_NONE = -1,
    IMG_ITEM = 0,
    IMG_SCROLLBAR = 1,
    IMG_SCROLLUP = 2,
    IMG_SCROLLUP_PUSH = 3,
    IMG_SCROLLDOWN = 4,
    IMG_SCROLLDOWN_PUSH = 5,
    IMG_BUTTON = 6,
    IMG_BUTTON_PUSH = 7,
    IMG_CPUUSAGE = 8,
    IMG_IND_ON = 9,
    IMG_IND_OFF = 10,
    IMG_SLIDERBAR = 11,
    IMG_SLIDER = 12,
    IMG_IND_DB_ON = 13,
    IMG_IND_DB_OFF = 14,
    IMG_BUTTONSMALL = 15,
    IMG_BUTTONSMALL_PUSH = 16,
    IMG_ITEM_ON = 17,
    IMG_ITEM_OFF = 18,
    IMG_LOGO = 19,
    SKIN_IMAGE_COUNT = 20,
};

// The parts of a task row on the tasks page.
enum {
    TASK_PART_DB = 0,
    TASK_PART_ICON = 1,
    TASK_PART_CPUICON = 2,
    TASK_PART_NAME = 3,
    TASK_PART_CPU = 4,
    TASK_PART_MINUS = 5,
    TASK_PART_TRACK = 6,
    TASK_PART_KNOB = 7,
    TASK_PART_PLUS = 8,
    TASK_PART_RUN = 9,
    TASK_PART_COUNT = 10,
};

// The image of a slot, or of one part of a slot's row.
void PageSetSlotImage(int slot, int image);
void PageSetPartImage(int slot, int part, int image);
// The keyboard focus on a slot, or on a part of the list row in `slot`
// (`row` rows below the first shown); the list's cursor follows the row.
void PageFocusSlot(int slot);
void PageFocusRowPart(int slot, int row, int part);
// The list's cursor item, and setting it directly.
int PageCursorItem();
void PageSetCursorItem(int item);
// A switch shown on or off: the switch of list row `row` in `slot`, or the
// slot's own switch image when `row` is negative.
void PageSetSwitch(int slot, int row, BOOL on);
// The rows' state parts (knobs, indicators, switches) follow the records again.
void PageUpdateRows();
// The current page's content read and laid out anew, as when it was opened.
void PageReload();
// The whole window is drawn again.
void PageRedraw();
// The first item the current page's list shows.
int PageFirstVisibleItem();
// A list item brought into view on the current page, with the focus and the
// cursor on it (the cursor part kept): at the top when the list can scroll
// that far, else the list at its end and the item in its row.
void PageShowListItem(int item);

// --- Focus, pressed state and scrolling, for the pages' input handlers ---
void RepaintSlot(int slot);
// Every slot and part shown pressed is shown released again.
void PageReleasePressed();
void PressRow(int slot);
void PressPart(int slot, int part);
void ClearFocus();
// The focus back on the list's cursor item after a tap took it (an arrow
// `key` scrolls the item into view); the window is drawn again.
void FocusToCursor(int key);
void MoveFocusRow(int slot, BOOL up);
void ScrollByOne(BOOL up, BOOL relayout);
void FocusRowFromButton(int buttonSlot, BOOL last);
void FocusButtonFromRow(int rowSlot, int buttonSlot);
void MoveFocusPart(int slot, int fromPart, int toPart);
void MoveFocusSlot(int fromSlot, int toSlot);
void SetPressed(int slot, BOOL pressed);
void SetPressedImage(int slot, BOOL pressed, int image);
void SetPartPressedImage(int slot, int part, BOOL pressed, int image);
void SyncFocusToCursor();
void ScrollStep(int slot, BOOL up, BOOL relayout);
