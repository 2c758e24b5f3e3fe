// The skinned pages of Zestaro: fixed-size page records, the skin images and
// the operations that lay out, fill, paint and drive them.
#pragma once

#include "pages/page_api.h"
#include "tuning/settings.h"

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
    PAGE_COUNT = 7,
};

#define MAX_SLOTS 20
#define MAX_PARTS 20
#define MAX_ITEMS 50
#define ITEM_TEXT_CHARS 260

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

// A row of a list of switches: the number n of its text "String<n>ZT", the
// setting its switch shows and changes (null: a row without a switch), and
// what a row without a switch does when it is tapped or entered (null:
// nothing).
struct SwitchRow {
    int labelKey;
    const Setting* setting;
    void (*action)() = nullptr;
};

// A scrolling list's slots, counted from the page's first row slot: its
// track, the up and down buttons, and its first row.
constexpr int SCROLL_TRACK = 0;
constexpr int SCROLL_UP = 1;
constexpr int SCROLL_DOWN = 2;
constexpr int SCROLL_FIRST_ROW = 3;

struct MenuList;
struct SwitchRows;

// What makes one page: its items, where its list starts, and its handlers.
// Each page describes itself in a file of its own under pages/; the entry
// points below dispatch through PageTable. Handlers left null do nothing.
struct PageDescription {
    // Items of a list page: the number n of each item's text "String<n>ZT"
    // and their count; the task page counts its items instead. A list of
    // switches gives its rows instead; their states are read whenever the
    // page opens.
    const int* itemKeys = nullptr;
    const SwitchRow* switchRows = nullptr;
    int itemCount = 0;
    int (*countItems)() = nullptr;
    // First row slot of the list when it does not scroll, 0 on a page without
    // a list. A scrolling list puts its track and its up and down buttons in
    // this slot and the two after it, and its rows three slots later.
    int firstRowSlot = 0;
    // Where the arrow keys put the focus back on a page without a list.
    int focusHome = 0;
    // Height the page keeps below its list.
    int (*heightBelowList)() = nullptr;
    // Start-up work before the content (the task page builds its task list).
    void (*initItems)() = nullptr;
    // Lays out the page's own slots; a list page's rows and scroll group are
    // laid out around them.
    void (*layout)(Page& page) = nullptr;
    // Lays out the parts of a list row showing `item`; `partial` moves only
    // what follows the content (knobs, indicators, switches).
    void (*layoutRow)(Page& page, PageSlot& slot, int item, BOOL partial) = nullptr;
    // A list of one of the two shared kinds paints and takes the stylus and
    // the keys through the shared machinery; set at most one, and leave paint,
    // stylus and keyDown null then.
    const MenuList* menuList = nullptr;
    const SwitchRows* switchList = nullptr;
    void (*paint)(HDC hdc, Page& page) = nullptr;
    void (*stylus)(int x, int y, BOOL down) = nullptr;
    // WM_KEYDOWN / WM_KEYUP of an arrow or the action key, with the focus on
    // the page.
    void (*keyDown)(int key) = nullptr;
    void (*keyUp)(int key) = nullptr;
};

extern const PageDescription MainMenuPage;
// The main menu's slots, and its items: one per function page, in page order
// from PAGE_TASKS, and the restore question last.
namespace main_menu {
enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_LOGO = 2,
    SLOT_FIRST_ROW = 3,
};
enum Item {
    ITEM_TASKS = 0,
    ITEM_MEMORY = 1,
    ITEM_DISPLAY = 2,
    ITEM_STORAGE = 3,
    ITEM_EXTRAS = 4,
    ITEM_BENCHMARK = 5,
    ITEM_RESTORE = 6,
};
} // namespace main_menu
extern const PageDescription TasksPage;
// The task page's slots: its buttons, and its rows from SLOT_FIRST_ROW on
// (three later when the list scrolls).
namespace tasks_page {
enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_BOTTOM = 2,
    SLOT_MONITOR = 3,
    SLOT_ADD = 4,
    SLOT_REFRESH = 5,
    SLOT_FIRST_ROW = 6,
};
} // namespace tasks_page
extern const PageDescription MemoryPage;
// The memory page's slots.
namespace memory_page {
enum Slot {
    SLOT_TEXT = 1,
    SLOT_LOGO = 2,
    SLOT_BUTTON = 3,
    SLOT_FIGURE = 4,
    SLOT_COUNT = 5,
};
} // namespace memory_page
extern const PageDescription DisplayPage;
// The display page's slots.
namespace display_page {
enum Slot {
    SLOT_HEADING = 1,
    SLOT_BOTTOM = 2,
    SLOT_LOW = 3,
    SLOT_MINUS = 4,
    SLOT_TRACK = 5,
    SLOT_KNOB = 6,
    SLOT_PLUS = 7,
    SLOT_HIGH = 8,
    SLOT_TEXT = 9,
    SLOT_SWITCH = 10,
    SLOT_SWITCH_TEXT = 11,
    SLOT_COUNT = 12,
};
} // namespace display_page
extern const PageDescription StoragePage;
// The storage page's slots and items.
namespace storage_page {
enum Slot {
    SLOT_FIRST_ROW = 1,
};
enum Item {
    ITEM_FAT_CACHE = 0,
    ITEM_REPLSTORE_CACHE = 1,
    ITEM_BROWSER_CACHE = 2,
    ITEM_DELETE_BROWSER_FILES = 3,
    ITEM_TEMP_TO_CARD = 4,
    ITEM_CAB_NO_DELETE = 5,
    ITEM_RESET_NOTE = 6,
};
} // namespace storage_page
extern const PageDescription ExtrasPage;
// The extras page's slots and items.
namespace extras_page {
enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_BOTTOM = 2,
    SLOT_FIRST_ROW = 3,
};
enum Item {
    ITEM_SHUTKEY = 0,
    ITEM_POWERGAUGE = 1,
    ITEM_POWER_MANAGEMENT = 2,
};
} // namespace extras_page
extern const PageDescription BenchmarkPage;
// The benchmark page's slots and items.
namespace benchmark_page {
enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_BOTTOM = 2,
    SLOT_FIRST_ROW = 3,
};
enum Item {
    ITEM_RUN = 0,
    ITEM_LAST_RESULT = 1,
    ITEM_COMPARE = 2,
};
} // namespace benchmark_page
// The pages by index, PAGE_MAIN to PAGE_BENCHMARK.
extern const PageDescription* const PageTable[PAGE_COUNT];

// Drawn size of a skin image: half its file size, scaled to the screen.
int SkinWidth(int image);
int SkinHeight(int image);

// The page's first row slot for its current scrollable state, and the number
// of rows on screen (the smaller of visible rows and item count).
int FirstRowSlot(const Page& page);
int ShownRows(const Page& page);

// --- Layout ---
// The skin images: Start begins decoding the main menu's on a thread of
// their own; FinishLoadingMenuImages waits for them and reads their sizes,
// FinishLoadingPageImages decodes the others too and reads every size.
void StartLoadingPageImages();
void FinishLoadingMenuImages();
void FinishLoadingPageImages();
void FreePageImages();
// Visible rows of a page for the current screen and taskbar; sets the
// scrollable flag from the item count.
void ComputeVisibleRows(int page);
void LayoutPage(int page, BOOL partial);

// Shared by the pages' layouts.
int UsableHeight();
void SetSlot(PageSlot& slot, int left, int top, int right, int bottom, int image);
void SetPart(SlotPart& part, int left, int top, int right, int bottom, int image);
// Left edge of a knob at `position` of `steps` along a track.
int KnobLeft(const RECT& track, int position, int steps);
// The logo, centred above the bottom of the usable height.
void LayoutLogo(PageSlot& slot);
// The band from the list's shown rows down to the bottom band, and the bottom
// band: the height of the taskbar above the taskbar's own place.
void LayoutBelowList(const Page& page, PageSlot& slot);
void LayoutBottomBand(PageSlot& slot);
// A switch row: the switch image and its text part `textGap` to its right.
// False (and no parts) when the item has no switch.
bool LayoutSwitchRow(const Page& page, PageSlot& slot, int item, int textGap);

// --- Content ---
void InitPageItems(int page);
void InitPageContent(int page);
// The switch states of a list of switches read anew from the settings.
void ReadSwitchStates(int page);
void ConfirmRestoreDefaults();
// What the program shows of an operation's outcome: a warning box when the
// registry refused to store the change, else the default beep for a
// refusal; the notice's text in a message box, and the reset to ask for on
// leaving.
void ShowOutcome(const Outcome& outcome);
// The default beep and a string-table text in a warning box.
void ShowWarning(const WCHAR* key);

// The memory page's result text into message (256 units): "String44ZT", a
// space, the freed megabytes with three decimals (0 for a negative figure),
// "String45ZT".
void FormatFreedMessage(double freed, WCHAR* message);

// --- Rendering ---
void PaintPage(HDC hdc);
void DrawSkinImage(HDC hdc, int slot, int part, int x, int y, int width, int height,
                   BOOL transparent, int srcX, int srcY, int srcWidth, int srcHeight);
// The skin images are drawn from copies stretched once to each size they are
// drawn at. Lets the copies go (they are made again when next drawn).
void ForgetStretchedImages();
// How many stretched copies are kept now.
size_t StretchedImageCount();

// Shared by the pages' painters.
extern const COLORREF PageTextColour;
extern const UINT TextCentred;        // one line, centred both ways
extern const UINT TextLeft;           // one line, centred vertically
extern const UINT TextWrapped;        // lines from the top left
extern const UINT TextCentredWrapped; // lines, centred
// The image of a slot (part -1) or one of its parts, stretched to its rectangle.
void DrawElement(HDC hdc, int slot, int part, BOOL transparent);
// Width of a one-line text in the pages' face.
int PageTextWidth(HDC hdc, const WCHAR* text);
void DrawPageText(HDC hdc, const WCHAR* text, const RECT& rect, UINT format,
                  COLORREF colour = PageTextColour);
// A one-line text wider than its rectangle is wrapped instead.
void DrawFittedText(HDC hdc, const WCHAR* text, const RECT& rect, UINT format,
                    COLORREF colour = PageTextColour);
// A string-table text, looked up at paint time.
void DrawKeyText(HDC hdc, const WCHAR* key, const RECT& rect, UINT format,
                 COLORREF colour = PageTextColour);
// A button's label, made smaller before it is wrapped.
void DrawButtonLabel(HDC hdc, const WCHAR* key, const RECT& rect, COLORREF colour);
// The text of the item shown in list row `row`.
void DrawItemText(HDC hdc, int row, const RECT& rect, UINT format);
// Every slot from 1 on; `keyTrack` draws a scrolling list's track keyed.
void PaintListSlots(HDC hdc, bool keyTrack);

// --- Input ---
void HandleStylus(int x, int y, BOOL down);
void HandleKey(UINT message, int key, LPARAM keyData);

// Shared by the pages' input handlers.
bool IsUpward(int key);
bool IsArrow(int key);
// The visible row under a point, or the focused one; -1 for none.
int RowAt(int x, int y);
int FocusedRow();
// True once an operation asked for the whole window to be drawn again during
// the current stylus or key event.
bool WholeWindowRedrawn();
void StartInputEvent();
void Beep();
// Moves the focus along the list by one row, scrolling at the ends; false at
// the list's ends, where nothing moved.
bool StepFocusAlongList(bool up, BOOL relayout);

// The up and down buttons of a scrolling list under a point.
void ScrollButtons(BOOL relayout, int x, int y, BOOL down);
void OpenPage(int row);

// --- Lists of switch rows (storage, extras) ---
// The switch of the row in `slot` (`row` rows below the first shown) turned
// over: the setting written, the switch shown, the outcome shown.
void ToggleSwitchRow(int page, int slot, int row);
// A tap lifted on a row, or the action key on the focused row (whose switch
// is shown pressed first), does the row's one thing: a tap on the switch or
// the key turns the switch over; a row without a switch does its action.
struct SwitchRows {
    int page;
    bool keyTrack; // the scroll track is drawn keyed
    // A tap anywhere on a row moves the list's cursor and the focus to it;
    // else a tap only puts the row's focus part on its switch, and the
    // cursor and the focus follow when the switch turns over.
    bool tapFocusesRow;
    // How an item's text is laid into its part; null: one line, left.
    UINT (*textFormat)(int item);
    // The name the debug log gives a switch turned over.
    const WCHAR* toggleLogName;
};
void PaintSwitchRows(HDC hdc, const SwitchRows& rows);
void SwitchRowsStylus(const SwitchRows& rows, int x, int y, BOOL down);
void SwitchRowsKeyDown(const SwitchRows& rows, int key);

// --- Lists whose rows each do one thing (main menu, benchmark) ---
struct MenuList {
    int page;
    bool keyTrack;         // the scroll track is drawn keyed
    BOOL relayoutOnScroll; // the scroll buttons lay the rows out again
    bool pressOnReturn;    // the action key shows the row pressed first
    void (*chosen)(int row);
};
void PaintMenuRows(HDC hdc, const MenuList& list);
void MenuListStylus(const MenuList& list, int x, int y, BOOL down);
void MenuListKeyDown(const MenuList& list, int key);
