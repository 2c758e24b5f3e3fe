// Events of the display: pointer and keys become messages of the window
// under the pointer or with the focus; exposes are repainted from the window
// buffers; focus changes activate; a new screen size is announced; requests
// of other processes are queued for their windows' threads.
#include "winbase.h"
#include "device_services.h"
#include "desktop_wm.h"
#include "x11.h"
#include "x11_windows.h"

#include <algorithm>

namespace platform::win {
namespace {

// Characters of the keys last pressed, by X key code, for TranslateMessage.
std::mutex gCharLock;
// Indexed by the X key code (one byte, so 256 entries cover every code). Key writes an entry under
// gCharLock on each press, and the entry stays after release. TranslateMessage reads it back from
// bits 16 to 23 of the key message's lParam, where Key put the same code.
char16_t gCharOfKey[256];

// Returns 0 when a keysym has no virtual key, and Key then drops the event. Lowercase letters map
// to their capitals ('a', 0x61, gives 'A', 0x41), while capitals and digits pass through
// unchanged.
UINT VirtualKey(uint32_t keysym) {
    if (keysym >= 'a' && keysym <= 'z')
        return keysym - 'a' + 'A';
    if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9'))
        return keysym;
    // Offset from F1, so 0xffc0 (two past 0xffbe) gives VK_F1 + 2.
    if (keysym >= 0xffbe && keysym <= 0xffc9) // F1 .. F12
        return VK_F1 + (keysym - 0xffbe);
    switch (keysym) {
    case 0xff0d: // Return
    case 0xff8d: // keypad Enter
        return VK_RETURN;
    case 0xff51: // Left
    case 0xff96:
        return VK_LEFT;
    case 0xff52: // Up
    case 0xff97:
        return VK_UP;
    case 0xff53: // Right
    case 0xff98:
        return VK_RIGHT;
    case 0xff54: // Down
    case 0xff99:
        return VK_DOWN;
    case 0xff1b:
        return VK_ESCAPE; // the handheld's Back key
    case 0xff08:
        return VK_BACK;
    case 0xff09:
        return VK_TAB;
    case 0x20:
        return VK_SPACE;
    case 0xffff:
        return VK_DELETE;
    case 0xff50:
        return VK_HOME;
    case 0xff57:
        return VK_END;
    case 0xff55:
        return VK_PRIOR;
    case 0xff56:
        return VK_NEXT;
    case 0xffe1:
    case 0xffe2:
        return VK_SHIFT;
    case 0xffe3:
    case 0xffe4:
        return VK_CONTROL;
    case 0xffe9:
    case 0xffea:
        return VK_MENU;
    // The punctuation keys of a US keyboard (the platform's OEM keys).
    case ';':
        return 0xBA;
    case '=':
        return 0xBB;
    case ',':
        return 0xBC;
    case '-':
        return 0xBD;
    case '.':
        return 0xBE;
    case '/':
        return 0xBF;
    case '`':
        return 0xC0;
    case '[':
        return 0xDB;
    case '\\':
        return 0xDC;
    case ']':
        return 0xDD;
    case '\'':
        return 0xDE;
    default:
        // Any other key that types a character still reaches the program.
        return (keysym > 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff) ? 0xDF : 0;
    }
}

// Printable ASCII and Latin-1 keysyms equal their code points, so the keysym itself is the
// character. Return, keypad Enter, BackSpace, Tab and Escape give control characters. A 0 means no
// character, and TranslateMessage then posts no WM_CHAR.
char16_t CharacterOf(uint32_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
        return char16_t(keysym);
    switch (keysym) {
    case 0xff0d:
    case 0xff8d:
        return u'\r';
    case 0xff08:
        return 8;
    case 0xff09:
        return u'\t';
    case 0xff1b:
        return 0x1b;
    default:
        return 0;
    }
}

// The window that takes the pointer at a point of a top-level window (in
// its client coordinates): the topmost visible child, all the way down. A
// disabled window still gets the message and decides itself.
std::shared_ptr<Window> HitTestLocked(std::shared_ptr<Window> w, POINT* point) {
    // Each step rescans the children of the window just entered and shifts the point into that
    // child's coordinates. A point (30,40) inside a child at left 10, top 20 becomes (20,20). The
    // loop ends when no visible child contains the point. The first match in `children` wins.
    for (bool descended = true; descended;) {
        descended = false;
        for (HWND child : w->children) {
            std::shared_ptr<Window> c = FindLocked(child);
            if (!c || !(c->style & WS_VISIBLE))
                continue;
            if (point->x >= c->rect.left && point->x < c->rect.right && point->y >= c->rect.top &&
                point->y < c->rect.bottom) {
                point->x -= c->rect.left;
                point->y -= c->rect.top;
                w = c;
                descended = true;
                break;
            }
        }
    }
    return w;
}

// `x`,`y` are in the X window's coordinates; `rootX`,`rootY` are in the root's. The target is
// found and the message posted under S().lock, and activation happens after the lock is released.
void Pointer(xcb_window_t window, int x, int y, int rootX, int rootY, UINT message) {
    bool activate = false;
    HWND topHwnd = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> top = FindByXLocked(window);
        if (!top)
            return;
        topHwnd = top->hwnd;
        std::shared_ptr<Window> target;
        POINT client = {x, y};
        // A captured window takes every pointer message, even outside itself. When it lies in
        // another top-level window, its client point comes from root coordinates. For root
        // (200,150), a capture top at left 100, top 50, and a client origin (5,10), the point is
        // (95,90).
        if (std::shared_ptr<Window> capture = FindLocked(S().capture)) {
            target = capture;
            std::shared_ptr<Window> captureTop = TopLevelOfLocked(capture);
            POINT origin = ClientOriginLocked(*capture);
            if (captureTop == top) {
                client = POINT{x - origin.x, y - origin.y};
            } else {
                client = POINT{rootX - captureTop->rect.left - origin.x,
                               rootY - captureTop->rect.top - origin.y};
            }
        } else {
            target = HitTestLocked(top, &client);
        }
        MSG msg{};
        msg.hwnd = target->hwnd;
        msg.message = message;
        // Motion reports the left button as held, whatever its state; only a release reports 0.
        msg.wParam = message == WM_LBUTTONUP ? 0 : MK_LBUTTON;
        msg.lParam = MAKELPARAM(client.x, client.y);
        msg.time = GetTickCount();
        msg.pt = POINT{rootX, rootY};
        PostInputLocked(target, msg);
        // Only a press activates, and never for a WS_EX_NOACTIVATE window such as a menu or bar.
        activate = message == WM_LBUTTONDOWN && !(top->exStyle & WS_EX_NOACTIVATE);
    }
    // A tap brings its window to the front, as there is no window manager.
    if (activate)
        ActivateTopLevel(topHwnd);
}

// The virtual key comes from the unshifted keysym first, so Shift+1 still reports the '1' key. The
// character comes from the shifted one, and the shifted keysym is tried for the virtual key only
// when the unshifted one maps to nothing.
void Key(const xcb_key_press_event_t* event, bool press) {
    bool shifted = (event->state & XCB_MOD_MASK_SHIFT) != 0;
    uint32_t keysym = x11::Keysym(event->detail, shifted);
    UINT vk = VirtualKey(x11::Keysym(event->detail, false));
    if (!vk)
        vk = VirtualKey(keysym);
    if (!vk)
        return;
    if (press) {
        std::lock_guard<std::mutex> guard(gCharLock);
        gCharOfKey[event->detail] = CharacterOf(keysym);
    }
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> top = FindByXLocked(event->event);
    if (!top)
        return;
    MSG msg{};
    msg.time = GetTickCount();
    msg.pt = POINT{event->root_x, event->root_y};
    // The overrides are searched front first, and SetBackKeyOverride inserts at the front. The
    // latest window in this top-level to ask therefore wins. It gets WM_HOTKEY (with MOD_KEYUP on
    // release) instead of any key message.
    if (vk == VK_ESCAPE || vk == VK_BACK) {
        // The Back key goes to the window that asked for it, if one did.
        for (HWND overriding : S().backKeyOverrides) {
            std::shared_ptr<Window> w = FindLocked(overriding);
            if (!w || TopLevelOfLocked(w) != top)
                continue;
            msg.hwnd = w->hwnd;
            msg.message = WM_HOTKEY;
            msg.lParam = MAKELPARAM(press ? 0 : MOD_KEYUP, VK_TBACK);
            PostInputLocked(w, msg);
            return;
        }
    }
    std::shared_ptr<Window> target = top;
    // The focus is used only when it lies inside the top-level window that got the event;
    // otherwise that top-level window itself takes the key.
    if (std::shared_ptr<Window> focus = FindLocked(S().focus))
        if (TopLevelOfLocked(focus) == top)
            target = focus;
    msg.hwnd = target->hwnd;
    msg.message = press ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = vk;
    // Repeat count 1, the X key code in bits 16 to 23 (read back by TranslateMessage), and bits 30
    // and 31 set on release.
    msg.lParam = LPARAM(1 | (uint32_t(event->detail) << 16) | (press ? 0 : 0xC0000000u));
    PostInputLocked(target, msg);
}

void Focus(xcb_window_t window, bool in) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> top = FindByXLocked(window);
    // Only a top-level window gets WM_ACTIVATE; an X window mapped to a child is ignored.
    if (!top || top->IsChild())
        return;
    NotifyLocked(top, WM_ACTIVATE, in ? WA_ACTIVE : WA_INACTIVE, 0);
}

void ScreenChanged(int width, int height) {
    // The top-level windows are told only when x11::ScreenSizeEvent accepts the new size.
    if (!x11::ScreenSizeEvent(width, height))
        return;
    std::lock_guard<std::mutex> guard(S().lock);
    for (HWND top : S().topLevels)
        if (std::shared_ptr<Window> w = FindLocked(top))
            NotifyLocked(w, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
}

// The buffer is held by its own shared_ptr, so painting runs outside S().lock and the buffer stays
// alive even if the window goes meanwhile.
void Expose(xcb_window_t window, RECT area) {
    std::shared_ptr<PixelBuffer> buffer;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindByXLocked(window);
        if (!w || !w->buffer)
            return;
        buffer = w->buffer;
    }
    PresentBuffer(window, *buffer, area);
}

} // namespace
} // namespace platform::win

namespace platform::x11 {

using namespace platform::win;

void HandleEvent(const xcb_generic_event_t* event) {
    // Masking with 0x7f drops the bit that marks events sent by another client, so those are
    // handled like the server's own.
    switch (event->response_type & 0x7f) {
    case XCB_EXPOSE: {
        auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
        Expose(e->window, RECT{e->x, e->y, e->x + e->width, e->y + e->height});
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<const xcb_button_press_event_t*>(event);
        // Only the first button becomes a message; every other button is ignored.
        if (e->detail != 1)
            break;
        bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
        Pointer(e->event, e->event_x, e->event_y, e->root_x, e->root_y,
                press ? WM_LBUTTONDOWN : WM_LBUTTONUP);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        Pointer(e->event, e->event_x, e->event_y, e->root_x, e->root_y, WM_MOUSEMOVE);
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        Key(reinterpret_cast<const xcb_key_press_event_t*>(event),
            (event->response_type & 0x7f) == XCB_KEY_PRESS);
        break;
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Grab and ungrab changes, and focus moving to an inferior or following the pointer, leave
        // the top-level window's focus as it was, so they neither activate nor deactivate it.
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB ||
            e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER)
            break;
        Focus(e->event, (event->response_type & 0x7f) == XCB_FOCUS_IN);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // A configure of the root itself is a new screen size. One seen through the root's
        // substructure is a top-level window moving or changing its stacking.
        if (e->window == Root())
            ScreenChanged(e->width, e->height);
        else if (e->event == Root())
            TopLevelsChanged(); // may be a restack
        break;
    }
    case XCB_CREATE_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CIRCULATE_NOTIFY:
        TopLevelsChanged();
        break;
    case XCB_DESTROY_NOTIFY:
        // The list of top-level windows is refreshed before the destroyed window is handed on as a
        // foreign window and as a possible device screen.
        TopLevelsChanged();
        HandleForeignDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window,
                               event->full_sequence);
        HandleDeviceScreenDestroyed(
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        break;
    case XCB_PROPERTY_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        HandleForeignChanged(e->window);
        HandleIdentityChanged(e->window, e->atom);
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // Seen from the root (its children's structure is selected by a
        // shell hook), or from a window this process watches.
        if (e->event == Root() && e->window != Root())
            HandleTopLevelMapped(e->window);
        HandleForeignChanged(e->window);
        break;
    }
    case XCB_UNMAP_NOTIFY:
        HandleForeignChanged(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
        break;
    case XCB_CLIENT_MESSAGE:
        HandleClientMessage(reinterpret_cast<const xcb_client_message_event_t*>(event));
        break;
    default:
        break; // errors of requests nobody checks, and events nobody needs
    }
}

// Marks every send that awaits a reply as done with its target gone, and wakes every thread's
// queue. Without this, a thread blocked on a reply or an empty queue would never return once the
// display is lost.
void HandleConnectionBroken() {
    std::lock_guard<std::mutex> guard(S().lock);
    // Every wait ends: loops see the broken display, senders get 0.
    for (auto& [sequence, sent] : S().awaitingReply) {
        sent->done = true;
        sent->targetGone = true;
    }
    for (auto& [id, q] : S().queues)
        q->wake.notify_all();
}

} // namespace platform::x11

using namespace platform::win;

// The X key code in lParam bits 16 to 23 picks the character recorded at the last press. WM_CHAR
// goes into the calling thread's own queue rather than msg->hwnd's, at the front, so GetMessage
// returns it next.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN)
        return FALSE;
    char16_t ch = 0;
    {
        std::lock_guard<std::mutex> guard(gCharLock);
        ch = gCharOfKey[(msg->lParam >> 16) & 0xff];
    }
    if (!ch)
        return FALSE;
    std::lock_guard<std::mutex> guard(S().lock);
    MSG charMsg = *msg;
    charMsg.message = WM_CHAR;
    charMsg.wParam = ch;
    // Comes right after the key that made it.
    CurrentQueueLocked()->posted.push_front(charMsg);
    return TRUE;
}

namespace platform {

// Any earlier entry for the window is removed first, so each window appears at most once. With
// `notify` the window goes to the front, where Key finds it before older ones; without it the
// window just stops getting Back. Returns false for an unknown window.
bool SetBackKeyOverride(HWND window, bool notify) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (!FindLocked(window))
        return false;
    auto& overrides = S().backKeyOverrides;
    overrides.erase(std::remove(overrides.begin(), overrides.end(), window), overrides.end());
    if (notify)
        overrides.insert(overrides.begin(), window);
    return true;
}

} // namespace platform
