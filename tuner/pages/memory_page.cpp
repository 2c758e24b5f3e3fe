// The memory page: a text, the memory in use, and the button that closes the
// applications that may be closed.
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "drawtext.h"
#include "metrics.h"
#include "support.h"

namespace {

enum Slot {
    SLOT_TEXT = 1,
    SLOT_LOGO = 2,
    SLOT_BUTTON = 3,
    SLOT_FIGURE = 4,
    SLOT_COUNT = 5,
};

// The figure: twice the text's height, in the lightest weight.
const TextStyle FigureText = {TEXT("Tahoma"), 2 * 14, 1};

void Layout(Page& p) {
    int W = ScreenWidth;
    SetSlot(p.slots[SLOT_TEXT], ScaleX(20), ScaleY(20) / 2, W, ScaleY(70), IMG_NONE);
    SetSlot(p.slots[SLOT_FIGURE], 0, ScaleY(70), W, ScaleY(70) + ScaleY(20), IMG_NONE);
    int left = (W - SkinWidth(IMG_BUTTON)) / 2;
    int top = p.slots[SLOT_FIGURE].rect.bottom + ScaleY(6);
    SetSlot(p.slots[SLOT_BUTTON], left, top, left + SkinWidth(IMG_BUTTON),
            top + SkinHeight(IMG_BUTTON), IMG_BUTTON);
    LayoutLogo(p.slots[SLOT_LOGO]);
    p.focusedSlot = SLOT_BUTTON;
    p.slotCount = SLOT_COUNT;
}

void Paint(HDC hdc, Page& p) {
    for (int slot = 1; slot < p.slotCount; slot++) {
        DrawElement(hdc, slot, -1, FALSE);
        const RECT& r = p.slots[slot].rect;
        if (slot == SLOT_TEXT) {
            DrawKeyText(hdc, TEXT("String50ZT"), r, TextWrapped);
        } else if (slot == SLOT_BUTTON) {
            DrawButtonLabel(hdc, TEXT("String49ZT"), r, PageTextColour);
        } else if (slot == SLOT_FIGURE) {
            WCHAR figure[64];
            StringCchPrintf(figure, 64, TEXT("%.3f MB"),
                            ProgramMemoryInUse() + StorageMemoryInUse());
            RECT box = r;
            DrawTextLine(hdc, FigureText, PageTextColour, figure, &box, TextCentred);
        }
    }
}

void Activate() {
    CloseAllApps(SLOT_BUTTON);
    PageRedraw();
}

void Stylus(int x, int y, BOOL down) {
    if (!PointIn(Pages[PAGE_MEMORY].slots[SLOT_BUTTON].rect, x, y))
        return;
    if (down)
        SetPressedImage(SLOT_BUTTON, TRUE, IMG_BUTTON_PUSH);
    else
        Activate();
}

void KeyDown(int key) {
    if (key == VK_RETURN && Pages[PAGE_MEMORY].focusedSlot == SLOT_BUTTON) {
        SetPressedImage(SLOT_BUTTON, TRUE, IMG_BUTTON_PUSH);
        Activate();
    }
}

void KeyUp(int) {
    if (Pages[PAGE_MEMORY].focusedSlot == SLOT_BUTTON)
        SetPressedImage(SLOT_BUTTON, FALSE, IMG_BUTTON);
}

} // namespace

const PageDescription MemoryPage = {
    .itemKeys = nullptr,
    .itemCount = 0,
    .countItems = nullptr,
    .firstRowSlot = 0,
    .focusHome = SLOT_BUTTON,
    .heightBelowList = nullptr,
    .initItems = nullptr,
    .readStates = nullptr,
    .layout = Layout,
    .layoutRow = nullptr,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = KeyUp,
};
