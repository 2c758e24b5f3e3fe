// Drawing the current page into the off-screen context the window prepares:
// the background, the page's own painter (see its file) and the focus frame.
#include "pages/page.h"
#include "pages/window_state.h"

#include "drawtext.h"
#include "metrics.h"
#include "screen.h"
#include "stringtable.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

const COLORREF PageTextColour = RGB(0, 0, 0);
const UINT TextCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
const UINT TextLeft = DT_VCENTER | DT_SINGLELINE;
const UINT TextWrapped = DT_WORDBREAK;
const UINT TextCentredWrapped = DT_CENTER | DT_VCENTER | DT_WORDBREAK;

namespace {

const COLORREF TransparentKey = RGB(255, 0, 255);

// The pages' text: Tahoma of 14 design pixels, weight 100.
const TextStyle PageText = {TEXT("Tahoma"), 14, 100};

TextStyle Sized(int height) {
    TextStyle style = PageText;
    style.height = height;
    return style;
}

Page& Current() {
    return Pages[CurrentPage];
}

int ImageOf(const PageSlot& s, int part) {
    return part < 0 ? s.image : s.parts[part].image;
}

// The scroll track (the fixed first row slot of a scrolling list).
bool TrackSlot(const Page& p, int slot) {
    return p.list.scrollable && slot == p.firstRowSlotFixed;
}

// Stretched copies of the skin images. A page draws the same images at the
// same few sizes on every paint, and stretching an image pixel by pixel is
// the slowest part of a paint; each size is stretched once and then copied.
// A copy belongs to its source bitmap's handle, which is never handed out
// again once the bitmap is deleted: a skin loaded anew gets copies of its
// own, and the copies of bitmaps that are gone are let go on the next miss.
struct StretchedImage {
    HBITMAP source;
    int srcX, srcY, srcWidth, srcHeight; // the part of the source drawn
    int width, height;
    HBITMAP copy;
};

// A handful per page, one per image and size; more only when the screen's
// size changes. Past either limit the list starts afresh.
const size_t kMaxStretchedImages = 48;
const int64_t kMaxStretchedPixels = 2 * 1024 * 1024; // of all copies: 8 MB

std::mutex& SkinDrawLock() {
    static std::mutex lock;
    return lock;
}

std::vector<StretchedImage>& StretchedImages() {
    static auto* copies = new std::vector<StretchedImage>;
    return *copies;
}

// The memory context the skin images are drawn from, kept for the program's
// life (with SkinDrawLock held).
HDC SkinSourceDc() {
    static HDC source = CreateCompatibleDC(nullptr);
    return source;
}

bool IsSkinBitmap(HBITMAP bitmap) {
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++)
        if (SkinImages[k].bitmap == bitmap)
            return true;
    return false;
}

// The copy of the part of `bitmap` at (srcX, srcY) of srcWidth x srcHeight
// stretched to width x height, made on first use; nullptr when the image is
// drawn at its own size, when the part reaches outside the bitmap or a size
// is not positive (a mirrored or partial draw stretches straight), or when no
// copy can be made. With SkinDrawLock held.
HBITMAP StretchedCopy(HBITMAP bitmap, int srcX, int srcY, int srcWidth, int srcHeight, int width,
                      int height) {
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0)
        return nullptr;
    if (width == srcWidth && height == srcHeight)
        return nullptr;
    int64_t pixels = int64_t(width) * height;
    if (pixels > kMaxStretchedPixels)
        return nullptr;
    std::vector<StretchedImage>& copies = StretchedImages();
    for (const StretchedImage& copy : copies)
        if (copy.source == bitmap && copy.srcX == srcX && copy.srcY == srcY &&
            copy.srcWidth == srcWidth && copy.srcHeight == srcHeight && copy.width == width &&
            copy.height == height)
            return copy.copy;

    BITMAP header = {};
    if (!GetObject(bitmap, sizeof(BITMAP), &header) || srcX < 0 || srcY < 0 ||
        int64_t(srcX) + srcWidth > header.bmWidth || int64_t(srcY) + srcHeight > header.bmHeight)
        return nullptr;
    // Copies of bitmaps that are gone (an earlier skin), then all of them
    // when the list is full.
    int64_t kept = 0;
    for (auto it = copies.begin(); it != copies.end();) {
        if (IsSkinBitmap(it->source)) {
            kept += int64_t(it->width) * it->height;
            ++it;
            continue;
        }
        DeleteObject(it->copy);
        it = copies.erase(it);
    }
    if (copies.size() >= kMaxStretchedImages || kept + pixels > kMaxStretchedPixels) {
        for (const StretchedImage& copy : copies)
            DeleteObject(copy.copy);
        copies.clear();
    }
    HDC source = SkinSourceDc();
    HDC target = CreateCompatibleDC(nullptr);
    HBITMAP stretched = CreateCompatibleBitmap(nullptr, width, height);
    if (!source || !target || !stretched) {
        if (target)
            DeleteDC(target);
        if (stretched)
            DeleteObject(stretched);
        return nullptr;
    }
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldTarget = SelectObject(target, stretched);
    BOOL drawn =
        StretchBlt(target, 0, 0, width, height, source, srcX, srcY, srcWidth, srcHeight, SRCCOPY);
    SelectObject(target, oldTarget);
    SelectObject(source, oldSource);
    DeleteDC(target);
    if (!drawn) {
        DeleteObject(stretched);
        return nullptr;
    }
    copies.push_back({bitmap, srcX, srcY, srcWidth, srcHeight, width, height, stretched});
    return stretched;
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

int PageTextWidth(HDC hdc, const WCHAR* text) {
    RECT line = {0, 0, 0, 0};
    DrawTextLine(hdc, PageText, PageTextColour, text, &line, DT_SINGLELINE | DT_CALCRECT);
    return line.right - line.left;
}

void DrawPageText(HDC hdc, const WCHAR* text, const RECT& rect, UINT format, COLORREF colour) {
    RECT r = rect;
    DrawTextLine(hdc, PageText, colour, text, &r, format);
}

// A one-line text that is wider than its element (a long label, a long
// translation) is wrapped instead and centred vertically as the line was, so
// that nothing is cut off where the element has room for more lines.
void DrawFittedText(HDC hdc, const WCHAR* text, const RECT& rect, UINT format, COLORREF colour) {
    RECT line = rect;
    DrawTextLine(hdc, PageText, colour, text, &line, format | DT_CALCRECT);
    if (line.right - line.left <= rect.right - rect.left) {
        DrawPageText(hdc, text, rect, format, colour);
        return;
    }
    UINT wrapped = DT_WORDBREAK | (format & DT_CENTER);
    RECT lines = rect;
    DrawTextLine(hdc, PageText, colour, text, &lines, wrapped | DT_CALCRECT);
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
        DrawTextLine(hdc, Sized(height), colour, text, &line, TextCentred | DT_CALCRECT);
        if (line.right - line.left <= rect.right - rect.left - ScaleX(4)) {
            RECT box = rect;
            DrawTextLine(hdc, Sized(height), colour, text, &box, TextCentred);
            return;
        }
    }
    DrawFittedText(hdc, text, rect, TextCentred, colour);
}

void DrawKeyText(HDC hdc, const WCHAR* key, const RECT& rect, UINT format, COLORREF colour) {
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(key, 255));
    if (format & DT_SINGLELINE)
        DrawFittedText(hdc, text, rect, format, colour);
    else
        DrawPageText(hdc, text, rect, format, colour);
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
                  0, 0, bm.bmWidth, bm.bmHeight);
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

void PaintListSlots(HDC hdc, bool keyTrack) {
    Page& p = Current();
    for (int slot = 1; slot < p.slotCount; slot++)
        DrawElement(hdc, slot, -1, keyTrack && TrackSlot(p, slot));
}

void DrawSkinImage(HDC hdc, int slot, int part, int x, int y, int width, int height,
                   BOOL transparent, int srcX, int srcY, int srcWidth, int srcHeight) {
    if (slot < 0 || slot >= MAX_SLOTS || part >= MAX_PARTS)
        return;
    int image = ImageOf(Current().slots[slot], part);
    if (image < 0 || image >= SKIN_IMAGE_COUNT || !SkinImages[image].bitmap)
        return;
    HBITMAP bitmap = SkinImages[image].bitmap;
    std::lock_guard<std::mutex> guard(SkinDrawLock());
    HBITMAP stretched = StretchedCopy(bitmap, srcX, srcY, srcWidth, srcHeight, width, height);
    if (stretched) {
        // The copy has the element's size: drawn pixel for pixel.
        bitmap = stretched;
        srcX = srcY = 0;
        srcWidth = width;
        srcHeight = height;
    }
    if (transparent) {
        TransparentImage(hdc, x, y, width, height, bitmap, srcX, srcY, srcWidth, srcHeight,
                         TransparentKey);
        return;
    }
    HDC source = SkinSourceDc();
    if (!source)
        return;
    HGDIOBJ old = SelectObject(source, bitmap);
    StretchBlt(hdc, x, y, width, height, source, srcX, srcY, srcWidth, srcHeight, SRCCOPY);
    SelectObject(source, old);
}

void ForgetStretchedImages() {
    std::lock_guard<std::mutex> guard(SkinDrawLock());
    std::vector<StretchedImage>& copies = StretchedImages();
    for (const StretchedImage& copy : copies)
        DeleteObject(copy.copy);
    copies.clear();
}

size_t StretchedImageCount() {
    std::lock_guard<std::mutex> guard(SkinDrawLock());
    return StretchedImages().size();
}

void PaintPage(HDC hdc) {
    LastCpuPaintTick = GetTickCount();
    if (CurrentPage < 0 || CurrentPage >= PAGE_COUNT)
        return;
    Page& p = Current();
    HBRUSH background = CreateSolidBrush(PageBackground);
    FillRect(hdc, &p.slots[0].rect, background);
    DeleteObject(background);
    const PageDescription& d = *PageTable[CurrentPage];
    if (d.menuList)
        PaintMenuRows(hdc, *d.menuList);
    else if (d.switchList)
        PaintSwitchRows(hdc, *d.switchList);
    else if (d.paint)
        d.paint(hdc, p);
    PaintFocusFrame(hdc);
}
