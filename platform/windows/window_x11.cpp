// Top-level windows across processes: finding and walking them, their
// names, owners and processes, the foreground, registered messages, and
// messages sent to another process's window. The answer to a send is read
// from the display by the sending thread itself while it waits, and a
// request from another process by the receiving window's thread (the
// threading rule: x11_windows.h).
#include "compositor_windows.h"
#include "desktop.h"
#include "desktop_wm.h"
#include "device_services.h"
#include "pkfuncs.h"
#include "winbase.h"
#include "wstr.h"
#include "x11.h"
#include "x11_windows.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace platform::win {

namespace {

// Property texts: UTF-8 where the type says so or the bytes are valid
// UTF-8, else Latin-1.
std::u16string TextOf(const x11::Property& p) {
    std::u16string text;
    if (!p.found || p.format != 8)
        return text;
    std::string bytes(p.data.begin(), p.data.end());
    if (p.type == x11::Atom("UTF8_STRING"))
        return WideFromUtf8(bytes);
    for (unsigned char ch : bytes)
        text += char16_t(ch);
    return text;
}

std::u16string ClassOf(const x11::Property& p) {
    // "instance\0class\0": the class is the second string.
    if (!p.found || p.format != 8)
        return std::u16string();
    std::string bytes(p.data.begin(), p.data.end());
    size_t split = bytes.find('\0');
    std::string name = split == std::string::npos ? bytes : bytes.substr(split + 1);
    size_t end = name.find('\0');
    if (end != std::string::npos)
        name.resize(end);
    if (name.empty() && split != std::string::npos)
        name = bytes.substr(0, split);
    return WideFromUtf8(name);
}

struct TitleCookies {
    xcb_get_property_cookie_t utf8;
    xcb_get_property_cookie_t plain;
};

TitleCookies RequestTitle(xcb_window_t window) {
    return TitleCookies{x11::RequestProperty(window, x11::Atom("_NET_WM_NAME")),
                        x11::RequestProperty(window, XCB_ATOM_WM_NAME)};
}

std::u16string ReadTitle(const TitleCookies& cookies) {
    x11::Property utf8 = x11::ReadProperty(cookies.utf8);
    x11::Property plain = x11::ReadProperty(cookies.plain);
    return utf8.found ? TextOf(utf8) : TextOf(plain);
}

// Another process's window as this process knows it (see ForeignWindow);
// false when there is no such window. The first question about a window
// costs one round trip, the next ones none until the window changes.
bool ForeignIdentity(xcb_window_t window, ForeignWindow* out) {
    xcb_connection_t* c = x11::Connection();
    if (!c || !window)
        return false;
    if (compositor::IsCompositorWindow(window)) // a native Wayland program's
        return compositor::Identity(window, out);
    x11::DrainEvents(); // the changes that came so far

    uint32_t selectSequence = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        auto found = S().foreign.find(window);
        if (found != S().foreign.end() && found->second.known) {
            *out = found->second;
            return true;
        }
        if (found == S().foreign.end()) {
            // Selected while the lock is held: a change that the reading thread
            // reports from now on finds the entry.
            xcb_void_cookie_t select =
                xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &kForeignEvents);
            found = S().foreign.emplace(window, ForeignWindow{}).first;
            found->second.selectSequence = select.sequence;
        }
        selectSequence = found->second.selectSequence;
        generation = found->second.generation;
    }
    auto classCookie = x11::RequestProperty(window, XCB_ATOM_WM_CLASS);
    TitleCookies titleCookies = RequestTitle(window);
    auto ownerCookie = x11::RequestProperty(window, XCB_ATOM_WM_TRANSIENT_FOR);
    auto threadCookie = x11::RequestProperty(window, x11::Atom("_ZESTARO_THREAD"));
    auto pidCookie = x11::RequestProperty(window, x11::Atom("_NET_WM_PID"));
    auto attributesCookie = xcb_get_window_attributes(c, window);
    ForeignWindow fresh;
    fresh.pidKnown = x11::ClientPid(window, &fresh.pid);
    x11::Property windowClass = x11::ReadProperty(classCookie);
    fresh.windowClass = ClassOf(windowClass);
    fresh.title = ReadTitle(titleCookies);
    x11::Property owner = x11::ReadProperty(ownerCookie);
    if (owner.found && owner.format == 32 && owner.data.size() >= 4)
        memcpy(&fresh.owner, owner.data.data(), 4);
    x11::Property thread = x11::ReadProperty(threadCookie);
    if (thread.found && thread.format == 32 && thread.data.size() >= 4)
        memcpy(&fresh.thread, thread.data.data(), 4);
    x11::Property netPid = x11::ReadProperty(pidCookie);
    if (!fresh.pidKnown && netPid.found && netPid.format == 32 && netPid.data.size() >= 4) {
        memcpy(&fresh.pid, netPid.data.data(), 4);
        fresh.pidKnown = true;
    }
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    fresh.visible = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;

    std::lock_guard<std::mutex> guard(S().lock);
    auto found = S().foreign.find(window);
    bool same = found != S().foreign.end() && found->second.selectSequence == selectSequence;
    if (!windowClass.windowExists) {
        if (same)
            S().foreign.erase(found);
        return false;
    }
    fresh.selectSequence = selectSequence;
    fresh.generation = generation;
    fresh.known = true;
    fresh.deviceWindow = thread.found;
    // Kept only when nothing changed while the answers were on their way.
    if (same && found->second.generation == generation) {
        fresh.deviceWindow = fresh.deviceWindow || found->second.deviceWindow;
        found->second = fresh;
    }
    *out = fresh;
    return true;
}

bool ForeignGeometry(xcb_window_t window, RECT* screenRect) {
    xcb_connection_t* c = x11::Connection();
    if (!c || !window)
        return false;
    auto geometryCookie = xcb_get_geometry(c, window);
    auto translateCookie = xcb_translate_coordinates(c, window, x11::Root(), 0, 0);
    x11::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    x11::Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, translateCookie, nullptr));
    if (!g || !t)
        return false;
    *screenRect = RECT{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
    return true;
}

int CopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), size_t(maxCount) - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return int(n);
}

// Own window's screen origin of the client area.
bool OwnClientOrigin(HWND hwnd, POINT* origin) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    std::shared_ptr<Window> top = TopLevelOfLocked(w);
    if (!w || !top)
        return false;
    POINT o = ClientOriginLocked(*w);
    *origin = POINT{top->rect.left + o.x, top->rect.top + o.y};
    return true;
}

bool ClientOrigin(HWND hwnd, POINT* origin) {
    if (OwnClientOrigin(hwnd, origin))
        return true;
    RECT r;
    if (!IsTopLevelValue(hwnd) || !ForeignGeometry(XOf(hwnd), &r))
        return false;
    *origin = POINT{r.left, r.top};
    return true;
}

// Starts watching another process's window (its destruction ends waits) and
// finds out whether it speaks this system's messages. False when the window
// does not exist.
//
// A window known to speak them costs nothing: its events stay selected from
// the first time, and its entry goes when its destruction is seen, before X
// could give its id to another window. Any other window is asked again on
// each use (one round trip): it may get its _ZESTARO_THREAD property only
// after it appeared.
// The known window's entry is trusted without reading the events that came
// first: the send's own wait reads them, in order, and a destruction that
// lies among them ends the send as one to a window that is gone. `sent`, when given, learns the
// sequence of the request that selected the window, so that the destruction of an earlier window
// with the same id does not end a wait for this one.
bool Watch(xcb_window_t window, bool* deviceWindow, const std::shared_ptr<SentMessage>& sent) {
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return false;
    xcb_atom_t threadAtom = x11::Atom("_ZESTARO_THREAD");
    xcb_void_cookie_t select;
    {
        // Held while the request goes out, so that the reading thread cannot
        // judge a destruction before the send knows its sequence.
        std::lock_guard<std::mutex> guard(S().lock);
        auto known = S().foreign.find(window);
        if (known != S().foreign.end() && known->second.deviceWindow) {
            if (sent)
                sent->watchSequence = known->second.selectSequence;
            *deviceWindow = true;
            return true;
        }
        select =
            xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &kForeignEvents);
        if (sent)
            sent->watchSequence = select.sequence;
        // Made now, so that a destruction the reading thread sees from here on
        // removes it again before the answer below could mark it.
        if (known == S().foreign.end())
            S().foreign.emplace(window, ForeignWindow{}).first->second.selectSequence =
                select.sequence;
    }
    xcb_get_property_cookie_t thread = x11::RequestProperty(window, threadAtom);
    x11::Error error(xcb_request_check(c, select));
    x11::Property threadProperty = x11::ReadProperty(thread);
    std::lock_guard<std::mutex> guard(S().lock);
    auto known = S().foreign.find(window);
    // Only the entry of this very window: not one of a later window that
    // got the same id after this one was destroyed.
    bool same =
        known != S().foreign.end() && int32_t(select.sequence - known->second.selectSequence) >= 0;
    if (error) {
        if (same)
            S().foreign.erase(known); // never there: no destruction will come
        return false;
    }
    *deviceWindow = threadProperty.found;
    if (same && threadProperty.found)
        known->second.deviceWindow = true;
    return true;
}

// Asked of the kernel once: every answer that comes in is checked against it.
uint32_t OwnPid() {
    static const uint32_t pid = uint32_t(getpid());
    return pid;
}

xcb_client_message_event_t ClientMessage(xcb_window_t window, const char* type) {
    xcb_client_message_event_t event;
    memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x11::Atom(type);
    return event;
}

void SendPolitely(xcb_window_t window) {
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return;
    xcb_client_message_event_t event = ClientMessage(window, "WM_PROTOCOLS");
    event.data.data32[0] = x11::Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace

LRESULT RemoteSend(HWND hwnd, SentMessage::Kind kind, UINT message, WPARAM wParam, LPARAM lParam,
                   bool* delivered, UINT timeoutMs, bool paint) {
    if (delivered)
        *delivered = false;
    xcb_window_t window = XOf(hwnd);
    xcb_connection_t* c = x11::Connection();
    if (!c || !window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::unique_lock<std::mutex> lk(S().lock);
    // Registered before anything is asked, so that the window's destruction
    // is seen however early it comes.
    auto sent = NewSentMessage(kind, hwnd, message, wParam, lParam, CurrentQueueLocked());
    sent->target = window;
    sent->sequence = ++S().nextSequence;
    S().awaitingReply[sent->sequence] = sent;
    lk.unlock();

    bool deviceWindow = false;
    bool exists = Watch(window, &deviceWindow, sent);
    if (!exists || !deviceWindow) {
        lk.lock();
        S().awaitingReply.erase(sent->sequence);
        lk.unlock();
        if (!exists) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Another X client's window: only a destroy request means something
        // to it, as the polite request to close.
        if (kind == SentMessage::Kind::Destroy) {
            SendPolitely(window);
            if (delivered)
                *delivered = true;
            return 1;
        }
        // Any other message means nothing to it and cannot be answered.
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }

    xcb_client_message_event_t event = ClientMessage(
        window, kind == SentMessage::Kind::Destroy ? "_ZESTARO_DESTROY" : "_ZESTARO_SEND");
    // Only the parameters' values travel, 32 bits each.
    event.data.data32[0] = message;
    event.data.data32[1] = uint32_t(wParam);
    event.data.data32[2] = uint32_t(lParam);
    event.data.data32[3] = OwnPid();
    event.data.data32[4] = sent->sequence;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);

    // The answer is read by this thread itself when nobody else reads.
    lk.lock();
    int waitMs = timeoutMs ? int(timeoutMs) : S().sendTimeoutMs;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    bool answered = WaitForAnswerLocked(lk, sent, deadline, paint);
    S().awaitingReply.erase(sent->sequence);
    if (!answered) {
        lk.unlock();
        SetLastError(ERROR_TIMEOUT);
        return 0;
    }
    // A window that goes away while its destruction was asked for has done
    // what was asked.
    if (sent->targetGone && kind != SentMessage::Kind::Destroy) {
        lk.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (delivered)
        *delivered = true;
    return sent->targetGone ? 0 : sent->result;
}

BOOL RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    xcb_window_t window = XOf(hwnd);
    xcb_connection_t* c = x11::Connection();
    bool deviceWindow = false;
    if (!c || !window || !Watch(window, &deviceWindow, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!deviceWindow)
        return FALSE;
    xcb_client_message_event_t event = ClientMessage(window, "_ZESTARO_POST");
    event.data.data32[0] = message;
    event.data.data32[1] = uint32_t(wParam);
    event.data.data32[2] = uint32_t(lParam);
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    return TRUE;
}

void SendReply(const SentMessage& sent, LRESULT result) {
    xcb_connection_t* c = x11::Connection();
    if (!c || !sent.replyVia)
        return;
    // Sent to the receiving window itself: every sender watches it for its
    // destruction, so the answer reaches the one that asked.
    xcb_client_message_event_t event = ClientMessage(sent.replyVia, "_ZESTARO_REPLY");
    event.data.data32[0] = sent.senderPid;
    event.data.data32[1] = sent.sequence;
    event.data.data32[2] = uint32_t(uint64_t(result) & 0xFFFFFFFF);
    event.data.data32[3] = uint32_t(uint64_t(result) >> 32);
    xcb_send_event(c, 0, sent.replyVia, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

void HandleClientMessage(const xcb_client_message_event_t* event) {
    if (event->format != 32)
        return;
    const uint32_t* data = event->data.data32;
    if (event->type == x11::Atom("_ZESTARO_REPLY")) {
        if (data[0] != OwnPid())
            return;
        std::lock_guard<std::mutex> guard(S().lock);
        auto found = S().awaitingReply.find(data[1]);
        if (found == S().awaitingReply.end() || found->second->done)
            return;
        SentMessage& sent = *found->second;
        sent.done = true;
        sent.result = LRESULT(uint64_t(data[2]) | (uint64_t(data[3]) << 32));
        WakeLocked(*sent.waiter);
        return;
    }
    if (event->type == x11::Atom("WM_PROTOCOLS")) {
        if (data[0] != x11::Atom("WM_DELETE_WINDOW"))
            return;
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindByXLocked(event->window)) {
            MSG msg{};
            msg.hwnd = w->hwnd;
            msg.message = WM_CLOSE;
            PostLocked(w, msg);
        }
        return;
    }
    bool isPost = event->type == x11::Atom("_ZESTARO_POST");
    bool isSend = event->type == x11::Atom("_ZESTARO_SEND");
    bool isDestroy = event->type == x11::Atom("_ZESTARO_DESTROY");
    if (!isPost && !isSend && !isDestroy)
        return;
    // -1 stays -1 in lParam.
    auto sent =
        NewSentMessage(isDestroy ? SentMessage::Kind::Destroy : SentMessage::Kind::Call, nullptr,
                       data[0], WPARAM(data[1]), LPARAM(int32_t(data[2])), nullptr);
    sent->remote = true;
    sent->replyVia = event->window;
    sent->senderPid = data[3];
    sent->sequence = data[4];
    bool taken = false;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindByXLocked(event->window);
        std::shared_ptr<ThreadQueue> q = w ? QueueLocked(w->threadId) : nullptr;
        if (w && q && q->alive) {
            taken = true;
            sent->hwnd = w->hwnd;
            if (isPost) {
                MSG msg{};
                msg.hwnd = w->hwnd;
                msg.message = sent->message;
                msg.wParam = sent->wParam;
                msg.lParam = sent->lParam;
                PostLocked(w, msg);
            } else {
                q->incoming.push_back(sent);
                WakeLocked(*q);
            }
        }
    }
    if (!taken && !isPost)
        SendReply(*sent, 0); // nobody here to answer
}

void HandleForeignChanged(xcb_window_t window) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto found = S().foreign.find(window);
    if (found == S().foreign.end())
        return;
    found->second.known = false;
    ++found->second.generation;
}

void HandleIdentityChanged(xcb_window_t window, xcb_atom_t property) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (S().identities.find(window) == S().identities.end())
            return;
    }
    // Interned by the searches already: no round trip here.
    if (property != x11::Atom("_ZESTARO_IDENTITY") && property != XCB_ATOM_WM_CLASS &&
        property != XCB_ATOM_WM_NAME && property != x11::Atom("_NET_WM_NAME"))
        return;
    std::lock_guard<std::mutex> guard(S().lock);
    auto found = S().identities.find(window);
    if (found == S().identities.end())
        return;
    found->second.known = false;
    found->second.titleKnown = false;
    ++found->second.generation;
}

void HandleForeignDestroyed(xcb_window_t window, uint32_t eventSequence) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto found = S().foreign.find(window);
    // Not when the event is about an earlier window that had the same id.
    if (found != S().foreign.end() && int32_t(eventSequence - found->second.selectSequence) >= 0)
        S().foreign.erase(found);
    auto identity = S().identities.find(window);
    if (identity != S().identities.end() &&
        int32_t(eventSequence - identity->second.selectSequence) >= 0)
        S().identities.erase(identity);
    for (auto& [sequence, sent] : S().awaitingReply) {
        if (sent->target != window || sent->done)
            continue;
        // An event that the server made before it selected the window for
        // this send is about an earlier window that had the same id (a
        // window destroyed before that makes the selection itself fail).
        if (sent->watchSequence == 0 || int32_t(eventSequence - sent->watchSequence) < 0)
            continue;
        sent->done = true;
        sent->targetGone = true;
        sent->result = 0;
        WakeLocked(*sent->waiter);
    }
}

void ActivateTopLevel(HWND hwnd) {
    xcb_connection_t* c = x11::Connection();
    xcb_window_t window = XOf(hwnd);
    if (!c || !window)
        return;
    uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // The windows it owns (its menu bar, a message box) stay in front of it.
    std::vector<xcb_window_t> owned;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        for (HWND top : S().topLevels)
            if (std::shared_ptr<Window> t = FindLocked(top))
                if (t->owner == hwnd && !t->destroying && t->xwindow)
                    owned.push_back(t->xwindow);
    }
    for (xcb_window_t o : owned)
        xcb_configure_window(c, o, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // After the requests went out, so that a query made after this sees them.
    x11::TopLevelsChanged();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
}

} // namespace platform::win

using namespace platform::win;
namespace x11 = platform::x11;

// --- Finding and walking ---

namespace {

// A window's names as its _ZESTARO_IDENTITY property gives them
// ("class\0title" in UTF-8); false when it has none.
bool IdentityOf(const x11::Property& identity, std::u16string* windowClass, std::u16string* title) {
    if (!identity.found || identity.format != 8)
        return false;
    std::string bytes(identity.data.begin(), identity.data.end());
    size_t split = bytes.find('\0');
    if (split == std::string::npos)
        return false;
    *windowClass = WideFromUtf8(bytes.substr(0, split));
    *title = WideFromUtf8(bytes.substr(split + 1));
    return true;
}

// Entries of windows that are no longer on the display go once there are
// this many more entries than windows.
constexpr size_t kSpareIdentities = 64;

// A search for the first of `windows` (top first) with a class and title.
//
// The device programs' windows carry class and title in one property: all
// windows not known yet are asked for it at once, so a search costs at most
// two round trips (the list, then the names) however many windows there
// are. Other clients' windows are asked for their class after that, and for
// their title only when the class matches (or no class is given): a search
// for a class among many plain windows then asks each of them once instead
// of three times. Other processes' windows are remembered (SearchIdentity);
// with `trusted` every event made before the list's answer has been handled,
// so a remembered name is current and the window is not asked again. This
// process's own windows are always asked: their events are their own.
class WindowSearch {
  public:
    WindowSearch(const std::vector<xcb_window_t>& windows, LPCWSTR className, LPCWSTR windowName)
        : windows_(windows), className_(className), windowName_(windowName),
          candidates_(windows.size()) {}

    HWND Run(bool trusted, bool wholeTree) {
        c_ = x11::Connection();
        if (!c_)
            return nullptr;
        // Interned here, so that reading events never waits for it (HandleIdentityChanged).
        x11::Atom("_NET_WM_NAME");
        TakeRememberedNames(trusted, wholeTree);
        AskIdentities();
        ReadIdentitiesAskClasses();
        ReadClasses();
        AskTitlesOfMatchingClasses();
        ReadTitles();
        RememberNames();
        return FirstMatch();
    }

  private:
    // What the search learns of one window.
    struct Names {
        bool exists = true;
        bool classKnown = false;
        bool titleKnown = false;
        std::u16string windowClass;
        std::u16string title;
    };
    // The answers on their way for one window.
    struct Asked {
        xcb_get_property_cookie_t identity{0};
        xcb_get_property_cookie_t windowClass{0};
        TitleCookies title{{0}, {0}};
        bool titleAsked = false;
    };
    // The SearchIdentity entry that the names go back to, as it was when
    // the search began.
    struct Entry {
        bool remembered = false;
        uint32_t selectSequence = 0;
        uint64_t generation = 0;
    };
    struct Candidate {
        Names names;
        Asked asked;
        Entry entry;
    };

    bool ClassMatches(const Names& n) const {
        return !className_ ||
               (!n.windowClass.empty() && _wcsicmp(n.windowClass.c_str(), className_) == 0);
    }
    // Asked only once the class is known, so that it can decide.
    bool TitleNeeded(const Names& n) const { return windowName_ && ClassMatches(n); }

    // Other processes' windows: their remembered names where they can be
    // trusted, and an entry for each (its events selected first, while the
    // lock is held, so that every change from now on is told and the
    // reading thread finds the entry for it).
    void TakeRememberedNames(bool trusted, bool wholeTree) {
        std::lock_guard<std::mutex> guard(S().lock);
        auto& identities = S().identities;
        for (size_t i = 0; i < windows_.size(); ++i) {
            xcb_window_t w = windows_[i];
            Candidate& candidate = candidates_[i];
            if (x11::OwnResource(w))
                continue;
            auto found = identities.find(w);
            if (found == identities.end()) {
                xcb_void_cookie_t select =
                    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &kForeignEvents);
                found = identities.emplace(w, SearchIdentity{}).first;
                found->second.selectSequence = select.sequence;
            } else if (trusted && found->second.known) {
                Names& n = candidate.names;
                n.classKnown = true;
                n.windowClass = found->second.windowClass;
                n.titleKnown = found->second.titleKnown;
                n.title = found->second.title;
                if (n.titleKnown || !TitleNeeded(n))
                    continue;
            }
            candidate.entry = Entry{true, found->second.selectSequence, found->second.generation};
        }
        // Bounded: a window destroyed takes its entry along; what remains
        // of windows that left the tree in other ways goes here.
        if (wholeTree && identities.size() > windows_.size() + kSpareIdentities) {
            std::vector<xcb_window_t> sorted(windows_);
            std::sort(sorted.begin(), sorted.end());
            std::erase_if(identities, [&](const auto& entry) {
                return !std::binary_search(sorted.begin(), sorted.end(), entry.first);
            });
        }
    }

    void AskIdentities() {
        xcb_atom_t identityAtom = x11::Atom("_ZESTARO_IDENTITY");
        for (size_t i = 0; i < windows_.size(); ++i)
            if (!candidates_[i].names.classKnown)
                candidates_[i].asked.identity = x11::RequestProperty(windows_[i], identityAtom);
    }

    // A device window's identity gives both names; any other window is
    // asked for its class (and its title too when only the title decides).
    void ReadIdentitiesAskClasses() {
        for (size_t i = 0; i < windows_.size(); ++i) {
            Names& n = candidates_[i].names;
            Asked& asked = candidates_[i].asked;
            if (n.classKnown)
                continue;
            x11::Property identity = x11::ReadProperty(asked.identity);
            n.exists = identity.windowExists;
            if (!n.exists || IdentityOf(identity, &n.windowClass, &n.title)) {
                n.classKnown = n.titleKnown = true;
                continue;
            }
            asked.windowClass = x11::RequestProperty(windows_[i], XCB_ATOM_WM_CLASS);
            if (windowName_ && !className_) {
                asked.title = RequestTitle(windows_[i]);
                asked.titleAsked = true;
            }
        }
    }

    void ReadClasses() {
        for (Candidate& candidate : candidates_) {
            if (candidate.names.classKnown)
                continue;
            candidate.names.windowClass = ClassOf(x11::ReadProperty(candidate.asked.windowClass));
            candidate.names.classKnown = true;
        }
    }

    void AskTitlesOfMatchingClasses() {
        for (size_t i = 0; i < windows_.size(); ++i) {
            Names& n = candidates_[i].names;
            Asked& asked = candidates_[i].asked;
            if (n.exists && !n.titleKnown && !asked.titleAsked && TitleNeeded(n)) {
                asked.title = RequestTitle(windows_[i]);
                asked.titleAsked = true;
            }
        }
    }

    void ReadTitles() {
        for (Candidate& candidate : candidates_) {
            if (candidate.asked.titleAsked && !candidate.names.titleKnown) {
                candidate.names.title = ReadTitle(candidate.asked.title);
                candidate.names.titleKnown = true;
            }
        }
    }

    // The names read go back to their entries, unless a change of them came
    // while the answers were on their way.
    void RememberNames() {
        std::lock_guard<std::mutex> guard(S().lock);
        auto& identities = S().identities;
        for (size_t i = 0; i < windows_.size(); ++i) {
            const Candidate& candidate = candidates_[i];
            if (!candidate.entry.remembered)
                continue;
            auto found = identities.find(windows_[i]);
            // Only the entry made for this very window, unchanged since.
            if (found == identities.end() ||
                found->second.selectSequence != candidate.entry.selectSequence)
                continue;
            if (!candidate.names.exists) {
                identities.erase(found); // gone before it could be asked
                continue;
            }
            if (found->second.generation != candidate.entry.generation)
                continue;
            found->second.known = true;
            found->second.windowClass = candidate.names.windowClass;
            found->second.titleKnown = candidate.names.titleKnown;
            found->second.title = candidate.names.title;
        }
    }

    HWND FirstMatch() const {
        for (size_t i = 0; i < windows_.size(); ++i) {
            const Names& n = candidates_[i].names;
            if (n.exists && ClassMatches(n) && (!windowName_ || n.title == windowName_))
                return HwndOf(windows_[i]);
        }
        return nullptr;
    }

    const std::vector<xcb_window_t>& windows_;
    LPCWSTR className_;
    LPCWSTR windowName_;
    std::vector<Candidate> candidates_;
    xcb_connection_t* c_ = nullptr;
};

HWND FindAmong(const std::vector<xcb_window_t>& windows, LPCWSTR className, LPCWSTR windowName,
               bool trusted, bool wholeTree) {
    return WindowSearch(windows, className, windowName).Run(trusted, wholeTree);
}

} // namespace

HWND FindWindow(LPCWSTR className, LPCWSTR windowName) {
    if (!x11::Connection())
        return nullptr;
    uint32_t mark = 0;
    std::vector<xcb_window_t> windows = x11::TopLevelWindowsMarked(&mark);
    bool trusted = x11::WaitMark(mark);
    std::reverse(windows.begin(), windows.end()); // top first
    bool onDesktop = desktop::OnDesktop();
    HWND found = FindAmong(windows, className, windowName, trusted, !onDesktop);
    // On a desktop a companion's strip sits inside the suite's framed window.
    if (!found && onDesktop)
        found = FindAmong(SuiteWindowsInside(windows), className, windowName, false, false);
    return found;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback)
        return FALSE;
    std::vector<xcb_window_t> windows = x11::TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (!callback(HwndOf(*it), param))
            break;
    return TRUE;
}

HWND GetDesktopWindow() {
    return HwndOf(x11::Root());
}

HWND GetWindow(HWND hwnd, UINT relation) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (w && (w->IsChild() || relation == GW_CHILD || relation == GW_OWNER)) {
            if (relation == GW_CHILD)
                return w->children.empty() ? nullptr : w->children.front();
            if (relation == GW_OWNER)
                return w->IsChild() ? nullptr : w->owner;
            std::shared_ptr<Window> parent = FindLocked(w->parent);
            if (!parent)
                return nullptr;
            const std::vector<HWND>& siblings = parent->children;
            auto at = std::find(siblings.begin(), siblings.end(), hwnd);
            switch (relation) {
            case GW_HWNDFIRST:
                return siblings.front();
            case GW_HWNDLAST:
                return siblings.back();
            case GW_HWNDNEXT:
                return at + 1 < siblings.end() ? *(at + 1) : nullptr;
            case GW_HWNDPREV:
                return at != siblings.begin() ? *(at - 1) : nullptr;
            default:
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        }
    }
    if (relation == GW_OWNER)
        return GetParent(hwnd);
    // Top-level windows: the root window's children, top first.
    bool desktop = hwnd == nullptr || hwnd == GetDesktopWindow();
    if (!desktop && !IsTopLevelValue(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (desktop && relation != GW_CHILD && relation != GW_HWNDFIRST && relation != GW_HWNDLAST)
        return nullptr;
    // A walk asks the server once, at its start from the desktop; its steps
    // from one window to the next use that answer while it holds.
    std::vector<xcb_window_t> windows; // bottom first
    if (desktop || !x11::KnownTopLevelWindows(&windows) ||
        std::find(windows.begin(), windows.end(), XOf(hwnd)) == windows.end())
        windows = x11::TopLevelWindows();
    if (windows.empty())
        return nullptr;
    switch (relation) {
    case GW_CHILD:
        return desktop ? HwndOf(windows.back()) : nullptr;
    case GW_HWNDFIRST:
        return HwndOf(windows.back());
    case GW_HWNDLAST:
        return HwndOf(windows.front());
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        auto at = std::find(windows.begin(), windows.end(), XOf(hwnd));
        if (at == windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (relation == GW_HWNDNEXT)
            return at == windows.begin() ? nullptr : HwndOf(*(at - 1));
        return at + 1 == windows.end() ? nullptr : HwndOf(*(at + 1));
    }
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetParent(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd))
            return w->IsChild() ? w->parent : w->owner;
    }
    if (!IsTopLevelValue(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    ForeignWindow identity;
    if (!ForeignIdentity(XOf(hwnd), &identity)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return HwndOf(identity.owner);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd)) {
            if (processId)
                *processId = DWORD(getpid());
            return w->threadId;
        }
    }
    ForeignWindow identity;
    if (!ForeignIdentity(XOf(hwnd), &identity) || !identity.pidKnown) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = identity.pid;
    // Other programs' windows say which thread made them; for any other X
    // client the main thread, whose id is the process id.
    return identity.thread ? identity.thread : identity.pid;
}

// --- Names ---

int GetClassName(HWND hwnd, LPWSTR className, int maxCount) {
    if (!className || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    className[0] = 0;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd))
            return CopyText(w->windowClass->name, className, maxCount);
    }
    ForeignWindow identity;
    if (!ForeignIdentity(XOf(hwnd), &identity)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(identity.windowClass, className, maxCount);
}

int GetWindowText(HWND hwnd, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0)
        return 0;
    text[0] = 0;
    bool own = false;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        own = FindLocked(hwnd) != nullptr;
    }
    if (own)
        return int(SendMessage(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(text)));
    ForeignWindow identity;
    if (!ForeignIdentity(XOf(hwnd), &identity)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return CopyText(identity.title, text, maxCount);
}

int GetWindowTextLength(HWND hwnd) {
    bool own = false;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        own = FindLocked(hwnd) != nullptr;
    }
    if (own)
        return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    ForeignWindow identity;
    if (!ForeignIdentity(XOf(hwnd), &identity)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return int(identity.title.size());
}

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (!FindLocked(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE
                                                                                         : FALSE;
}

UINT RegisterWindowMessage(LPCWSTR name) {
    if (!name || !name[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Registered names compare without regard to case.
    std::u16string lower(name);
    for (char16_t& ch : lower)
        ch = towlower(ch);
    if (x11::Connection()) {
        xcb_atom_t atom = x11::Atom(("ZESTARO_MESSAGE " + Utf8FromWide(lower)).c_str());
        if (atom != 0 && atom <= 0x3FFF)
            return 0xC000 + atom;
        return 0;
    }
    // Without a display the number only has to hold within this process.
    static std::mutex lock;
    static std::vector<std::u16string>* local = new std::vector<std::u16string>;
    std::lock_guard<std::mutex> guard(lock);
    auto at = std::find(local->begin(), local->end(), lower);
    if (at == local->end()) {
        if (local->size() >= 0x1000)
            return 0;
        local->push_back(lower);
        at = local->end() - 1;
    }
    return UINT(0xF000 + (at - local->begin()));
}

// --- Shell hook ---

BOOL RegisterShellHookWindow(HWND hwnd) {
    UINT message = RegisterWindowMessage(u"SHELLHOOK");
    xcb_connection_t* c = x11::Connection();
    if (!c || message == 0)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (!FindLocked(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        S().shellHookMessage = message;
        if (std::find(S().shellHooks.begin(), S().shellHooks.end(), hwnd) == S().shellHooks.end())
            S().shellHooks.push_back(hwnd);
    }
    x11::WatchTopLevels();
    x11::Sync();
    return TRUE;
}

namespace platform::win {

void HandleTopLevelMapped(xcb_window_t window) {
    // On a desktop the window mapped is the manager's frame: the hooks are
    // told of the program window inside it.
    if (desktop::OnDesktop()) {
        {
            std::lock_guard<std::mutex> guard(S().lock);
            if (S().shellHooks.empty())
                return;
        }
        window = ClientWindowOf(window);
    }
    std::lock_guard<std::mutex> guard(S().lock);
    for (HWND hook : S().shellHooks) {
        std::shared_ptr<Window> w = FindLocked(hook);
        if (!w)
            continue;
        MSG msg{};
        msg.hwnd = hook;
        msg.message = S().shellHookMessage;
        msg.wParam = HSHELL_WINDOWCREATED;
        msg.lParam = reinterpret_cast<LPARAM>(HwndOf(window));
        msg.time = GetTickCount();
        PostLocked(w, msg);
    }
}

} // namespace platform::win

// --- Visibility, places ---

BOOL IsWindowVisible(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd))
            return IsShownLocked(*w) ? TRUE : FALSE;
    }
    ForeignWindow identity;
    return ForeignIdentity(XOf(hwnd), &identity) && identity.visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd)) {
            *rect = RECT{0, 0, w->Width(), w->Height()};
            return TRUE;
        }
    }
    RECT r;
    if (!IsTopLevelValue(hwnd) || !ForeignGeometry(XOf(hwnd), &r)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect)
        return FALSE;
    POINT origin;
    RECT client;
    if (hwnd == GetDesktopWindow()) {
        int width = 0;
        int height = 0;
        device::DisplaySize(&width, &height);
        *rect = RECT{0, 0, width, height};
        return TRUE;
    }
    if (!ClientOrigin(hwnd, &origin) || !GetClientRect(hwnd, &client)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    POINT origin;
    if (!point || !ClientOrigin(hwnd, &origin))
        return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    POINT origin;
    if (!point || !ClientOrigin(hwnd, &origin))
        return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// --- Foreground ---

BOOL SetForegroundWindow(HWND hwnd) {
    uintptr_t value = reinterpret_cast<uintptr_t>(hwnd);
    bool withOwned = (value & 1) != 0;
    hwnd = reinterpret_cast<HWND>(value & ~uintptr_t(1));
    {
        // A child window brings its top-level window forward.
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> top = TopLevelOfLocked(FindLocked(hwnd)))
            hwnd = top->hwnd;
    }
    xcb_connection_t* c = x11::Connection();
    if (!c || !IsTopLevelValue(hwnd) || !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    xcb_window_t window = XOf(hwnd);
    uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    x11::TopLevelsChanged();
    xcb_window_t focus = window;
    if (withOwned) {
        // Its owned windows come along, above it and in their own order.
        std::vector<xcb_window_t> windows = x11::TopLevelWindows();
        std::vector<xcb_get_property_cookie_t> owners;
        std::vector<xcb_get_window_attributes_cookie_t> states;
        for (xcb_window_t w : windows) {
            owners.push_back(x11::RequestProperty(w, XCB_ATOM_WM_TRANSIENT_FOR));
            states.push_back(xcb_get_window_attributes(c, w));
        }
        for (size_t i = 0; i < windows.size(); ++i) {
            x11::Property owner = x11::ReadProperty(owners[i]);
            x11::Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, states[i], nullptr));
            uint32_t ownerWindow = 0;
            if (owner.found && owner.format == 32 && owner.data.size() >= 4)
                memcpy(&ownerWindow, owner.data.data(), 4);
            if (ownerWindow == window && windows[i] != window) {
                xcb_configure_window(c, windows[i], XCB_CONFIG_WINDOW_STACK_MODE, &above);
                x11::TopLevelsChanged();
                if (a && a->map_state == XCB_MAP_STATE_VIEWABLE)
                    focus = windows[i];
            }
        }
    }
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, focus, XCB_CURRENT_TIME);
    x11::Sync();
    return TRUE;
}

HWND GetForegroundWindow() {
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return nullptr;
    x11::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus)
        return nullptr;
    xcb_window_t window = focus->focus;
    xcb_window_t root = x11::Root();
    if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root)
        return nullptr;
    // The focus may be inside another client's window: its top-level window
    // is the root's child above it.
    for (int depth = 0; depth < 64; ++depth) {
        x11::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return nullptr;
        xcb_window_t parent = tree->parent;
        if (parent == root || parent == XCB_NONE)
            return HwndOf(window);
        window = parent;
    }
    return nullptr;
}
