// The display as a whole: its size (RandR), system metrics, the taskbar's
// height.
#include "device_services.h"
#include "display_authority.h"
#include "x11.h"
#include "x11_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Returning 0 tells Xlib the error was handled, so a refused RandR request does not end the
// process while this handler is installed.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Puts the single output of the display on a mode of the given size,
// making the mode when the server has none: the screen shrinks or grows
// within the framebuffer the server was started with.
bool ApplySize(Display* display, int width, int height) {
    Window root = DefaultRootWindow(display);
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    // The requested size must lie within the screen size range the server reports; otherwise
    // nothing is changed and false is returned.
    if (!XRRGetScreenSizeRange(display, root, &minWidth, &minHeight, &maxWidth, &maxHeight) ||
        width < minWidth || height < minHeight || width > maxWidth || height > maxHeight)
        return false;
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    if (!resources)
        return false;
    bool ok = false;
    // Only the first CRTC and the first output are used, and only when the server lists at least
    // one of each.
    if (resources->ncrtc > 0 && resources->noutput > 0) {
        RRCrtc crtc = resources->crtcs[0];
        RROutput output = resources->outputs[0];
        RRMode mode = 0;
        // Mode 0 means no existing mode matches. If several modes match the size, the last one
        // listed wins.
        for (int i = 0; i < resources->nmode; ++i)
            if (int(resources->modes[i].width) == width &&
                int(resources->modes[i].height) == height)
                mode = resources->modes[i].id;
        // The server is grabbed so that other clients do not run between switching the output off,
        // resizing the screen and switching the output back on.
        XGrabServer(display);
        // The output is switched off while the screen changes size: a screen
        // smaller than the output's mode is refused.
        XRRSetCrtcConfig(display, resources, crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr,
                         0);
        // The physical size is in millimetres at 96 pixels per inch, so 1920 pixels give 1920 *
        // 254 / 960 = 508 mm.
        XRRSetScreenSize(display, root, width, height, width * 254 / 960, height * 254 / 960);
        if (!mode) {
            std::string name = std::to_string(width) + "x" + std::to_string(height);
            XRRModeInfo info;
            memset(&info, 0, sizeof info);
            info.width = unsigned(width);
            info.height = unsigned(height);
            info.hTotal = unsigned(width);
            info.vTotal = unsigned(height);
            // With hTotal and vTotal equal to the visible size, dotClock / (hTotal * vTotal) gives
            // a 60 Hz refresh.
            info.dotClock = (unsigned long)width * (unsigned long)height * 60;
            info.name = name.data();
            info.nameLength = unsigned(name.size());
            mode = XRRCreateMode(display, root, &info);
            XRRAddOutputMode(display, output, mode);
        }
        // The resources are fetched again so that a mode created just above is among those passed
        // to the CRTC call.
        XRRScreenResources* current = XRRGetScreenResources(display, root);
        if (current) {
            XRRSetCrtcConfig(display, current, crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &output,
                             1);
            XRRFreeScreenResources(current);
        }
        XUngrabServer(display);
        // XSync sends all queued requests and waits for the replies, so errors arrive while
        // IgnoreXError is still installed.
        XSync(display, False);
        XWindowAttributes attributes;
        // Success is judged by the root window's real size, not by the return values of the RandR
        // calls.
        ok = XGetWindowAttributes(display, root, &attributes) && attributes.width == width &&
             attributes.height == height;
    }
    XRRFreeScreenResources(resources);
    return ok;
}

} // namespace

namespace platform {

bool SetDisplaySize(int width, int height) {
    std::string name = device::DisplayName();
    // An empty display name or a non-positive size fails before any connection is opened.
    if (name.empty() || width <= 0 || height <= 0)
        return false;
    Display* display = device::OpenXDisplay(name);
    if (!display)
        return false;
    // A refused request must not end the process (Xlib's default).
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    int eventBase = 0, errorBase = 0;
    bool ok =
        XRRQueryExtension(display, &eventBase, &errorBase) && ApplySize(display, width, height);
    // The connection is closed before the previous handler is restored, so errors delivered during
    // the close are also ignored.
    XCloseDisplay(display);
    XSetErrorHandler(previous);
    // The cached screen size is refreshed only after a change that was verified.
    if (ok)
        x11::RefreshScreenSize();
    return ok;
}

bool RotateDisplay() {
    int width = 0;
    int height = 0;
    device::DisplaySize(&width, &height);
    // Width and height are swapped, so 800x480 becomes 480x800. The result is false if the server
    // refuses that size.
    return SetDisplaySize(height, width);
}

void WaitDisplayDrawn() {
    x11::Sync();
}

unsigned long XWindowOf(HWND hwnd) {
    return win::XOf(hwnd);
}
HWND WindowOfX(unsigned long xWindow) {
    return win::HwndOf(xcb_window_t(xWindow));
}

int TaskbarHeight() {
    if (HWND taskbar = FindWindow(kTaskbarClass, kTaskbarTitle)) {
        RECT rect;
        if (GetWindowRect(taskbar, &rect))
            return rect.bottom - rect.top;
    }
    int width = 0;
    int height = 0;
    device::DisplaySize(&width, &height);
    // Without a taskbar window, the height is 26 pixels times the density, e.g. 52 at density 2,
    // which matches SM_CYCAPTION.
    return 26 * DensityFor(width, height);
}

void SetSendTimeout(int milliseconds) {
    std::lock_guard<std::mutex> guard(win::S().lock);
    // Zero and negative timeouts are raised to 1 ms. The shared state's lock is held while it is
    // written.
    win::S().sendTimeoutMs = std::max(1, milliseconds);
}

} // namespace platform

// The values are recomputed from the current display size on each call. Border and edge sizes do
// not scale, and unknown indices return 0.
int GetSystemMetrics(int index) {
    int width = 0;
    int height = 0;
    device::DisplaySize(&width, &height);
    int scale = platform::DensityFor(width, height);
    switch (index) {
    case SM_CXSCREEN:
        return width;
    case SM_CYSCREEN:
        return height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 13 * scale;
    case SM_CYCAPTION:
        return 26 * scale;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
        return 32 * scale;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16 * scale;
    default:
        return 0;
    }
}
