// Device services: what the device shell, the device tool and the suite's own
// drawing helpers need from the device layer beyond the platform API of
// winuser.h and wingdi.h. Two groups: the window system's device-wide
// controls (the Back key, the display's size, the taskbar's height, the
// cross-process send timeout, X window ids) and the shell's look (its scale,
// colours and fonts, and a flicker-free paint buffer).
#pragma once

#include "wingdi.h"
#include "wintypes.h"
#include "winuser.h"

#include <string>
#include <vector>

struct xcb_connection_t;

namespace platform {

// The device shell's taskbar window: this class, an empty title.
inline constexpr WCHAR kTaskbarClass[] = u"HHTaskbar";
inline constexpr WCHAR kTaskbarTitle[] = u"";

// The Back key (X's Escape and BackSpace). While a window overrides it (the
// menu bar's SHCMBM_OVERRIDEKEY with VK_TBACK and the notify flag), a press
// reaches that window as WM_HOTKEY with VK_TBACK in the high half of the
// second parameter, the release with MOD_KEYUP in the low half. Without an
// override the key arrives as WM_KEYDOWN/WM_KEYUP with VK_TBACK at the focus
// window. `window` is the menu bar's owner; false for an unknown window.
bool SetBackKeyOverride(HWND window, bool notify);

// Changes the size of the device display (RandR) to width x height, which
// every device program sees as WM_SETTINGCHANGE (SETTINGCHANGE_RESET) to its
// top-level windows. The display must offer the size: an Xvfb device display
// is started with a framebuffer large enough for both orientations. False
// when there is no display or the server refuses the size.
bool SetDisplaySize(int width, int height);
// Turns the display between portrait and landscape (swaps width and height).
bool RotateDisplay();

// How long SendMessage waits for another process's window at most (the
// receiver may hang without ending); 20 seconds unless changed.
void SetSendTimeout(int milliseconds);

// Waits until the display server has carried out everything this process
// has sent it, the pixels of its paints among them (one round trip). A
// program's first frame is shown this way before slower work takes the core:
// on a busy or single core the server would draw it only once that work let
// the core go.
void WaitDisplayDrawn();

// The X window behind a top-level window and back (0 / null when none).
unsigned long XWindowOf(HWND hwnd);
HWND WindowOfX(unsigned long xWindow);

// Device pixels per design pixel (a length on a 240 x 320 screen): 1, or 2
// on a double-density display, whose short side is 480 pixels or more. The
// one rule for the shell pieces, the taskbar, the system metrics and the
// fonts' DPI (96 per density step); the programs' scale factors use it for
// every screen outside the sizes their design lists.
int DensityFor(int width, int height);
// The density of the device display.
int Density();
// The process ids of the X client that owns `xWindow` (X-Resource), on any
// XCB connection to the display; of every client when `xWindow` is 0. False
// when the server cannot tell.
bool XClientProcessIds(xcb_connection_t* connection, unsigned long xWindow,
                       std::vector<unsigned>* pids);

// The height of the taskbar: the "HHTaskbar" window's height when it exists,
// else 26 design pixels at the display's density.
int TaskbarHeight();

// One line of text, the way every program and shell piece draws it: a font
// made from a face (null for the default), a height in device pixels and a
// weight; and a text drawn with DrawText's format flags in a colour on a
// transparent background; the context keeps its font, and the colour and the
// transparent background stay set.
HFONT CreateTextFont(const char16_t* face, int height, int weight);
int DrawTextInFont(HDC dc, HFONT font, COLORREF color, const char16_t* text, RECT* rect,
                   UINT format);

} // namespace platform

namespace shellui {

// Design pixels (a 240 x 320 screen) to device pixels: platform::Density().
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
