// The compositor's windows over sway's IPC: one thread per process follows
// the window events and keeps the windows known; listing and questions read
// what it keeps, closing sends a command on a connection of its own.
#include "compositor_windows.h"

#include "json_value.h"
#include "whole_io.h"
#include "wstr.h"
#include "x11_windows.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace compositor {

namespace {

// sway's IPC (i3's): "i3-ipc", the payload's length and the message type,
// both in the host's order, then the payload.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kSubscribe = 2;
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kWindowEvent = 0x80000003;
// Far above any window tree; a larger length is no answer of sway's.
constexpr uint32_t kMaxPayload = 64u << 20;

std::string SocketPath() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* sway = std::getenv("SWAYSOCK");
    if (!wayland || !*wayland || !sway || !*sway)
        return {};
    return sway;
}

// One connection to the compositor's IPC socket.
class IpcConnection {
  public:
    IpcConnection() = default;
    ~IpcConnection() {
        if (fd_ >= 0)
            close(fd_);
    }
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    bool Open() {
        std::string path = SocketPath();
        sockaddr_un address{};
        if (path.empty() || path.size() >= sizeof address.sun_path)
            return false;
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    // The compositor's process: the other end of its socket.
    pid_t PeerPid() const {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
            return 0;
        return credentials.pid;
    }

    bool Send(uint32_t type, const std::string& payload) {
        std::string message(kMagic, sizeof kMagic);
        uint32_t length = uint32_t(payload.size());
        message.append(reinterpret_cast<const char*>(&length), 4);
        message.append(reinterpret_cast<const char*>(&type), 4);
        message += payload;
        return WriteAll(message.data(), message.size());
    }

    // The next message, an answer or an event; false when the connection
    // broke or what came is no message of the IPC.
    bool Receive(uint32_t* type, std::string* payload) {
        char header[sizeof kMagic + 8];
        if (!ReadAll(header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
            return false;
        uint32_t length = 0;
        std::memcpy(&length, header + sizeof kMagic, 4);
        std::memcpy(type, header + sizeof kMagic + 4, 4);
        if (length > kMaxPayload)
            return false;
        payload->resize(length);
        return ReadAll(payload->data(), length);
    }

    // Sends a request and reads its answer.
    bool Ask(uint32_t type, const std::string& payload, JsonValue* answer) {
        uint32_t answerType = 0;
        std::string text;
        return Send(type, payload) && Receive(&answerType, &text) && answerType == type &&
               ParseJson(text, answer);
    }

  private:
    bool WriteAll(const char* data, size_t size) { return device::SendFull(fd_, data, size); }

    // The whole answer, or false: a socket that ends early is a failure.
    bool ReadAll(char* data, size_t size) {
        size_t got = 0;
        return device::ReadFull(fd_, data, size, &got) && got == size;
    }

    int fd_ = -1;
};

struct KnownWindow {
    uint32_t pid = 0;
    std::u16string appId;
    std::u16string title;
    bool announced = false; // told to the shell hooks
};

struct Windows {
    std::mutex lock;
    std::condition_variable loaded;
    bool watchStarted = false;
    bool following = false; // the thread holds the windows current
    bool ended = false;     // the thread has given up (or never got going)
    pid_t compositorPid = 0;
    std::map<xcb_window_t, KnownWindow> known; // by id: the order they came
};

Windows& TheWindows() {
    static Windows* windows = new Windows; // lives as long as the thread may
    return *windows;
}

// A container of the tree that is a program's window the X side does not
// list: it has a process, and it is no Xwayland window.
bool IsNativeView(const JsonValue& node) {
    const std::string& type = node["type"].AsText();
    return (type == "con" || type == "floating_con") && node["pid"].AsInteger() > 0 &&
           node["shell"].AsText() != "xwayland" && node["id"].AsInteger() > 0 &&
           node["id"].AsInteger() < int64_t(kWindowBit);
}

xcb_window_t IdOf(const JsonValue& node) {
    return xcb_window_t(node["id"].AsInteger()) | kWindowBit;
}

KnownWindow WindowOf(const JsonValue& node) {
    KnownWindow window;
    window.pid = uint32_t(node["pid"].AsInteger());
    window.appId = WideFromUtf8(node["app_id"].AsText());
    window.title = WideFromUtf8(node["name"].AsText());
    return window;
}

void CollectViews(const JsonValue& node, std::map<xcb_window_t, KnownWindow>* views, int depth) {
    if (depth > 32)
        return;
    if (IsNativeView(node)) {
        KnownWindow& window = (*views)[IdOf(node)] = WindowOf(node);
        window.announced = true; // there before: no new window
    }
    for (const char* list : {"nodes", "floating_nodes"})
        for (const JsonValue& child : node[list].items)
            CollectViews(child, views, depth + 1);
}

// The compositor's windows now, asked on a connection of its own.
bool ReadTree(std::map<xcb_window_t, KnownWindow>* views, pid_t* compositorPid) {
    IpcConnection connection;
    JsonValue tree;
    if (!connection.Open() || !connection.Ask(kGetTree, "", &tree))
        return false;
    views->clear();
    CollectViews(tree, views, 0);
    if (compositorPid)
        *compositorPid = connection.PeerPid();
    return true;
}

// The thread's life: subscribed first, then the tree read, so that every
// change after the tree comes as an event; then asleep on the socket until
// the next one.
void Follow() {
    Windows& w = TheWindows();
    IpcConnection events;
    JsonValue answer;
    std::map<xcb_window_t, KnownWindow> views;
    pid_t compositorPid = 0;
    bool subscribed = events.Open() && events.Ask(kSubscribe, "[\"window\"]", &answer) &&
                      answer["success"].boolean;
    if (!subscribed || !ReadTree(&views, &compositorPid)) {
        std::lock_guard<std::mutex> guard(w.lock);
        w.ended = true;
        w.loaded.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.known = std::move(views);
        w.compositorPid = compositorPid;
        w.following = true;
        w.loaded.notify_all();
    }
    uint32_t type = 0;
    std::string payload;
    while (events.Receive(&type, &payload)) {
        JsonValue event;
        if (type != kWindowEvent || !ParseJson(payload, &event))
            continue;
        const std::string& change = event["change"].AsText();
        const JsonValue& container = event["container"];
        int64_t con = container["id"].AsInteger();
        if (change == "close" && con > 0 && con < int64_t(kWindowBit)) {
            std::lock_guard<std::mutex> guard(w.lock);
            w.known.erase(xcb_window_t(con) | kWindowBit);
            continue;
        }
        if (!IsNativeView(container))
            continue;
        xcb_window_t id = IdOf(container);
        bool announce = false;
        {
            std::lock_guard<std::mutex> guard(w.lock);
            // Any other change (new, title, focus, move...) carries the
            // window as it is now. sway tells of a new window before its
            // title: the hooks hear of it once it has one, as they look
            // only at titled windows.
            auto known = w.known.find(id);
            KnownWindow now = WindowOf(container);
            now.announced = known != w.known.end() && known->second.announced;
            announce = !now.announced && !now.title.empty();
            now.announced = now.announced || announce;
            w.known[id] = now;
        }
        if (announce)
            platform::win::HandleTopLevelMapped(id);
    }
    std::lock_guard<std::mutex> guard(w.lock);
    w.following = false;
    w.ended = true;
}

// Waits for the thread's first tree; true when it holds the windows.
bool Following() {
    Watch();
    Windows& w = TheWindows();
    std::unique_lock<std::mutex> guard(w.lock);
    w.loaded.wait_for(guard, std::chrono::seconds(2), [&] { return w.following || w.ended; });
    return w.following;
}

// The windows known now: from the thread, or asked directly when it has
// ended (the compositor's socket closed, say).
std::map<xcb_window_t, KnownWindow> KnownWindows() {
    Windows& w = TheWindows();
    if (Following()) {
        std::lock_guard<std::mutex> guard(w.lock);
        return w.known;
    }
    std::map<xcb_window_t, KnownWindow> views;
    pid_t compositorPid = 0;
    if (!ReadTree(&views, &compositorPid))
        return {};
    std::lock_guard<std::mutex> guard(w.lock);
    w.known = views;
    w.compositorPid = compositorPid;
    return views;
}

bool Find(xcb_window_t window, KnownWindow* out) {
    if (!IsCompositorWindow(window) || !Offered())
        return false;
    Windows& w = TheWindows();
    if (Following()) {
        std::lock_guard<std::mutex> guard(w.lock);
        auto found = w.known.find(window);
        if (found == w.known.end())
            return false;
        *out = found->second;
        return true;
    }
    std::map<xcb_window_t, KnownWindow> views = KnownWindows();
    auto found = views.find(window);
    if (found == views.end())
        return false;
    *out = found->second;
    return true;
}

} // namespace

bool Offered() {
    return !SocketPath().empty();
}

std::string NotOffered() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland || Offered())
        return {};
    return "a Wayland session whose compositor gives no window list (sway's IPC): only "
           "programs running through Xwayland are seen as tasks and asked to close";
}

void Watch() {
    if (!Offered())
        return;
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> guard(w.lock);
    if (w.watchStarted)
        return;
    w.watchStarted = true;
    try {
        std::thread(Follow).detach();
    } catch (const std::system_error&) {
        w.ended = true; // asked directly each time instead
    }
}

void AddWindows(std::vector<xcb_window_t>* windows) {
    if (!Offered())
        return;
    std::vector<xcb_window_t> own;
    for (const auto& [id, window] : KnownWindows())
        own.push_back(id);
    windows->insert(windows->begin(), own.begin(), own.end());
}

std::vector<DWORD> WindowProcesses() {
    std::vector<DWORD> pids;
    if (!Offered())
        return pids;
    for (const auto& [id, window] : KnownWindows())
        if (std::find(pids.begin(), pids.end(), DWORD(window.pid)) == pids.end())
            pids.push_back(DWORD(window.pid));
    return pids;
}

bool Identity(xcb_window_t window, platform::win::ForeignWindow* out) {
    KnownWindow known;
    if (!Find(window, &known))
        return false;
    *out = platform::win::ForeignWindow{};
    out->known = true;
    out->windowClass = known.appId;
    out->title = known.title;
    out->pidKnown = true;
    out->pid = known.pid;
    // A window the compositor maps is shown, on whatever workspace.
    out->visible = true;
    return true;
}

bool Exists(xcb_window_t window) {
    KnownWindow known;
    return Find(window, &known);
}

bool IsCompositor(DWORD processId) {
    if (!Offered())
        return false;
    KnownWindows();
    Windows& w = TheWindows();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.compositorPid > 0 && DWORD(w.compositorPid) == processId;
}

bool AskToClose(xcb_window_t window) {
    if (!IsCompositorWindow(window) || !Offered())
        return false;
    // "kill" sends the window's program the close request of its shell
    // (xdg_toplevel.close): the program decides, as with its close button.
    std::string command = "[con_id=" + std::to_string(window & ~kWindowBit) + "] kill";
    IpcConnection connection;
    JsonValue answer;
    return connection.Open() && connection.Ask(kRunCommand, command, &answer) &&
           !answer.items.empty() && answer.items.front()["success"].boolean;
}

} // namespace compositor
