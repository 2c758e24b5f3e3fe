// The edit control, class "edit": one line of text with a caret, typed into
// from the keys, read-only on request. The text is the window's own text
// (WM_SETTEXT/WM_GETTEXT of the default procedure); the control keeps the
// caret and how far the line is scrolled to the left.
#include "commctrl.h"
#include "controls.h"
#include "device_services.h"
#include "wingdi.h"
#include "winuser.h"
#include "wstr.h"

#include <algorithm>
#include <string>

namespace {

const char16_t kEditClass[] = u"edit";
const COLORREF kBackground = RGB(255, 255, 255);
const COLORREF kReadOnlyBackground = RGB(236, 236, 236);
const COLORREF kBorder = RGB(0, 0, 0);
const COLORREF kText = RGB(0, 0, 0);
// The platform's default limit of a line's length.
const size_t kDefaultLimit = 30000;

struct Edit {
    size_t caret = 0; // in characters
    int scroll = 0;   // pixels of the text hidden at the left
    size_t limit = kDefaultLimit;
    HFONT ownFont = nullptr;
};

// The control's state lives in the window's user data: null before WM_CREATE and after WM_DESTROY,
// and EditProc then hands every message to the default procedure.
Edit* EditOf(HWND hwnd) {
    return reinterpret_cast<Edit*>(GetWindowLong(hwnd, GWL_USERDATA));
}

DWORD Style(HWND hwnd) {
    return DWORD(GetWindowLong(hwnd, GWL_STYLE));
}

// Never below 1, so the border, the caret and the one-pixel margins in KeepCaretVisible always
// have a width.
int Scale() {
    return std::max(1, shellui::Scale());
}

// Asks for the length first and makes room for one more character for the terminator, then trims
// to what was really copied; a negative count gives an empty string.
std::u16string TextOf(HWND hwnd) {
    int length = int(DefWindowProc(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::u16string text(size_t(length) + 1, u'\0');
    int copied = int(DefWindowProc(hwnd, WM_GETTEXT, WPARAM(text.size()),
                                   reinterpret_cast<LPARAM>(text.data())));
    text.resize(size_t(std::max(0, copied)));
    return text;
}

// A font set with WM_SETFONT wins; otherwise one font is made on first use, kept in the Edit and
// deleted at WM_DESTROY.
HFONT FontOf(HWND hwnd, Edit& edit) {
    HFONT font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    if (font)
        return font;
    if (!edit.ownFont)
        edit.ownFont = shellui::MakeFont(13, FW_NORMAL);
    return edit.ownFont;
}

// Horizontal distance from the window edge to the text: one scaled pixel of border when WS_BORDER
// is set, plus two scaled pixels of padding. With Scale() 2 and a border that is 2 + 4 = 6.
int Inset(HWND hwnd) {
    return ((Style(hwnd) & WS_BORDER) ? 1 : 0) * Scale() + 2 * Scale();
}

// Width in pixels of the first `count` characters.
int Extent(HWND hwnd, Edit& edit, const std::u16string& text, size_t count) {
    // An empty prefix needs no device context.
    if (count == 0)
        return 0;
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(hwnd, edit));
    SIZE size = {0, 0};
    GetTextExtentPoint32(dc, text.c_str(), int(std::min(count, text.size())), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

// Scrolls so that the caret is inside the line, when the line may scroll.
void KeepCaretVisible(HWND hwnd, Edit& edit, const std::u16string& text) {
    // A line that may not scroll always shows its start.
    if (!(Style(hwnd) & ES_AUTOHSCROLL)) {
        edit.scroll = 0;
        return;
    }
    RECT client = {0, 0, 0, 0};
    GetClientRect(hwnd, &client);
    int visible = std::max(1, int(client.right) - 2 * Inset(hwnd));
    int caretX = Extent(hwnd, edit, text, edit.caret);
    if (caretX - edit.scroll > visible - Scale())
        edit.scroll = caretX - visible + visible / 3; // a third of the line ahead
    if (caretX < edit.scroll)
        edit.scroll = std::max(0, caretX - visible / 3);
    int full = Extent(hwnd, edit, text, text.size());
    // The clamp stops scrolling past the end of the text; the last check keeps the caret in view
    // if the clamp moved the line too far.
    edit.scroll = std::clamp(edit.scroll, 0, std::max(0, full - visible + Scale()));
    if (caretX < edit.scroll)
        edit.scroll = caretX;
}

// Writes the text through the default procedure rather than WM_SETTEXT, so EditProc's reset of
// caret and scroll is skipped. EN_CHANGE goes out last, when the parent can already read the new
// text.
void Changed(HWND hwnd, Edit& edit, const std::u16string& text) {
    DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    KeepCaretVisible(hwnd, edit, text);
    InvalidateRect(hwnd, nullptr, TRUE);
    if (HWND parent = GetParent(hwnd))
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), EN_CHANGE),
                    reinterpret_cast<LPARAM>(hwnd));
}

void MoveCaret(HWND hwnd, Edit& edit, size_t to) {
    std::u16string text = TextOf(hwnd);
    // Clamping makes Right at the end of the line, and EM_SETSEL with a too-large or negative
    // position, land at the end.
    edit.caret = std::min(to, text.size());
    KeepCaretVisible(hwnd, edit, text);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Character(HWND hwnd, Edit& edit, char16_t ch) {
    if (Style(hwnd) & ES_READONLY)
        return;
    std::u16string text = TextOf(hwnd);
    // The stored caret may lie past text that was set from outside, so it is clamped before it is
    // used.
    edit.caret = std::min(edit.caret, text.size());
    if (ch == 8) {
        if (edit.caret == 0)
            return;
        text.erase(--edit.caret, 1);
    } else if (ch >= 0x20 && ch != 0x7f) {
        // A full line refuses further characters, but Backspace still works.
        if (text.size() >= edit.limit)
            return;
        text.insert(edit.caret++, 1, ch);
    } else {
        return; // Enter, Tab, Escape and other controls are not text
    }
    Changed(hwnd, edit, text);
}

void KeyDown(HWND hwnd, Edit& edit, UINT key) {
    std::u16string text = TextOf(hwnd);
    // Caret moves work in a read-only control; only Delete changes the text.
    switch (key) {
    case VK_LEFT:
        MoveCaret(hwnd, edit, edit.caret > 0 ? edit.caret - 1 : 0);
        break;
    case VK_RIGHT:
        MoveCaret(hwnd, edit, edit.caret + 1);
        break;
    case VK_HOME:
        MoveCaret(hwnd, edit, 0);
        break;
    case VK_END:
        MoveCaret(hwnd, edit, text.size());
        break;
    case VK_DELETE:
        if (!(Style(hwnd) & ES_READONLY) && edit.caret < text.size()) {
            text.erase(edit.caret, 1);
            Changed(hwnd, edit, text);
        }
        break;
    default:
        break;
    }
}

// The caret goes between the characters nearest to the tap.
void Tap(HWND hwnd, Edit& edit, int x) {
    SetFocus(hwnd);
    std::u16string text = TextOf(hwnd);
    // The tap in text coordinates. The loop measures every prefix and keeps the nearest boundary,
    // the earlier one on a tie. Example: x 10, inset 3, scroll 0 gives target 7; prefix widths 6
    // and 12 give distances 1 and 5, so the caret goes after the first character.
    int target = x - Inset(hwnd) + edit.scroll;
    size_t best = 0;
    int bestDistance = std::abs(target);
    for (size_t i = 1; i <= text.size(); ++i) {
        int distance = std::abs(Extent(hwnd, edit, text, i) - target);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    MoveCaret(hwnd, edit, best);
}

void Paint(HWND hwnd, Edit& edit) {
    shellui::PaintBuffer paint(hwnd);
    HDC dc = paint.dc();
    RECT client = paint.client();
    DWORD style = Style(hwnd);
    // The whole client area is painted here, so WM_ERASEBKGND can skip erasing.
    shellui::Fill(dc, client, (style & ES_READONLY) ? kReadOnlyBackground : kBackground);
    if (style & WS_BORDER) {
        int b = Scale();
        shellui::Fill(dc, RECT{0, 0, client.right, b}, kBorder);
        shellui::Fill(dc, RECT{0, client.bottom - b, client.right, client.bottom}, kBorder);
        shellui::Fill(dc, RECT{0, 0, b, client.bottom}, kBorder);
        shellui::Fill(dc, RECT{client.right - b, 0, client.right, client.bottom}, kBorder);
    }
    std::u16string text = TextOf(hwnd);
    int inset = Inset(hwnd);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(hwnd, edit));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kText);
    // Drawn into a buffer of the inner area, so nothing spills over the border.
    int innerWidth = std::max(1, int(client.right) - 2 * inset);
    // Only the border is taken off vertically; the padding in Inset applies left and right only.
    int innerHeight = std::max(1, int(client.bottom) - 2 * ((style & WS_BORDER) ? Scale() : 0));
    HDC inner = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, innerWidth, innerHeight);
    HGDIOBJ oldBitmap = SelectObject(inner, bitmap);
    shellui::Fill(inner, RECT{0, 0, innerWidth, innerHeight},
                  (style & ES_READONLY) ? kReadOnlyBackground : kBackground);
    HGDIOBJ oldInnerFont = SelectObject(inner, FontOf(hwnd, edit));
    SetBkMode(inner, TRANSPARENT);
    SetTextColor(inner, kText);
    // Shifting the rectangle left by the scroll hides the scrolled part; the wide right edge keeps
    // the line from being clipped before the bitmap edge.
    RECT line = {-edit.scroll, 0, 32767, innerHeight};
    DrawText(inner, text.c_str(), int(text.size()), &line,
             DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    // The caret is drawn only while the control has the focus and can be typed into; WM_SETFOCUS
    // and WM_KILLFOCUS repaint so it appears and disappears.
    if (GetFocus() == hwnd && !(style & ES_READONLY)) {
        int x = Extent(hwnd, edit, text, std::min(edit.caret, text.size())) - edit.scroll;
        TEXTMETRIC tm = {};
        GetTextMetrics(inner, &tm);
        int top = std::max(0, (innerHeight - int(tm.tmHeight)) / 2);
        shellui::Fill(
            inner, RECT{x, top, x + Scale(), std::min(innerHeight, top + int(tm.tmHeight))}, kText);
    }
    int borderWidth = (style & WS_BORDER) ? Scale() : 0;
    BitBlt(dc, inset, borderWidth, innerWidth, innerHeight, inner, 0, 0, SRCCOPY);
    // The old objects are selected back before the bitmap and DC are deleted.
    SelectObject(inner, oldInnerFont);
    SelectObject(inner, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(inner);
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        // Each window gets its own Edit, which belongs to the window until WM_DESTROY.
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(new Edit));
        return 0;
    }
    Edit* edit = EditOf(hwnd);
    if (!edit)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_DESTROY:
        // Cleared before the delete, so any message arriving later falls to the default procedure.
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        if (edit->ownFont)
            DeleteObject(edit->ownFont);
        delete edit;
        return 0;
    case WM_PAINT:
        Paint(hwnd, *edit);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTEXT: {
        LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
        // Text set from outside puts the caret and the scroll back at the start.
        edit->caret = 0;
        edit->scroll = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return r;
    }
    case WM_SETFONT:
        DefWindowProc(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        if (HWND parent = GetParent(hwnd))
            SendMessage(
                parent, WM_COMMAND,
                MAKEWPARAM(GetDlgCtrlID(hwnd), msg == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS),
                reinterpret_cast<LPARAM>(hwnd));
        return 0;
    case WM_LBUTTONDOWN:
        Tap(hwnd, *edit, GET_X_LPARAM(lParam));
        return 0;
    case WM_CHAR:
        Character(hwnd, *edit, char16_t(wParam));
        return 0;
    case WM_KEYDOWN:
        KeyDown(hwnd, *edit, UINT(wParam));
        return 0;
    case WM_GETDLGCODE:
        return 0x0001 | 0x0080; // arrow keys and characters
    case EM_GETSEL:
        // There is no selection: start and end are both the caret.
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = DWORD(edit->caret);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = DWORD(edit->caret);
        return MAKELONG(edit->caret, edit->caret);
    case EM_SETSEL:
        MoveCaret(hwnd, *edit, lParam < 0 ? size_t(-1) : size_t(lParam));
        return 0;
    case EM_LIMITTEXT:
        // Zero asks for the default limit.
        edit->limit = wParam ? size_t(wParam) : kDefaultLimit;
        return 0;
    case EM_SETREADONLY: {
        DWORD style = Style(hwnd);
        // The repaint shows the read-only background at once.
        SetWindowLong(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform::controls {

bool RegisterEdit() {
    WNDCLASS wc = {};
    // An existing class counts as success, so calling this twice does no harm.
    if (GetClassInfo(nullptr, kEditClass, &wc))
        return true;
    wc.lpfnWndProc = EditProc;
    wc.lpszClassName = kEditClass;
    return RegisterClass(&wc) != 0;
}

} // namespace platform::controls
