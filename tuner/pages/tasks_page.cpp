// The task page: one row per task (database indicator, icon, name, CPU use,
// priority slider between minus and plus, running indicator) above the
// monitor, add and refresh buttons.
#include "pages/page.h"
#include "companions/companions.h"
#include "filebrowser/filebrowser.h"
#include "pages/window_state.h"
#include "taskops/taskops.h"
#include "taskops/taskview.h"

#include "metrics.h"
#include "screen.h"
#include "support.h"

using namespace tasks_page;

namespace {

// Label colours of the monitor button: the first while MonitorRunning() reports true at paint
// time, the second otherwise.
const COLORREF MonitorOnColour = RGB(23, 166, 32);
const COLORREF MonitorOffColour = RGB(255, 20, 14);

// The parts of a row that the stylus and the action key reach; Left and
// Right walk them in this order.
const int ActiveParts[4] = {TASK_PART_DB, TASK_PART_MINUS, TASK_PART_PLUS, TASK_PART_RUN};

// The list stops one skin button's height short of the page's foot, which leaves room for the row
// of three buttons.
int HeightBelowList() {
    return SkinHeight(IMG_BUTTON);
}

// R is the height given to each shown row, so V * R is where the rows end; the band below them
// runs from there, plus the button height and two scaled pixels, down to two taskbar heights above
// the screen's bottom.
void Layout(Page& p) {
    int W = ScreenWidth;
    int H = ScreenHeight;
    int T = TaskbarHeight;
    int V = ShownRows(p);
    int R = ScaleY(40);
    SetSlot(p.slots[SLOT_BELOW_LIST], 0, SkinHeight(IMG_BUTTON) + V * R + ScaleY(2), W, H - 2 * T,
            IMG_NONE);
    LayoutBottomBand(p.slots[SLOT_BOTTOM]);

    // Three buttons spread evenly below the rows.
    int bw = SkinWidth(IMG_BUTTON);
    int bh = SkinHeight(IMG_BUTTON);
    // Four equal gaps: one before the first button, two between the buttons, one after the last;
    // e.g. W = 240 and bw = 60 give gap 15 and lefts 15, 90 and 165, ending at 225.
    int gap = (W - 3 * bw) / 4;
    // Centres the buttons in the space between the rows and the usable height: with V * R = 120,
    // UsableHeight() = 200 and bh = 20, top = 120 + 30 = 150.
    int top = V * R + (UsableHeight() - bh - V * R) / 2;
    int left = gap;
    // Relies on the monitor, add and refresh slot numbers being consecutive.
    for (int slot = SLOT_MONITOR; slot <= SLOT_REFRESH; slot++) {
        SetSlot(p.slots[slot], left, top, left + bw, top + bh, IMG_BUTTON);
        left += bw + gap;
    }
}

// The content-dependent parts of a task row: database indicator, knob and
// running indicator.
void LayoutRowState(PageSlot& s, int task) {
    // Used alone for a partial layout, so it reads the track rectangle that a full LayoutRow has
    // already set; it changes only the part images and the knob.
    int y0 = s.rect.top;
    int half = SkinHeight(IMG_ITEM) / 2;
    s.parts[TASK_PART_DB].image = TaskInDatabase(task) ? IMG_IND_DB_ON : IMG_IND_DB_OFF;
    int priority = TaskPriority(task);
    // Clamped to 0..7, the range of the slider's eight stops.
    if (priority < 0)
        priority = 0;
    if (priority > 7)
        priority = 7;
    const RECT& track = s.parts[TASK_PART_TRACK].rect;
    // The stop is mirrored: priority 0 passes stop 7 and priority 7 passes stop 0.
    int knobLeft = KnobLeft(track, 7 - priority, 7);
    // The knob is centred vertically in the lower half of the row, where the track lies.
    int knobTop = y0 + half + (half - SkinHeight(IMG_SLIDER)) / 2;
    SetPart(s.parts[TASK_PART_KNOB], knobLeft, knobTop, knobLeft + SkinWidth(IMG_SLIDER),
            knobTop + SkinHeight(IMG_SLIDER), IMG_SLIDER);
    s.parts[TASK_PART_RUN].image = TaskRunning(task) ? IMG_IND_ON : IMG_IND_OFF;
}

// The row is two halves of the item height. The top holds the icon, name, CPU icon, CPU figure and
// running indicator; the bottom holds the minus button, the track and the plus button. The
// database indicator sits at the left across both halves.
void LayoutRow(Page&, PageSlot& s, int task, BOOL partial) {
    if (partial) {
        LayoutRowState(s, task);
        return;
    }
    int x0 = s.rect.left;
    int x1 = s.rect.right;
    int y0 = s.rect.top;
    int rowH = SkinHeight(IMG_ITEM);
    int half = rowH / 2;
    s.partCount = TASK_PART_COUNT;
    SlotPart* part = s.parts;

    int db = TaskInDatabase(task) ? IMG_IND_DB_ON : IMG_IND_DB_OFF;
    int dbTop = y0 + (rowH - SkinHeight(db)) / 2;
    SetPart(part[TASK_PART_DB], x0, dbTop, x0 + SkinWidth(db), dbTop + SkinHeight(db), db);
    int afterDb = part[TASK_PART_DB].rect.right;

    // The icon is centred in a half-height square just right of the database indicator; the name
    // and the track both start after that square.
    int iconLeft = afterDb + (half - ScaleX(16)) / 2;
    int iconTop = y0 + (half - ScaleY(16)) / 2;
    SetPart(part[TASK_PART_ICON], iconLeft, iconTop, iconLeft + ScaleX(16), iconTop + ScaleY(16),
            IMG_NONE);

    // Example with rowH 40, half 20 and x1 240: the CPU icon is centred in a 20-wide cell starting
    // at 170, and the name ends at 240 - 30 - 40 = 170.
    int cpuLeft = x1 - (7 * rowH) / 4 + (half - SkinWidth(IMG_CPUUSAGE)) / 2;
    int cpuTop = y0 + (half - SkinHeight(IMG_CPUUSAGE)) / 2;
    SetPart(part[TASK_PART_CPUICON], cpuLeft, cpuTop, cpuLeft + SkinWidth(IMG_CPUUSAGE),
            cpuTop + SkinHeight(IMG_CPUUSAGE), IMG_CPUUSAGE);

    SetPart(part[TASK_PART_NAME], afterDb + half, y0, x1 - (3 * rowH) / 4 - rowH, y0 + half,
            IMG_NONE);

    int run = TaskRunning(task) ? IMG_IND_ON : IMG_IND_OFF;
    // Centred in the rightmost half-height square of the upper half.
    int runLeft = x1 - (half - SkinWidth(run)) / 2 - SkinWidth(run);
    int runTop = y0 + (half - SkinHeight(run)) / 2;
    SetPart(part[TASK_PART_RUN], runLeft, runTop, runLeft + SkinWidth(run),
            runTop + SkinHeight(run), run);

    // The CPU figure fills the space between the CPU icon and the running indicator, so both of
    // those must be placed first.
    SetPart(part[TASK_PART_CPU], part[TASK_PART_CPUICON].rect.right, y0,
            part[TASK_PART_RUN].rect.left, y0 + half, IMG_NONE);

    int smallW = SkinWidth(IMG_BUTTONSMALL);
    int smallH = SkinHeight(IMG_BUTTONSMALL);
    int smallTop = y0 + half + (half - smallH) / 2;
    int minusLeft = afterDb + (half - smallW) / 2;
    SetPart(part[TASK_PART_MINUS], minusLeft, smallTop, minusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    int trackTop = y0 + half + (half - SkinHeight(IMG_SLIDERBAR)) / 2;
    // The track spans from after the icon square to one half-height short of the right edge, the
    // square where the plus button sits.
    SetPart(part[TASK_PART_TRACK], afterDb + half, trackTop, x1 - half,
            trackTop + SkinHeight(IMG_SLIDERBAR), IMG_SLIDERBAR);

    int plusLeft = x1 - (half - smallW) / 2 - smallW;
    SetPart(part[TASK_PART_PLUS], plusLeft, smallTop, plusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    // Needs the track set just above; the knob is placed along it.
    LayoutRowState(s, task); // the knob, and the two indicators
    for (int k = 0; k < TASK_PART_COUNT; k++)
        part[k].pressed = 0;
}

// Each part's element is drawn in index order, then the icon, name, figure or sign is put on top
// of it; other parts get only their element.
void PaintRow(HDC hdc, int slot, int task) {
    const PageSlot& s = Pages[PAGE_TASKS].slots[slot];
    for (int part = 0; part < s.partCount; part++) {
        bool keyed = part == TASK_PART_CPUICON || part == TASK_PART_MINUS ||
                     part == TASK_PART_PLUS || part == TASK_PART_RUN;
        DrawElement(hdc, slot, part, keyed);
        const RECT& r = s.parts[part].rect;
        switch (part) {
        case TASK_PART_ICON: {
            HICON icon = TaskIcon(task);
            if (icon)
                DrawIconEx(hdc, r.left, r.top, icon, ScaleX(16), ScaleY(16), 0, nullptr, DI_NORMAL);
            break;
        }
        case TASK_PART_NAME:
            DrawPageText(hdc, TaskDisplayName(task), r, TextLeft);
            break;
        case TASK_PART_CPU: {
            // Two decimals, fewer when the figure (up to "100.00") would be
            // wider than its element.
            WCHAR figure[32];
            // A running task whose figure is still being sampled shows a single ellipsis character
            // instead of a number.
            if (TaskCpuPending(task)) {
                DrawPageText(hdc, TEXT("\u2026"), r, TextCentred);
                break;
            }
            // Tries 2, then 1, then 0 decimals; if even the whole number is too wide, it is drawn
            // anyway. Example: "100.00" too wide becomes "100.0", then "100".
            for (int decimals = 2; decimals >= 0; decimals--) {
                StringCchPrintf(figure, 32, TEXT("%.*f"), decimals, TaskCpuUsage(task));
                if (PageTextWidth(hdc, figure) <= r.right - r.left)
                    break;
            }
            DrawPageText(hdc, figure, r, TextCentred);
            break;
        }
        case TASK_PART_MINUS:
            DrawPageText(hdc, TEXT("-"), r, TextCentred);
            break;
        case TASK_PART_PLUS:
            DrawPageText(hdc, TEXT("+"), r, TextCentred);
            break;
        }
    }
}

// Assumes the three button slots are numbered consecutively.
bool IsButton(int slot) {
    return slot >= SLOT_MONITOR && slot <= SLOT_REFRESH;
}

void Paint(HDC hdc, Page& p) {
    // Starts at slot 1, so slot 0 is not drawn here; the buttons, and the first row slot when the
    // list scrolls, get TRUE as the last argument.
    for (int slot = 1; slot < p.slotCount; slot++) {
        DrawElement(hdc, slot, -1, IsButton(slot) || (p.list.scrollable && slot == SLOT_FIRST_ROW));
        if (slot == SLOT_MONITOR)
            DrawButtonLabel(hdc, TEXT("String46ZT"), p.slots[slot].rect,
                            MonitorRunning() ? MonitorOnColour : MonitorOffColour);
        else if (slot == SLOT_ADD)
            DrawButtonLabel(hdc, TEXT("String47ZT"), p.slots[slot].rect, PageTextColour);
        else if (slot == SLOT_REFRESH)
            DrawButtonLabel(hdc, TEXT("String48ZT"), p.slots[slot].rect, PageTextColour);
    }
    int F = FirstRowSlot(p);
    // Row n of the screen shows task firstVisible + n.
    for (int row = 0; row < ShownRows(p); row++)
        PaintRow(hdc, F + row, p.list.firstVisible + row);
}

// Focus and cursor on a part of a task row, as every row action leaves
// them; returns the task's index in the list.
int FocusRowPart(int slot, int row, int part) {
    PageFocusRowPart(slot, row, part);
    // The task index is read back from the page cursor once the focus has moved.
    return PageCursorItem();
}

// The warnings of a change to a task: Settings.db not written, then the
// change's own.
void ShowTaskChange(const TaskChange& change) {
    if (change.saveFailed)
        ShowWarning(TEXT("String59ZT"));
    if (change.noticeKey)
        ShowWarning(change.noticeKey);
}

// Reads the task's present state, so it must be called after a change to reflect it.
int DatabaseImage(int index) {
    return TaskInDatabase(index) ? IMG_IND_DB_ON : IMG_IND_DB_OFF;
}

// The list built anew and the page shown from its top, under the wait cursor.
void RebuildTaskPage() {
    WaitCursor wait;
    DebugLog(1, TEXT("RefreshProcessList:"));
    GetProcessList();
    PageReload();
}

// The wait cursor lasts only for the database call and is gone before the indicator and any
// warnings are shown. A change whose task was not found leaves the page untouched.
void SwitchDatabase(int slot, int row) {
    int index = FocusRowPart(slot, row, TASK_PART_DB);
    TaskChange change;
    {
        WaitCursor wait;
        change = AddDeleteTaskFromDataBase(index);
    }
    if (change.found) {
        int image = DatabaseImage(index);
        PageSetPartImage(slot, TASK_PART_DB, image);
        DebugLog(1, TEXT("AddDeleteTaskFromDataBase [mon=0x%X] lvindex=%d inDB=%d imgIdx=%d"),
                 HandleValue(change.monitor), index, TaskInDatabase(index), image);
        ShowTaskChange(change);
    }
}

// The pressed minus or plus image is put back first. The database state is taken before the change
// because a priority change can alter it, and the indicator is redrawn only when it did.
void StepPriority(int slot, int part, int row) {
    int index = FocusRowPart(slot, row, part);
    PageSetPartImage(slot, part, IMG_BUTTONSMALL);
    BYTE wasInDatabase = TaskInDatabase(index);
    TaskChange change;
    {
        WaitCursor wait;
        change = ChangeTaskPriority(index, part == TASK_PART_MINUS);
    }
    if (!change.found)
        return;
    // At the end of the range there is only a beep: no knob move and no warnings.
    if (change.atLimit) {
        MessageBeep(MB_OK);
        return;
    }
    if (TaskInDatabase(index) != wasInDatabase)
        PageSetPartImage(slot, TASK_PART_DB, DatabaseImage(index));
    PageUpdateRows(); // the knob follows the level
    ShowTaskChange(change);
}

// Each result of RunCloseTask sets its own indicator or warning; no task does nothing.
void RunOrClose(int slot, int row) {
    DebugLog(1, TEXT("RunCloseTask"));
    int index = FocusRowPart(slot, row, TASK_PART_RUN);
    switch (RunCloseTask(index)) {
    case RunResult::NoTask:
        break;
    case RunResult::Refused:
        ShowWarning(TEXT("String39ZT"));
        break;
    case RunResult::Stopped:
        PageSetPartImage(slot, TASK_PART_RUN, IMG_IND_OFF);
        break;
    case RunResult::StopsZestaro:
        PageSetPartImage(slot, TASK_PART_RUN, IMG_IND_OFF);
        // Closing the task that is this program itself also closes its window.
        DestroyWindow(MainWindow);
        break;
    case RunResult::Started:
        // As the refresh button does; the button itself is not pressed.
        RebuildTaskPage();
        break;
    }
}

void AddShortcutOrProgram(int slot) {
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTON);
    WCHAR imageName[32];
    // The title image is picked by scale factor: ScaleX(1) = 2 gives "tvf_f2.jpg".
    StringCchPrintf(imageName, 32, TEXT("tvf_f%d.jpg"), (int)ScaleX(1));
    WCHAR titleImage[MAX_PATH];
    StringCchCopy(titleImage, MAX_PATH, MakeInstallPath(ProductKey, TEXT("Images"), imageName));
    // Zeroed, so a browse that returns nothing leaves path empty; the explicit terminator covers a
    // browser that fills the whole buffer.
    WCHAR path[MAX_PATH] = {0};
    WCHAR arguments[MAX_PATH] = {0};
    BrowseForFile(AppInstance, MainWindow, TEXT("Add Shortcut or Program"), TEXT("exe.|knl."), path,
                  arguments, titleImage);
    path[MAX_PATH - 1] = 0;
    if (!path[0])
        return;
    DebugLog(1, TEXT("AddShortcutOrProgram [%s]"), path);
    AddOutcome added = AddChosenProgram(path);
    switch (added.result) {
    case AddResult::NoProgram:
        ShowWarning(TEXT("String41ZT"));
        break;
    case AddResult::ProgramMissing:
        ShowWarning(TEXT("String62ZT"));
        break;
    case AddResult::AlreadyListed:
        ShowWarning(TEXT("String42ZT"));
        // An entry already in the list is scrolled into view and the rows are laid out again.
        PageShowListItem(added.listedIndex);
        PageUpdateRows();
        break;
    case AddResult::Added:
        // The program was added even when the settings were not saved, so the list is reloaded
        // either way.
        if (added.saveFailed)
            ShowWarning(TEXT("String59ZT"));
        PageReload();
        break;
    }
}

void SwitchMonitor(int slot) {
    PageFocusSlot(slot);
    PageSetSlotImage(slot, IMG_BUTTON);
    // The label colour follows the monitor's state at the redraw that ActivateButton asks for.
    ToggleMonitor();
}

void RefreshList(int slot) {
    RebuildTaskPage();
    PageSetSlotImage(slot, IMG_BUTTON);
}

// The one action of each part of a row and of each button; each leaves the
// whole window to be drawn again.
void ActivatePart(int slot, int part, int row) {
    // Any other part, including -1 for a tap that hit no active part, returns with no redraw.
    if (part == TASK_PART_DB)
        SwitchDatabase(slot, row);
    else if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
        StepPriority(slot, part, row);
    else if (part == TASK_PART_RUN)
        RunOrClose(slot, row);
    else
        return;
    PageRedraw();
}

// Any slot other than monitor or add is taken as refresh; callers pass only the three button
// slots.
void ActivateButton(int slot) {
    if (slot == SLOT_MONITOR)
        SwitchMonitor(slot);
    else if (slot == SLOT_ADD)
        AddShortcutOrProgram(slot);
    else
        RefreshList(slot);
    PageRedraw();
}

// The part is the first of ActiveParts whose rectangle holds the point. The action happens on
// release, so it follows where the stylus is lifted, not where it went down.
void StylusOnRow(int x, int y, BOOL down, int row) {
    int slot = FirstRowSlot(Pages[PAGE_TASKS]) + row;
    const PageSlot& s = Pages[PAGE_TASKS].slots[slot];
    int part = -1;
    for (int k : ActiveParts) {
        if (k < s.partCount && PtInRect(&s.parts[k].rect, POINT{x, y})) {
            part = k;
            break;
        }
    }
    if (!down) {
        ActivatePart(slot, part, row);
        // The minus or plus button is shown released again after the step.
        if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
            PageSetPartImage(slot, part, IMG_BUTTONSMALL);
        return;
    }
    PressRow(slot);
    // Minus and plus get a pushed image; the other active parts are pressed the common way; a
    // press off every active part only marks the row.
    if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
        SetPartPressedImage(slot, part, TRUE, IMG_BUTTONSMALL_PUSH);
    else if (part >= 0)
        PressPart(slot, part);
}

// Rows are checked first, then the three buttons; a point on neither goes to the scroll buttons.
void Stylus(int x, int y, BOOL down) {
    const Page& p = Pages[PAGE_TASKS];
    int row = RowAt(x, y);
    if (row >= 0) {
        StylusOnRow(x, y, down, row);
        return;
    }
    for (int slot = SLOT_MONITOR; slot <= SLOT_REFRESH; slot++) {
        if (!PtInRect(&p.slots[slot].rect, POINT{x, y}))
            continue;
        if (down)
            SetPressedImage(slot, TRUE, IMG_BUTTON_PUSH);
        else
            ActivateButton(slot);
        return;
    }
    ScrollButtons(TRUE, x, y, down);
}

void KeyOnRow(int key, int row) {
    const Page& p = Pages[PAGE_TASKS];
    int slot = p.focusedSlot;
    // Past the top of the list the focus goes to the refresh button, and past the bottom to the
    // monitor button, so the focus cycles through rows and buttons.
    if (key == VK_UP) {
        if (!StepFocusAlongList(true, TRUE))
            FocusButtonFromRow(slot, SLOT_REFRESH);
        return;
    }
    if (key == VK_DOWN) {
        if (!StepFocusAlongList(false, TRUE))
            FocusButtonFromRow(slot, SLOT_MONITOR);
        return;
    }
    int part = p.slots[slot].focusPart;
    // A focus part that is not an active part counts as the first one, the database indicator.
    int at = 0;
    for (int k = 0; k < 4; k++) {
        if (ActiveParts[k] == part)
            at = k;
    }
    part = ActiveParts[at];
    if (key == VK_RIGHT) {
        MoveFocusPart(slot, part, ActiveParts[(at + 1) % 4]);
        return;
    }
    if (key == VK_LEFT) {
        // Adding 3 modulo 4 steps back one place: from the database indicator, Left goes to the
        // running indicator.
        MoveFocusPart(slot, part, ActiveParts[(at + 3) % 4]);
        return;
    }
    // Any key other than the four arrows presses and activates the focused part.
    if (part == TASK_PART_MINUS || part == TASK_PART_PLUS) {
        SetPartPressedImage(slot, part, TRUE, IMG_BUTTONSMALL_PUSH);
    } else {
        if (part == TASK_PART_RUN)
            DebugLog(1, TEXT("return"));
        PressPart(slot, part);
    }
    ActivatePart(slot, part, row);
}

// Return presses and activates the button. Up, or Left on the first button, goes back to the rows;
// Left otherwise moves to the previous button.
void KeyOnButton(int key) {
    const Page& p = Pages[PAGE_TASKS];
    int slot = p.focusedSlot;
    bool haveRows = ShownRows(p) > 0;
    if (key == VK_RETURN) {
        SetPressedImage(slot, TRUE, IMG_BUTTON_PUSH);
        ActivateButton(slot);
        return;
    }
    if (key == VK_UP || (key == VK_LEFT && slot == SLOT_MONITOR)) {
        if (haveRows)
            FocusRowFromButton(slot, TRUE);
        return;
    }
    if (key == VK_LEFT) {
        MoveFocusSlot(slot, slot - 1);
        return;
    }
    // Right and Down.
    if (slot < SLOT_REFRESH)
        MoveFocusSlot(slot, slot + 1);
    else if (haveRows)
        FocusRowFromButton(slot, FALSE);
}

void KeyDown(int key) {
    const Page& p = Pages[PAGE_TASKS];
    int row = FocusedRow();
    if (row >= 0)
        KeyOnRow(key, row);
    else if (IsButton(p.focusedSlot))
        KeyOnButton(key);
    else
        MoveFocusSlot(p.focusedSlot, SLOT_MONITOR); // an empty list
}

// Releases only the pushed images that a key press set: those of minus, plus and the buttons.
void KeyUp(int) {
    const Page& p = Pages[PAGE_TASKS];
    int slot = p.focusedSlot;
    if (FocusedRow() >= 0) {
        int part = p.slots[slot].focusPart;
        if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
            SetPartPressedImage(slot, part, FALSE, IMG_BUTTONSMALL);
    } else if (IsButton(slot)) {
        SetPressedImage(slot, FALSE, IMG_BUTTON);
    }
}

} // namespace

// The page's list is built by GetProcessList and counted by TaskCount; focus starts on the monitor
// button.
const PageDescription TasksPage = {
    .countItems = TaskCount,
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_MONITOR,
    .heightBelowList = HeightBelowList,
    .initItems = GetProcessList,
    .layout = Layout,
    .layoutRow = LayoutRow,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = KeyUp,
};
