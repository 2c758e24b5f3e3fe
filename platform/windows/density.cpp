// The display's density: how many device pixels a design pixel (a length on
// a 240 x 320 screen) takes. One rule for every user of it: the shell
// pieces, the taskbar, the system metrics, the fonts' DPI and the programs'
// scale factors.
#include "device.h"
#include "device_services.h"

#include <algorithm>

namespace platform {

// Double density from a short side of 480 up: 480 x 640, 640 x 480,
// 480 x 800 and 800 x 480 take 2; 240 x 320, 320 x 240, 240 x 400 and the
// in-between sizes such as 360 x 640 take 1.
int DensityFor(int width, int height) {
    return std::min(width, height) >= 480 ? 2 : 1;
}

int Density() {
    int width = 0;
    int height = 0;
    device::DisplaySize(&width, &height);
    return DensityFor(width, height);
}

} // namespace platform
