// The memory page: a text, the memory in use, and the button that closes the
// applications that may be closed.
#include "pages/page.h"
#include "pages/window_state.h"
#include "taskops/taskops.h"
#include "tuning/tweaks.h"

#include "drawtext.h"
#include "metrics.h"
#include "screen.h"
#include "stringtable.h"
#include "support.h"

using namespace memory_page;

namespace {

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
            StringCchPrintf(figure, 64, TEXT("%.3f MB"), MemoryInUse());
            RECT box = r;
            DrawTextLine(hdc, FigureText, PageTextColour, figure, &box, TextCentred);
        }
    }
}

// The programs of a person's desktop that did not close are told: they run
// on, nothing of theirs was lost.
void AppendStillOpen(int stillOpen, WCHAR* message) {
    if (stillOpen <= 0)
        return;
    WCHAR line[256];
    StringCchCopy(line, 256, GetString(TEXT("String60ZT"), 255));
    WCHAR count[300];
    StringCchPrintf(count, 300, TEXT("\n%s %d"), line, stillOpen);
    StringCchCat(message, 256, count);
}

// Asked first; under the wait cursor the applications are closed, what that
// freed is told, and the task list is built anew.
void CloseApplications() {
    DebugLog(1, TEXT("CloseAllApps [%d]"), SLOT_BUTTON);
    PageFocusSlot(SLOT_BUTTON);
    PageSetSlotImage(SLOT_BUTTON, IMG_BUTTON);
    MessageBeep(1);
    if (ShowStringMessage(MainWindow, TEXT("String43ZT"), protocol::kZestaroTitle, MB_YESNO) !=
        IDYES)
        return;
    WaitCursor wait;
    Freed freed = CloseAllApps();
    WCHAR message[256];
    FormatFreedMessage(freed.megabytes, message);
    AppendStillOpen(freed.stillOpen, message);
    MessageBox(MainWindow, message, protocol::kZestaroTitle, MB_ICONEXCLAMATION);

    InvalidateRect(MainWindow, nullptr, TRUE);
    GetProcessList();
    InitPageContent(PAGE_TASKS);
}

void Activate() {
    CloseApplications();
    PageRedraw();
}

void Stylus(int x, int y, BOOL down) {
    if (!PtInRect(&Pages[PAGE_MEMORY].slots[SLOT_BUTTON].rect, POINT{x, y}))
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

void FormatFreedMessage(double freed, WCHAR* message) {
    WCHAR first[256];
    StringCchCopy(first, 256, GetString(TEXT("String44ZT"), 255));
    StringCchPrintf(message, 256, TEXT("%s %.3f"), first, freed < 0 ? 0.0 : freed);
    StringCchCat(message, 256, GetString(TEXT("String45ZT"), 255));
}

const PageDescription MemoryPage = {
    .focusHome = SLOT_BUTTON,
    .layout = Layout,
    .paint = Paint,
    .stylus = Stylus,
    .keyDown = KeyDown,
    .keyUp = KeyUp,
};
