// The device's screen size: the X display's, or the profile's on a person's
// desktop and without a display.
#include "desktop.h"
#include "device.h"
#include "x11.h"

namespace device {

// The window system's connection follows the display's size changes; without
// a display the profile tells.
void DisplaySize(int* width, int* height) {
    int w = GetProfile().screenWidth;
    int h = GetProfile().screenHeight;
    // On a person's desktop the device's screen is the profile's: the size
    // of the suite's windows there, not of the person's display.
    if (!desktop::OnDesktop())
        platform::x11::ScreenSize(&w, &h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace device
