// The task page: one row per task (database indicator, icon, name, CPU use,
// priority slider between minus and plus, running indicator) above the
// monitor, add and refresh buttons.
#include "pages/page.h"
#include "pages/taskview.h"
#include "companions/companions.h"
#include "shell/app.h"
#include "taskops/taskops.h"

#include "metrics.h"
#include "support.h"

namespace {

enum Slot {
    SLOT_BELOW_LIST = 1,
    SLOT_BOTTOM = 2,
    SLOT_MONITOR = 3,
    SLOT_ADD = 4,
    SLOT_REFRESH = 5,
    SLOT_FIRST_ROW = 6,
};

const COLORREF MonitorOnColour = RGB(23, 166, 32);
const COLORREF MonitorOffColour = RGB(255, 20, 14);

// The parts of a row that the stylus and the action key reach; Left and
// Right walk them in this order.
const int ActiveParts[4] = {TASK_PART_DB, TASK_PART_MINUS, TASK_PART_PLUS, TASK_PART_RUN};

int HeightBelowList() {
    return SkinHeight(IMG_BUTTON);
}

void Layout(Page& p) {
    int W = ScreenWidth;
    int H = ScreenHeight;
    int T = TaskbarHeight;
    int V = ShownRows(p);
    int R = ScaleY(40);
    SetSlot(p.slots[SLOT_BELOW_LIST], 0, SkinHeight(IMG_BUTTON) + V * R + ScaleY(2), W, H - 2 * T,
            IMG_NONE);
    SetSlot(p.slots[SLOT_BOTTOM], 0, H - 2 * T, W, H - T, IMG_NONE);

    // Three buttons spread evenly below the rows.
    int bw = SkinWidth(IMG_BUTTON);
    int bh = SkinHeight(IMG_BUTTON);
    int gap = (W - 3 * bw) / 4;
    int top = V * R + (UsableHeight() - bh - V * R) / 2;
    int left = gap;
    for (int slot = SLOT_MONITOR; slot <= SLOT_REFRESH; slot++) {
        SetSlot(p.slots[slot], left, top, left + bw, top + bh, IMG_BUTTON);
        left += bw + gap;
    }
}

// The content-dependent parts of a task row: database indicator, knob and
// running indicator.
void LayoutRowState(PageSlot& s, int task) {
    int y0 = s.rect.top;
    int half = SkinHeight(IMG_ITEM) / 2;
    s.parts[TASK_PART_DB].image = TaskInDatabase(task) ? IMG_IND_DB_ON : IMG_IND_DB_OFF;
    int priority = TaskPriority(task);
    if (priority < 0)
        priority = 0;
    if (priority > 7)
        priority = 7;
    const RECT& track = s.parts[TASK_PART_TRACK].rect;
    int knobLeft = KnobLeft(track, 7 - priority, 7);
    int knobTop = y0 + half + (half - SkinHeight(IMG_SLIDER)) / 2;
    SetPart(s.parts[TASK_PART_KNOB], knobLeft, knobTop, knobLeft + SkinWidth(IMG_SLIDER),
            knobTop + SkinHeight(IMG_SLIDER), IMG_SLIDER);
    s.parts[TASK_PART_RUN].image = TaskRunning(task) ? IMG_IND_ON : IMG_IND_OFF;
}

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

    int iconLeft = afterDb + (half - ScaleX(16)) / 2;
    int iconTop = y0 + (half - ScaleY(16)) / 2;
    SetPart(part[TASK_PART_ICON], iconLeft, iconTop, iconLeft + ScaleX(16), iconTop + ScaleY(16),
            IMG_NONE);

    int cpuLeft = x1 - (7 * rowH) / 4 + (half - SkinWidth(IMG_CPUUSAGE)) / 2;
    int cpuTop = y0 + (half - SkinHeight(IMG_CPUUSAGE)) / 2;
    SetPart(part[TASK_PART_CPUICON], cpuLeft, cpuTop, cpuLeft + SkinWidth(IMG_CPUUSAGE),
            cpuTop + SkinHeight(IMG_CPUUSAGE), IMG_CPUUSAGE);

    SetPart(part[TASK_PART_NAME], afterDb + half, y0, x1 - (3 * rowH) / 4 - rowH, y0 + half,
            IMG_NONE);

    int run = TaskRunning(task) ? IMG_IND_ON : IMG_IND_OFF;
    int runLeft = x1 - (half - SkinWidth(run)) / 2 - SkinWidth(run);
    int runTop = y0 + (half - SkinHeight(run)) / 2;
    SetPart(part[TASK_PART_RUN], runLeft, runTop, runLeft + SkinWidth(run),
            runTop + SkinHeight(run), run);

    SetPart(part[TASK_PART_CPU], part[TASK_PART_CPUICON].rect.right, y0,
            part[TASK_PART_RUN].rect.left, y0 + half, IMG_NONE);

    int smallW = SkinWidth(IMG_BUTTONSMALL);
    int smallH = SkinHeight(IMG_BUTTONSMALL);
    int smallTop = y0 + half + (half - smallH) / 2;
    int minusLeft = afterDb + (half - smallW) / 2;
    SetPart(part[TASK_PART_MINUS], minusLeft, smallTop, minusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    int trackTop = y0 + half + (half - SkinHeight(IMG_SLIDERBAR)) / 2;
    SetPart(part[TASK_PART_TRACK], afterDb + half, trackTop, x1 - half,
            trackTop + SkinHeight(IMG_SLIDERBAR), IMG_SLIDERBAR);

    int plusLeft = x1 - (half - smallW) / 2 - smallW;
    SetPart(part[TASK_PART_PLUS], plusLeft, smallTop, plusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    LayoutRowState(s, task); // the knob, and the two indicators
    for (int k = 0; k < TASK_PART_COUNT; k++)
        part[k].pressed = 0;
}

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
            if (TaskCpuPending(task)) {
                DrawPageText(hdc, TEXT("\u2026"), r, TextCentred);
                break;
            }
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

bool IsButton(int slot) {
    return slot >= SLOT_MONITOR && slot <= SLOT_REFRESH;
}

void Paint(HDC hdc, Page& p) {
    for (int slot = 1; slot < p.slotCount; slot++) {
        DrawElement(hdc, slot, -1, IsButton(slot) || (p.list.scrollable && slot == SLOT_FIRST_ROW));
        if (slot == SLOT_MONITOR)
            DrawButtonLabel(hdc, TEXT("String46ZT"), p.slots[slot].rect,
                            MonitorRunning ? MonitorOnColour : MonitorOffColour);
        else if (slot == SLOT_ADD)
            DrawButtonLabel(hdc, TEXT("String47ZT"), p.slots[slot].rect, PageTextColour);
        else if (slot == SLOT_REFRESH)
            DrawButtonLabel(hdc, TEXT("String48ZT"), p.slots[slot].rect, PageTextColour);
    }
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++)
        PaintRow(hdc, F + row, p.list.firstVisible + row);
}

// The one action of each part of a row and of each button.
void ActivatePart(int slot, int part, int row) {
    BYTE redraw = 0;
    if (part == TASK_PART_DB)
        AddDeleteTaskFromDataBase(slot, row, &redraw);
    else if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
        ChangeTaskPriority(slot, part, row, &redraw);
    else if (part == TASK_PART_RUN)
        RunCloseTask(slot, row, &redraw);
    RedrawIf(redraw);
}

void ActivateButton(int slot) {
    BYTE redraw = 0;
    if (slot == SLOT_MONITOR)
        ToggleMonitor(slot, &redraw);
    else if (slot == SLOT_ADD)
        AddShortcutOrProgram(slot, &redraw);
    else
        RefreshProcessList(slot, &redraw);
    RedrawIf(redraw);
}

void StylusOnRow(int x, int y, BOOL down, int row) {
    int slot = FirstRowSlot(Pages[PAGE_TASKS]) + row;
    const PageSlot& s = Pages[PAGE_TASKS].slots[slot];
    int part = -1;
    for (int k : ActiveParts) {
        if (k < s.partCount && PointIn(s.parts[k].rect, x, y)) {
            part = k;
            break;
        }
    }
    if (!down) {
        ActivatePart(slot, part, row);
        if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
            PageSetPartImage(slot, part, IMG_BUTTONSMALL);
        return;
    }
    PressRow(slot);
    if (part == TASK_PART_MINUS || part == TASK_PART_PLUS)
        SetPartPressedImage(slot, part, TRUE, IMG_BUTTONSMALL_PUSH);
    else if (part >= 0)
        PressPart(slot, part);
}

void Stylus(int x, int y, BOOL down) {
    const Page& p = Pages[PAGE_TASKS];
    int row = RowAt(x, y);
    if (row >= 0) {
        StylusOnRow(x, y, down, row);
        return;
    }
    for (int slot = SLOT_MONITOR; slot <= SLOT_REFRESH; slot++) {
        if (!PointIn(p.slots[slot].rect, x, y))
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
        MoveFocusPart(slot, part, ActiveParts[(at + 3) % 4]);
        return;
    }
    if (part == TASK_PART_MINUS || part == TASK_PART_PLUS) {
        SetPartPressedImage(slot, part, TRUE, IMG_BUTTONSMALL_PUSH);
    } else {
        if (part == TASK_PART_RUN)
            DebugLog(1, TEXT("return"));
        PressPart(slot, part);
    }
    ActivatePart(slot, part, row);
}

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

const PageDescription TasksPage = {
    .itemKeys = nullptr,
    .itemCount = 0,
    .countItems = TaskCount,
    .firstRowSlot = SLOT_FIRST_ROW,
    .focusHome = SLOT_MONITOR,
    .heightBelowList = HeightBelowList,
    .initItems = GetProcessList,
    .readStates = nullptr,
    .layout = Layout,
    .layoutRow = LayoutRow,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = KeyUp,
};
