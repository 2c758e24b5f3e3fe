// Drawing the current page into the off-screen context the window prepares.
#include "pages/page.h"
#include "pages/taskview.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "drawtext.h"
#include "metrics.h"
#include "stringtable.h"

#include <cstring>

namespace {

const COLORREF PageBackground = RGB(201, 199, 199);
const COLORREF TextColour = RGB(0, 0, 0);
const COLORREF MonitorOnColour = RGB(23, 166, 32);
const COLORREF MonitorOffColour = RGB(255, 20, 14);
const COLORREF TransparentKey = RGB(255, 0, 255);
const WCHAR* const TextFace = TEXT("Tahoma");
const int TextWeight = 100;

const UINT Centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
const UINT Left = DT_VCENTER | DT_SINGLELINE;
const UINT Wrapped = DT_WORDBREAK;
const UINT CentredWrapped = DT_CENTER | DT_VCENTER | DT_WORDBREAK;

Page& Current() {
    return Pages[CurrentPage];
}

void DrawPageText(HDC hdc, const WCHAR* text, const RECT& rect, UINT format,
                  COLORREF colour = TextColour) {
    RECT r = rect;
    DrawTextWithFont(TextFace, ScaleY(14), TextWeight, colour, hdc, text, &r, format);
}

// A one-line text that is wider than its element (a long label, a long
// translation) is wrapped instead and centred vertically as the line was, so
// that nothing is cut off where the element has room for more lines.
void DrawFittedText(HDC hdc, const WCHAR* text, const RECT& rect, UINT format,
                    COLORREF colour = TextColour) {
    RECT line = rect;
    DrawTextWithFont(TextFace, ScaleY(14), TextWeight, colour, hdc, text, &line,
                     format | DT_CALCRECT);
    if (line.right - line.left <= rect.right - rect.left) {
        DrawPageText(hdc, text, rect, format, colour);
        return;
    }
    UINT wrapped = DT_WORDBREAK | (format & DT_CENTER);
    RECT lines = rect;
    DrawTextWithFont(TextFace, ScaleY(14), TextWeight, colour, hdc, text, &lines,
                     wrapped | DT_CALCRECT);
    RECT box = rect;
    int spare = (rect.bottom - rect.top) - (lines.bottom - lines.top);
    if (spare > 0)
        box.top += spare / 2;
    DrawPageText(hdc, text, box, wrapped, colour);
}

// A button's label stays on one line: a label wider than the button is drawn
// a little smaller, down to 10 design pixels, before it is wrapped.
void DrawButtonLabel(HDC hdc, const WCHAR* key, const RECT& rect, COLORREF colour) {
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(key, 255));
    for (int height = 14; height >= 10; height--) {
        RECT line = rect;
        DrawTextWithFont(TextFace, ScaleY(height), TextWeight, colour, hdc, text, &line,
                         Centred | DT_CALCRECT);
        if (line.right - line.left <= rect.right - rect.left - ScaleX(4)) {
            RECT box = rect;
            DrawTextWithFont(TextFace, ScaleY(height), TextWeight, colour, hdc, text, &box,
                             Centred);
            return;
        }
    }
    DrawFittedText(hdc, text, rect, Centred, colour);
}

// A string-table text, looked up at paint time.
void DrawKeyText(HDC hdc, const WCHAR* key, const RECT& rect, UINT format,
                 COLORREF colour = TextColour) {
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(key, 255));
    if (format & DT_SINGLELINE)
        DrawFittedText(hdc, text, rect, format, colour);
    else
        DrawPageText(hdc, text, rect, format, colour);
}

int ImageOf(const PageSlot& s, int part) {
    return part < 0 ? s.image : s.parts[part].image;
}

// Every image is stretched from its file size to its element's rectangle.
void DrawElement(HDC hdc, int slot, int part, BOOL transparent) {
    const PageSlot& s = Current().slots[slot];
    int image = ImageOf(s, part);
    if (image < 0 || image >= SKIN_IMAGE_COUNT)
        return;
    const RECT& r = part < 0 ? s.rect : s.parts[part].rect;
    const BITMAP& bm = SkinImages[image].header;
    DrawSkinImage(hdc, slot, part, r.left, r.top, r.right - r.left, r.bottom - r.top, transparent,
                  TRUE, 0, 0, bm.bmWidth, bm.bmHeight);
}

// The scroll track (slot Fn of a scrolling list) is the one keyed slot of pages 0 and 4.
bool TrackSlot(const Page& p, int slot) {
    return p.list.scrollable && slot == p.firstRowSlotFixed;
}

void DrawItemText(HDC hdc, int row, const RECT& rect, UINT format) {
    const Page& p = Current();
    int item = p.list.firstVisible + row;
    if (item < 0 || item >= MAX_ITEMS)
        return;
    if (format & DT_SINGLELINE)
        DrawFittedText(hdc, p.texts[item], rect, format);
    else
        DrawPageText(hdc, p.texts[item], rect, format);
}

void PaintListPage(HDC hdc, bool keyTrack) {
    Page& p = Current();
    for (int slot = 1; slot < p.slotCount; slot++)
        DrawElement(hdc, slot, -1, keyTrack && TrackSlot(p, slot));
}

void PaintMainOrBenchmark(HDC hdc) {
    Page& p = Current();
    PaintListPage(hdc, CurrentPage == PAGE_MAIN);
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++)
        DrawItemText(hdc, row, p.slots[F + row].rect, Centred);
}

void PaintTaskRow(HDC hdc, int slot, int task) {
    const PageSlot& s = Current().slots[slot];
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
            DrawPageText(hdc, TaskDisplayName(task), r, Left);
            break;
        case TASK_PART_CPU: {
            // Two decimals, fewer when the figure (up to "100.00") would be
            // wider than its element.
            WCHAR figure[32];
            for (int decimals = 2; decimals >= 0; decimals--) {
                StringCchPrintf(figure, 32, TEXT("%.*f"), decimals, TaskCpuUsage(task));
                RECT need = r;
                DrawTextWithFont(TextFace, ScaleY(14), TextWeight, TextColour, hdc, figure, &need,
                                 Centred | DT_CALCRECT);
                if (need.right - need.left <= r.right - r.left)
                    break;
            }
            DrawPageText(hdc, figure, r, Centred);
            break;
        }
        case TASK_PART_MINUS:
            DrawPageText(hdc, TEXT("-"), r, Centred);
            break;
        case TASK_PART_PLUS:
            DrawPageText(hdc, TEXT("+"), r, Centred);
            break;
        }
    }
}

void PaintTaskPage(HDC hdc) {
    Page& p = Current();
    for (int slot = 1; slot < p.slotCount; slot++) {
        bool button = slot >= TASK_SLOT_MONITOR && slot <= TASK_SLOT_REFRESH;
        DrawElement(hdc, slot, -1, button || TrackSlot(p, slot));
        if (slot == TASK_SLOT_MONITOR)
            DrawButtonLabel(hdc, TEXT("String46ZT"), p.slots[slot].rect,
                            MonitorRunning ? MonitorOnColour : MonitorOffColour);
        else if (slot == TASK_SLOT_ADD)
            DrawButtonLabel(hdc, TEXT("String47ZT"), p.slots[slot].rect, TextColour);
        else if (slot == TASK_SLOT_REFRESH)
            DrawButtonLabel(hdc, TEXT("String48ZT"), p.slots[slot].rect, TextColour);
    }
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++)
        PaintTaskRow(hdc, F + row, p.list.firstVisible + row);
}

void PaintMemoryPage(HDC hdc) {
    Page& p = Current();
    for (int slot = 1; slot < p.slotCount; slot++) {
        DrawElement(hdc, slot, -1, FALSE);
        const RECT& r = p.slots[slot].rect;
        if (slot == MEMORY_SLOT_TEXT) {
            DrawKeyText(hdc, TEXT("String50ZT"), r, Wrapped);
        } else if (slot == MEMORY_SLOT_BUTTON) {
            DrawButtonLabel(hdc, TEXT("String49ZT"), r, TextColour);
        } else if (slot == MEMORY_SLOT_FIGURE) {
            WCHAR figure[64];
            StringCchPrintf(figure, 64, TEXT("%.3f MB"),
                            ProgramMemoryInUse() + StorageMemoryInUse());
            RECT box = r;
            DrawTextWithFont(TextFace, 2 * ScaleY(14), 1, TextColour, hdc, figure, &box, Centred);
        }
    }
}

void PaintDisplayPage(HDC hdc) {
    Page& p = Current();
    for (int slot = 1; slot < p.slotCount; slot++) {
        bool keyed = slot == DISPLAY_SLOT_MINUS || slot == DISPLAY_SLOT_PLUS;
        DrawElement(hdc, slot, -1, keyed);
        const RECT& r = p.slots[slot].rect;
        switch (slot) {
        case DISPLAY_SLOT_HEADING:
            DrawKeyText(hdc, TEXT("String51ZT"), r, Wrapped);
            break;
        case DISPLAY_SLOT_LOW:
            DrawKeyText(hdc, TEXT("String52ZT"), r, Left);
            break;
        case DISPLAY_SLOT_MINUS:
            DrawPageText(hdc, TEXT("-"), r, CentredWrapped);
            break;
        case DISPLAY_SLOT_PLUS:
            DrawPageText(hdc, TEXT("+"), r, CentredWrapped);
            break;
        case DISPLAY_SLOT_HIGH:
            DrawKeyText(hdc, TEXT("String53ZT"), r, Left);
            break;
        case DISPLAY_SLOT_TEXT:
            DrawKeyText(hdc, TEXT("String54ZT"), r, Wrapped);
            break;
        case DISPLAY_SLOT_SWITCH_TEXT:
            DrawKeyText(hdc, TEXT("String55ZT"), r, Wrapped);
            break;
        }
    }
}

void PaintSwitchPage(HDC hdc) {
    Page& p = Current();
    bool storage = CurrentPage == PAGE_STORAGE;
    PaintListPage(hdc, storage);
    int F = FirstRowSlot(p);
    for (int row = 0; row < ShownRows(p); row++) {
        int slot = F + row;
        const PageSlot& s = p.slots[slot];
        int item = p.list.firstVisible + row;
        UINT format = storage && (item == 3 || item == 4) ? Wrapped : Left;
        if (s.partCount >= 2) {
            DrawElement(hdc, slot, 0, FALSE);
            DrawElement(hdc, slot, 1, FALSE);
            DrawItemText(hdc, row, s.parts[1].rect, format);
        } else if (storage && s.partCount == 1) {
            DrawItemText(hdc, row, s.parts[0].rect, format);
        } else if (!storage) {
            DrawItemText(hdc, row, s.rect, Left);
        }
    }
}

void PaintFocusFrame(HDC hdc) {
    const Page& p = Current();
    if (p.focusedSlot < 0 || p.focusedSlot >= MAX_SLOTS)
        return;
    const PageSlot& s = p.slots[p.focusedSlot];
    RECT r = s.rect;
    if (s.partCount > 1 && s.focusPart >= 0 && s.focusPart < s.partCount)
        r = s.parts[s.focusPart].rect;
    DrawEdge(hdc, &r, EDGE_RAISED, BF_RECT);
}

} // namespace

void DrawSkinImage(HDC hdc, int slot, int part, int x, int y, int width, int height,
                   BOOL transparent, BOOL stretch, int srcX, int srcY, int srcWidth,
                   int srcHeight) {
    if (slot < 0 || slot >= MAX_SLOTS || part >= MAX_PARTS)
        return;
    int image = ImageOf(Current().slots[slot], part);
    if (image < 0 || image >= SKIN_IMAGE_COUNT || !SkinImages[image].bitmap)
        return;
    HDC source = CreateCompatibleDC(hdc);
    if (!source)
        return;
    HGDIOBJ old = SelectObject(source, SkinImages[image].bitmap);
    if (transparent)
        TransparentImage(hdc, x, y, width, height, source, srcX, srcY, srcWidth, srcHeight,
                         TransparentKey);
    else if (stretch)
        StretchBlt(hdc, x, y, width, height, source, srcX, srcY, srcWidth, srcHeight, SRCCOPY);
    else
        BitBlt(hdc, x, y, width, height, source, srcX, srcY, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
}

void PaintPage(HDC hdc) {
    LastCpuPaintTick = GetTickCount();
    if (CurrentPage < 0 || CurrentPage >= PAGE_COUNT)
        return;
    Page& p = Current();
    HBRUSH background = CreateSolidBrush(PageBackground);
    FillRect(hdc, &p.slots[0].rect, background);
    DeleteObject(background);

    switch (CurrentPage) {
    case PAGE_MAIN:
    case PAGE_BENCHMARK:
        PaintMainOrBenchmark(hdc);
        break;
    case PAGE_TASKS:
        PaintTaskPage(hdc);
        break;
    case PAGE_MEMORY:
        PaintMemoryPage(hdc);
        break;
    case PAGE_DISPLAY:
        PaintDisplayPage(hdc);
        break;
    case PAGE_STORAGE:
    case PAGE_EXTRAS:
        PaintSwitchPage(hdc);
        break;
    default:
        return; // page 7: the background only
    }
    PaintFocusFrame(hdc);
}
