// MessageBox: a modal box across the screen with a caption band, an icon,
// the text and one or two buttons, answered by taps or keys.
#include "aygshell.h"
#include "device_services.h"
#include "wstr.h"

#include <algorithm>
#include <string>

using namespace shellui;

namespace {

const char16_t kBoxClass[] = u"MessageBox";

// Lives on MessageBox's stack for the whole modal loop; the window reaches it through
// GWL_USERDATA.
struct Box {
    std::u16string text;
    std::u16string caption;
    UINT type = MB_OK;
    // Button ids in display order; only the first buttonCount are used.
    int buttons[2] = {IDOK, 0};
    int buttonCount = 1;
    int focus = 0;    // the button Return presses
    int pressed = -1; // the button under the stylus
    // answer and done are set together by Answer; done ends the modal loop.
    int answer = 0;
    bool done = false;
    // Layout, in client coordinates.
    int captionHeight = 0;
    RECT textRect = {0, 0, 0, 0};
    RECT iconRect = {0, 0, 0, 0};
    RECT buttonRects[2] = {};
};

Box* BoxOf(HWND hwnd) {
    return reinterpret_cast<Box*>(GetWindowLong(hwnd, GWL_USERDATA));
}

// The icon bits of the type; 0 means no icon and no room kept for one.
UINT Icon(const Box& box) {
    return box.type & 0xF0;
}

// Ids other than these four get an empty label.
const char16_t* ButtonText(int id) {
    switch (id) {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDYES:
        return u"Yes";
    case IDNO:
        return u"No";
    }
    return u"";
}

// The answer of Escape (the Back key): No or Cancel where the box has one.
int EscapeAnswer(const Box& box) {
    // Yes/No gives IDNO, OK/Cancel gives IDCANCEL, and OK alone gives IDOK.
    for (int i = 0; i < box.buttonCount; ++i)
        if (box.buttons[i] == IDNO || box.buttons[i] == IDCANCEL)
            return box.buttons[i];
    return box.buttons[0];
}

// A later call overwrites the answer, but the loop stops after the first.
void Answer(Box& box, int id) {
    box.answer = id;
    box.done = true;
}

// Lays the box out for a screen width; returns the box's height.
int LayOut(Box& box, int width) {
    // At a scale of 1 and a width of 232: the caption is 22 high, content starts at y 32, a
    // 32-pixel icon at x 8 pushes the text to x 48, and two buttons (140 wide with the gap) start
    // at x 46.
    int s = Scale();
    box.captionHeight = 22 * s;
    int left = 8 * s;
    int top = box.captionHeight + 10 * s;
    int iconSize = Icon(box) ? 32 * s : 0;
    if (iconSize) {
        box.iconRect = {left, top, left + iconSize, top + iconSize};
        left += iconSize + 8 * s;
    }
    // The text's height, wrapped to the space beside the icon.
    RECT text = {left, top, width - 8 * s, top};
    // A memory DC with the same font as PaintBox measures the wrapped height before any window
    // exists.
    HDC screen = CreateCompatibleDC(nullptr);
    HFONT font = MakeFont(15, FW_NORMAL);
    HGDIOBJ old = SelectObject(screen, font);
    DrawText(screen, box.text.c_str(), -1, &text, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(screen, old);
    DeleteObject(font);
    DeleteDC(screen);
    // The text is cut at half the screen height; longer text is clipped when drawn.
    int maxText = ScreenHeight() / 2;
    text.bottom = std::min<LONG>(text.bottom, top + maxText);
    // DT_CALCRECT may narrow the rectangle to the longest line; the full width is put back so
    // drawing wraps at the same places.
    text.right = width - 8 * s;
    box.textRect = text;
    // Buttons go below whichever ends lower, text or icon; with no icon iconRect.bottom is 0.
    int bottom = std::max<int>(text.bottom, box.iconRect.bottom) + 12 * s;
    int buttonWidth = 64 * s, buttonHeight = 24 * s, gap = 12 * s;
    int total = box.buttonCount * buttonWidth + (box.buttonCount - 1) * gap;
    int x = (width - total) / 2;
    for (int i = 0; i < box.buttonCount; ++i) {
        box.buttonRects[i] = {x, bottom, x + buttonWidth, bottom + buttonHeight};
        x += buttonWidth + gap;
    }
    // The height includes an 8-unit margin under the buttons.
    return bottom + buttonHeight + 8 * s;
}

void DrawIcon(HDC dc, const Box& box) {
    const RECT& r = box.iconRect;
    int size = r.right - r.left;
    // No icon was laid out, so nothing is drawn.
    if (size <= 0)
        return;
    int s = Scale();
    if (Icon(box) == MB_ICONEXCLAMATION) {
        // A yellow warning triangle with a black outline and mark.
        for (int y = 0; y < size; ++y) {
            // Row y is y/2+1 pixels each side of the centre, so a 32-pixel icon widens from 4
            // pixels at the top to 32 at the bottom; the yellow inset of 2 units leaves the dark
            // outline.
            int half = y / 2 + 1;
            int cx = r.left + size / 2;
            Fill(dc, RECT{cx - half, r.top + y, cx + half, r.top + y + 1}, RGB(40, 40, 40));
            if (y > 2 * s && half > 2 * s)
                Fill(dc, RECT{cx - half + 2 * s, r.top + y, cx + half - 2 * s, r.top + y + 1},
                     RGB(255, 204, 0));
        }
        // The mark's bar, then its dot below it.
        Fill(dc,
             RECT{r.left + size / 2 - 2 * s, r.top + size / 3, r.left + size / 2 + 2 * s,
                  r.top + size * 3 / 4 - 2 * s},
             RGB(0, 0, 0));
        Fill(dc,
             RECT{r.left + size / 2 - 2 * s, r.top + size * 3 / 4, r.left + size / 2 + 2 * s,
                  r.top + size * 3 / 4 + 4 * s},
             RGB(0, 0, 0));
    } else {
        // A blue disc with a white "i" (information, and the other icons).
        int radius = size / 2;
        for (int y = 0; y < size; ++y) {
            int dy = y - radius;
            int half = 0;
            // The widest half-span that stays inside the circle: with radius 16 it is 16 on the
            // middle row and 0 on the top row, which draws nothing.
            while ((half + 1) * (half + 1) + dy * dy <= radius * radius)
                ++half;
            Fill(dc, RECT{r.left + radius - half, r.top + y, r.left + radius + half, r.top + y + 1},
                 Icon(box) == MB_ICONHAND ? RGB(200, 30, 30) : RGB(30, 90, 200));
        }
        HFONT font = MakeFont(26, FW_BOLD);
        // MB_ICONHAND gets a red disc and an x; every other icon is blue, with ? for a question
        // and i otherwise.
        const char16_t* mark = Icon(box) == MB_ICONHAND       ? u"x"
                               : Icon(box) == MB_ICONQUESTION ? u"?"
                                                              : u"i";
        Text(dc, mark, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, RGB(255, 255, 255), font);
        DeleteObject(font);
    }
}

void PaintBox(HWND hwnd, const Box& box) {
    PaintBuffer paint(hwnd);
    HDC dc = paint.dc();
    RECT client = paint.client();
    int s = Scale();
    Fill(dc, client, kMenuBorder);
    Fill(dc, RECT{s, s, client.right - s, client.bottom - s}, RGB(255, 255, 255));
    // The band ends at captionHeight, so its gradient covers captionHeight - s rows under the top
    // border.
    RECT band = {s, s, client.right - s, box.captionHeight};
    Gradient(dc, band, kBarTop, kCaption);
    HFONT bold = MakeFont(15, FW_BOLD);
    RECT captionText = band;
    captionText.left += 6 * s;
    Text(dc, box.caption.c_str(), captionText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         RGB(255, 255, 255), bold);
    DrawIcon(dc, box);
    HFONT font = MakeFont(15, FW_NORMAL);
    Text(dc, box.text.c_str(), box.textRect, DT_WORDBREAK | DT_NOPREFIX, RGB(0, 0, 0), font);
    for (int i = 0; i < box.buttonCount; ++i) {
        RECT r = box.buttonRects[i];
        bool down = box.pressed == i;
        Fill(dc, r, down ? RGB(170, 170, 170) : RGB(212, 208, 200));
        DrawEdge(dc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // The focus mark is a one-unit outline inset 3 units, and the focused label is bold.
        if (i == box.focus) {
            RECT f = {r.left + 3 * s, r.top + 3 * s, r.right - 3 * s, r.bottom - 3 * s};
            Fill(dc, RECT{f.left, f.top, f.right, f.top + s}, RGB(0, 0, 0));
            Fill(dc, RECT{f.left, f.bottom - s, f.right, f.bottom}, RGB(0, 0, 0));
            Fill(dc, RECT{f.left, f.top, f.left + s, f.bottom}, RGB(0, 0, 0));
            Fill(dc, RECT{f.right - s, f.top, f.right, f.bottom}, RGB(0, 0, 0));
        }
        Text(dc, ButtonText(box.buttons[i]), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
             RGB(0, 0, 0), i == box.focus ? bold : font);
    }
    DeleteObject(font);
    DeleteObject(bold);
}

// Client coordinates from lParam; -1 when not over any button.
int ButtonAt(const Box& box, LPARAM lParam) {
    POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    for (int i = 0; i < box.buttonCount; ++i)
        if (PtInRect(&box.buttonRects[i], p))
            return i;
    return -1;
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    Box* box = BoxOf(hwnd);
    if (!box)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        PaintBox(hwnd, *box);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        // A tap on a button also moves the focus to it, and capture keeps the matching stylus-up
        // coming here.
        box->pressed = ButtonAt(*box, lParam);
        if (box->pressed >= 0) {
            box->focus = box->pressed;
            SetCapture(hwnd);
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        int pressed = box->pressed;
        box->pressed = -1;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        // A button answers only when the stylus is lifted over the same button it went down on.
        if (pressed >= 0 && pressed == ButtonAt(*box, lParam))
            Answer(*box, box->buttons[pressed]);
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_RETURN:
            Answer(*box, box->buttons[box->focus]);
            return 0;
        case VK_ESCAPE:
            Answer(*box, EscapeAnswer(*box));
            return 0;
        case VK_LEFT:
        case VK_UP:
            // Focus moves stop at the ends instead of wrapping.
            box->focus = std::max(0, box->focus - 1);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case VK_RIGHT:
        case VK_DOWN:
        case VK_TAB:
            box->focus = std::min(box->buttonCount - 1, box->focus + 1);
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        // The left soft key gives the first button and the right one the last; on a one-button box
        // both give it.
        case VK_TSOFT1:
            Answer(*box, box->buttons[0]);
            return 0;
        case VK_TSOFT2:
            Answer(*box, box->buttons[box->buttonCount - 1]);
            return 0;
        }
        return 0;
    case WM_HOTKEY: // the Back key, where a window asked for it
        if (HIWORD(lParam) == VK_TBACK && !(LOWORD(lParam) & MOD_KEYUP))
            Answer(*box, EscapeAnswer(*box));
        return 0;
    // A close request answers like Escape instead of destroying the window; MessageBox destroys it
    // after the loop.
    case WM_CLOSE:
        Answer(*box, EscapeAnswer(*box));
        return 0;
    case WM_DESTROY:
        // A box destroyed before it was answered still ends the loop, with the Escape answer.
        if (!box->done)
            Answer(*box, EscapeAnswer(*box));
        // The Box is about to go out of scope on MessageBox's stack, so no later message may reach
        // it.
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The box's own windows may take input while it is open; no other window of
// this thread may.
bool IsBoxWindow(HWND hwnd, HWND box) {
    // Climbs through parents only while the window is a child, so the box's children count but
    // owned popups and other windows do not.
    for (HWND w = hwnd; w; w = (GetWindowLong(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
        if (w == box)
            return true;
    return false;
}

} // namespace

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Box box;
    // Text past 4096 characters and a caption past 256 are dropped; a null caption shows "Error".
    box.text = text ? std::u16string(text, wcsnlen(text, 4096)) : std::u16string();
    box.caption = caption ? std::u16string(caption, wcsnlen(caption, 256)) : u"Error";
    box.type = type;
    // Only Yes/No and OK/Cancel give two buttons; any other button type shows OK alone.
    switch (type & 0x0F) {
    case MB_YESNO:
        box.buttons[0] = IDYES;
        box.buttons[1] = IDNO;
        box.buttonCount = 2;
        break;
    case MB_OKCANCEL:
        box.buttons[0] = IDOK;
        box.buttons[1] = IDCANCEL;
        box.buttonCount = 2;
        break;
    default:
        box.buttons[0] = IDOK;
        box.buttonCount = 1;
        break;
    }
    if ((type & MB_DEFBUTTON2) && box.buttonCount == 2)
        box.focus = 1;

    WNDCLASS wc = {};
    if (!GetClassInfo(nullptr, kBoxClass, &wc)) {
        wc = WNDCLASS{};
        wc.lpfnWndProc = BoxProc;
        wc.lpszClassName = kBoxClass;
        // A failed registration is accepted when the class exists by the time it is looked up
        // again.
        if (!RegisterClass(&wc) && !GetClassInfo(nullptr, kBoxClass, &wc))
            return 0;
    }
    // A handle that is no longer a window is treated as no owner.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    int s = Scale();
    int width = ScreenWidth() - 8 * s;
    // Laid out before the window exists so its height is known; the box sits 4 units in from each
    // side, centred vertically.
    int height = std::min(LayOut(box, width), ScreenHeight());
    int x = 4 * s;
    int y = std::max(0, (ScreenHeight() - height) / 2);
    // &box is the creation parameter BoxProc stores; it stays valid until MessageBox returns.
    HWND hwnd = CreateWindowEx(WS_EX_TOPMOST, kBoxClass, box.caption.c_str(), WS_POPUP | WS_VISIBLE,
                               x, y, width, height, owner, nullptr, nullptr, &box);
    if (!hwnd)
        return 0;
    // Recorded so an owner disabled before the call stays disabled afterwards; disabling comes
    // only after the window exists, so a failed creation leaves the owner untouched.
    bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (owner)
        EnableWindow(owner, FALSE);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);

    // The box's own loop: every message of this thread is dispatched (the
    // owner keeps painting and its timers run) except input that is not for
    // the box.
    bool quit = false;
    WPARAM quitCode = 0;
    while (!box.done) {
        MSG msg;
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        // WM_QUIT ends the box; its code is posted again after cleanup.
        if (got == 0) {
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        // A GetMessage error ends the loop with the Escape answer.
        if (got < 0)
            break;
        if (IsInputMessage(msg.message) && !IsBoxWindow(msg.hwnd, hwnd)) {
            // A tap elsewhere brought that window forward: the box comes back
            // in front of it.
            if (msg.message == WM_LBUTTONDOWN) {
                SetForegroundWindow(hwnd);
                SetFocus(hwnd);
            }
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // With no answer, after a quit or an error, the Escape answer is returned.
    int answer = box.done ? box.answer : EscapeAnswer(box);
    // The window may already be gone if something else destroyed it.
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    // The owner is enabled again before RestoreOwner, since a disabled window cannot take the
    // focus.
    if (owner && IsWindow(owner)) {
        if (ownerWasEnabled)
            EnableWindow(owner, TRUE);
        RestoreOwner(owner);
    }
    if (quit)
        PostQuitMessage(int(quitCode)); // the program's own loop ends too
    return answer;
}
