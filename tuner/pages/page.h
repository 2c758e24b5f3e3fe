// The skinned pages of Zestaro: fixed-size page records, the skin images and
// the operations that lay out, fill, paint and drive them.
#pragma once

#include "windows.h"

// Pages, by index.
enum {
    PAGE_MAIN = 0,
    PAGE_TASKS = 1,
    PAGE_MEMORY = 2,
    PAGE_DISPLAY = 3,
    PAGE_STORAGE = 4,
    PAGE_EXTRAS = 5,
    PAGE_BENCHMARK = 6,
    PAGE_COUNT = 8, // record 7 exists but is never set up or shown
    PAGE_USED = 7,
};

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

#define MAX_SLOTS 20
#define MAX_PARTS 20
#define MAX_ITEMS 50
#define ITEM_TEXT_CHARS 260

// Row parts of a task row (page 1).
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

// Fixed slots of the task page, the memory page and the display page.
enum {
    TASK_SLOT_MONITOR = 3,
    TASK_SLOT_ADD = 4,
    TASK_SLOT_REFRESH = 5,
    MEMORY_SLOT_TEXT = 1,
    MEMORY_SLOT_LOGO = 2,
    MEMORY_SLOT_BUTTON = 3,
    MEMORY_SLOT_FIGURE = 4,
    DISPLAY_SLOT_HEADING = 1,
    DISPLAY_SLOT_LOW = 3,
    DISPLAY_SLOT_MINUS = 4,
    DISPLAY_SLOT_TRACK = 5,
    DISPLAY_SLOT_KNOB = 6,
    DISPLAY_SLOT_PLUS = 7,
    DISPLAY_SLOT_HIGH = 8,
    DISPLAY_SLOT_TEXT = 9,
    DISPLAY_SLOT_SWITCH = 10,
    DISPLAY_SLOT_SWITCH_TEXT = 11,
};

struct SkinImage {
    HBITMAP bitmap;
    BITMAP header; // all zero when the file could not be loaded
};

struct SlotPart {
    RECT rect;
    int image;
    BYTE pressed;
};

struct PageSlot {
    RECT rect; // window client coordinates
    int image;
    BYTE pressed;
    int partCount;
    SlotPart parts[MAX_PARTS];
    int focusPart;
};

struct ListState {
    int visibleRows;
    int itemCount;
    int firstVisible;
    int cursorItem;
    int cursorPart;
    BYTE scrollable;
};

struct Page {
    PageSlot slots[MAX_SLOTS];
    int focusedSlot;
    WCHAR texts[MAX_ITEMS][ITEM_TEXT_CHARS];
    ListState list;
    BYTE itemOn[MAX_ITEMS];
    BYTE itemHasSwitch[MAX_ITEMS];
    int firstRowSlotScrollable;
    int firstRowSlotFixed;
    int slotCount;
};

extern Page Pages[PAGE_COUNT];
extern SkinImage SkinImages[SKIN_IMAGE_COUNT];
extern const WCHAR* const SkinImageFiles[SKIN_IMAGE_COUNT];
extern const DWORD GlyphCacheLevels[4];

// Drawn size of a skin image: half its file size, scaled to the screen.
int SkinWidth(int image);
int SkinHeight(int image);

// The page's first row slot for its current scrollable state, and the number
// of rows on screen (the smaller of visible rows and item count).
int FirstRowSlot(const Page& page);
int ShownRows(const Page& page);
// Position 0 to 3 of a glyph-cache limit on the display page's slider.
int GlyphCacheKnobIndex(DWORD limit);

// --- Layout ---
void LoadPageImages();
void FreePageImages();
// Visible rows of a page for the current screen and taskbar; sets the
// scrollable flag from the item count.
void ComputeVisibleRows(int page);
void LayoutPage(int page, BOOL partial);

// --- Content ---
void InitPageItems(int page);
void InitPageContent(int page);
void ConfirmRestoreDefaults();

// --- Rendering ---
void PaintPage(HDC hdc);
void DrawSkinImage(HDC hdc, int slot, int part, int x, int y, int width, int height,
                   BOOL transparent, BOOL stretch, int srcX, int srcY, int srcWidth, int srcHeight);

// --- Input ---
void HandleStylus(int x, int y, BOOL down);
void HandleKey(UINT message, int key, LPARAM keyData);

void ClearFocus();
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
void FocusSlotImage(int slot, int image);
void SyncFocusToCursor();
void ScrollStep(int slot, BOOL up, BOOL relayout);
void ScrollButtons(int upSlot, BOOL relayout, int x, int y, BOOL down);
void OpenPage(int row);
