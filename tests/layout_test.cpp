// Page geometry of Zestaro at both scales and in both orientations, from
// skin image sizes alone (no bitmaps, no window).
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "support.h"
#include "tasks.h"

#include "fixture_skin.h"
#include "test_device.h"
#include "zestaro_pages.h"

#include <gtest/gtest.h>

using testing_support::FixtureSkin;
using testing_support::TestDevice;
using testing_support::UseSkin;

namespace {

// Both scale factors always get the same value. Every case below keeps the two axes at one scale.
void UseScreen(int width, int height, int taskbar, int factor) {
    ScreenWidth = width;
    ScreenHeight = height;
    TaskbarHeight = taskbar;
    ScaleFactorX = factor;
    ScaleFactorY = factor;
}

// Builds a RECT by value so expected rectangles can be written inline as arguments.
RECT Rect(int left, int top, int right, int bottom) {
    RECT r = {left, top, right, bottom};
    return r;
}

// Compares all four edges. EXPECT_PRED2 prints both arguments on failure, which shows the whole
// rectangle pair.
bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

#define EXPECT_RECT(actual, l, t, r, b) EXPECT_PRED2(Same, actual, Rect(l, t, r, b))

// Sets up page `page` as start-up does and lays it out.
void Prepare(int page) {
    // Content is set up before layout. FALSE asks for a full layout, which
    // PartialLayoutFollowsTheScrolledList shows resets the scroll position, cursor and focus.
    InitPageContent(page);
    LayoutPage(page, FALSE);
}

class Layout : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::ResetTunerState();
        UseSkin(FixtureSkin);
    }
    TestDevice device;
};

// Every task gets the same path and name. Only priority, whether it is running and whether it is
// in the database vary, so rows differ only in the parts the tests check.
void AddTask(int priority, bool inDatabase, bool running) {
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, running, FALSE, TEXT("\\x.exe"),
                     TEXT("x.exe"), TEXT("x"), (SHORT)priority, inDatabase);
}

// The main menu of seven items on each screen the design knows.
TEST_F(Layout, MainMenuAtBothScalesAndOrientations) {
    struct Case {
        int width, height, taskbar, factor;
        int rows;
        // All rectangles are in page coordinates. The scale-2 cases are exactly the scale-1 cases
        // doubled, for example track (224,0,240,200) becomes (448,0,480,400).
        RECT track, up, down, logo, firstRow;
    } cases[] = {
        {240, 320, 26, 1, 5, Rect(224, 0, 240, 200), Rect(224, 38, 240, 62),
         Rect(224, 138, 240, 162), Rect(45, 202, 195, 262), Rect(0, 0, 224, 40)},
        {480, 640, 52, 2, 5, Rect(448, 0, 480, 400), Rect(448, 76, 480, 124),
         Rect(448, 276, 480, 324), Rect(90, 404, 390, 524), Rect(0, 0, 448, 80)},
        {320, 240, 26, 1, 3, Rect(304, 0, 320, 120), Rect(304, 18, 320, 42),
         Rect(304, 78, 320, 102), Rect(85, 122, 235, 182), Rect(0, 0, 304, 40)},
        {640, 480, 52, 2, 3, Rect(608, 0, 640, 240), Rect(608, 36, 640, 84),
         Rect(608, 156, 640, 204), Rect(170, 244, 470, 364), Rect(0, 0, 608, 80)},
    };
    // In each case the track height is rows times 40 (5 × 40 = 200; 3 × 40 = 120). The up and down
    // arrows are centred on its quarter points: 50 and 150, or 30 and 90. The logo is centred
    // across the width, 45..195 around 120, and starts 2 pixels below the track.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        UseScreen(c.width, c.height, c.taskbar, c.factor);
        Prepare(PAGE_MAIN);
        const Page& p = Pages[PAGE_MAIN];
        const int group = main_menu::SLOT_FIRST_ROW;
        // Rows follow the scroll group's own slots, which start at the page's first-row slot.
        const int firstRow = group + SCROLL_FIRST_ROW;
        EXPECT_EQ(p.list.visibleRows, c.rows);
        EXPECT_TRUE(p.list.scrollable);
        EXPECT_EQ(FirstRowSlot(p), firstRow);
        EXPECT_EQ(p.slotCount, firstRow + c.rows);
        EXPECT_EQ(p.focusedSlot, firstRow);
        EXPECT_PRED2(Same, p.slots[group + SCROLL_TRACK].rect, c.track);
        EXPECT_PRED2(Same, p.slots[group + SCROLL_UP].rect, c.up);
        EXPECT_PRED2(Same, p.slots[group + SCROLL_DOWN].rect, c.down);
        EXPECT_PRED2(Same, p.slots[main_menu::SLOT_LOGO].rect, c.logo);
        EXPECT_EQ(p.slots[main_menu::SLOT_LOGO].image, IMG_LOGO);
        EXPECT_PRED2(Same, p.slots[firstRow].rect, c.firstRow);
        int rowH = c.firstRow.bottom;
        // Rows are stacked with no gap: five rows of 40 put the last at top 160.
        EXPECT_EQ(p.slots[firstRow + c.rows - 1].rect.top, (c.rows - 1) * rowH);
        // The space below the list reaches down to the screen height less twice the taskbar, for
        // example 320 - 52 = 268.
        EXPECT_RECT(p.slots[main_menu::SLOT_BELOW_LIST].rect, 0, c.rows * 40 * c.factor, c.width,
                    c.height - 2 * c.taskbar);
    }
}

// With fewer items than rows the list starts at the page's fixed first row
// slot and there is no scroll group.
TEST_F(Layout, ShortListsDoNotScroll) {
    UseScreen(240, 320, 26, 1);
    // Two tasks give the tasks page two rows. Extras and benchmark show three rows whatever the
    // task list holds.
    AddTask(3, false, true);
    AddTask(3, false, true);
    struct Case {
        int page, firstRow, rows;
    } cases[] = {{PAGE_TASKS, tasks_page::SLOT_FIRST_ROW, 2},
                 {PAGE_EXTRAS, extras_page::SLOT_FIRST_ROW, 3},
                 {PAGE_BENCHMARK, benchmark_page::SLOT_FIRST_ROW, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Prepare(c.page);
        const Page& p = Pages[c.page];
        EXPECT_FALSE(p.list.scrollable);
        EXPECT_EQ(FirstRowSlot(p), c.firstRow);
        EXPECT_EQ(p.slotCount, c.firstRow + c.rows);
        EXPECT_EQ(p.slots[c.firstRow].image, IMG_ITEM);
        // The full width of 240, not 224 as on the scrolling menu, shows no track column was
        // reserved.
        EXPECT_RECT(p.slots[c.firstRow].rect, 0, 0, 240, 40); // full width: no track
    }
    // The storage page's seven items fit on a landscape screen of 480 lines.
    UseScreen(640, 480, 26, 2);
    Prepare(PAGE_STORAGE);
    EXPECT_EQ(Pages[PAGE_STORAGE].list.visibleRows, 5); // (480 - 52) / 80
    // At 800 lines, (800 - 52) / 80 = 9 rows hold all seven items, so the list does not scroll.
    UseScreen(480, 800, 26, 2);
    Prepare(PAGE_STORAGE);
    EXPECT_FALSE(Pages[PAGE_STORAGE].list.scrollable);
    EXPECT_EQ(FirstRowSlot(Pages[PAGE_STORAGE]), storage_page::SLOT_FIRST_ROW);
}

TEST_F(Layout, TaskRowParts) {
    UseScreen(240, 320, 26, 1);
    for (int i = 0; i < 12; i++)
        AddTask(i == 0 ? 7 : i == 1 ? 0 : 3, i % 2 == 0, i % 3 == 0);
    Prepare(PAGE_TASKS);
    const Page& p = Pages[PAGE_TASKS];
    ASSERT_EQ(p.list.visibleRows, 5); // (268 - 30) / 40
    ASSERT_TRUE(p.list.scrollable);
    const int first = tasks_page::SLOT_FIRST_ROW + SCROLL_FIRST_ROW;
    ASSERT_EQ(FirstRowSlot(p), first);

    const PageSlot& row = p.slots[first];
    EXPECT_RECT(row.rect, 0, 0, 224, 40);
    ASSERT_EQ(row.partCount, 10);
    EXPECT_RECT(row.parts[TASK_PART_DB].rect, 0, 0, 10, 40);
    EXPECT_EQ(row.parts[TASK_PART_DB].image, IMG_IND_DB_ON);
    EXPECT_RECT(row.parts[TASK_PART_ICON].rect, 12, 2, 28, 18);
    EXPECT_RECT(row.parts[TASK_PART_CPUICON].rect, 158, 4, 170, 16);
    EXPECT_RECT(row.parts[TASK_PART_NAME].rect, 30, 0, 154, 20);
    EXPECT_RECT(row.parts[TASK_PART_CPU].rect, 170, 0, 207, 20);
    EXPECT_RECT(row.parts[TASK_PART_MINUS].rect, 13, 23, 27, 37);
    EXPECT_RECT(row.parts[TASK_PART_TRACK].rect, 30, 27, 204, 33);
    EXPECT_RECT(row.parts[TASK_PART_PLUS].rect, 207, 23, 221, 37);
    EXPECT_RECT(row.parts[TASK_PART_RUN].rect, 207, 3, 221, 17);
    EXPECT_EQ(row.parts[TASK_PART_RUN].image, IMG_IND_ON);
    EXPECT_EQ(p.slots[first + 1].parts[TASK_PART_RUN].image, IMG_IND_OFF);
    EXPECT_EQ(p.slots[first + 1].parts[TASK_PART_DB].image, IMG_IND_DB_OFF);

    // Priority 7 centres the knob on the track's left end, 0 on its right
    // end, 3 at 4/7 of the track.
    auto knobCentre = [&](int slot) {
        const RECT& k = p.slots[slot].parts[TASK_PART_KNOB].rect;
        return (k.left + k.right) / 2;
    };
    EXPECT_EQ(knobCentre(first), 30);
    EXPECT_EQ(knobCentre(first + 1), 204);
    // The track runs 30..204, 174 pixels wide. Priority 3 lies 4 steps of 7 from the left end: 30
    // + 696 / 7 = 30 + 99 = 129, with integer division.
    EXPECT_EQ(knobCentre(first + 2), 30 + (4 * 174) / 7);
    // Parts are in page coordinates: row 2 starts at 80, and the knob sits 23 below that, level
    // with the minus and plus buttons.
    EXPECT_EQ(p.slots[first + 2].parts[TASK_PART_KNOB].rect.top, 80 + 23);

    // Three buttons spread evenly below the rows; the scroll group beside them.
    EXPECT_RECT(p.slots[tasks_page::SLOT_MONITOR].rect, 7, 219, 77, 249);
    EXPECT_RECT(p.slots[tasks_page::SLOT_ADD].rect, 84, 219, 154, 249);
    EXPECT_RECT(p.slots[tasks_page::SLOT_REFRESH].rect, 161, 219, 231, 249);
    EXPECT_RECT(p.slots[tasks_page::SLOT_BELOW_LIST].rect, 0, 232, 240, 268);
    // The bottom strip is one taskbar height, 26, directly below the space under the list.
    EXPECT_RECT(p.slots[tasks_page::SLOT_BOTTOM].rect, 0, 268, 240, 294);
    EXPECT_RECT(p.slots[tasks_page::SLOT_FIRST_ROW + SCROLL_TRACK].rect, 224, 0, 240, 200);
    // Only the first row has a focused part. The other rows report -1.
    EXPECT_EQ(p.slots[first].focusPart, 0);
    EXPECT_EQ(p.slots[first + 1].focusPart, -1);
}

TEST_F(Layout, PartialLayoutFollowsTheScrolledList) {
    UseScreen(240, 320, 26, 1);
    for (int i = 0; i < 12; i++)
        AddTask(i == 6 ? 0 : 3, i == 6, i == 6);
    Prepare(PAGE_TASKS);
    Page& p = Pages[PAGE_TASKS];
    const int first = tasks_page::SLOT_FIRST_ROW + SCROLL_FIRST_ROW;
    EXPECT_EQ(p.slots[first].parts[TASK_PART_DB].image, IMG_IND_DB_OFF);
    // The list state is changed by hand to act like a scroll. The partial layout (TRUE) must
    // refill the rows from item 6 without resetting these fields.
    p.list.firstVisible = 6;
    p.focusedSlot = first + 2;
    p.list.cursorItem = 8;
    LayoutPage(PAGE_TASKS, TRUE);
    EXPECT_EQ(p.slots[first].parts[TASK_PART_DB].image, IMG_IND_DB_ON);
    EXPECT_EQ(p.slots[first].parts[TASK_PART_RUN].image, IMG_IND_ON);
    // Priority 0 centres the knob at the track's right end, 204. A left edge of 200 then means a
    // right edge of 208.
    EXPECT_EQ(p.slots[first].parts[TASK_PART_KNOB].rect.left, 200);
    EXPECT_EQ(p.slots[first + 1].parts[TASK_PART_DB].image, IMG_IND_DB_OFF);
    // The list position and focus stay as they were.
    EXPECT_EQ(p.list.firstVisible, 6);
    EXPECT_EQ(p.focusedSlot, first + 2);
    EXPECT_EQ(p.list.cursorItem, 8);

    // Opening the page again shows it from the top.
    LayoutPage(PAGE_TASKS, FALSE);
    EXPECT_EQ(p.list.firstVisible, 0);
    EXPECT_EQ(p.list.cursorItem, 0);
    EXPECT_EQ(p.focusedSlot, first);
    EXPECT_EQ(p.slots[first].parts[TASK_PART_DB].image, IMG_IND_DB_OFF);
}

TEST_F(Layout, DisplayPageSlider) {
    using namespace display_page;
    UseScreen(240, 320, 26, 1);
    // Without a stored limit the knob stands at 8192, the system's default.
    Prepare(PAGE_DISPLAY);
    // The knob is 8 wide and the track runs 75..141 (66 pixels). Left 93 puts its centre at 97,
    // one third along: 75 + 22.
    EXPECT_RECT(Pages[PAGE_DISPLAY].slots[SLOT_KNOB].rect, 93, 35, 101, 49);
    // The levels 4096, 8192, 16384 and 32768 sit at 0, 1/3, 2/3 and all of the track. Knob left is
    // the centre minus 4. Values outside the range stop at an end: 100000 gives 137 and 1 gives
    // 71.
    struct Case {
        const char* limit;
        DWORD value;
        int knobLeft;
    } cases[] = {
        {"16384", 16384, 115}, // two thirds of the 66-pixel track
        {"4096", 4096, 71},      {"32768", 32768, 137},
        {"10000", 10000, 93}, // between levels: the level below it
        {"100000", 100000, 137}, {"1", 1, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        DWORD value = c.value;
        // The limit is written before each Prepare, so each case lays out from a newly stored
        // value.
        WriteMachineValue(GLYPHCACHE_KEY, TEXT("limit"), REG_DWORD, &value, sizeof(value));
        Prepare(PAGE_DISPLAY);
        const Page& p = Pages[PAGE_DISPLAY];
        EXPECT_EQ(p.slotCount, SLOT_COUNT);
        EXPECT_EQ(p.focusedSlot, SLOT_MINUS);
        EXPECT_RECT(p.slots[SLOT_TRACK].rect, 75, 39, 141, 45);
        EXPECT_RECT(p.slots[SLOT_KNOB].rect, c.knobLeft, 35, c.knobLeft + 8, 49);
    }
    const Page& p = Pages[PAGE_DISPLAY];
    EXPECT_RECT(p.slots[SLOT_HEADING].rect, 20, 10, 260, 30);
    EXPECT_RECT(p.slots[SLOT_LOW].rect, 20, 32, 60, 52);
    EXPECT_RECT(p.slots[SLOT_MINUS].rect, 61, 35, 75, 49);
    EXPECT_RECT(p.slots[SLOT_PLUS].rect, 141, 35, 155, 49);
    EXPECT_RECT(p.slots[SLOT_HIGH].rect, 155, 32, 195, 52);
    EXPECT_RECT(p.slots[SLOT_TEXT].rect, 20, 54, 240, 94);
    EXPECT_RECT(p.slots[SLOT_SWITCH].rect, 20, 90, 60, 130);
    EXPECT_RECT(p.slots[SLOT_SWITCH_TEXT].rect, 64, 100, 304, 140);

    // The animation switch shows on while Animate is missing or 0.
    EXPECT_EQ(p.slots[SLOT_SWITCH].image, IMG_ITEM_ON);
    DWORD animate = 1;
    WriteMachineValue(GWE_KEY, TEXT("Animate"), REG_DWORD, &animate, sizeof(animate));
    // A full layout again, so the switch image follows the newly written Animate value.
    LayoutPage(PAGE_DISPLAY, FALSE);
    EXPECT_EQ(Pages[PAGE_DISPLAY].slots[SLOT_SWITCH].image, IMG_ITEM_OFF);
}

TEST_F(Layout, SwitchRowsShowTheRegistry) {
    UseScreen(240, 320, 26, 1);
    DWORD on = 4096;
    WriteMachineValue(FATFS_KEY, TEXT("CacheSize"), REG_DWORD, &on, sizeof(on));
    const WCHAR* command = TEXT("wceload.exe \"%1\" /nodelete");
    WriteRegistryValue(HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), REG_SZ, command,
                       (DWORD)(wcslen(command) + 1) * sizeof(WCHAR));
    DWORD one = 1;
    WriteMachineValue(ASYNCMAC_KEY, TEXT("DisablePowerManagement"), REG_DWORD, &one, sizeof(one));
    WriteMachineValue(ProductKey, TEXT("PowerGauge"), REG_DWORD, &one, sizeof(one));
    Prepare(PAGE_STORAGE);
    Prepare(PAGE_EXTRAS);

    const Page& storage = Pages[PAGE_STORAGE];
    // 268 / 40 gives 6 rows at this screen size. Seven items need more than that, so the list
    // scrolls.
    ASSERT_EQ(storage.list.visibleRows, 6);
    ASSERT_TRUE(storage.list.scrollable);
    // The row of an item while the list shows its top.
    const int storageRows = storage_page::SLOT_FIRST_ROW + SCROLL_FIRST_ROW;
    // Item index and row index agree only while the list shows its top, as it does straight after
    // Prepare.
    auto storageRow = [&](int item) -> const PageSlot& {
        return storage.slots[storageRows + item];
    };
    ASSERT_EQ(FirstRowSlot(storage), storageRows);
    EXPECT_EQ(storageRow(storage_page::ITEM_FAT_CACHE).partCount, 2);
    EXPECT_EQ(storageRow(storage_page::ITEM_FAT_CACHE).parts[0].image, IMG_ITEM_ON);
    EXPECT_EQ(storageRow(storage_page::ITEM_REPLSTORE_CACHE).parts[0].image,
              IMG_ITEM_OFF); // missing
    EXPECT_EQ(storageRow(storage_page::ITEM_CAB_NO_DELETE).parts[0].image,
              IMG_ITEM_ON); // "/nodelete"
    EXPECT_RECT(storageRow(storage_page::ITEM_FAT_CACHE).parts[0].rect, 0, 0, 40, 40);
    EXPECT_RECT(storageRow(storage_page::ITEM_FAT_CACHE).parts[1].rect, 40, 0, 220, 40);
    EXPECT_EQ(storageRow(storage_page::ITEM_DELETE_BROWSER_FILES).partCount, 1); // text only
    // This part's top of 120 is in page coordinates, three rows of 40 below the list's top.
    EXPECT_RECT(storageRow(storage_page::ITEM_DELETE_BROWSER_FILES).parts[0].rect, 4, 120, 220,
                160);

    const Page& extras = Pages[PAGE_EXTRAS];
    auto extrasRow = [&](int item) -> const PageSlot& {
        return extras.slots[extras_page::SLOT_FIRST_ROW + item];
    };
    ASSERT_EQ(FirstRowSlot(extras), extras_page::SLOT_FIRST_ROW);
    EXPECT_EQ(extrasRow(extras_page::ITEM_SHUTKEY).parts[0].image, IMG_ITEM_OFF);   // missing
    EXPECT_EQ(extrasRow(extras_page::ITEM_POWERGAUGE).parts[0].image, IMG_ITEM_ON); // 1
    EXPECT_EQ(extrasRow(extras_page::ITEM_POWER_MANAGEMENT).parts[0].image,
              IMG_ITEM_OFF); // disabled
    EXPECT_RECT(extrasRow(extras_page::ITEM_SHUTKEY).parts[1].rect, 44, 0, 236, 40);
    // The space below the list starts at 120, right after the three extras rows.
    EXPECT_RECT(extras.slots[extras_page::SLOT_BELOW_LIST].rect, 0, 120, 240, 268);

    // A cab command without "/nodelete" shows the switch off.
    command = TEXT("wceload.exe \"%1\"");
    // The same key is rewritten without "/nodelete". Prepare reads it again, and the storageRow
    // lambda still refers to the same page.
    WriteRegistryValue(HKEY_CLASSES_ROOT, CAB_COMMAND_KEY, TEXT(""), REG_SZ, command,
                       (DWORD)(wcslen(command) + 1) * sizeof(WCHAR));
    Prepare(PAGE_STORAGE);
    EXPECT_EQ(storageRow(storage_page::ITEM_CAB_NO_DELETE).parts[0].image, IMG_ITEM_OFF);
}

// Missing skin images give zero-size elements, and no division by zero.
TEST_F(Layout, MissingSkinCollapsesElements) {
    // The skin is cleared after SetUp chose the fixture skin, so every page lays out with no image
    // sizes.
    UseSkin(nullptr);
    UseScreen(240, 320, 26, 1);
    for (int i = 0; i < 3; i++)
        AddTask(3, false, true);
    // Every page is laid out, so any division by a zero image size on any page would show here.
    for (int page = 0; page < PAGE_COUNT; page++)
        Prepare(page);
    const Page& menu = Pages[PAGE_MAIN];
    EXPECT_EQ(menu.list.visibleRows, 5);
    EXPECT_EQ(menu.slots[FirstRowSlot(menu)].rect.bottom, 0); // rows of zero height
    EXPECT_EQ(Pages[PAGE_TASKS].list.visibleRows, 6);
    const RECT& knob =
        Pages[PAGE_TASKS].slots[tasks_page::SLOT_FIRST_ROW].parts[TASK_PART_KNOB].rect;
    EXPECT_EQ(knob.right - knob.left, 0);
    const RECT& monitor = Pages[PAGE_TASKS].slots[tasks_page::SLOT_MONITOR].rect;
    EXPECT_EQ(monitor.right - monitor.left, 0);
}

// A screen so tall that the rows would not fit the 20 slots, and a screen
// too short for any row.
TEST_F(Layout, ExtremeScreens) {
    for (int i = 0; i < 100; i++)
        AddTask(3, false, false);
    // 2000 lines at scale 2 would allow more rows than the page has slots. The row count must be
    // limited so slotCount stays within MAX_SLOTS.
    UseScreen(480, 2000, 52, 2);
    for (int page = 0; page < PAGE_COUNT; page++) {
        Prepare(page);
        EXPECT_LE(Pages[page].slotCount, MAX_SLOTS) << page;
    }
    EXPECT_TRUE(Pages[PAGE_TASKS].list.scrollable);
    EXPECT_EQ(Pages[PAGE_TASKS].list.visibleRows, 11);

    // Only 60 - 52 = 8 lines are left for content, less than one row.
    UseScreen(240, 60, 26, 1);
    for (int page = 0; page < PAGE_COUNT; page++) {
        Prepare(page);
        EXPECT_GE(Pages[page].list.visibleRows, 0) << page;
        EXPECT_GE(Pages[page].slotCount, 0) << page;
    }
}

} // namespace
