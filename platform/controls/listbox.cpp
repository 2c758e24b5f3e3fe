// The list box: a child control that shows lines of text, one of them
// selected, with a vertical scroll bar when its style asks for one.
//
// Lines stay in the order they were added (sorting is not offered). The
// lines live in a record owned by the window (GWL_USERDATA) and are touched
// only by the window's own thread: another thread adds a line with
// SendMessage, which the window system runs on the owner's thread, so
// additions from a worker need no lock of their own.
#include "controls.h"

#include "windows.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace platform::controls {
namespace {

const WCHAR kClassName[] = u"listbox";
// Far more lines than a device list box can hold in memory.
const size_t kMaxLines = 32767;

const COLORREF kBackground = RGB(255, 255, 255);
const COLORREF kText = RGB(0, 0, 0);
const COLORREF kHighlight = RGB(49, 106, 197);
const COLORREF kHighlightText = RGB(255, 255, 255);
const COLORREF kTrack = RGB(226, 226, 226);
const COLORREF kThumb = RGB(150, 150, 150);

struct ListBox {
    std::vector<std::u16string> lines;
    int selection = LB_ERR;
    int top = 0;
    HFONT font = nullptr;
    bool focused = false;
};

ListBox* RecordOf(HWND hwnd) {
    return reinterpret_cast<ListBox*>(GetWindowLong(hwnd, GWL_USERDATA));
}

bool HasScrollBar(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
}

int BorderWidth(HWND hwnd) {
    return (GetWindowLong(hwnd, GWL_STYLE) & WS_BORDER) ? 1 : 0;
}

// The height of one line in the control's font: the font's height plus a
// little air, never less than 1.
int LineHeight(const ListBox& box) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return 14;
    HGDIOBJ old = box.font ? SelectObject(dc, box.font) : nullptr;
    TEXTMETRIC metrics{};
    int height = GetTextMetrics(dc, &metrics) ? metrics.tmHeight + 2 : 14;
    if (old)
        SelectObject(dc, old);
    DeleteDC(dc);
    return std::max(height, 1);
}

int ScrollBarWidth(const ListBox& box) {
    return std::max(8, LineHeight(box) * 2 / 3);
}

// The area inside the border that the lines use.
RECT TextArea(HWND hwnd, const ListBox& box) {
    RECT client;
    GetClientRect(hwnd, &client);
    int border = BorderWidth(hwnd);
    RECT area = {client.left + border, client.top + border, client.right - border,
                 client.bottom - border};
    if (HasScrollBar(hwnd))
        area.right -= ScrollBarWidth(box);
    if (area.right < area.left)
        area.right = area.left;
    if (area.bottom < area.top)
        area.bottom = area.top;
    return area;
}

// Whole lines that fit; at least 1, so the selected line can always be the
// top one.
int VisibleLines(HWND hwnd, const ListBox& box) {
    RECT area = TextArea(hwnd, box);
    return std::max(1, int(area.bottom - area.top) / LineHeight(box));
}

int MaxTop(HWND hwnd, const ListBox& box) {
    return std::max(0, int(box.lines.size()) - VisibleLines(hwnd, box));
}

void SetTop(HWND hwnd, ListBox& box, int top) {
    top = std::clamp(top, 0, MaxTop(hwnd, box));
    if (top != box.top) {
        box.top = top;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// Scrolls the least needed to show the selected line.
void ShowSelection(HWND hwnd, ListBox& box) {
    if (box.selection < 0)
        return;
    int rows = VisibleLines(hwnd, box);
    if (box.selection < box.top)
        SetTop(hwnd, box, box.selection);
    else if (box.selection >= box.top + rows)
        SetTop(hwnd, box, box.selection - rows + 1);
}

void Select(HWND hwnd, ListBox& box, int index) {
    if (box.lines.empty())
        return;
    index = std::clamp(index, 0, int(box.lines.size()) - 1);
    if (index != box.selection) {
        box.selection = index;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    ShowSelection(hwnd, box);
}

void FillColour(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void PaintScrollBar(HWND hwnd, HDC dc, const ListBox& box) {
    RECT client;
    GetClientRect(hwnd, &client);
    int border = BorderWidth(hwnd);
    RECT track = {client.right - border - ScrollBarWidth(box), client.top + border,
                  client.right - border, client.bottom - border};
    if (track.right <= track.left || track.bottom <= track.top)
        return;
    FillColour(dc, track, kTrack);
    int total = int(box.lines.size());
    int rows = VisibleLines(hwnd, box);
    if (total <= rows)
        return; // everything shows: no thumb
    int height = track.bottom - track.top;
    int thumbHeight = std::max(height * rows / total, 6);
    int travel = std::max(height - thumbHeight, 0);
    int maxTop = std::max(MaxTop(hwnd, box), 1);
    int thumbTop = track.top + travel * box.top / maxTop;
    RECT thumb = {track.left + 1, thumbTop, track.right - 1, thumbTop + thumbHeight};
    FillColour(dc, thumb, kThumb);
}

void Paint(HWND hwnd, ListBox& box) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    FillColour(dc, client, kBackground);
    if (BorderWidth(hwnd)) {
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
        SelectObject(dc, oldBrush);
    }
    RECT area = TextArea(hwnd, box);
    int lineHeight = LineHeight(box);
    HGDIOBJ oldFont = box.font ? SelectObject(dc, box.font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    for (int i = box.top; i < int(box.lines.size()); ++i) {
        int y = area.top + (i - box.top) * lineHeight;
        if (y >= area.bottom)
            break;
        RECT row = {area.left, y, area.right, std::min<LONG>(y + lineHeight, area.bottom)};
        bool selected = i == box.selection;
        if (selected)
            FillColour(dc, row, kHighlight);
        SetTextColor(dc, selected ? kHighlightText : kText);
        RECT text = {row.left + 2, row.top, row.right - 1, row.bottom};
        DrawText(dc, box.lines[i].c_str(), -1, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    if (HasScrollBar(hwnd))
        PaintScrollBar(hwnd, dc, box);
    EndPaint(hwnd, &paint);
}

void Tap(HWND hwnd, ListBox& box, int x, int y) {
    RECT area = TextArea(hwnd, box);
    int rows = VisibleLines(hwnd, box);
    if (HasScrollBar(hwnd) && x >= area.right) {
        // The scroll bar pages up or down from where it was tapped.
        int middle = (area.top + area.bottom) / 2;
        SetTop(hwnd, box, box.top + (y < middle ? -rows : rows));
        return;
    }
    if (y < area.top)
        return;
    int index = box.top + (y - area.top) / LineHeight(box);
    if (index < int(box.lines.size()))
        Select(hwnd, box, index);
}

void Key(HWND hwnd, ListBox& box, UINT key) {
    if (box.lines.empty())
        return;
    int rows = VisibleLines(hwnd, box);
    int at = box.selection < 0 ? box.top : box.selection;
    switch (key) {
    case VK_UP:
        Select(hwnd, box, box.selection < 0 ? at : at - 1);
        break;
    case VK_DOWN:
        Select(hwnd, box, box.selection < 0 ? at : at + 1);
        break;
    case VK_PRIOR:
        Select(hwnd, box, at - rows);
        break;
    case VK_NEXT:
        Select(hwnd, box, at + rows);
        break;
    case VK_HOME:
        Select(hwnd, box, 0);
        break;
    case VK_END:
        Select(hwnd, box, int(box.lines.size()) - 1);
        break;
    }
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ListBox* box = RecordOf(hwnd);
    if (message == WM_CREATE) {
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(new ListBox));
        return 0;
    }
    if (!box)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        delete box;
        return 0;
    case WM_PAINT:
        Paint(hwnd, *box);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers the whole control
    case WM_SIZE:
        SetTop(hwnd, *box, box->top);
        ShowSelection(hwnd, *box);
        return 0;
    case WM_SETFONT:
        box->font = reinterpret_cast<HFONT>(wParam);
        ShowSelection(hwnd, *box);
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(box->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        box->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        Tap(hwnd, *box, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_KEYDOWN:
        Key(hwnd, *box, UINT(wParam));
        return 0;
    case LB_ADDSTRING: {
        if (box->lines.size() >= kMaxLines)
            return LB_ERRSPACE;
        const WCHAR* text = reinterpret_cast<const WCHAR*>(lParam);
        box->lines.emplace_back(text ? text : u"");
        int rows = VisibleLines(hwnd, *box);
        // A new line that lands in the visible part shows at once.
        if (int(box->lines.size()) - 1 < box->top + rows)
            InvalidateRect(hwnd, nullptr, FALSE);
        else if (HasScrollBar(hwnd))
            InvalidateRect(hwnd, nullptr, FALSE); // the thumb shrinks
        return LRESULT(box->lines.size() - 1);
    }
    case LB_RESETCONTENT:
        box->lines.clear();
        box->selection = LB_ERR;
        box->top = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return LB_OKAY;
    case LB_GETCOUNT:
        return LRESULT(box->lines.size());
    case LB_SETCURSEL: {
        int index = int(wParam);
        if (index < 0 || index >= int(box->lines.size())) {
            // -1 clears the selection; any other index outside fails.
            if (box->selection != LB_ERR) {
                box->selection = LB_ERR;
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            return LB_ERR;
        }
        Select(hwnd, *box, index);
        return index;
    }
    case LB_GETCURSEL:
        return box->selection;
    case LB_GETTOPINDEX:
        return box->top;
    case LB_GETTEXTLEN:
        if (wParam >= box->lines.size())
            return LB_ERR;
        return LRESULT(box->lines[wParam].size());
    case LB_GETTEXT: {
        // As on the device the caller's buffer holds LB_GETTEXTLEN + 1
        // characters.
        WCHAR* out = reinterpret_cast<WCHAR*>(lParam);
        if (wParam >= box->lines.size() || !out)
            return LB_ERR;
        const std::u16string& line = box->lines[wParam];
        std::copy(line.begin(), line.end(), out);
        out[line.size()] = 0;
        return LRESULT(line.size());
    }
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

bool RegisterListBoxClass() {
    WNDCLASS wc{};
    if (GetClassInfo(nullptr, kClassName, &wc))
        return true;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ListBoxProc;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    // Two threads may race here; the loser finds the class registered.
    return RegisterClass(&wc) != 0 || GetClassInfo(nullptr, kClassName, &wc);
}

} // namespace platform::controls
