// Drawing helpers of the shell pieces.
#include "aygshell.h"
#include "gdi_objects.h"
#include "device_services.h"

#include <algorithm>

namespace shellui {

// Both sizes are read from the system metrics on each call; nothing is cached here, so every
// caller gets the current screen.
int ScreenWidth() {
    return GetSystemMetrics(SM_CXSCREEN);
}
int ScreenHeight() {
    return GetSystemMetrics(SM_CYSCREEN);
}

// Every pixel size in the shell pieces is multiplied by this factor.
int Scale() {
    return platform::Density();
}

int BarHeight() {
    return platform::TaskbarHeight();
}

// The height is given unscaled, so 15 becomes 30 at a factor of 2; the face is always Tahoma.
HFONT MakeFont(int height, int weight) {
    return platform::CreateTextFont(u"Tahoma", height * Scale(), weight);
}

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// One solid row per pixel line; row y takes top + (bottom - top) * y / (height - 1) per channel,
// so with a height of 3 and red going from 0 to 200 the rows get 0, 100 and 200, and a height of 1
// paints only the top colour.
void Gradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom) {
    int height = rect.bottom - rect.top;
    for (int y = 0; y < height; ++y) {
        auto mix = [&](int a, int b) { return a + (b - a) * y / std::max(1, height - 1); };
        COLORREF c =
            RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
                mix(GetBValue(top), GetBValue(bottom)));
        Fill(dc, RECT{rect.left, rect.top + y, rect.right, rect.top + y + 1}, c);
    }
}

void Text(HDC dc, const char16_t* text, RECT rect, UINT format, COLORREF color, HFONT font) {
    platform::DrawTextInFont(dc, font, color, text, &rect, format);
}

// Painting goes to an offscreen bitmap the size of the client area, at least 1 by 1 so an empty
// client still gets a bitmap; the destructor copies it to the window, so callers draw through dc()
// before the object leaves scope.
PaintBuffer::PaintBuffer(HWND hwnd) : hwnd_(hwnd) {
    window_ = BeginPaint(hwnd, &paint_);
    GetClientRect(hwnd, &client_);
    memory_ = CreateCompatibleDC(window_);
    bitmap_ = CreateCompatibleBitmap(window_, std::max<LONG>(1, client_.right),
                                     std::max<LONG>(1, client_.bottom));
    old_ = SelectObject(memory_, bitmap_);
}

// The copy needs the memory DC with the bitmap still selected, and EndPaint comes last, after the
// memory objects are gone.
PaintBuffer::~PaintBuffer() {
    BitBlt(window_, 0, 0, client_.right, client_.bottom, memory_, 0, 0, SRCCOPY);
    SelectObject(memory_, old_);
    DeleteObject(bitmap_);
    DeleteDC(memory_);
    EndPaint(hwnd_, &paint_);
}

// Hands foreground and focus back to the owner after a menu or box, then raises its menu bar above
// it without activating the bar; a destroyed owner is left alone.
void RestoreOwner(HWND owner) {
    if (!IsWindow(owner))
        return;
    SetForegroundWindow(owner);
    SetFocus(owner);
    if (HWND bar = SHFindMenuBar(owner))
        SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Stylus and key messages; the message box's loop drops these when they are meant for other
// windows.
bool IsInputMessage(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_HOTKEY:
        return true;
    }
    return false;
}

} // namespace shellui

namespace platform {

// Every LOGFONT field besides height, weight and face stays zero.
HFONT CreateTextFont(const char16_t* face, int height, int weight) {
    LOGFONT lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    if (face) {
        // The face is cut to the field, which keeps its terminator.
        for (int k = 0; k < LF_FACESIZE - 1 && face[k]; ++k)
            lf.lfFaceName[k] = face[k];
    }
    return CreateFontIndirect(&lf);
}

// Returns 0 without drawing when dc, text or rect is null, otherwise DrawText's result; the
// previous font is put back, but the transparent mode and text colour stay set on the DC.
int DrawTextInFont(HDC dc, HFONT font, COLORREF color, const char16_t* text, RECT* rect,
                   UINT format) {
    if (!dc || !text || !rect)
        return 0;
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    int result = DrawText(dc, text, -1, rect, format);
    SelectObject(dc, old);
    return result;
}

} // namespace platform
