// The soft-key menu bar: a bar across the bottom of the screen owned by a
// program's window, one label at the left and one at the right; a key with a
// menu opens it above the bar. Keys and menu items send WM_COMMAND to the
// owner.
#include "aygshell.h"
#include "device_services.h"
#include "wstr.h"

#include <algorithm>
#include <map>
#include <mutex>

using namespace shellui;

namespace {

// Both classes are registered on the first bar's creation and shared by every later bar.
const char16_t kBarClass[] = u"menu_worker";
const char16_t kPopupClass[] = u"menu_popup";

// Guards gResources and gBarOfOwner; Bar and Popup objects are reached only through their windows'
// messages.
std::mutex gLock;
// Each entry is stored by value; a later call with the same id replaces it.
std::map<UINT, SHMENUBARRESOURCE> gResources; // by nToolBarId
// Owner window to the bar window made for it most recently.
std::map<HWND, HWND> gBarOfOwner;

// Owned by its bar window: created in SHCreateMenuBar and freed in the bar's WM_DESTROY.
struct Bar {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    SHMENUBARRESOURCE resource = {};
    int pressed = -1;     // key under the stylus
    // popup and popupKey are set together in OpenPopup and cleared together in ClosePopup or the
    // popup's WM_DESTROY.
    HWND popup = nullptr; // the open menu
    int popupKey = -1;    // the key that opened it
};

// Owned by its popup window and freed in that window's WM_DESTROY; menu points into the bar's
// resource, so the bar must outlive the popup.
struct Popup {
    Bar* bar = nullptr;
    const SHMENUPOPUP* menu = nullptr;
    // Index of the highlighted item; it equals itemCount only when every item is a separator.
    int selected = 0;
    int itemHeight = 0;
    int separatorHeight = 0;
};

// Both pointers are stored in WM_CREATE and reset to null in WM_DESTROY, so messages outside that
// span see null.
Bar* BarOf(HWND hwnd) {
    return reinterpret_cast<Bar*>(GetWindowLong(hwnd, GWL_USERDATA));
}
Popup* PopupOf(HWND hwnd) {
    return reinterpret_cast<Popup*>(GetWindowLong(hwnd, GWL_USERDATA));
}

// Buttons past the second are never shown or pressed.
int KeyCount(const Bar& bar) {
    return std::min(bar.resource.buttonCount, 2);
}

// The key at a point of the bar: the left half is the first key, the right
// half the second.
int KeyAt(const Bar& bar, int x) {
    RECT client;
    GetClientRect(bar.hwnd, &client);
    // With a client width of 240, x 119 is key 0 and x 120 key 1; on a bar with one key the right
    // half gives -1.
    int key = x < client.right / 2 ? 0 : 1;
    return key < KeyCount(bar) ? key : -1;
}

// An item with no text is a separator.
bool IsSeparator(const SHMENUITEM& item) {
    return !item.pszText;
}

// Items stack below a top border one unit high; at a scale of 2 (items 48, separators 14) the
// items text, separator, text start at 2, 50 and 64.
int ItemTop(const Popup& popup, int index) {
    int y = Scale();
    for (int i = 0; i < index; ++i)
        y += IsSeparator(popup.menu->items[i]) ? popup.separatorHeight : popup.itemHeight;
    return y;
}

// Linear walk that recomputes each top; a separator, or a point above the first item or below the
// last, gives -1.
int ItemAt(const Popup& popup, int y) {
    for (int i = 0; i < popup.menu->itemCount; ++i) {
        int top = ItemTop(popup, i);
        int height = IsSeparator(popup.menu->items[i]) ? popup.separatorHeight : popup.itemHeight;
        if (y >= top && y < top + height)
            return IsSeparator(popup.menu->items[i]) ? -1 : i;
    }
    return -1;
}

// The fields are cleared before DestroyWindow, so the popup's WM_DESTROY finds the bar no longer
// pointing at it and leaves them; the owner gets focus back only when a menu was really open.
void ClosePopup(Bar& bar) {
    HWND popup = bar.popup;
    bar.popup = nullptr;
    bar.popupKey = -1;
    if (popup) {
        DestroyWindow(popup);
        RestoreOwner(bar.owner);
    }
}

// The command goes in the low word of wParam, with a zero notification code and lParam.
void SendCommand(const Bar& bar, int command) {
    // Posted: the owner's answer may destroy this bar.
    PostMessage(bar.owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

// The caller must already have checked that the key has a submenu in range; PressKey does.
void OpenPopup(Bar& bar, int key) {
    const SHMENUBARBUTTON& button = bar.resource.buttons[key];
    const SHMENUPOPUP& menu = bar.resource.popups[button.iSubMenu];
    auto* popup = new Popup;
    popup->bar = &bar;
    popup->menu = &menu;
    popup->itemHeight = 24 * Scale();
    popup->separatorHeight = 7 * Scale();
    // As wide as the longest item, at least a third of the screen.
    HDC dc = GetDC(bar.hwnd);
    // Measured in the same font PaintPopup draws with; each item gets 24 units of padding, and the
    // widest wins.
    HFONT font = MakeFont(15, FW_NORMAL);
    HGDIOBJ oldFont = SelectObject(dc, font);
    int width = ScreenWidth() / 3;
    for (int i = 0; i < menu.itemCount; ++i) {
        if (IsSeparator(menu.items[i]))
            continue;
        RECT r = {0, 0, 0, 0};
        DrawText(dc, menu.items[i].pszText, -1, &r, DT_SINGLELINE | DT_CALCRECT);
        width = std::max<int>(width, r.right + 24 * Scale());
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);
    ReleaseDC(bar.hwnd, dc);
    width = std::min(width, ScreenWidth());
    // The top of an item past the last, plus a bottom border one unit high.
    int height = ItemTop(*popup, menu.itemCount) + Scale();
    RECT barRect;
    GetWindowRect(bar.hwnd, &barRect);
    // The left key's menu sits flush left, the right key's flush right, just above the bar, or at
    // the top of the screen when taller than the space above it.
    int x = key == 0 ? 0 : ScreenWidth() - width;
    int y = std::max<int>(0, barRect.top - height);
    // Starts on the first item that is not a separator.
    while (popup->selected < menu.itemCount && IsSeparator(menu.items[popup->selected]))
        ++popup->selected;
    // The Popup travels as the creation parameter and PopupProc's WM_CREATE stores it; on success
    // the window owns it, on failure it is deleted here.
    HWND hwnd = CreateWindowEx(WS_EX_TOPMOST, kPopupClass, menu.pszText ? menu.pszText : u"",
                               WS_POPUP | WS_VISIBLE, x, y, width, height, bar.owner, nullptr,
                               nullptr, popup);
    if (!hwnd) {
        delete popup;
        return;
    }
    bar.popup = hwnd;
    bar.popupKey = key;
    // Foreground and focus let arrow keys, Return and Escape reach PopupProc.
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    SetCapture(hwnd); // a tap anywhere else closes the menu
}

// What a soft key does: open or close its menu, or send its command.
void PressKey(Bar& bar, int key) {
    // Out-of-range keys, including -1 from KeyAt, do nothing.
    if (key < 0 || key >= KeyCount(bar))
        return;
    const SHMENUBARBUTTON& button = bar.resource.buttons[key];
    // Read before ClosePopup clears it: pressing the key whose menu is open only closes that menu,
    // while pressing the other key closes one and opens the other.
    int openKey = bar.popupKey;
    ClosePopup(bar);
    // A disabled key still closes an open menu but does nothing more.
    if (!(button.fsState & TBSTATE_ENABLED))
        return;
    // NOMENU, a negative index or one past popupCount means the key sends its command instead.
    bool hasMenu = button.iSubMenu >= 0 && button.iSubMenu != NOMENU &&
                   button.iSubMenu < bar.resource.popupCount && bar.resource.popups;
    if (hasMenu) {
        if (openKey != key)
            OpenPopup(bar, key);
        return;
    }
    SendCommand(bar, button.idCommand);
}

void PaintBar(HWND hwnd, Bar& bar) {
    PaintBuffer paint(hwnd);
    HDC dc = paint.dc();
    RECT client = paint.client();
    Gradient(dc, client, kBarTop, kBarBottom);
    int half = client.right / 2;
    // The pressed key wins over the key whose menu is open; that half gets the pressed colour.
    if (bar.pressed >= 0 || bar.popupKey >= 0) {
        int key = bar.pressed >= 0 ? bar.pressed : bar.popupKey;
        RECT r =
            key == 0 ? RECT{0, 0, half, client.bottom} : RECT{half, 0, client.right, client.bottom};
        Fill(dc, r, kBarPressed);
    }
    // A light line one unit high along the top, and a divider between two keys over the middle
    // half of the height.
    Fill(dc, RECT{0, 0, client.right, Scale()}, RGB(140, 160, 200));
    if (KeyCount(bar) == 2)
        Fill(dc, RECT{half, client.bottom / 4, half + Scale(), client.bottom * 3 / 4},
             RGB(120, 140, 180));
    HFONT font = MakeFont(15, FW_BOLD);
    for (int key = 0; key < KeyCount(bar); ++key) {
        const SHMENUBARBUTTON& button = bar.resource.buttons[key];
        RECT r =
            key == 0 ? RECT{0, 0, half, client.bottom} : RECT{half, 0, client.right, client.bottom};
        // Disabled keys get grey labels.
        COLORREF color = (button.fsState & TBSTATE_ENABLED) ? kBarText : RGB(128, 140, 160);
        Text(dc, button.pszText, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, color, font);
    }
    DeleteObject(font);
}

LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages before WM_CREATE, such as WM_NCCREATE, find no Bar and go to DefWindowProc.
    if (msg == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        auto* bar = static_cast<Bar*>(create->lpCreateParams);
        bar->hwnd = hwnd;
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(bar));
        return 0;
    }
    Bar* bar = BarOf(hwnd);
    if (!bar)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        PaintBar(hwnd, *bar);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        bar->pressed = KeyAt(*bar, GET_X_LPARAM(lParam));
        // Capture makes the stylus-up arrive here even when it is lifted off the bar.
        SetCapture(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_LBUTTONUP: {
        int key = bar->pressed;
        bar->pressed = -1;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        // A key counts when the stylus is lifted over it.
        if (key >= 0 && key == KeyAt(*bar, GET_X_LPARAM(lParam)))
            PressKey(*bar, key);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_TSOFT1 || wParam == VK_TSOFT2)
            PressKey(*bar, wParam == VK_TSOFT1 ? 0 : 1);
        return 0;
    case SHCMBM_OVERRIDEKEY:
        // The Back key: with "no default" and "notify" set, the owner gets it
        // as WM_HOTKEY; otherwise it is an ordinary key again.
        if (wParam == VK_TBACK) {
            WORD mask = LOWORD(lParam), values = HIWORD(lParam);
            bool notify = (mask & SHMBOF_NOTIFY) && (values & SHMBOF_NOTIFY);
            return platform::SetBackKeyOverride(bar->owner, notify) ? TRUE : FALSE;
        }
        // Other keys are accepted and nothing changes.
        return TRUE;
    // No menu handles are given out; callers always get 0.
    case SHCMBM_GETMENU:
    case SHCMBM_GETSUBMENU:
        return 0;
    case WM_SETTINGCHANGE: {
        // The screen turned: stay across its bottom. The height is asked once
        // (it looks for the taskbar among all windows).
        int height = BarHeight();
        MoveWindow(hwnd, 0, ScreenHeight() - height, ScreenWidth(), height, TRUE);
        return 0;
    }
    case WM_DESTROY: {
        ClosePopup(*bar);
        {
            std::lock_guard<std::mutex> guard(gLock);
            // Only a mapping that still points at this bar is removed, since a newer bar for the
            // same owner replaces it in gBarOfOwner.
            auto it = gBarOfOwner.find(bar->owner);
            if (it != gBarOfOwner.end() && it->second == hwnd)
                gBarOfOwner.erase(it);
        }
        // The owner's Back-key override ends with its bar.
        platform::SetBackKeyOverride(bar->owner, false);
        // Cleared before the delete, so any later message finds no Bar.
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        delete bar;
        return 0;
    }
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A one-unit frame in the border colour, each separator a grey line across the middle of its slot,
// and the selected item on the highlight colour with white text.
void PaintPopup(HWND hwnd, const Popup& popup) {
    PaintBuffer paint(hwnd);
    HDC dc = paint.dc();
    RECT client = paint.client();
    Fill(dc, client, kMenuBorder);
    int s = Scale();
    Fill(dc, RECT{s, s, client.right - s, client.bottom - s}, kMenuBack);
    HFONT font = MakeFont(15, FW_NORMAL);
    for (int i = 0; i < popup.menu->itemCount; ++i) {
        const SHMENUITEM& item = popup.menu->items[i];
        int top = ItemTop(popup, i);
        if (IsSeparator(item)) {
            int y = top + popup.separatorHeight / 2;
            Fill(dc, RECT{4 * s, y, client.right - 4 * s, y + s}, RGB(160, 160, 160));
            continue;
        }
        RECT r = {s, top, client.right - s, top + popup.itemHeight};
        bool selected = i == popup.selected;
        if (selected)
            Fill(dc, r, kHighlight);
        r.left += 10 * s;
        Text(dc, item.pszText, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
             selected ? RGB(255, 255, 255) : RGB(0, 0, 0), font);
    }
    DeleteObject(font);
}

void ChooseItem(Popup& popup, int index) {
    Bar& bar = *popup.bar;
    // The command is read before ClosePopup frees the Popup; bar stays usable because it outlives
    // its popup.
    int command = int(popup.menu->items[index].idCommand);
    ClosePopup(bar); // destroys the popup and `popup` with it
    // Repaints the bar so its key loses the open-menu highlight.
    InvalidateRect(bar.hwnd, nullptr, FALSE);
    SendCommand(bar, command);
}

// Moves by step with wrap-around: from item 0 of 3, a step of -1 lands on 2; separators are
// skipped, and after count tries with none found the selection stays.
void MoveSelection(HWND hwnd, Popup& popup, int step) {
    int count = popup.menu->itemCount;
    for (int n = 0, i = popup.selected; n < count; ++n) {
        i = (i + step + count) % count;
        if (!IsSeparator(popup.menu->items[i])) {
            popup.selected = i;
            break;
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    Popup* popup = PopupOf(hwnd);
    if (!popup)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_PAINT:
        PaintPopup(hwnd, *popup);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
    // Capture is held since OpenPopup, so taps anywhere arrive here in popup coordinates; a tap
    // outside the client area closes the menu.
    case WM_MOUSEMOVE: {
        int item = ItemAt(*popup, GET_Y_LPARAM(lParam));
        RECT client;
        GetClientRect(hwnd, &client);
        int x = GET_X_LPARAM(lParam);
        bool inside = x >= 0 && x < client.right && GET_Y_LPARAM(lParam) >= 0 &&
                      GET_Y_LPARAM(lParam) < client.bottom;
        if (msg == WM_LBUTTONDOWN && !inside) {
            Bar& bar = *popup->bar;
            ClosePopup(bar);
            InvalidateRect(bar.hwnd, nullptr, FALSE);
            return 0;
        }
        // Moving over a separator or outside the items keeps the last selection.
        if (item >= 0 && item != popup->selected) {
            popup->selected = item;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        int item = ItemAt(*popup, GET_Y_LPARAM(lParam));
        RECT client;
        GetClientRect(hwnd, &client);
        int x = GET_X_LPARAM(lParam);
        // Lifting on an item chooses it; a y outside every item already gives -1 from ItemAt.
        if (item >= 0 && x >= 0 && x < client.right)
            ChooseItem(*popup, item);
        return 0;
    }
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_UP:
            MoveSelection(hwnd, *popup, -1);
            return 0;
        case VK_DOWN:
            MoveSelection(hwnd, *popup, 1);
            return 0;
        case VK_RETURN:
            // Protects a menu of only separators, where selected equals itemCount.
            if (popup->selected < popup->menu->itemCount)
                ChooseItem(*popup, popup->selected);
            return 0;
        case VK_ESCAPE:
        // Either soft key only closes the menu here; it neither chooses an item nor opens the
        // other menu.
        case VK_TSOFT1:
        case VK_TSOFT2: {
            Bar& bar = *popup->bar;
            ClosePopup(bar);
            InvalidateRect(bar.hwnd, nullptr, FALSE);
            return 0;
        }
        }
        return 0;
    case WM_DESTROY:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        // The bar still points at this window only when something other than ClosePopup destroyed
        // it; its fields are cleared here then.
        if (popup->bar->popup == hwnd) {
            popup->bar->popup = nullptr;
            popup->bar->popupKey = -1;
        }
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        delete popup;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Each class is registered only when GetClassInfo does not find it, so repeated calls do no harm;
// false when a registration fails.
bool RegisterClasses(HINSTANCE instance) {
    WNDCLASS wc = {};
    if (!GetClassInfo(instance, kBarClass, &wc)) {
        wc = WNDCLASS{};
        wc.lpfnWndProc = BarProc;
        wc.hInstance = instance;
        wc.lpszClassName = kBarClass;
        if (!RegisterClass(&wc))
            return false;
    }
    if (!GetClassInfo(instance, kPopupClass, &wc)) {
        wc = WNDCLASS{};
        wc.lpfnWndProc = PopupProc;
        wc.hInstance = instance;
        wc.lpszClassName = kPopupClass;
        if (!RegisterClass(&wc))
            return false;
    }
    return true;
}

} // namespace

// Rejects a null resource, more than two buttons, negative counts, or a nonzero count with a null
// array; the instance is ignored and the struct is stored under nToolBarId.
BOOL SHAddMenuBarResource(HINSTANCE, const SHMENUBARRESOURCE* resource) {
    if (!resource || resource->buttonCount < 0 || resource->buttonCount > 2 ||
        (resource->buttonCount > 0 && !resource->buttons) || resource->popupCount < 0 ||
        (resource->popupCount > 0 && !resource->popups))
        return FALSE;
    std::lock_guard<std::mutex> guard(gLock);
    gResources[resource->nToolBarId] = *resource;
    return TRUE;
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || !IsWindow(info->hwndParent))
        return FALSE;
    // Cleared first, so a failed call leaves hwndMB null.
    info->hwndMB = nullptr;
    auto* bar = new Bar;
    bar->owner = info->hwndParent;
    // With SHCMBF_EMPTYBAR the resource stays zeroed: no keys, and no id has to be registered.
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        std::lock_guard<std::mutex> guard(gLock);
        auto it = gResources.find(info->nToolBarId);
        if (it == gResources.end()) {
            delete bar;
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        bar->resource = it->second;
    }
    if (!RegisterClasses(nullptr)) {
        delete bar;
        return FALSE;
    }
    DWORD style = WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    int height = BarHeight(); // asked once: it looks for the taskbar among all windows
    // WS_EX_NOACTIVATE keeps taps on the bar from taking activation from the owner; bar is the
    // creation parameter that BarProc's WM_CREATE stores.
    HWND hwnd =
        CreateWindowEx(WS_EX_NOACTIVATE, kBarClass, u"", style, 0, ScreenHeight() - height,
                       ScreenWidth(), height, info->hwndParent, nullptr, info->hInstRes, bar);
    if (!hwnd) {
        delete bar; // WM_CREATE never ran, or the window is gone again
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(gLock);
        // A later bar for the same owner replaces this entry.
        gBarOfOwner[info->hwndParent] = hwnd;
    }
    info->hwndMB = hwnd;
    return TRUE;
}

// Null when no bar was made for the window or its bar was destroyed.
HWND SHFindMenuBar(HWND hwnd) {
    std::lock_guard<std::mutex> guard(gLock);
    auto it = gBarOfOwner.find(hwnd);
    return it == gBarOfOwner.end() ? nullptr : it->second;
}
