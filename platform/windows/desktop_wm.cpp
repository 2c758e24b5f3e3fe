// The suite on a person's own display: the desktop mode, the window
// manager's frames and the program windows inside them, which windows and
// processes belong to the person's programs, and the hints the suite's own
// windows give the manager.
#include "desktop_wm.h"

#include "aygshell.h"
#include "compositor_windows.h"
#include "desktop.h"
#include "device.h"
#include "gdi_objects.h"
#include "procfs.h"
#include "winbase.h"
#include "x11.h"
#include "x11_windows.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

namespace x11 = platform::x11;

// How deep a program window may sit inside a frame (openbox, xfwm and
// mutter put it one or two levels down).
constexpr int kFrameDepth = 3;
// WM_STATE's first value: withdrawn, normal, iconic.
constexpr uint32_t kWithdrawnState = 0;
constexpr uint32_t kNormalState = 1;
constexpr uint32_t kIconicState = 3;

bool ReadCardinal(const x11::Property& p, uint32_t* value) {
    if (!p.found || p.format != 32 || p.data.size() < 4)
        return false;
    std::memcpy(value, p.data.data(), 4);
    return true;
}

// The executable lies inside the device's root: one of the suite's programs.
bool InDeviceFolder(DWORD processId) {
    std::error_code ec;
    std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(processId) + "/exe", ec);
    if (ec)
        return false;
    std::filesystem::path root = std::filesystem::weakly_canonical(device::RootFolder(), ec);
    if (ec)
        return false;
    std::string text = exe.string(), base = root.string();
    return text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
           text[base.size()] == '/';
}

// The device's screen for a program of the device without a framed window
// of its own (a companion's strip): the topmost framed window of another
// program of the device, Zestaro's. 0 when none shows.
xcb_window_t DeviceScreenWindow() {
    if (!x11::Connection())
        return 0;
    std::vector<xcb_window_t> windows = x11::TopLevelWindows(); // bottom first
    xcb_atom_t wmState = x11::Atom("WM_STATE");
    std::vector<xcb_get_property_cookie_t> states;
    for (xcb_window_t w : windows)
        states.push_back(x11::RequestProperty(w, wmState));
    std::vector<bool> framed;
    for (xcb_get_property_cookie_t cookie : states) {
        uint32_t value = kWithdrawnState;
        framed.push_back(ReadCardinal(x11::ReadProperty(cookie), &value) && value == kNormalState);
    }
    for (size_t i = windows.size(); i-- > 0;) {
        uint32_t pid = 0;
        if (framed[i] && x11::ClientPid(windows[i], &pid) && pid != uint32_t(getpid()) &&
            InDeviceFolder(pid))
            return windows[i];
    }
    return 0;
}

} // namespace

namespace platform::win {

std::vector<xcb_window_t> ClientWindowsOf(const std::vector<xcb_window_t>& rootChildren) {
    std::vector<xcb_window_t> result = rootChildren;
    xcb_connection_t* c = x11::Connection();
    if (!c || rootChildren.empty())
        return result;
    xcb_atom_t wmState = x11::Atom("WM_STATE");
    // One level a round trip: the WM_STATE, the class and the children of
    // every window still looked for are asked for together.
    struct Candidate {
        size_t index; // into result
        xcb_window_t window;
    };
    std::vector<Candidate> frontier;
    std::vector<bool> resolved(rootChildren.size(), false);
    for (size_t i = 0; i < rootChildren.size(); ++i) {
        // A Wayland compositor's window is no X window: it stays as it is.
        if (compositor::IsCompositorWindow(rootChildren[i]))
            resolved[i] = true;
        else
            frontier.push_back({i, rootChildren[i]});
    }
    // A frame's program window may get its WM_STATE only just after the
    // frame is mapped: until then the first window inside with a class
    // stands for it.
    std::vector<xcb_window_t> classed(rootChildren.size(), 0);
    for (int depth = 0; depth <= kFrameDepth && !frontier.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> states, classes;
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const Candidate& f : frontier) {
            states.push_back(x11::RequestProperty(f.window, wmState));
            classes.push_back(x11::RequestProperty(f.window, XCB_ATOM_WM_CLASS));
            trees.push_back(xcb_query_tree(c, f.window));
        }
        std::vector<Candidate> next;
        for (size_t k = 0; k < frontier.size(); ++k) {
            x11::Property state = x11::ReadProperty(states[k]);
            x11::Property windowClass = x11::ReadProperty(classes[k]);
            x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, trees[k], nullptr));
            const Candidate& f = frontier[k];
            if (resolved[f.index])
                continue;
            if (state.found) {
                result[f.index] = f.window;
                resolved[f.index] = true;
                continue;
            }
            if (depth > 0 && windowClass.found && !classed[f.index])
                classed[f.index] = f.window;
            // A window of the root without children is no frame: it stays.
            if (!tree || depth == kFrameDepth)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            int count = xcb_query_tree_children_length(tree.get());
            for (int j = count - 1; j >= 0; --j) // top first
                next.push_back({f.index, children[j]});
        }
        frontier.swap(next);
    }
    for (size_t i = 0; i < result.size(); ++i)
        if (!resolved[i] && classed[i])
            result[i] = classed[i];
    return result;
}

xcb_window_t ClientWindowOf(xcb_window_t window) {
    return ClientWindowsOf({window}).front();
}

// The device's screen windows that hold a window of this process (guarded
// by the window system's lock).
static std::vector<xcb_window_t>& ScreensWatched() {
    static std::vector<xcb_window_t>* screens = new std::vector<xcb_window_t>;
    return *screens;
}

// Inside the window of this process that owns them all, or for a window
// without an owner, its first framed one.
static bool EmbeddedInOwnWindow(void* ownerHwnd, int* x, int* y, xcb_window_t* parent) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> top = FindLocked(static_cast<HWND>(ownerHwnd));
    // Without an owner (the wait cursor): the process's first window that
    // the manager frames.
    for (size_t i = 0; !ownerHwnd && !top && i < S().topLevels.size(); ++i) {
        std::shared_ptr<Window> candidate = FindLocked(S().topLevels[i]);
        if (candidate && !candidate->owner && !(candidate->exStyle & WS_EX_NOACTIVATE) &&
            candidate->xwindow)
            top = candidate;
    }
    while (top && top->owner) {
        std::shared_ptr<Window> next = FindLocked(top->owner);
        if (!next)
            break;
        top = next;
    }
    if (!top || !top->xwindow)
        return false;
    *parent = top->xwindow;
    *x -= top->rect.left;
    *y -= top->rect.top;
    return true;
}

bool EmbeddedPlacement(void* ownerHwnd, int* x, int* y, xcb_window_t* parent, bool creating) {
    if (EmbeddedInOwnWindow(ownerHwnd, x, y, parent))
        return true;
    if (ownerHwnd)
        return false;
    // A program of the device without a framed window (a companion's strip)
    // belongs to the device's screen: Zestaro's window, whose top-left is
    // the screen's top-left on a desktop. Zestaro starts its companions
    // right after it shows its window, which the manager may not have framed
    // yet: a new strip waits for it a little, looking every 10 ms.
    const DWORD kDeviceScreenWaitMs = 2000, kDeviceScreenPollMs = 10;
    *parent = DeviceScreenWindow();
    for (DWORD deadline = GetTickCount() + kDeviceScreenWaitMs;
         creating && *parent == 0 && int32_t(deadline - GetTickCount()) > 0;) {
        Sleep(kDeviceScreenPollMs);
        *parent = DeviceScreenWindow();
    }
    if (*parent == 0)
        return false;
    // Its end is watched: the strip goes with it (HandleDeviceScreenDestroyed).
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x11::Connection(), *parent, XCB_CW_EVENT_MASK, &mask);
    std::lock_guard<std::mutex> guard(S().lock);
    if (std::find(ScreensWatched().begin(), ScreensWatched().end(), *parent) ==
        ScreensWatched().end())
        ScreensWatched().push_back(*parent);
    return true;
}

void HandleDeviceScreenDestroyed(xcb_window_t window) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto at = std::find(ScreensWatched().begin(), ScreensWatched().end(), window);
    if (at == ScreensWatched().end())
        return;
    ScreensWatched().erase(at);
    // The strips it held went with it: their programs are told to close,
    // as a companion ends when its window is destroyed.
    for (HWND hwnd : S().topLevels) {
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w || w->owner || !(w->exStyle & WS_EX_NOACTIVATE) || w->destroying)
            continue;
        MSG msg{};
        msg.hwnd = hwnd;
        msg.message = WM_CLOSE;
        msg.time = GetTickCount();
        PostLocked(w, msg);
    }
}

std::vector<xcb_window_t> SuiteWindowsInside(const std::vector<xcb_window_t>& windows) {
    std::vector<xcb_window_t> inside;
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return inside;
    xcb_atom_t identity = x11::Atom("_ZESTARO_IDENTITY");
    std::vector<xcb_get_property_cookie_t> identities;
    for (xcb_window_t w : windows)
        identities.push_back(x11::RequestProperty(w, identity));
    std::vector<xcb_query_tree_cookie_t> trees;
    for (size_t i = 0; i < windows.size(); ++i)
        if (x11::ReadProperty(identities[i]).found)
            trees.push_back(xcb_query_tree(c, windows[i]));
    for (xcb_query_tree_cookie_t cookie : trees) {
        x11::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr));
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int j = xcb_query_tree_children_length(tree.get()) - 1; j >= 0; --j)
            inside.push_back(children[j]);
    }
    return inside;
}

void SetDesktopHints(xcb_window_t window, int width, int height) {
    // WM_NORMAL_HINTS (WM_SIZE_HINTS, 18 values): a size the manager keeps,
    // as the program's pages are laid out for the device's screen.
    const uint32_t kProgramSize = 1 << 3, kMinSize = 1 << 4, kMaxSize = 1 << 5;
    uint32_t hints[18] = {};
    hints[0] = kProgramSize | kMinSize | kMaxSize;
    hints[3] = uint32_t(width);
    hints[4] = uint32_t(height);
    hints[5] = hints[7] = uint32_t(width);
    hints[6] = hints[8] = uint32_t(height);
    x11::SetProperty(window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);

    // _NET_WM_ICON: the program's icon as the shell shows an executable,
    // width, height and ARGB pixels.
    SHFILEINFO info{};
    if (SHGetFileInfo(u"program.exe", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                      SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) != 0 &&
        info.hIcon) {
        if (auto icon = gdi::FindAs<gdi::Icon>(info.hIcon, gdi::Kind::Icon)) {
            std::vector<uint32_t> data;
            data.push_back(uint32_t(icon->width));
            data.push_back(uint32_t(icon->height));
            for (size_t i = 0; i < icon->pixels.size(); ++i)
                data.push_back((icon->opaque[i] ? 0xFF000000u : 0u) |
                               (icon->pixels[i] & 0xFFFFFFu));
            x11::SetProperty(window, x11::Atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32, data.data(),
                             uint32_t(data.size()));
        }
        DestroyIcon(info.hIcon);
    }
}

} // namespace platform::win

namespace desktop {

using platform::win::XOf;

namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

xcb_window_t ManagerWindow() {
    xcb_connection_t* c = x11::Connection();
    if (!c)
        return 0;
    x11::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x11::Atom("WM_S0")), nullptr));
    return owner ? owner->owner : 0;
}

} // namespace

bool OnDesktop() {
    // A program's mode holds for its life: asked once per device folder.
    static std::mutex lock;
    static std::string knownFolder;
    static bool known = false;
    static bool answer = false;
    std::string folder = device::Folder().string();
    std::lock_guard<std::mutex> guard(lock);
    if (known && folder == knownFolder)
        return answer;
    std::string named;
    answer = platform::ReadSmallFile(folder + "/" + kDesktopFile, &named) &&
             !Trimmed(named).empty() && Trimmed(named) == device::DisplayName();
    knownFolder = folder;
    known = true;
    return answer;
}

std::string WaylandNotOffered() {
    return compositor::NotOffered();
}

bool HasWindowManager() {
    return ManagerWindow() != 0;
}

bool IsProgramWindow(HWND window) {
    xcb_connection_t* c = x11::Connection();
    xcb_window_t w = XOf(window);
    if (!c || !w)
        return false;
    // The compositor gives only its programs' toplevel windows: no panel,
    // launcher or lock screen is among them.
    if (compositor::IsCompositorWindow(w))
        return compositor::Exists(w);
    auto stateCookie = x11::RequestProperty(w, x11::Atom("WM_STATE"));
    auto typeCookie = x11::RequestProperty(w, x11::Atom("_NET_WM_WINDOW_TYPE"));
    auto attributesCookie = xcb_get_window_attributes(c, w);
    bool manager = HasWindowManager();
    x11::Property state = x11::ReadProperty(stateCookie);
    x11::Property type = x11::ReadProperty(typeCookie);
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (!attributes)
        return false;
    if (type.found && type.format == 32) {
        xcb_atom_t dock = x11::Atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_atom_t desk = x11::Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        for (size_t at = 0; at + 4 <= type.data.size(); at += 4) {
            xcb_atom_t atom = 0;
            std::memcpy(&atom, type.data.data() + at, 4);
            if (atom == dock || atom == desk)
                return false;
        }
    }
    if (manager) {
        uint32_t value = kWithdrawnState;
        return ReadCardinal(state, &value) && value != kWithdrawnState;
    }
    return attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool IsOwnUsersProcess(DWORD processId) {
    std::string status;
    if (processId == 0 ||
        !platform::ReadSmallFile("/proc/" + std::to_string(processId) + "/status", &status))
        return false;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    size_t at = status.find("\nUid:");
    if (at == std::string::npos)
        return false;
    char* end = nullptr;
    unsigned long real = std::strtoul(status.c_str() + at + 5, &end, 10);
    return end != status.c_str() + at + 5 && uid_t(real) == getuid();
}

bool MayClose(HWND window, DWORD processId) {
    if (processId == 0 || processId == DWORD(getpid()) || !IsOwnUsersProcess(processId) ||
        InDeviceFolder(processId) || !IsProgramWindow(window))
        return false;
    if (compositor::IsCompositor(processId))
        return false;
    uint32_t managerPid = 0;
    xcb_window_t manager = ManagerWindow();
    return !(manager && x11::ClientPid(manager, &managerPid) && managerPid == processId);
}

bool AskToClose(HWND window) {
    xcb_connection_t* c = x11::Connection();
    xcb_window_t w = XOf(window);
    if (!c || !w)
        return false;
    // A native Wayland program is asked through its compositor.
    if (compositor::IsCompositorWindow(w))
        return compositor::AskToClose(w);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = x11::Atom("WM_PROTOCOLS");
    event.data.data32[0] = x11::Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    return true;
}

bool ProcessGone(DWORD processId) {
    if (kill(pid_t(processId), 0) != 0 && errno == ESRCH)
        return true;
    std::string line;
    if (!platform::ReadProcRecord("/proc/" + std::to_string(processId) + "/stat", &line))
        return true;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() &&
           (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool WaitWindowGone(HWND window, DWORD processId, DWORD deadlineTick) {
    xcb_connection_t* c = x11::Connection();
    xcb_window_t w = XOf(window);
    bool windowGone = false;
    for (;;) {
        if (!c || !w || (processId && ProcessGone(processId)))
            return true;
        if (!windowGone && compositor::IsCompositorWindow(w)) {
            windowGone = !compositor::Exists(w);
            if (windowGone && !processId)
                return true;
        } else if (!windowGone) {
            auto stateCookie = x11::RequestProperty(w, x11::Atom("WM_STATE"));
            auto attributesCookie = xcb_get_window_attributes(c, w);
            x11::Property state = x11::ReadProperty(stateCookie);
            x11::Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
            uint32_t value = kWithdrawnState;
            bool iconic = ReadCardinal(state, &value) && value == kIconicState;
            // Destroyed, or withdrawn: the program let its window go.
            windowGone =
                !attributes || (attributes->map_state == XCB_MAP_STATE_UNMAPPED && !iconic);
            if (windowGone && !processId)
                return true;
        }
        // A program gives its memory back when it ends, a moment after its
        // window went: until the deadline that end is waited for, so that
        // what is measured next counts it. One that runs on has closed all
        // the same.
        if (int32_t(deadlineTick - GetTickCount()) <= 0)
            return windowGone;
        std::this_thread::sleep_for(std::chrono::milliseconds(windowGone ? 5 : 20));
    }
}

} // namespace desktop
