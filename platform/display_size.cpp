#include "device.h"

#include <X11/Xlib.h>

namespace device {

// The window system keeps its own connection; this asks the server directly
// so that programs without windows (and the log banner) see the same size.
void DisplaySize(int* width, int* height) {
    int w = GetProfile().screenWidth;
    int h = GetProfile().screenHeight;
    std::string name = DisplayName();
    if (!name.empty()) {
        if (Display* display = XOpenDisplay(name.c_str())) {
            w = DisplayWidth(display, DefaultScreen(display));
            h = DisplayHeight(display, DefaultScreen(display));
            XCloseDisplay(display);
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace device
