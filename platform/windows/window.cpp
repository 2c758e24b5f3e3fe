// Window classes and the windows of this process: creating, destroying,
// placing, their data, relations, focus, capture and the default procedure.
// A window belongs to the thread that made it; what another thread asks of
// it runs on that thread (the threading rule: x11_windows.h).
#include "controls.h"
#include "compositor_windows.h"
#include "desktop.h"
#include "desktop_wm.h"
#include "wingdi.h"
#include "device_services.h"
#include "wstr.h"
#include "x11.h"
#include "x11_windows.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

// Error values set by the class registration, lookup and creation code below.
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L

// Declared here for the default procedure's WM_ERASEBKGND case, which fills the client area with
// the class brush.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

namespace platform::win {

// Looks the handle up in the process's window map, with S().lock held by the caller; a null handle
// or one not in the map gives null, and callers then fall back to IsTopLevelValue for windows of
// other processes.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    auto found = S().windows.find(hwnd);
    return found == S().windows.end() ? nullptr : found->second;
}

// X window 0 gives null without a lookup; any other X window is turned into a handle by HwndOf and
// looked up.
std::shared_ptr<Window> FindByXLocked(xcb_window_t window) {
    return window ? FindLocked(HwndOf(window)) : nullptr;
}

// Climbs parent links until a window that is not a child; a parent no longer in the map ends the
// walk with null rather than with a child.
std::shared_ptr<Window> TopLevelOfLocked(std::shared_ptr<Window> window) {
    while (window && window->IsChild())
        window = FindLocked(window->parent);
    return window;
}

// The walk starts at hwnd itself, so IsDescendantLocked(a, a) is true, and it stops at the first
// top-level window, so owners never count as ancestors.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
    for (std::shared_ptr<Window> w = FindLocked(hwnd); w;
         w = w->IsChild() ? FindLocked(w->parent) : nullptr) {
        if (w->hwnd == ancestor)
            return true;
    }
    return false;
}

// Visible only when the window and every parent up to its top-level window carry WS_VISIBLE; a
// child whose parent is gone counts as hidden.
bool IsShownLocked(const Window& window) {
    if (!(window.style & WS_VISIBLE))
        return false;
    if (!window.IsChild())
        return true;
    std::shared_ptr<Window> parent = FindLocked(window.parent);
    return parent && IsShownLocked(*parent);
}

// Sums rect.left and rect.top of each child level, starting with the window itself, giving its
// offset in its top-level window; a child at (10,5) inside a child at (20,30) gives (30,35), and a
// top-level window gives (0,0).
POINT ClientOriginLocked(const Window& window) {
    POINT origin = {0, 0};
    const Window* w = &window;
    // Keeps the parent's record alive while w points into it.
    std::shared_ptr<Window> keep;
    while (w && w->IsChild()) {
        origin.x += w->rect.left;
        origin.y += w->rect.top;
        keep = FindLocked(w->parent);
        w = keep.get();
    }
    return origin;
}

namespace {

// Linear search in registration order; names compare without regard to case, so "Main" and "MAIN"
// are one class.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
    for (auto& c : S().classes)
        if (_wcsicmp(c->name.c_str(), name) == 0)
            return c;
    return nullptr;
}

// Collects a window and everything below it, parents before children.
void SubtreeLocked(HWND hwnd, std::vector<std::shared_ptr<Window>>* out) {
    // An unknown handle adds nothing, so an empty result means hwnd is no window of this process;
    // UpdateWindow relies on that.
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w)
        return;
    out->push_back(w);
    for (HWND child : w->children)
        SubtreeLocked(child, out);
}

// WM_DESTROY reaches the window before its children, recursively; each child list is copied under
// the lock and the lock dropped before a procedure runs, because procedures call back into this
// layer.
void SendDestroy(HWND hwnd) {
    CallProc(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd))
            children = w->children;
    }
    for (HWND child : children)
        SendDestroy(child);
}

// Runs `kind` on the thread that owns the window and waits for it.
LRESULT RunOnOwnerThread(std::unique_lock<std::mutex>& lk, const std::shared_ptr<Window>& window,
                         SentMessage::Kind kind) {
    // A thread that has ended, or a queue already marked dead, answers 0 at once.
    std::shared_ptr<ThreadQueue> target = QueueLocked(window->threadId);
    if (!target || !target->alive)
        return 0;
    // The caller's queue is the waiter, so Complete on the owner thread wakes this thread; while
    // it waits, messages sent to this thread still run.
    auto sent = NewSentMessage(kind, window->hwnd, 0, 0, 0, CurrentQueueLocked());
    target->incoming.push_back(sent);
    WakeLocked(*target);
    // No deadline: the caller waits as long as the owner takes, and the result is read only once
    // done is set.
    WaitForAnswerLocked(lk, sent, Clock::time_point::max());
    return sent->result;
}

// The display size with a top band of TaskbarHeight() taken off, capped at the height; a 1920 by
// 1080 display with a 48-pixel bar gives {0, 48, 1920, 1080}.
RECT WorkArea() {
    int width = 0;
    int height = 0;
    device::DisplaySize(&width, &height);
    RECT work = {0, 0, width, height};
    work.top = std::min(height, TaskbarHeight());
    return work;
}

// An 8-bit property of the given type, as many bytes as the string holds, embedded null characters
// included.
void SetStringProperty(xcb_window_t window, const char* name, const char* type,
                       const std::string& value) {
    x11::SetProperty(window, x11::Atom(name), x11::Atom(type), 8, value.data(),
                     uint32_t(value.size()));
}

// Returns 0 without a display connection, which MakeHandle turns into ERROR_GEN_FAILURE.
xcb_window_t CreateXWindow(const Window& w, const std::u16string& className) {
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return 0;
    xcb_window_t xw = xcb_generate_id(c);
    // No background: the window's own buffer is put back on every expose, so
    // the server never clears what the program drew.
    // Not the window's own structure events: nothing here needs them, and
    // the answers to other programs' sends go out to the watchers of this
    // window as such events, which would wake this process for nothing.
    // On a desktop the windows a window owns sit inside it, and a window
    // that takes no activation goes into the program's framed window, else
    // stays out of the manager's hands (desktop_wm.h).
    xcb_window_t parent = x11::Root();
    int x = w.rect.left, y = w.rect.top;
    bool onDesktop = desktop::OnDesktop();
    // On a desktop an owned window or a no-activate window is positioned here; embedded tells
    // whether EmbeddedPlacement put it inside another X window, in which case it may also change
    // x, y and parent.
    bool placedByUs = onDesktop && (w.owner || (w.exStyle & WS_EX_NOACTIVATE));
    bool embedded = placedByUs && EmbeddedPlacement(w.owner, &x, &y, &parent, true);
    uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // Values follow the mask's bit order: back pixmap, override-redirect (set only when placed
    // here but not embedded), then the event mask.
    uint32_t values[] = {XCB_BACK_PIXMAP_NONE, placedByUs && !embedded ? 1u : 0u,
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_1_MOTION |
                             XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                             XCB_EVENT_MASK_FOCUS_CHANGE};
    // X refuses zero sizes, so an empty window is made 1 by 1 on the server while the record keeps
    // its own size.
    xcb_create_window(c, x11::RootDepth(), xw, parent, int16_t(x), int16_t(y),
                      uint16_t(std::max(1, w.Width())), uint16_t(std::max(1, w.Height())), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x11::RootVisual(), mask, values);
    x11::TopLevelsChanged();
    // WM_CLASS holds instance and class name; both are the window class.
    std::string name = Utf8FromWide(className);
    // Two null-terminated copies of the class name: class "Main" gives "Main\0Main\0".
    std::string classHint = name + '\0' + name + '\0';
    SetStringProperty(xw, "WM_CLASS", "STRING", classHint);
    PublishTitle(xw, className, w.title);
    // The process id and the creating thread's id are published on the window as 32-bit cardinals.
    uint32_t pid = uint32_t(getpid());
    x11::SetProperty(xw, x11::Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, &pid, 1);
    uint32_t thread = w.threadId;
    x11::SetProperty(xw, x11::Atom("_ZESTARO_THREAD"), XCB_ATOM_CARDINAL, 32, &thread, 1);
    // WM_PROTOCOLS listing WM_DELETE_WINDOW asks the window manager to send a close request rather
    // than cut the client off.
    xcb_atom_t deleteWindow = x11::Atom("WM_DELETE_WINDOW");
    x11::SetProperty(xw, x11::Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, &deleteWindow, 1);
    // An owned window is marked transient for its owner's X window; when XOf gives 0 no such
    // property is set.
    if (xcb_window_t owner = XOf(w.owner))
        x11::SetProperty(xw, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, &owner, 1);
    // Only windows the manager handles get the desktop hints with their size.
    if (onDesktop && !placedByUs)
        SetDesktopHints(xw, w.Width(), w.Height());
    return xw;
}

} // namespace

void PublishTitle(xcb_window_t window, const std::u16string& className,
                  const std::u16string& title) {
    // _NET_WM_NAME carries the title in UTF-8; WM_NAME in Latin-1 for
    // clients that read only that.
    SetStringProperty(window, "_NET_WM_NAME", "UTF8_STRING", Utf8FromWide(title));
    // Characters above 0xFF become '?', so a title "A€" is published as "A?".
    std::string latin;
    for (char16_t ch : title)
        latin += ch < 0x100 ? char(ch) : '?';
    SetStringProperty(window, "WM_NAME", "STRING", latin);
    // Class and title in one property, so that a search reads one
    // property per window.
    SetStringProperty(window, "_ZESTARO_IDENTITY", "UTF8_STRING",
                      Utf8FromWide(className) + '\0' + Utf8FromWide(title));
}

// Drops what the shared state still holds for a destroyed handle: its timers in every thread's
// queue, focus, capture and both handle lists; the map entry itself is removed by DestroyWindow,
// which calls this with the lock held.
void ForgetWindowLocked(HWND hwnd) {
    State& s = S();
    for (auto& [id, q] : s.queues) {
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                       [&](const Timer& t) { return t.hwnd == hwnd; }),
                        q->timers.end());
    }
    if (s.focus == hwnd)
        s.focus = nullptr;
    if (s.capture == hwnd)
        s.capture = nullptr;
    s.shellHooks.erase(std::remove(s.shellHooks.begin(), s.shellHooks.end(), hwnd),
                       s.shellHooks.end());
    s.backKeyOverrides.erase(
        std::remove(s.backKeyOverrides.begin(), s.backKeyOverrides.end(), hwnd),
        s.backKeyOverrides.end());
}

} // namespace platform::win

using namespace platform::win;
using platform::PixelBuffer;
namespace x11 = platform::x11;

// --- Classes ---

ATOM RegisterClass(const WNDCLASS* wndClass) {
    // Class names are 1 to 256 characters, as on the device.
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc ||
        !wndClass->lpszClassName[0] || wcsnlen(wndClass->lpszClassName, 257) > 256) {
        // Fails for a null class, name or procedure, an empty name, or a name over 256 characters;
        // wcsnlen stops at 257, so no more than that is read.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> guard(S().lock);
    // Names are unique without regard to case.
    if (FindClassLocked(wndClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wndClass->lpszClassName;
    // The copy keeps no pointers to the caller's strings: the name lives in c->name, which
    // GetClassInfo points back into, and the menu name is not kept.
    c->wc = *wndClass;
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    S().classes.push_back(c);
    // The atom is 0xC000 plus the list's new size, so the first class registered gives 0xC001.
    return ATOM(0xC000 + S().classes.size());
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
    if (!className)
        return FALSE;
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<WindowClass> c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A class used by any live window of this process stays registered.
    for (auto& [hwnd, w] : S().windows) {
        if (w->windowClass == c) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    }
    auto& classes = S().classes;
    classes.erase(std::remove(classes.begin(), classes.end(), c), classes.end());
    return TRUE;
}

// Copies the stored WNDCLASS; lpszMenuName comes back null, since registration cleared it.
BOOL GetClassInfo(HINSTANCE, LPCWSTR className, LPWNDCLASS wndClass) {
    if (!className || !wndClass)
        return FALSE;
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<WindowClass> c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wndClass = c->wc;
    wndClass->lpszClassName = c->name.c_str(); // classes are never freed while registered
    return TRUE;
}

// --- Creating and destroying ---

namespace {

// The layer's own control classes, registered on first use.
void RegisterOwnControls() {
    // call_once registers the controls once per process, even when several threads create their
    // first windows at the same time.
    static std::once_flag controls;
    std::call_once(controls, [] {
        platform::controls::RegisterTreeView();
        platform::controls::RegisterEdit();
        platform::controls::RegisterListBoxClass();
    });
}

// The new window's record with its class, parent or owner, names and
// style; null (and the error set) when the class or the parent is not there.
std::shared_ptr<Window> NewWindowRecord(DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                                        DWORD style, HWND parent, HMENU menu, HINSTANCE instance) {
    auto w = std::make_shared<Window>();
    // WS_CHILD alone decides child or top-level; for a top-level window the parent argument names
    // its owner.
    bool child = (style & WS_CHILD) != 0;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        w->windowClass = FindClassLocked(className);
        if (!w->windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (child) {
            std::shared_ptr<Window> p = FindLocked(parent);
            // A parent being destroyed takes no new children, so the subtree DestroyWindow
            // collected stays complete.
            if (!p || p->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            w->parent = parent;
            // For a child the menu argument carries its control id, read back by GetDlgItem and
            // GetDlgCtrlID.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else if (parent) {
            // The owner of a top-level window is a top-level window.
            std::shared_ptr<Window> p = TopLevelOfLocked(FindLocked(parent));
            // The owner is the top-level window above parent; a handle not in the map but with a
            // top-level value is kept as it is, and anything else gives no owner.
            w->owner = p ? p->hwnd : (IsTopLevelValue(parent) ? parent : nullptr);
        }
    }
    w->title = windowName ? std::u16string(windowName) : std::u16string();
    // The class procedure is copied, so a later SetWindowLong with GWL_WNDPROC changes only this
    // window.
    w->proc = w->windowClass->wc.lpfnWndProc;
    w->instance = instance;
    w->style = style & ~WS_VISIBLE; // shown after WM_CREATE
    w->exStyle = exStyle;
    // The creating thread owns the window: sends and destroys from other threads are queued to it.
    w->threadId = CurrentThreadId();
    return w;
}

// The window's rectangle: CW_USEDEFAULT is the parent's corner and no size
// for a child, the work area for a top-level window.
RECT PlacementOf(bool child, int x, int y, int width, int height) {
    // For a child, CW_USEDEFAULT in x zeroes both x and y, and in width zeroes both sizes,
    // whatever y and height hold.
    if (child) {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (width == CW_USEDEFAULT)
            width = height = 0;
    } else if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
        // Top-level: the work area's corner, size or both; on a 1920 by 1080 display with a
        // 48-pixel bar, CW_USEDEFAULT everywhere gives {0, 48, 1920, 1080}.
        RECT work = WorkArea();
        if (x == CW_USEDEFAULT) {
            x = work.left;
            y = work.top;
        }
        if (width == CW_USEDEFAULT) {
            width = work.right - work.left;
            height = work.bottom - work.top;
        }
    }
    // A width of -5 becomes 0, so the rectangle is empty rather than inverted; values above 32767
    // are cut to 32767.
    width = std::clamp(width, 0, 32767);
    height = std::clamp(height, 0, 32767);
    return RECT{x, y, x + width, y + height};
}

// Gives the window its handle: the next child value, or for a top-level
// window its X window and pixel buffer. False without a display.
bool MakeHandle(Window& w) {
    if (w.IsChild()) {
        std::lock_guard<std::mutex> guard(S().lock);
        // Twice a counter that only grows, added to kChildBase: the first child gets kChildBase +
        // 2, the next kChildBase + 4, so child handles do not repeat within the process.
        w.hwnd = reinterpret_cast<HWND>(kChildBase + 2 * ++S().nextChild);
        return true;
    }
    // A top-level handle is derived from its X window by HwndOf, which XOf reverses elsewhere.
    w.xwindow = CreateXWindow(w, w.windowClass->name);
    if (!w.xwindow) {
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    w.hwnd = HwndOf(w.xwindow);
    // Only top-level windows get a pixel buffer, sized to the window.
    w.buffer = std::make_shared<PixelBuffer>();
    ResizeBuffer(w.buffer, w.Width(), w.Height());
    return true;
}

// Enters the window among this process's windows (and its parent's children).
void AddWindow(const std::shared_ptr<Window>& w) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        // The creating thread gets its queue before its first window is entered, so sends from
        // other threads find a queue for it.
        CurrentQueueLocked();
        S().windows[w->hwnd] = w;
        // A child is appended last among its siblings; a top-level window is appended to the
        // process's top-level list.
        if (w->IsChild())
            FindLocked(w->parent)->children.push_back(w->hwnd);
        else
            S().topLevels.push_back(w->hwnd);
    }
    if (!w->IsChild())
        x11::Sync(); // other processes can find it from now on
}

// WM_CREATE, then WM_SIZE and the showing; false when the window refused
// to be created or destroyed itself meanwhile.
bool RunCreation(const std::shared_ptr<Window>& w, CREATESTRUCT* cs, DWORD style) {
    HWND hwnd = w->hwnd;
    // A procedure answering -1 refuses creation: the window is destroyed again and CreateWindowEx
    // returns null.
    if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(S().lock);
        // destroying also catches a destroy that has started but not yet removed the map entry.
        if (!FindLocked(hwnd) || w->destroying)
            return false;
        // created marks the window past WM_CREATE, and the whole window is invalidated with
        // erasing so its first paint covers all of it.
        w->created = true;
        InvalidateLocked(w, nullptr, true);
    }
    // WM_SIZE carries the placed size and goes out before any showing.
    CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->Width(), w->Height()));
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    return true;
}

} // namespace

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    LPVOID param) {
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RegisterOwnControls();
    std::shared_ptr<Window> w =
        NewWindowRecord(exStyle, className, windowName, style, parent, menu, instance);
    if (!w)
        return nullptr;
    // Placement comes after the record so that IsChild already reflects the style.
    w->rect = PlacementOf(w->IsChild(), x, y, width, height);
    if (!MakeHandle(*w))
        return nullptr; // no display
    AddWindow(w);
    // The creation data carries the placed position and size instead of the requested values, so
    // CW_USEDEFAULT never reaches WM_CREATE.
    CREATESTRUCT cs{
        param,      instance,    menu,         parent,      w->Height(),
        w->Width(), w->rect.top, w->rect.left, LONG(style), windowName ? windowName : u"",
        className,  exStyle};
    return RunCreation(w, &cs, style) ? w->hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    std::unique_lock<std::mutex> lk(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        lk.unlock();
        // Not ours but a top-level value: the destroy is sent to the owning process, and the
        // result is TRUE when it was delivered or answered nonzero.
        if (IsTopLevelValue(hwnd)) {
            bool delivered = false;
            LRESULT r = RemoteSend(hwnd, SentMessage::Kind::Destroy, 0, 0, 0, &delivered);
            return delivered || r ? TRUE : FALSE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A window of another thread of this process is destroyed on that thread while this thread
    // waits.
    if (w->threadId != CurrentThreadId())
        return RunOnOwnerThread(lk, w, SentMessage::Kind::Destroy) ? TRUE : FALSE;
    // A second destroy while one is in progress, such as from a WM_DESTROY handler, returns FALSE
    // instead of running again.
    if (w->destroying)
        return FALSE;

    // Every window below is marked before any procedure runs, so MoveFocus, NewWindowRecord and
    // later DestroyWindow calls treat the whole subtree as going away while the lock is released.
    std::vector<std::shared_ptr<Window>> subtree;
    SubtreeLocked(hwnd, &subtree);
    for (auto& each : subtree)
        each->destroying = true;
    // Top-level windows owned by this one are destroyed before it; those already being destroyed
    // are left to the call that started it.
    std::vector<HWND> owned;
    for (HWND top : S().topLevels) {
        std::shared_ptr<Window> t = FindLocked(top);
        if (t && t->owner == hwnd && !t->destroying)
            owned.push_back(top);
    }
    std::shared_ptr<Window> parent = w->IsChild() ? FindLocked(w->parent) : nullptr;
    // A visible child leaves a hole, so its area in the parent is invalidated with erasing.
    if (parent && IsShownLocked(*w)) {
        RECT area = w->rect;
        InvalidateLocked(parent, &area, true);
    }
    // The lock is released before owned windows are destroyed and WM_DESTROY is sent, because both
    // run window procedures.
    lk.unlock();

    for (HWND o : owned)
        DestroyWindow(o);
    // The X window is unmapped first so it leaves the screen at once; it is destroyed only at the
    // end.
    if (w->xwindow) {
        if (xcb_connection_t* c = x11::Connection())
            xcb_unmap_window(c, w->xwindow);
    }
    // WM_DESTROY goes parent first while every record is still in the map, so procedures can still
    // query their windows.
    SendDestroy(hwnd);

    // Sends still queued for any window of the subtree are taken out under the lock and answered 0
    // after it is released, because Complete takes the lock itself.
    std::vector<std::shared_ptr<SentMessage>> unanswered;
    std::vector<std::shared_ptr<PixelBuffer>> buffers;
    lk.lock();
    for (auto& each : subtree) {
        ForgetWindowLocked(each->hwnd);
        for (auto& [id, q] : S().queues) {
            for (auto it = q->incoming.begin(); it != q->incoming.end();) {
                if ((*it)->hwnd == each->hwnd) {
                    unanswered.push_back(*it);
                    it = q->incoming.erase(it);
                } else {
                    ++it;
                }
            }
        }
        S().windows.erase(each->hwnd);
        if (each->buffer) {
            // The drawing code may still hold the buffer's address.
            S().retiredBuffers.push_back(each->buffer);
            buffers.push_back(each->buffer);
        }
    }
    // Only the subtree's root is unlinked from its parent's children or from the top-level list;
    // the others vanish with their map entries.
    if (parent) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
    } else {
        auto& tops = S().topLevels;
        tops.erase(std::remove(tops.begin(), tops.end(), hwnd), tops.end());
    }
    lk.unlock();

    for (auto& sent : unanswered)
        Complete(sent, 0);
    // Resizing to 0 by 0 drops the pixels, while the retired list keeps the buffer objects
    // themselves.
    for (auto& buffer : buffers)
        ResizeBuffer(buffer, 0, 0);
    // The X window is destroyed last, and the change is synced with the server.
    if (w->xwindow) {
        if (xcb_connection_t* c = x11::Connection()) {
            xcb_destroy_window(c, w->xwindow);
            x11::TopLevelsChanged();
            x11::Sync();
        }
    }
    // TRUE once the local destroy has run, whatever the procedures answered.
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (FindLocked(hwnd))
            return TRUE;
    }
    // A handle not of this process is checked on the display: a compositor's window through
    // compositor::Exists, any other by asking the X server for its attributes, where no reply
    // means it is gone.
    if (!IsTopLevelValue(hwnd))
        return FALSE;
    if (compositor::IsCompositorWindow(XOf(hwnd)))
        return compositor::Exists(XOf(hwnd)) ? TRUE : FALSE;
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return FALSE;
    // A round trip to the X server.
    x11::Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, XOf(hwnd)), nullptr));
    return a ? TRUE : FALSE;
}

// --- Showing and placing ---

BOOL ShowWindow(HWND hwnd, int cmdShow) {
    std::unique_lock<std::mutex> lk(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        lk.unlock();
        // Another process's top-level window: shown or hidden directly.
        xcb_connection_t* c = x11::Connection();
        if (!c || !IsWindow(hwnd))
            return FALSE;
        // Only SW_HIDE and SW_MINIMIZE hide; every other command shows, here and below.
        if (cmdShow == SW_HIDE || cmdShow == SW_MINIMIZE)
            xcb_unmap_window(c, XOf(hwnd));
        else
            xcb_map_window(c, XOf(hwnd));
        x11::Sync();
        return TRUE;
    }
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    bool show = cmdShow != SW_HIDE && cmdShow != SW_MINIMIZE;
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    // Becoming visible invalidates the whole window so it paints.
    if (show && !wasVisible)
        InvalidateLocked(w, nullptr, true);
    // A child changing visibility invalidates its area in the parent, which it now uncovers or
    // covers.
    if (w->IsChild() && show != wasVisible) {
        if (std::shared_ptr<Window> parent = FindLocked(w->parent)) {
            RECT area = w->rect;
            InvalidateLocked(parent, &area, true);
        }
    }
    // Activation also needs a show command that activates and a window without WS_EX_NOACTIVATE.
    bool activate = show && !(w->exStyle & WS_EX_NOACTIVATE) && cmdShow != SW_SHOWNA &&
                    cmdShow != SW_SHOWNOACTIVATE;
    xcb_window_t xw = w->xwindow;
    lk.unlock();
    // Only top-level windows have an X window; for a child, showing is the style bit and the
    // invalidation above.
    if (xw) {
        if (xcb_connection_t* c = x11::Connection()) {
            if (show)
                xcb_map_window(c, xw);
            else
                xcb_unmap_window(c, xw);
            if (activate)
                ActivateTopLevel(hwnd);
            x11::Sync();
        }
    }
    // The previous visibility is returned, not success.
    return wasVisible ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
    std::vector<HWND> toPaint;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::vector<std::shared_ptr<Window>> subtree;
        SubtreeLocked(hwnd, &subtree);
        if (subtree.empty()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Each shown window of the subtree with a non-empty invalid rectangle gets WM_PAINT
        // synchronously, parents first; hidden ones keep their invalid area for later.
        for (auto& w : subtree)
            if (IsShownLocked(*w) && !IsRectEmpty(&w->invalid))
                toPaint.push_back(w->hwnd);
    }
    // Sent after the lock is released; SendMessage passes the paint to the owning thread when that
    // is another thread.
    for (HWND each : toPaint)
        SendMessage(each, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    std::unique_lock<std::mutex> lk(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT old = w->rect;
    RECT now = old;
    if (!(flags & SWP_NOMOVE)) {
        now.left = x;
        now.top = y;
    }
    // With SWP_NOSIZE the old size stays; old {10,10,110,60} moved to (20,30) with SWP_NOSIZE
    // gives {20,30,120,80}, with moved true and sized false.
    int width = (flags & SWP_NOSIZE) ? old.right - old.left : std::clamp(cx, 0, 32767);
    int height = (flags & SWP_NOSIZE) ? old.bottom - old.top : std::clamp(cy, 0, 32767);
    now.right = now.left + width;
    now.bottom = now.top + height;
    bool moved = now.left != old.left || now.top != old.top;
    bool sized = width != old.right - old.left || height != old.bottom - old.top;
    w->rect = now;
    std::shared_ptr<Window> parent = w->IsChild() ? FindLocked(w->parent) : nullptr;
    // Z order is the order of the parent's child list: the window is taken out and put back, at
    // the end for HWND_BOTTOM, at the front for HWND_TOP and the topmost values, right after a
    // named sibling, and at the end when that sibling is not found.
    if (parent && !(flags & SWP_NOZORDER)) {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
        auto at = siblings.begin();
        if (insertAfter == HWND_BOTTOM) {
            at = siblings.end();
        } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST &&
                   insertAfter != HWND_NOTOPMOST) {
            at = std::find(siblings.begin(), siblings.end(), insertAfter);
            if (at != siblings.end())
                ++at;
        }
        siblings.insert(at, hwnd);
    }
    // Unless SWP_NOREDRAW, a move or resize invalidates the whole window and, for a shown child,
    // its old area in the parent.
    if (!(flags & SWP_NOREDRAW) && (moved || sized)) {
        InvalidateLocked(w, nullptr, true);
        if (parent && IsShownLocked(*w))
            InvalidateLocked(parent, &old, true);
    }
    // What the X side needs is copied out before the lock is released.
    xcb_window_t xw = w->xwindow;
    HWND owner = w->owner;
    DWORD exStyle = w->exStyle;
    std::shared_ptr<PixelBuffer> buffer = w->buffer;
    lk.unlock();

    if (xw) {
        if (xcb_connection_t* c = x11::Connection()) {
            uint16_t mask = 0;
            // At most six values, x, y, width, height, sibling and stack mode, written in the
            // mask's bit order as xcb_configure_window expects.
            uint32_t values[6];
            int n = 0;
            if (moved) {
                int x = now.left, y = now.top;
                xcb_window_t parentX = 0;
                // Owned or no-activate windows on a desktop may be embedded, and EmbeddedPlacement
                // may then adjust x and y.
                if ((owner || (exStyle & WS_EX_NOACTIVATE)) && desktop::OnDesktop())
                    EmbeddedPlacement(owner, &x, &y, &parentX, false);
                mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
                values[n++] = uint32_t(x);
                values[n++] = uint32_t(y);
            }
            if (sized) {
                mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
                // X refuses zero sizes, so 0 becomes 1 on the server while the record keeps 0.
                values[n++] = uint32_t(std::max(1, width));
                values[n++] = uint32_t(std::max(1, height));
            }
            if (!(flags & SWP_NOZORDER)) {
                // With a sibling that has an X window this one is stacked just below it; otherwise
                // only a stack mode is sent, below for HWND_BOTTOM and above for every other
                // value.
                xcb_window_t sibling = XOf(insertAfter);
                if (sibling && insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
                    mask |= XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE;
                    values[n++] = sibling;
                    values[n++] = XCB_STACK_MODE_BELOW;
                } else {
                    mask |= XCB_CONFIG_WINDOW_STACK_MODE;
                    values[n++] =
                        insertAfter == HWND_BOTTOM ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE;
                }
            }
            if (mask) {
                xcb_configure_window(c, xw, mask, values);
                x11::TopLevelsChanged();
            }
            // Flushed, not synced: no round trip to the server.
            x11::Flush();
        }
        // The pixel buffer follows the new size once the X window has been asked to change.
        if (sized)
            ResizeBuffer(buffer, width, height);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    // WM_SIZE is sent last, after any showing or hiding, with the new size.
    if (sized)
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // Without repaint the move skips invalidation; z order and activation are left alone.
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// --- Window data ---

LONG_PTR GetWindowLong(HWND hwnd, int index) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
        // The parent for a child, the owner for a top-level window.
        return reinterpret_cast<LONG_PTR>(w->IsChild() ? w->parent : w->owner);
    case GWL_ID:
        return w->id;
    case GWL_STYLE:
        return LONG_PTR(w->style);
    case GWL_EXSTYLE:
        return LONG_PTR(w->exStyle);
    case GWL_USERDATA:
        return w->userData;
    default:
        // Unknown indices set ERROR_INVALID_PARAMETER and return 0.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // A null procedure is ignored, though the old one is still returned.
        if (value)
            w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWL_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = LONG_PTR(w->style);
        // Whether it is a child does not change after creation.
        w->style = (DWORD(value) & ~WS_CHILD) | (w->style & WS_CHILD);
        WakeOwnerLocked(*w); // shown now, it may have painting to do
        return old;
    case GWL_EXSTYLE:
        old = LONG_PTR(w->exStyle);
        w->exStyle = DWORD(value);
        return old;
    case GWL_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    // GWL_HINSTANCE and GWL_HWNDPARENT can be read but not set: they land here.
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Top-level windows report 0; a child's id is cut to int.
    return w->IsChild() ? int(w->id) : 0;
}

HWND GetDlgItem(HWND parent, int id) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> p = FindLocked(parent);
    if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only direct children are searched, in z order, and the first match wins when ids repeat.
    for (HWND child : p->children) {
        std::shared_ptr<Window> c = FindLocked(child);
        if (c && int(c->id) == id)
            return child;
    }
    return nullptr;
}

// --- Focus, capture, enabling ---

namespace {

// Moves the keyboard focus; `activate` also brings the focus window's
// top-level window to the front of the display when it is not there.
HWND MoveFocus(HWND hwnd, bool activate) {
    HWND old = nullptr;
    HWND top = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        old = S().focus;
        if (hwnd) {
            std::shared_ptr<Window> w = FindLocked(hwnd);
            // Focus to a window being destroyed fails and leaves the focus as it was.
            if (!w || w->destroying) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            std::shared_ptr<Window> t = TopLevelOfLocked(w);
            if (t) {
                // The top-level window remembers its last focused descendant, even when the focus
                // does not change below.
                t->lastFocus = hwnd;
                top = t->hwnd;
                activate = activate && IsShownLocked(*t) && !(t->exStyle & WS_EX_NOACTIVATE);
            }
        }
        // Setting the focus to the window that already has it sends no messages.
        if (old == hwnd)
            return old;
        S().focus = hwnd;
    }
    // WM_KILLFOCUS goes before WM_SETFOCUS, both outside the lock; an old focus window destroyed
    // meanwhile gets nothing.
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    // GetForegroundWindow is asked outside the lock, and the top-level window is brought forward
    // only when it is not already there.
    if (activate && top && GetForegroundWindow() != top)
        ActivateTopLevel(top);
    return old;
}

} // namespace

HWND SetFocus(HWND hwnd) {
    // SetFocus(nullptr) clears the focus; only WM_KILLFOCUS goes out.
    return MoveFocus(hwnd, true);
}

HWND GetFocus() {
    std::lock_guard<std::mutex> guard(S().lock);
    // A focus handle whose window is gone reads as null.
    return FindLocked(S().focus) ? S().focus : nullptr;
}

HWND SetCapture(HWND hwnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    HWND old = S().capture;
    // An unknown handle leaves the capture unchanged and still returns the current holder.
    if (!FindLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return old;
    }
    S().capture = hwnd;
    return old;
}

BOOL ReleaseCapture() {
    std::lock_guard<std::mutex> guard(S().lock);
    // Clears the capture whichever window held it.
    S().capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().capture;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled = false;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // WM_ENABLE goes out only when the state changes; either way the previous disabled state is
    // returned.
    if (wasDisabled == !enable)
        return wasDisabled;
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd))
            return (w->style & WS_DISABLED) ? FALSE : TRUE;
    }
    // A window of another process counts as enabled exactly when it exists.
    return IsWindow(hwnd);
}

// --- The default window procedure ---

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    // A default paint is an empty BeginPaint and EndPaint pair.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps))
            EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            if (std::shared_ptr<Window> w = FindLocked(hwnd))
                brush = w->windowClass->wc.hbrBackground;
        }
        // wParam is the device context to fill; without a class brush or a context nothing is
        // erased and 0 is returned.
        if (!brush || !wParam)
            return 0;
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
        return 1;
    }
    case WM_SETTEXT: {
        // A null text sets an empty title.
        const WCHAR* text = reinterpret_cast<const WCHAR*>(lParam);
        xcb_window_t xw = 0;
        std::u16string title;
        std::u16string className;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            std::shared_ptr<Window> w = FindLocked(hwnd);
            if (!w)
                return FALSE;
            w->title = text ? text : u"";
            xw = w->xwindow;
            title = w->title;
            className = w->windowClass->name;
        }
        // Only top-level windows publish the title on the display.
        if (xw) {
            PublishTitle(xw, className, title);
            x11::Sync();
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        WCHAR* buffer = reinterpret_cast<WCHAR*>(lParam);
        // wParam is the buffer size in characters including the terminator: title "Hello" with
        // wParam 4 gives "Hel" and returns 3.
        if (!buffer || wParam == 0)
            return 0;
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w) {
            buffer[0] = 0;
            return 0;
        }
        size_t n = std::min<size_t>(w->title.size(), wParam - 1);
        std::copy_n(w->title.data(), n, buffer);
        buffer[n] = 0;
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        return w ? LRESULT(w->title.size()) : 0;
    }
    // Only the font handle is stored; lParam is ignored and nothing is redrawn.
    case WM_SETFONT: {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> w = FindLocked(hwnd))
            w->font = reinterpret_cast<HFONT>(wParam);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_ACTIVATE:
        // An activated window takes the focus unless it is already inside.
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            bool inside = false;
            {
                std::lock_guard<std::mutex> guard(S().lock);
                // inside is also true when the window itself has the focus.
                inside = focus && IsDescendantLocked(hwnd, focus);
            }
            // Activation came from the display: the focus follows without
            // bringing anything forward again.
            if (!inside)
                MoveFocus(hwnd, false);
        }
        return 0;
    default:
        return 0;
    }
}
