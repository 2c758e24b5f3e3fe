// Page geometry: every rectangle of a page, computed from the screen size,
// the taskbar height, the skin images' sizes and the page's list state.
#include "pages/page.h"
#include "pages/taskview.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "metrics.h"
#include "support.h"

#include <cstring>

Page Pages[PAGE_COUNT];
SkinImage SkinImages[SKIN_IMAGE_COUNT];

const WCHAR* const SkinImageFiles[SKIN_IMAGE_COUNT] = {
    TEXT("item.jpg"),
    TEXT("scrollbar.png"),
    TEXT("scrollup.jpg"),
    TEXT("scrollup_push.jpg"),
    TEXT("scrolldown.jpg"),
    TEXT("scrolldown_push.jpg"),
    TEXT("button.png"),
    TEXT("button_push.png"),
    TEXT("cpuusage.png"),
    TEXT("ind_on.png"),
    TEXT("ind_off.png"),
    TEXT("sliderbar.jpg"),
    TEXT("slider.jpg"),
    TEXT("ind_db_on.jpg"),
    TEXT("ind_db_off.jpg"),
    TEXT("buttonsmall.png"),
    TEXT("buttonsmall_push.png"),
    TEXT("item_on.jpg"),
    TEXT("item_off.jpg"),
    TEXT("logo.png"),
};

const DWORD GlyphCacheLevels[4] = {4096, 8192, 16384, 32768};

int SkinWidth(int image) {
    if (image < 0 || image >= SKIN_IMAGE_COUNT)
        return 0;
    return ScaleX(SkinImages[image].header.bmWidth / 2);
}

int SkinHeight(int image) {
    if (image < 0 || image >= SKIN_IMAGE_COUNT)
        return 0;
    return ScaleY(SkinImages[image].header.bmHeight / 2);
}

int FirstRowSlot(const Page& page) {
    return page.list.scrollable ? page.firstRowSlotScrollable : page.firstRowSlotFixed;
}

int ShownRows(const Page& page) {
    int rows =
        page.list.visibleRows < page.list.itemCount ? page.list.visibleRows : page.list.itemCount;
    return rows < 0 ? 0 : rows;
}

// The knob's place for a limit outside the four levels: a missing value (the
// copy stays 0) stands at 8192, the system's default that the saved
// originals take for a missing limit; any other value at the largest level
// not above it, and at the left end below the smallest.
int GlyphCacheKnobIndex(DWORD limit) {
    if (limit == 0)
        return 1;
    int index = 0;
    for (int k = 0; k < 4; k++) {
        if (limit >= GlyphCacheLevels[k])
            index = k;
    }
    return index;
}

void LoadPageImages() {
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        WCHAR path[MAX_PATH];
        StringCchCopy(path, MAX_PATH, MakeModulePath(TEXT("Images"), SkinImageFiles[k]));
        SkinImages[k].bitmap = SHLoadImageFile(path);
    }
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        memset(&SkinImages[k].header, 0, sizeof(BITMAP));
        if (SkinImages[k].bitmap)
            GetObject(SkinImages[k].bitmap, sizeof(BITMAP), &SkinImages[k].header);
    }
}

void FreePageImages() {
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        if (SkinImages[k].bitmap)
            DeleteObject(SkinImages[k].bitmap);
        SkinImages[k].bitmap = nullptr;
        memset(&SkinImages[k].header, 0, sizeof(BITMAP));
    }
}

static int UsableHeight() {
    return ScreenHeight - 2 * TaskbarHeight;
}

void ComputeVisibleRows(int page) {
    if (page < 0 || page >= PAGE_COUNT)
        return;
    Page& p = Pages[page];
    int rows;
    if (page == PAGE_MAIN)
        rows = (UsableHeight() - ScaleY(41)) / ScaleY(40);
    else if (page == PAGE_TASKS)
        rows = (UsableHeight() - SkinHeight(IMG_BUTTON)) / ScaleY(40);
    else
        rows = UsableHeight() / ScaleY(40);
    if (rows < 0)
        rows = 0;
    // A page holds 20 slots; on a very tall screen the rows that would not
    // fit are reached by scrolling instead.
    if (p.firstRowSlotScrollable > 0 && rows > MAX_SLOTS - p.firstRowSlotScrollable)
        rows = MAX_SLOTS - p.firstRowSlotScrollable;
    p.list.visibleRows = rows;
    p.list.scrollable = rows < p.list.itemCount;
}

static void SetRect4(RECT* r, int left, int top, int right, int bottom) {
    r->left = left;
    r->top = top;
    r->right = right;
    r->bottom = bottom;
}

static void SetSlot(PageSlot& s, int left, int top, int right, int bottom, int image) {
    SetRect4(&s.rect, left, top, right, bottom);
    s.image = image;
    s.partCount = 0;
}

static void SetPart(SlotPart& part, int left, int top, int right, int bottom, int image) {
    SetRect4(&part.rect, left, top, right, bottom);
    part.image = image;
}

// Track with the two buttons centred in its upper and lower halves.
static void LayoutScrollGroup(Page& p, int first) {
    int W = ScreenWidth;
    int trackTop = 0;
    int trackBottom = ScaleY(40) * p.list.visibleRows;
    int halfTrack = (trackBottom - trackTop) / 2;
    SetSlot(p.slots[first], W - SkinWidth(IMG_SCROLLBAR), trackTop, W, trackBottom, IMG_SCROLLBAR);
    int upTop = trackTop + (halfTrack - SkinHeight(IMG_SCROLLUP)) / 2;
    SetSlot(p.slots[first + 1], W - SkinWidth(IMG_SCROLLUP), upTop, W,
            upTop + SkinHeight(IMG_SCROLLUP), IMG_SCROLLUP);
    int downTop =
        trackBottom - (halfTrack - SkinHeight(IMG_SCROLLDOWN)) / 2 - SkinHeight(IMG_SCROLLDOWN);
    SetSlot(p.slots[first + 2], W - SkinWidth(IMG_SCROLLDOWN), downTop, W,
            downTop + SkinHeight(IMG_SCROLLDOWN), IMG_SCROLLDOWN);
}

static int KnobLeft(const RECT& track, int position, int steps) {
    return track.left + (position * (track.right - track.left)) / steps - SkinWidth(IMG_SLIDER) / 2;
}

// The content-dependent parts of a task row: database indicator, knob and
// running indicator.
static void LayoutTaskRowState(PageSlot& s, int task) {
    int y0 = s.rect.top;
    int rowH = SkinHeight(IMG_ITEM);
    int half = rowH / 2;
    int dbImage = TaskInDatabase(task) ? IMG_IND_DB_ON : IMG_IND_DB_OFF;
    s.parts[TASK_PART_DB].image = dbImage;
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

static void LayoutTaskRow(PageSlot& s, int task) {
    int x0 = s.rect.left;
    int x1 = s.rect.right;
    int y0 = s.rect.top;
    int rowH = SkinHeight(IMG_ITEM);
    int half = rowH / 2;
    s.partCount = TASK_PART_COUNT;
    SlotPart* part = s.parts;

    int db = TaskInDatabase(task) ? IMG_IND_DB_ON : IMG_IND_DB_OFF;
    int dbTop = y0 + (rowH - SkinHeight(db)) / 2;
    SetPart(part[0], x0, dbTop, x0 + SkinWidth(db), dbTop + SkinHeight(db), db);
    int afterDb = part[0].rect.right;

    int iconLeft = afterDb + (half - ScaleX(16)) / 2;
    int iconTop = y0 + (half - ScaleY(16)) / 2;
    SetPart(part[1], iconLeft, iconTop, iconLeft + ScaleX(16), iconTop + ScaleY(16), IMG_NONE);

    int cpuLeft = x1 - (7 * rowH) / 4 + (half - SkinWidth(IMG_CPUUSAGE)) / 2;
    int cpuTop = y0 + (half - SkinHeight(IMG_CPUUSAGE)) / 2;
    SetPart(part[2], cpuLeft, cpuTop, cpuLeft + SkinWidth(IMG_CPUUSAGE),
            cpuTop + SkinHeight(IMG_CPUUSAGE), IMG_CPUUSAGE);

    SetPart(part[3], afterDb + half, y0, x1 - (3 * rowH) / 4 - rowH, y0 + half, IMG_NONE);

    int run = TaskRunning(task) ? IMG_IND_ON : IMG_IND_OFF;
    int runLeft = x1 - (half - SkinWidth(run)) / 2 - SkinWidth(run);
    int runTop = y0 + (half - SkinHeight(run)) / 2;
    SetPart(part[9], runLeft, runTop, runLeft + SkinWidth(run), runTop + SkinHeight(run), run);

    SetPart(part[4], part[2].rect.right, y0, part[9].rect.left, y0 + half, IMG_NONE);

    int smallW = SkinWidth(IMG_BUTTONSMALL);
    int smallH = SkinHeight(IMG_BUTTONSMALL);
    int smallTop = y0 + half + (half - smallH) / 2;
    int minusLeft = afterDb + (half - smallW) / 2;
    SetPart(part[5], minusLeft, smallTop, minusLeft + smallW, smallTop + smallH, IMG_BUTTONSMALL);

    int trackTop = y0 + half + (half - SkinHeight(IMG_SLIDERBAR)) / 2;
    SetPart(part[6], afterDb + half, trackTop, x1 - half, trackTop + SkinHeight(IMG_SLIDERBAR),
            IMG_SLIDERBAR);

    int plusLeft = x1 - (half - smallW) / 2 - smallW;
    SetPart(part[8], plusLeft, smallTop, plusLeft + smallW, smallTop + smallH, IMG_BUTTONSMALL);

    LayoutTaskRowState(s, task); // part 7, the knob, and the two indicators
    for (int k = 0; k < TASK_PART_COUNT; k++)
        part[k].pressed = 0;
}

static void LayoutSwitchRow(int page, PageSlot& s, int item) {
    const Page& p = Pages[page];
    int x0 = s.rect.left;
    int x1 = s.rect.right;
    int y0 = s.rect.top;
    int rowH = SkinHeight(IMG_ITEM);
    s.partCount = 0;
    if (item >= 0 && item < MAX_ITEMS && p.itemHasSwitch[item]) {
        int image = p.itemOn[item] ? IMG_ITEM_ON : IMG_ITEM_OFF;
        SetPart(s.parts[0], x0, y0, x0 + rowH, y0 + rowH, image);
        int textLeft = s.parts[0].rect.right + (page == PAGE_EXTRAS ? ScaleX(4) : 0);
        SetPart(s.parts[1], textLeft, y0, x1 - ScaleX(4), y0 + rowH, IMG_NONE);
        s.parts[0].pressed = 0;
        s.parts[1].pressed = 0;
        s.partCount = 2;
    } else if (page == PAGE_STORAGE) {
        SetPart(s.parts[0], x0 + ScaleX(4), y0, x1 - ScaleX(4), y0 + rowH, IMG_NONE);
        s.parts[0].pressed = 0;
        s.partCount = 1;
    }
}

static void LayoutRows(int page) {
    Page& p = Pages[page];
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    int right = ScreenWidth - (p.list.scrollable ? SkinWidth(IMG_SCROLLBAR) : 0);
    int rowH = SkinHeight(IMG_ITEM);
    int top = 0;
    for (int row = 0; row < V; row++) {
        PageSlot& s = p.slots[F + row];
        SetSlot(s, 0, top, right, top + rowH, IMG_ITEM);
        s.pressed = 0;
        top += rowH;
        int item = p.list.firstVisible + row;
        if (page == PAGE_TASKS)
            LayoutTaskRow(s, item);
        else if (page == PAGE_STORAGE || page == PAGE_EXTRAS)
            LayoutSwitchRow(page, s, item);
    }
    p.slotCount = F + V;
}

static void LayoutLogo(PageSlot& s) {
    int left = (ScreenWidth - SkinWidth(IMG_LOGO)) / 2;
    int top = UsableHeight() - SkinHeight(IMG_LOGO) - ScaleY(6);
    SetSlot(s, left, top, left + SkinWidth(IMG_LOGO), top + SkinHeight(IMG_LOGO), IMG_LOGO);
}

static void LayoutTaskButtons(Page& p) {
    int W = ScreenWidth;
    int V = ShownRows(p);
    int R = ScaleY(40);
    int bw = SkinWidth(IMG_BUTTON);
    int bh = SkinHeight(IMG_BUTTON);
    int gap = (W - 3 * bw) / 4;
    int top = V * R + (UsableHeight() - bh - V * R) / 2;
    int left = gap;
    for (int slot = TASK_SLOT_MONITOR; slot <= TASK_SLOT_REFRESH; slot++) {
        SetSlot(p.slots[slot], left, top, left + bw, top + bh, IMG_BUTTON);
        left += bw + gap;
    }
}

static void LayoutMemoryPage(Page& p) {
    int W = ScreenWidth;
    SetSlot(p.slots[MEMORY_SLOT_TEXT], ScaleX(20), ScaleY(20) / 2, W, ScaleY(70), IMG_NONE);
    SetSlot(p.slots[MEMORY_SLOT_FIGURE], 0, ScaleY(70), W, ScaleY(70) + ScaleY(20), IMG_NONE);
    int left = (W - SkinWidth(IMG_BUTTON)) / 2;
    int top = p.slots[MEMORY_SLOT_FIGURE].rect.bottom + ScaleY(6);
    SetSlot(p.slots[MEMORY_SLOT_BUTTON], left, top, left + SkinWidth(IMG_BUTTON),
            top + SkinHeight(IMG_BUTTON), IMG_BUTTON);
    LayoutLogo(p.slots[MEMORY_SLOT_LOGO]);
    p.focusedSlot = MEMORY_SLOT_BUTTON;
    p.slotCount = 5;
}

static void LayoutDisplayPage(Page& p) {
    int W = ScreenWidth;
    int H = ScreenHeight;
    int T = TaskbarHeight;
    ReadDisplayPageValues();

    int top1 = ScaleX(20) / 2;
    SetSlot(p.slots[1], ScaleX(20), top1, ScaleX(20) + W, top1 + ScaleY(20), IMG_NONE);
    int B = p.slots[1].rect.bottom;
    SetSlot(p.slots[2], 0, H - 2 * T, W, H - T, IMG_NONE);

    int lineTop = B + ScaleY(2);
    SetSlot(p.slots[3], ScaleX(20), lineTop, ScaleX(20) + ScaleX(40), lineTop + ScaleY(20),
            IMG_NONE);

    int smallW = SkinWidth(IMG_BUTTONSMALL);
    int smallH = SkinHeight(IMG_BUTTONSMALL);
    int minusLeft = p.slots[3].rect.right + ScaleX(4) / 3;
    int smallTop = lineTop + (ScaleY(20) - smallH) / 2;
    SetSlot(p.slots[4], minusLeft, smallTop, minusLeft + smallW, smallTop + smallH,
            IMG_BUTTONSMALL);

    int trackLeft = p.slots[4].rect.right;
    int trackTop = lineTop + (ScaleY(20) - SkinHeight(IMG_SLIDERBAR)) / 2;
    SetSlot(p.slots[5], trackLeft, trackTop, trackLeft + (2 * SkinWidth(IMG_SLIDERBAR)) / 3,
            trackTop + SkinHeight(IMG_SLIDERBAR), IMG_SLIDERBAR);

    int knobLeft = KnobLeft(p.slots[5].rect, GlyphCacheKnobIndex(GlyphCacheLimit), 3);
    int knobTop = lineTop + (ScaleY(20) - SkinHeight(IMG_SLIDER)) / 2;
    SetSlot(p.slots[6], knobLeft, knobTop, knobLeft + SkinWidth(IMG_SLIDER),
            knobTop + SkinHeight(IMG_SLIDER), IMG_SLIDER);

    int plusLeft = p.slots[5].rect.right;
    SetSlot(p.slots[7], plusLeft, smallTop, plusLeft + smallW, smallTop + smallH, IMG_BUTTONSMALL);

    int highLeft = p.slots[7].rect.right;
    SetSlot(p.slots[8], highLeft, lineTop, highLeft + ScaleX(40), lineTop + ScaleY(20), IMG_NONE);

    int textTop = p.slots[8].rect.bottom + ScaleY(2);
    SetSlot(p.slots[9], ScaleX(20), textTop, W, textTop + 2 * ScaleY(20), IMG_NONE);

    int switchImage = AnimateValue != 0 ? IMG_ITEM_OFF : IMG_ITEM_ON;
    int switchLine = p.slots[9].rect.bottom + 3 * ScaleY(2);
    int switchTop = switchLine + (ScaleY(20) - SkinHeight(IMG_ITEM_ON)) / 2;
    SetSlot(p.slots[10], ScaleX(20), switchTop, ScaleX(20) + SkinWidth(IMG_ITEM_ON),
            switchTop + SkinHeight(IMG_ITEM_ON), switchImage);

    int labelLeft = p.slots[10].rect.right + ScaleX(4);
    SetSlot(p.slots[11], labelLeft, switchLine, labelLeft + W, switchLine + 2 * ScaleY(20),
            IMG_NONE);

    for (int slot = 1; slot <= DISPLAY_SLOT_SWITCH_TEXT; slot++)
        p.slots[slot].pressed = 0;
    p.focusedSlot = DISPLAY_SLOT_MINUS;
    p.slotCount = 12;
}

static void LayoutFull(int page) {
    Page& p = Pages[page];
    int W = ScreenWidth;
    int H = ScreenHeight;
    int T = TaskbarHeight;
    SetSlot(p.slots[0], 0, 0, W, H, IMG_NONE);
    p.slots[0].pressed = 0;

    if (page == PAGE_MEMORY) {
        LayoutMemoryPage(p);
        return;
    }
    if (page == PAGE_DISPLAY) {
        LayoutDisplayPage(p);
        return;
    }

    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    int R = ScaleY(40);
    p.focusedSlot = F;
    p.list.firstVisible = 0;
    p.list.cursorItem = 0;

    switch (page) {
    case PAGE_MAIN:
        SetSlot(p.slots[1], 0, V * R, W, H - 2 * T, IMG_NONE);
        LayoutLogo(p.slots[2]);
        if (p.list.scrollable)
            LayoutScrollGroup(p, 3);
        break;
    case PAGE_TASKS:
        SetSlot(p.slots[1], 0, SkinHeight(IMG_BUTTON) + V * R + ScaleY(2), W, H - 2 * T, IMG_NONE);
        SetSlot(p.slots[2], 0, H - 2 * T, W, H - T, IMG_NONE);
        LayoutTaskButtons(p);
        if (p.list.scrollable)
            LayoutScrollGroup(p, 6);
        break;
    case PAGE_STORAGE:
        if (p.list.scrollable)
            LayoutScrollGroup(p, 1);
        break;
    case PAGE_EXTRAS:
    case PAGE_BENCHMARK:
        SetSlot(p.slots[1], 0, V * R, W, H - 2 * T, IMG_NONE);
        SetSlot(p.slots[2], 0, H - 2 * T, W, H - T, IMG_NONE);
        if (p.list.scrollable)
            LayoutScrollGroup(p, 3);
        break;
    }
    for (int slot = 1; slot < F; slot++)
        p.slots[slot].pressed = 0;
    LayoutRows(page);

    if (page == PAGE_TASKS || page == PAGE_STORAGE || page == PAGE_EXTRAS) {
        for (int slot = 0; slot < MAX_SLOTS; slot++)
            p.slots[slot].focusPart = -1;
        p.slots[F].focusPart = 0;
    }
}

static void LayoutPartial(int page) {
    Page& p = Pages[page];
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    for (int row = 0; row < V; row++) {
        PageSlot& s = p.slots[F + row];
        int item = p.list.firstVisible + row;
        if (page == PAGE_TASKS)
            LayoutTaskRowState(s, item);
        else
            LayoutSwitchRow(page, s, item);
    }
}

void LayoutPage(int page, BOOL partial) {
    if (page < 0 || page >= PAGE_USED)
        return;
    if (!partial) {
        LayoutFull(page);
        return;
    }
    if (page == PAGE_TASKS || page == PAGE_STORAGE || page == PAGE_EXTRAS)
        LayoutPartial(page);
}
