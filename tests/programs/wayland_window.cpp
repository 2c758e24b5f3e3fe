// A bare native Wayland program for the Wayland desktop tests: one
// xdg-shell toplevel window over wl_shm with the title and app id it is
// given. It ends when its window is asked to close, unless told to ignore
// that (an editor that keeps its window). When it has drawn its first frame
// it writes "first frame" and the CLOCK_REALTIME time in ns on stdout.
//
//   wayland_window [--title T] [--app-id A] [--ignore-close]
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Shared by every listener through its data pointer: OnGlobal fills the three globals,
// OnSurfaceConfigure sets configured to end main's first dispatch loop, OnClose sets closing to
// end the second, and OnFrameDone sets drawn once the first frame is reported.
struct Program {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_surface* surface = nullptr;
    bool configured = false;
    bool drawn = false;
    bool closing = false;
    bool ignoreClose = false;
};

// The buffer is fixed at this size: stride 160 * 4 = 640 bytes per row, 640 * 120 = 76800 bytes in
// all.
constexpr int kWidth = 160, kHeight = 120;

// Binds only the compositor (version 4), wl_shm and xdg_wm_base (version 1 each); every other
// announced interface is left unbound.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* p = static_cast<Program*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        p->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        p->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        p->shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
// Removals are ignored; the program keeps the pointers it bound.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

// A compositor pings to see whether the client still answers; the pong must echo the same serial.
void OnPing(void*, xdg_wm_base* shell, uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShell = {OnPing};

// The configure has to be acknowledged before a buffer may be attached; setting configured
// afterwards lets main go on to draw.
void OnSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<Program*>(data)->configured = true;
}
const xdg_surface_listener kSurface = {OnSurfaceConfigure};

// Size suggestions are ignored, so the window keeps its fixed 160 x 120 buffer.
void OnToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
// With --ignore-close the request is only logged to stderr and closing stays false, so main keeps
// dispatching.
void OnClose(void* data, xdg_toplevel*) {
    auto* p = static_cast<Program*>(data);
    if (p->ignoreClose) {
        std::fprintf(stderr, "wayland_window: close ignored\n");
        return;
    }
    p->closing = true;
}

// A frame callback fires once, so it is destroyed here; the time is seconds * 10^9 + ns, e.g. 2 s
// and 5 ns print as 2000000005, and the flush gets the line out even when stdout is a pipe.
void OnFrameDone(void* data, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::printf("first frame %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    static_cast<Program*>(data)->drawn = true;
}
const wl_callback_listener kFrame = {OnFrameDone};

// Builds one shared-memory buffer: an anonymous memfd sized to the frame, filled through a
// temporary mapping, then handed to the compositor as a pool; returns nullptr when the memfd, its
// sizing or the mapping fails.
wl_buffer* GreyBuffer(wl_shm* shm) {
    const int stride = kWidth * 4, size = stride * kHeight;
    int fd = memfd_create("wayland_window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // Every byte, including the unused X byte of each XRGB8888 pixel, gets the same value, giving
    // equal red, green and blue.
    std::memset(pixels, 0x80, size);
    munmap(pixels, size);
    // The pool and fd can go right after the buffer is made, because the buffer keeps the shared
    // memory alive on both sides.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

} // namespace

// Flags are parsed first; a flag that needs a value but comes last is skipped, and unknown
// arguments are ignored.
int main(int argc, char** argv) {
    Program p;
    std::string title = "wayland_window", appId = "wayland_window";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--title" && i + 1 < argc)
            title = argv[++i];
        else if (a == "--app-id" && i + 1 < argc)
            appId = argv[++i];
        else if (a == "--ignore-close")
            p.ignoreClose = true;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_window: no Wayland display\n");
        return 2;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &p);
    // One roundtrip makes the server send all current globals and run OnGlobal for each before the
    // check below.
    wl_display_roundtrip(display);
    if (!p.compositor || !p.shm || !p.shell) {
        std::fprintf(stderr, "wayland_window: the compositor lacks xdg-shell or wl_shm\n");
        return 2;
    }
    // The ping listener is installed before any window exists, so pings are answered from then on.
    xdg_wm_base_add_listener(p.shell, &kShell, &p);
    p.surface = wl_compositor_create_surface(p.compositor);
    xdg_surface* surface = xdg_wm_base_get_xdg_surface(p.shell, p.surface);
    xdg_surface_add_listener(surface, &kSurface, &p);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(surface);
    // Bound at version 1: the protocol's later events never come.
    static xdg_toplevel_listener toplevelEvents{};
    // Only these two members are set; the static zero-initialised struct leaves any others null.
    toplevelEvents.configure = OnToplevelConfigure;
    toplevelEvents.close = OnClose;
    xdg_toplevel_add_listener(toplevel, &toplevelEvents, &p);
    xdg_toplevel_set_title(toplevel, title.c_str());
    xdg_toplevel_set_app_id(toplevel, appId.c_str());
    // This first commit carries no buffer; it asks the compositor for the initial configure, which
    // must be acknowledged before a buffer is attached.
    wl_surface_commit(p.surface);
    // Dispatches until configured, or until the connection fails and dispatch returns -1.
    while (!p.configured && wl_display_dispatch(display) != -1) {
    }
    wl_buffer* buffer = GreyBuffer(p.shm);
    if (!buffer)
        return 2;
    // The frame callback is requested before the commit so it belongs to the commit that shows the
    // first buffer.
    wl_callback* frame = wl_surface_frame(p.surface);
    wl_callback_add_listener(frame, &kFrame, &p);
    wl_surface_attach(p.surface, buffer, 0, 0);
    wl_surface_damage(p.surface, 0, 0, kWidth, kHeight);
    wl_surface_commit(p.surface);
    // Runs until a close request is honoured or the connection fails.
    while (!p.closing && wl_display_dispatch(display) != -1) {
    }
    // The role objects go first, then the surface they wrap, then the buffer and the connection.
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(surface);
    wl_surface_destroy(p.surface);
    wl_buffer_destroy(buffer);
    wl_display_disconnect(display);
    return 0;
}
