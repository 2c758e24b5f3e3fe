// xresources: one line per client of the X display in DISPLAY that names its
// process: "<pid> <resources> <pixmap bytes>", the resources being the
// client's X objects of every type (windows, pixmaps, graphics contexts,
// fonts, ...). The soak run watches these figures for growth.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <cstdio>
#include <map>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xresources: no display\n");
        return 1;
    }
    int eventBase = 0, errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)) {
        std::fprintf(stderr, "xresources: no X-Resource extension\n");
        return 1;
    }
    // Process of each client, by the client's resource base.
    XResClientIdSpec all = {None, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    std::map<XID, pid_t> pids;
    if (XResQueryClientIds(display, 1, &all, &count, &ids) == Success) {
        for (long i = 0; i < count; i++) {
            pid_t pid = XResGetClientPid(&ids[i]);
            if (pid > 0)
                pids[ids[i].spec.client] = pid;
        }
        XResClientIdsDestroy(count, ids);
    }
    int clients = 0;
    XResClient* list = nullptr;
    if (!XResQueryClients(display, &clients, &list))
        return 1;
    for (int i = 0; i < clients; i++) {
        // Clients are named by their resource base in the id query too.
        auto found = pids.find(list[i].resource_base);
        if (found == pids.end())
            continue;
        int types = 0;
        XResType* counts = nullptr;
        long resources = 0;
        if (XResQueryClientResources(display, list[i].resource_base, &types, &counts)) {
            for (int t = 0; t < types; t++)
                resources += counts[t].count;
            XFree(counts);
        }
        unsigned long pixmapBytes = 0;
        XResQueryClientPixmapBytes(display, list[i].resource_base, &pixmapBytes);
        std::printf("%d %ld %lu\n", static_cast<int>(found->second), resources, pixmapBytes);
    }
    XFree(list);
    XCloseDisplay(display);
    return 0;
}
