#include "device.h"
#include "x11.h"

namespace device {

// The window system's connection follows the display's size changes; without
// a display the profile tells.
void DisplaySize(int* width, int* height) {
    int w = GetProfile().screenWidth;
    int h = GetProfile().screenHeight;
    platform::x11::ScreenSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace device
