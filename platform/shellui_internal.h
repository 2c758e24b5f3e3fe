// Inside the shell pieces: what the menu bar, the message box and the wait
// cursor share to look like one handheld.
#pragma once

#include "wingdi.h"
#include "winuser.h"

namespace shellui {

// Design pixels (a 240 x 320 screen) to device pixels: 1 or 2.
int Scale();
int ScreenWidth();
int ScreenHeight();
// Height of the soft-key bar: the taskbar's.
int BarHeight();

// The shell's colours.
const COLORREF kBarTop = RGB(66, 92, 140);
const COLORREF kBarBottom = RGB(16, 32, 70);
const COLORREF kBarPressed = RGB(8, 16, 40);
const COLORREF kBarText = RGB(255, 255, 255);
const COLORREF kMenuBack = RGB(255, 255, 255);
const COLORREF kMenuBorder = RGB(16, 32, 70);
const COLORREF kHighlight = RGB(49, 106, 197);
const COLORREF kCaption = RGB(0, 60, 140);

// A font of the sans face, `height` design pixels high (cell height).
HFONT MakeFont(int height, int weight);
void Fill(HDC dc, const RECT& rect, COLORREF color);
// A vertical blend from `top` to `bottom` over the rectangle.
void Gradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom);
void Text(HDC dc, const char16_t* text, RECT rect, UINT format, COLORREF color, HFONT font);

// Paints a window through a screen-sized off-screen bitmap, copied to the
// window in one piece when the object goes away (no flicker).
class PaintBuffer {
  public:
    explicit PaintBuffer(HWND hwnd);
    ~PaintBuffer();
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;
    HDC dc() const { return memory_; }
    const RECT& client() const { return client_; }

  private:
    HWND hwnd_;
    PAINTSTRUCT paint_ = {};
    HDC window_ = nullptr;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    RECT client_ = {0, 0, 0, 0};
};

// Brings a program's window back to the front with the focus, its menu bar
// in front of it.
void RestoreOwner(HWND owner);

// True for messages of the pointer and the keys.
bool IsInputMessage(UINT message);

} // namespace shellui
