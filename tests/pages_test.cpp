// Stylus and key handling on Zestaro's pages: focus walks, scrolling and
// pressed feedback, on the real page records (no window: nothing is drawn).
#include "pages/page.h"
#include "taskops/taskview.h"
#include "shell/app.h"

#include "metrics.h"
#include "tasks.h"

#include "fixture_skin.h"
#include "test_device.h"
#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::TestDevice;

namespace {

// Slots of the pages on screen, as their layouts place them.
const int TaskMonitorSlot = tasks_page::SLOT_MONITOR;
const int TaskAddSlot = tasks_page::SLOT_ADD;
const int TaskRefreshSlot = tasks_page::SLOT_REFRESH;
const int MemoryButtonSlot = memory_page::SLOT_BUTTON;
// The main menu's list scrolls: its scroll group, then its rows.
const int MenuScrollUpSlot = main_menu::SLOT_FIRST_ROW + SCROLL_UP;
const int MenuScrollDownSlot = main_menu::SLOT_FIRST_ROW + SCROLL_DOWN;
const int MenuFirstRowSlot = main_menu::SLOT_FIRST_ROW + SCROLL_FIRST_ROW;

class Input : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::ResetTunerState();
        testing_support::UseSkin();
    }

    void Open(int page) { testing_support::OpenPage(page); }
    void Key(int key) { testing_support::PressKey(key); }
    void Tap(const RECT& r) { testing_support::TapCentre(r); }

    Page& P() { return Pages[CurrentPage]; }

    TestDevice device;
};

struct ListPosition {
    int focusedSlot, firstVisible, cursorItem;
};

void ExpectPosition(const Page& p, ListPosition want) {
    EXPECT_EQ(p.focusedSlot, want.focusedSlot);
    EXPECT_EQ(p.list.firstVisible, want.firstVisible);
    EXPECT_EQ(p.list.cursorItem, want.cursorItem);
}

// Seven items, five rows: four Downs walk the rows, the next two scroll, the
// seventh stays at the end; Up walks back and stops at the top.
TEST_F(Input, MainMenuKeyWalk) {
    Open(PAGE_MAIN);
    ASSERT_EQ(P().list.visibleRows, 5);
    const int first = MenuFirstRowSlot;
    const int last = first + 4;
    const ListPosition down[] = {{first + 1, 0, 1},
                                 {first + 2, 0, 2},
                                 {first + 3, 0, 3},
                                 {last, 0, 4},
                                 {last, 1, 5},
                                 {last, 2, 6},
                                 {last, 2, main_menu::ITEM_RESTORE}};
    for (const ListPosition& want : down) {
        Key(VK_DOWN);
        ExpectPosition(P(), want);
    }
    for (int i = 0; i < 4; i++)
        Key(VK_LEFT);
    ExpectPosition(P(), {first, 2, 2});
    Key(VK_UP);
    Key(VK_UP);
    ExpectPosition(P(), {first, 0, 0});
    Key(VK_UP);
    ExpectPosition(P(), {first, 0, 0});
    EXPECT_EQ(CurrentPage, PAGE_MAIN);
}

TEST_F(Input, MainMenuOpensPagesByKeyAndTap) {
    Open(PAGE_MAIN);
    Key(VK_DOWN);
    Key(VK_RETURN);
    EXPECT_EQ(CurrentPage, PAGE_MEMORY);
    EXPECT_EQ(P().focusedSlot, MemoryButtonSlot);

    // Scrolled by one, the fifth row is item 5: the benchmark page.
    Open(PAGE_MAIN);
    Tap(P().slots[MenuScrollDownSlot].rect);
    ASSERT_EQ(P().list.firstVisible, 1);
    EXPECT_EQ(P().slots[MenuScrollDownSlot].image, IMG_SCROLLDOWN);
    Tap(P().slots[MenuFirstRowSlot + main_menu::ITEM_BENCHMARK - 1].rect);
    EXPECT_EQ(CurrentPage, PAGE_BENCHMARK);
    // A page opened after scrolling shows its list from the top.
    EXPECT_EQ(P().list.firstVisible, 0);
    EXPECT_EQ(P().focusedSlot, benchmark_page::SLOT_FIRST_ROW);
}

// A stylus press on a row and a release elsewhere starts nothing.
TEST_F(Input, ReleaseOutsideTheRowStartsNothing) {
    Open(PAGE_MAIN);
    RECT row = P().slots[MenuFirstRowSlot].rect;
    HandleStylus(10, (row.top + row.bottom) / 2, TRUE);
    EXPECT_EQ(P().slots[MenuFirstRowSlot].pressed, 1);
    HandleStylus(10, P().slots[main_menu::SLOT_BELOW_LIST].rect.top + 5, FALSE);
    EXPECT_EQ(CurrentPage, PAGE_MAIN);
    EXPECT_EQ(P().slots[MenuFirstRowSlot].pressed, 0);
    EXPECT_EQ(P().focusedSlot, -1);
}

TEST_F(Input, ScrollButtonsAtTheEnds) {
    Open(PAGE_MAIN);
    PageSlot& up = P().slots[MenuScrollUpSlot];
    PageSlot& down = P().slots[MenuScrollDownSlot];
    RECT downRect = down.rect;
    int x = (downRect.left + downRect.right) / 2, y = (downRect.top + downRect.bottom) / 2;
    HandleStylus(x, y, TRUE);
    EXPECT_EQ(down.image, IMG_SCROLLDOWN_PUSH);
    HandleStylus(x, y, FALSE);
    EXPECT_EQ(down.image, IMG_SCROLLDOWN);
    Tap(downRect);
    EXPECT_EQ(P().list.firstVisible, 2);
    // Past the end: the list stays and the button shows its normal image.
    HandleStylus(x, y, TRUE);
    HandleStylus(x, y, FALSE);
    EXPECT_EQ(P().list.firstVisible, 2);
    EXPECT_EQ(down.image, IMG_SCROLLDOWN);
    EXPECT_EQ(down.pressed, 0);
    for (int i = 0; i < 3; i++)
        Tap(up.rect);
    EXPECT_EQ(P().list.firstVisible, 0);
    EXPECT_EQ(up.image, IMG_SCROLLUP);
    // The stylus never moved the cursor item.
    EXPECT_EQ(P().list.cursorItem, 0);

    // An unscrollable list ignores taps where a scroll button would be.
    Open(PAGE_EXTRAS);
    ASSERT_FALSE(P().list.scrollable);
    HandleStylus(235, 150, TRUE);
    HandleStylus(235, 150, FALSE);
    EXPECT_EQ(P().list.firstVisible, 0);
}

// After a tap the focus is gone; the next arrow brings it back on the cursor
// item, scrolling the list so that it shows.
TEST_F(Input, ArrowAfterTapReturnsToTheCursor) {
    Open(PAGE_STORAGE);
    ASSERT_TRUE(P().list.scrollable);
    const int group = storage_page::SLOT_FIRST_ROW;
    const int first = group + SCROLL_FIRST_ROW;
    const int note = storage_page::ITEM_RESET_NOTE;
    ASSERT_EQ(FirstRowSlot(P()), first);
    Tap(P().slots[group + SCROLL_DOWN].rect);
    ASSERT_EQ(P().list.firstVisible, 1);
    Tap(P().slots[first + note - 1].rect); // a text without a switch
    EXPECT_EQ(P().list.cursorItem, note);
    EXPECT_EQ(P().focusedSlot, first + note - 1);
    Tap(P().slots[group + SCROLL_UP].rect); // the note leaves the screen
    EXPECT_EQ(P().list.firstVisible, 0);
    EXPECT_EQ(P().focusedSlot, -1);
    Key(VK_UP);
    ExpectPosition(P(), {first + note - 1, 1, note});
    // The rows were laid out again for the list now shown.
    EXPECT_EQ(P().slots[first].partCount, 2);            // a switch
    EXPECT_EQ(P().slots[first + note - 1].partCount, 1); // text only
}

TEST_F(Input, DisplayPageFocusTable) {
    using namespace display_page;
    Open(PAGE_DISPLAY);
    struct Step {
        int key, slot;
    } steps[] = {{VK_RIGHT, SLOT_PLUS},  {VK_RIGHT, SLOT_SWITCH}, {VK_UP, SLOT_MINUS},
                 {VK_LEFT, SLOT_SWITCH}, {VK_LEFT, SLOT_PLUS},    {VK_DOWN, SLOT_SWITCH},
                 {VK_DOWN, SLOT_MINUS},  {VK_DOWN, SLOT_SWITCH}};
    for (const Step& s : steps) {
        Key(s.key);
        EXPECT_EQ(P().focusedSlot, s.slot);
    }
    // A tap elsewhere removes the focus; an arrow brings it back.
    HandleStylus(1, 300, TRUE);
    HandleStylus(1, 300, FALSE);
    EXPECT_EQ(P().focusedSlot, -1);
    Key(VK_DOWN);
    EXPECT_EQ(P().focusedSlot, SLOT_MINUS);
    // The action key on minus leaves the button released and focused.
    Key(VK_RETURN);
    EXPECT_EQ(P().slots[SLOT_MINUS].image, IMG_BUTTONSMALL);
    EXPECT_EQ(P().focusedSlot, SLOT_MINUS);
}

void AddTasks(int count) {
    for (int i = 0; i < count; i++)
        AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, TEXT("\\x.exe"),
                         TEXT("x.exe"), TEXT("x"), 3, FALSE);
}

TEST_F(Input, TaskPageFocusWalk) {
    AddTasks(12);
    Open(PAGE_TASKS);
    // A scrolling list: its rows start three slots after the first row slot.
    const int first = tasks_page::SLOT_FIRST_ROW + 3;
    ASSERT_EQ(FirstRowSlot(P()), first);
    ASSERT_EQ(ShownRows(P()), 5);
    // Right walks the database indicator, minus, plus, the running indicator, and wraps.
    const int parts[] = {TASK_PART_MINUS, TASK_PART_PLUS, TASK_PART_RUN, TASK_PART_DB,
                         TASK_PART_MINUS};
    for (int part : parts) {
        Key(VK_RIGHT);
        EXPECT_EQ(P().slots[first].focusPart, part);
    }
    Key(VK_LEFT);
    EXPECT_EQ(P().slots[first].focusPart, TASK_PART_DB);
    // Up from the first row at the top of the list: the third button.
    Key(VK_UP);
    EXPECT_EQ(P().focusedSlot, TaskRefreshSlot);
    Key(VK_RIGHT); // from the third button to the first row
    ExpectPosition(P(), {first, 0, 0});
    // Down to the last row at the end of the list, then to the first button.
    for (int i = 0; i < 11; i++)
        Key(VK_DOWN);
    ExpectPosition(P(), {first + 4, 7, 11});
    Key(VK_DOWN);
    EXPECT_EQ(P().focusedSlot, TaskMonitorSlot);
    Key(VK_RIGHT);
    EXPECT_EQ(P().focusedSlot, TaskAddSlot);
    Key(VK_LEFT);
    Key(VK_LEFT); // from the first button to the last row
    ExpectPosition(P(), {first + 4, 7, 11});
    // The focused part moves along with the row.
    Key(VK_RIGHT);
    Key(VK_UP);
    EXPECT_EQ(P().focusedSlot, first + 3);
    EXPECT_EQ(P().slots[first + 3].focusPart, TASK_PART_MINUS);
    EXPECT_EQ(P().list.cursorPart, TASK_PART_MINUS);
}

TEST_F(Input, TaskButtonsPressAndRelease) {
    AddTasks(3);
    Open(PAGE_TASKS);
    RECT add = P().slots[TaskAddSlot].rect;
    int x = (add.left + add.right) / 2, y = (add.top + add.bottom) / 2;
    HandleStylus(x, y, TRUE);
    EXPECT_EQ(P().slots[TaskAddSlot].image, IMG_BUTTON_PUSH);
    HandleStylus(x, y, FALSE);
    EXPECT_EQ(P().slots[TaskAddSlot].image, IMG_BUTTON);
    // A minus part shows its pushed image while pressed.
    RECT minus = P().slots[tasks_page::SLOT_FIRST_ROW].parts[TASK_PART_MINUS].rect;
    x = (minus.left + minus.right) / 2;
    y = (minus.top + minus.bottom) / 2;
    HandleStylus(x, y, TRUE);
    EXPECT_EQ(P().slots[tasks_page::SLOT_FIRST_ROW].parts[TASK_PART_MINUS].image,
              IMG_BUTTONSMALL_PUSH);
    HandleStylus(x, y, FALSE);
    EXPECT_EQ(P().slots[tasks_page::SLOT_FIRST_ROW].parts[TASK_PART_MINUS].image, IMG_BUTTONSMALL);
}

// An empty task list leaves the keys on the three buttons.
TEST_F(Input, EmptyTaskList) {
    Open(PAGE_TASKS);
    ASSERT_EQ(ShownRows(P()), 0);
    Key(VK_DOWN);
    EXPECT_EQ(P().focusedSlot, TaskMonitorSlot);
    Key(VK_UP);
    Key(VK_LEFT);
    EXPECT_EQ(P().focusedSlot, TaskMonitorSlot);
    for (int i = 0; i < 3; i++)
        Key(VK_RIGHT);
    EXPECT_EQ(P().focusedSlot, TaskRefreshSlot);
}

// Every list page keeps its scroll track and buttons in its first row slot
// and the two after it, and its scrolled rows three slots later.
TEST_F(Input, ScrollGroupFollowsTheFirstRowSlot) {
    AddTasks(30);
    ScreenHeight = 150; // too short for any list to fit
    for (int page = 0; page < PAGE_COUNT; page++) {
        SCOPED_TRACE(page);
        Open(page);
        const Page& p = Pages[page];
        if (p.firstRowSlotFixed == 0)
            continue; // no list
        ASSERT_TRUE(p.list.scrollable);
        int first = p.firstRowSlotFixed;
        EXPECT_EQ(p.slots[first].image, IMG_SCROLLBAR);
        EXPECT_EQ(p.slots[first + 1].image, IMG_SCROLLUP);
        EXPECT_EQ(p.slots[first + 2].image, IMG_SCROLLDOWN);
        EXPECT_EQ(FirstRowSlot(p), first + 3);
        EXPECT_EQ(p.slots[first + 3].image, IMG_ITEM);
        // The down button scrolls this page's list.
        Tap(p.slots[first + 2].rect);
        EXPECT_EQ(P().list.firstVisible, 1);
    }
}

// What the operations may change on the page on screen, and only that.
TEST_F(Input, PageCallsOfTheOperations) {
    AddTasks(12);
    Open(PAGE_EXTRAS);
    int F = FirstRowSlot(P());
    const int gauge = extras_page::ITEM_POWERGAUGE;
    ASSERT_EQ(F, extras_page::SLOT_FIRST_ROW);
    ASSERT_EQ(P().slots[F + gauge].partCount, 2);
    bool was = P().itemOn[gauge];
    PageSetSwitch(F + gauge, gauge, !was);
    EXPECT_EQ(P().itemOn[gauge], was ? 0 : 1);
    EXPECT_EQ(P().slots[F + gauge].parts[0].image, was ? IMG_ITEM_OFF : IMG_ITEM_ON);
    // The switch state survives the rows being laid out again.
    PageUpdateRows();
    EXPECT_EQ(P().slots[F + gauge].parts[0].image, was ? IMG_ITEM_OFF : IMG_ITEM_ON);
    PageFocusRowPart(F + 2, 2, 0);
    ExpectPosition(P(), {F + 2, 0, 2});
    EXPECT_EQ(P().slots[F + 2].focusPart, 0);

    // The display page's animation switch is a slot of its own.
    Open(PAGE_DISPLAY);
    const int animationSwitch = display_page::SLOT_SWITCH;
    PageSetSwitch(animationSwitch, -1, FALSE);
    EXPECT_EQ(P().slots[animationSwitch].image, IMG_ITEM_OFF);
    PageSetSwitch(animationSwitch, -1, TRUE);
    EXPECT_EQ(P().slots[animationSwitch].image, IMG_ITEM_ON);

    // A task's new level moves its knob once the rows follow the records.
    Open(PAGE_TASKS);
    F = FirstRowSlot(P());
    int knob = P().slots[F].parts[TASK_PART_KNOB].rect.left;
    TheTaskList.records[0].priority = 7;
    PageUpdateRows();
    EXPECT_LT(P().slots[F].parts[TASK_PART_KNOB].rect.left, knob);
    // A reload shows the list from the top with its new length.
    P().list.firstVisible = 3;
    TheTaskList.count = 2;
    PageReload();
    EXPECT_EQ(P().list.itemCount, 2);
    EXPECT_EQ(P().list.firstVisible, 0);
    EXPECT_FALSE(P().list.scrollable);

    // Slots and parts outside the records are refused.
    PageSetSlotImage(MAX_SLOTS, IMG_BUTTON);
    PageSetPartImage(F, MAX_PARTS, IMG_BUTTON);
    PageSetSwitch(-1, 0, TRUE);
    PageFocusSlot(MAX_SLOTS);
    EXPECT_EQ(P().focusedSlot, FirstRowSlot(P()));
}

// The pixels of one element.
std::vector<COLORREF> Pixels(HDC hdc, const RECT& r) {
    std::vector<COLORREF> pixels;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++)
            pixels.push_back(GetPixel(hdc, x, y));
    return pixels;
}

// A CPU sample in two steps: the running tasks' figures show as pending
// from its first reading until its second one, which fills them in; a record
// that stands for another process by then, or does not run, is left alone.
TEST_F(Input, CpuFiguresShowPendingUntilTheSampleEnds) {
    for (int i = 0; i < 3; i++)
        AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, i < 2, FALSE, u"\\Windows\\a.exe",
                         u"a.exe", u"A", 3, FALSE);
    TheTaskList.records[0].processId = GetCurrentProcessId();
    TheTaskList.records[1].processId = GetCurrentProcessId();
    TheTaskList.records[2].cpuUsage = 7.0;
    Open(PAGE_TASKS);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, ScreenWidth, ScreenHeight);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT cell = P().slots[FirstRowSlot(P())].parts[TASK_PART_CPU].rect;
    auto shown = [&] {
        PaintPage(memory);
        return Pixels(memory, cell);
    };
    TheTaskList.records[0].cpuUsage = 0.0;
    const std::vector<COLORREF> zero = shown();

    BeginTaskCpuSample(&TheTaskList, TRUE);
    EXPECT_TRUE(TaskCpuPending(0));
    EXPECT_TRUE(TaskCpuPending(1));
    EXPECT_FALSE(TaskCpuPending(2)) << "not running";
    EXPECT_EQ(TheTaskList.records[2].cpuUsage, 0.0);
    const std::vector<COLORREF> pending = shown();
    EXPECT_NE(pending, zero);
    // Busy until the sample may end, so that the figure is not 0.
    while (TaskCpuSampleDueIn() > 0) {
    }
    TheTaskList.records[1].processId = GetCurrentProcessId() + 1; // another process now
    EXPECT_TRUE(EndTaskCpuSample(&TheTaskList));
    EXPECT_FALSE(EndTaskCpuSample(&TheTaskList)) << "one end for one begin";
    EXPECT_GT(TheTaskList.records[0].cpuUsage, 0.0);
    EXPECT_LE(TheTaskList.records[0].cpuUsage, 100.0);
    EXPECT_FALSE(TaskCpuPending(0));
    EXPECT_EQ(TheTaskList.records[1].cpuUsage, CPU_USAGE_PENDING) << "its figure is not taken";
    EXPECT_NE(shown(), pending);

    // A refresh keeps the figures on screen while it runs.
    TheTaskList.records[0].cpuUsage = 0.0;
    BeginTaskCpuSample(&TheTaskList, FALSE);
    EXPECT_FALSE(TaskCpuPending(0));
    EXPECT_EQ(shown(), zero);
    EXPECT_TRUE(EndTaskCpuSample(&TheTaskList));

    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Every page painted from bad input: no skin bitmaps, no string table, 100
// tasks with over-long names and levels outside 0..7, at both scales.
TEST_F(Input, PaintsEveryPageFromBadInput) {
    for (int i = 0; i < 100; i++) {
        WCHAR name[MAX_PATH];
        for (int k = 0; k < MAX_PATH - 1; k++)
            name[k] = u'a' + (k + i) % 26;
        name[MAX_PATH - 1] = 0;
        AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, i % 2, FALSE, name, name, name, 3,
                         i % 3 == 0);
        TheTaskList.records[i].priority = i % 2 ? 12 : -5;
        TheTaskList.records[i].cpuUsage = 1e300;
    }
    ASSERT_EQ(TheTaskList.count, 100);
    for (int factor = 1; factor <= 2; factor++) {
        ScreenWidth = 240 * factor;
        ScreenHeight = 320 * factor;
        ScaleFactorX = factor;
        ScaleFactorY = factor;
        HDC memory = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(memory, ScreenWidth, ScreenHeight);
        HGDIOBJ old = SelectObject(memory, bitmap);
        Open(PAGE_MAIN);
        for (int page = 0; page < PAGE_COUNT; page++) {
            CurrentPage = page;
            PaintPage(memory);
            EXPECT_EQ(GetPixel(memory, ScreenWidth - 1, ScreenHeight - 1), RGB(201, 199, 199))
                << page;
        }
        // The knobs of levels outside 0..7 stay on the track.
        CurrentPage = PAGE_TASKS;
        const PageSlot& row = P().slots[FirstRowSlot(P())];
        EXPECT_GE(row.parts[7].rect.left + row.parts[7].rect.right, 2 * row.parts[6].rect.left);
        EXPECT_LE(row.parts[7].rect.left + row.parts[7].rect.right, 2 * row.parts[6].rect.right);
        // Scrolling to the end of the 100 tasks and back.
        for (int i = 0; i < 100; i++)
            Key(VK_DOWN);
        EXPECT_EQ(P().list.cursorItem, 99);
        PaintPage(memory);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
}

} // namespace
