// Page geometry shared by the pages: the skin images, slot rectangles, the
// rows and scroll group of a list. Each page lays out its own slots (see its
// file); LayoutPage puts a list page's rows and scroll group around them.
#include "pages/page.h"
#include "pages/window_state.h"

#include "metrics.h"
#include "support.h"

#include <cstring>
#include <system_error>
#include <thread>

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

namespace {

// The images the main menu draws. They are decoded on a thread of their own
// while the program connects to the display and reads its settings, and the
// first frame waits for them alone; the other pages' images are decoded
// after it. The paths are built first, on the calling thread: the module
// path buffer is shared. A jthread: a program that leaves without waiting
// for it (by exit()) still joins it rather than ending in std::terminate.
const int MenuImages[] = {IMG_ITEM,       IMG_SCROLLBAR,       IMG_SCROLLUP, IMG_SCROLLUP_PUSH,
                          IMG_SCROLLDOWN, IMG_SCROLLDOWN_PUSH, IMG_LOGO};
WCHAR SkinImagePaths[SKIN_IMAGE_COUNT][MAX_PATH];
bool SkinImageTried[SKIN_IMAGE_COUNT];
std::jthread SkinImageLoader;

void DecodeMenuImages() {
    for (int k : MenuImages)
        SkinImages[k].bitmap = SHLoadImageFile(SkinImagePaths[k]);
}

void ReadHeader(int k) {
    memset(&SkinImages[k].header, 0, sizeof(BITMAP));
    if (SkinImages[k].bitmap)
        GetObject(SkinImages[k].bitmap, sizeof(BITMAP), &SkinImages[k].header);
}

} // namespace

void StartLoadingPageImages() {
    if (SkinImageLoader.joinable())
        return;
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        StringCchCopy(SkinImagePaths[k], MAX_PATH,
                      MakeModulePath(TEXT("Images"), SkinImageFiles[k]));
        SkinImageTried[k] = false;
    }
    for (int k : MenuImages)
        SkinImageTried[k] = true;
    try {
        SkinImageLoader = std::jthread(DecodeMenuImages);
    } catch (const std::system_error&) {
        DecodeMenuImages(); // no thread to be had: decoded here instead
    }
}

void FinishLoadingMenuImages() {
    if (SkinImageLoader.joinable())
        SkinImageLoader.join();
    for (int k : MenuImages)
        ReadHeader(k);
}

void FinishLoadingPageImages() {
    FinishLoadingMenuImages();
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        if (!SkinImageTried[k]) {
            SkinImageTried[k] = true;
            SkinImages[k].bitmap = SHLoadImageFile(SkinImagePaths[k]);
        }
        ReadHeader(k);
    }
}

void FreePageImages() {
    ForgetStretchedImages();
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        if (SkinImages[k].bitmap)
            DeleteObject(SkinImages[k].bitmap);
        SkinImages[k].bitmap = nullptr;
        memset(&SkinImages[k].header, 0, sizeof(BITMAP));
    }
}

int UsableHeight() {
    return ScreenHeight - 2 * TaskbarHeight;
}

void ComputeVisibleRows(int page) {
    if (page < 0 || page >= PAGE_COUNT)
        return;
    Page& p = Pages[page];
    int below = 0;
    if (page < PAGE_COUNT && PageTable[page]->heightBelowList)
        below = PageTable[page]->heightBelowList();
    int rows = (UsableHeight() - below) / ScaleY(40);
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

void SetSlot(PageSlot& s, int left, int top, int right, int bottom, int image) {
    SetRect4(&s.rect, left, top, right, bottom);
    s.image = image;
    s.partCount = 0;
}

void SetPart(SlotPart& part, int left, int top, int right, int bottom, int image) {
    SetRect4(&part.rect, left, top, right, bottom);
    part.image = image;
}

int KnobLeft(const RECT& track, int position, int steps) {
    return track.left + (position * (track.right - track.left)) / steps - SkinWidth(IMG_SLIDER) / 2;
}

void LayoutLogo(PageSlot& s) {
    int left = (ScreenWidth - SkinWidth(IMG_LOGO)) / 2;
    int top = UsableHeight() - SkinHeight(IMG_LOGO) - ScaleY(6);
    SetSlot(s, left, top, left + SkinWidth(IMG_LOGO), top + SkinHeight(IMG_LOGO), IMG_LOGO);
}

void LayoutBelowList(const Page& p, PageSlot& s) {
    SetSlot(s, 0, ShownRows(p) * ScaleY(40), ScreenWidth, UsableHeight(), IMG_NONE);
}

void LayoutBottomBand(PageSlot& s) {
    SetSlot(s, 0, UsableHeight(), ScreenWidth, UsableHeight() + TaskbarHeight, IMG_NONE);
}

bool LayoutSwitchRow(const Page& p, PageSlot& s, int item, int textGap) {
    s.partCount = 0;
    if (item < 0 || item >= MAX_ITEMS || !p.itemHasSwitch[item])
        return false;
    int x0 = s.rect.left;
    int x1 = s.rect.right;
    int y0 = s.rect.top;
    int rowH = SkinHeight(IMG_ITEM);
    int image = p.itemOn[item] ? IMG_ITEM_ON : IMG_ITEM_OFF;
    SetPart(s.parts[0], x0, y0, x0 + rowH, y0 + rowH, image);
    SetPart(s.parts[1], s.parts[0].rect.right + textGap, y0, x1 - ScaleX(4), y0 + rowH, IMG_NONE);
    s.parts[0].pressed = 0;
    s.parts[1].pressed = 0;
    s.partCount = 2;
    return true;
}

// Track with the two buttons centred in its upper and lower halves.
static void LayoutScrollGroup(Page& p) {
    int first = p.firstRowSlotFixed;
    int W = ScreenWidth;
    int trackTop = 0;
    int trackBottom = ScaleY(40) * p.list.visibleRows;
    int halfTrack = (trackBottom - trackTop) / 2;
    SetSlot(p.slots[first + SCROLL_TRACK], W - SkinWidth(IMG_SCROLLBAR), trackTop, W, trackBottom,
            IMG_SCROLLBAR);
    int upTop = trackTop + (halfTrack - SkinHeight(IMG_SCROLLUP)) / 2;
    SetSlot(p.slots[first + SCROLL_UP], W - SkinWidth(IMG_SCROLLUP), upTop, W,
            upTop + SkinHeight(IMG_SCROLLUP), IMG_SCROLLUP);
    int downTop =
        trackBottom - (halfTrack - SkinHeight(IMG_SCROLLDOWN)) / 2 - SkinHeight(IMG_SCROLLDOWN);
    SetSlot(p.slots[first + SCROLL_DOWN], W - SkinWidth(IMG_SCROLLDOWN), downTop, W,
            downTop + SkinHeight(IMG_SCROLLDOWN), IMG_SCROLLDOWN);
}

static void LayoutRows(int page) {
    Page& p = Pages[page];
    const PageDescription& d = *PageTable[page];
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
        if (d.layoutRow)
            d.layoutRow(p, s, p.list.firstVisible + row, FALSE);
    }
    p.slotCount = F + V;
}

static void LayoutFull(int page) {
    Page& p = Pages[page];
    const PageDescription& d = *PageTable[page];
    SetSlot(p.slots[0], 0, 0, ScreenWidth, ScreenHeight, IMG_NONE);
    p.slots[0].pressed = 0;
    if (d.firstRowSlot == 0) {
        if (d.layout)
            d.layout(p);
        return;
    }

    int F = FirstRowSlot(p);
    p.focusedSlot = F;
    p.list.firstVisible = 0;
    p.list.cursorItem = 0;
    if (d.layout)
        d.layout(p);
    if (p.list.scrollable)
        LayoutScrollGroup(p);
    for (int slot = 1; slot < F; slot++)
        p.slots[slot].pressed = 0;
    LayoutRows(page);

    // Rows made of parts start with the focus on the first part of the first row.
    if (d.layoutRow) {
        for (int slot = 0; slot < MAX_SLOTS; slot++)
            p.slots[slot].focusPart = -1;
        p.slots[F].focusPart = 0;
    }
}

void LayoutPage(int page, BOOL partial) {
    if (page < 0 || page >= PAGE_COUNT)
        return;
    if (!partial) {
        LayoutFull(page);
        return;
    }
    const PageDescription& d = *PageTable[page];
    if (!d.layoutRow)
        return;
    Page& p = Pages[page];
    int F = FirstRowSlot(p);
    int V = ShownRows(p);
    for (int row = 0; row < V; row++)
        d.layoutRow(p, p.slots[F + row], p.list.firstVisible + row, TRUE);
}
