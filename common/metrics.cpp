#include "metrics.h"

#include "device.h"
#include "device_services.h"
#include "winbase.h"
#include "wstr.h"

LONG ScaleFactorX = 0;
LONG ScaleFactorY = 0;

namespace {

// The design's factor for one screen length: 1 for 240, 320 and 400, 2 for
// 480, 640 and 800 or more, 0 for a length it does not list.
LONG ListedFactor(LONG length) {
    if (length == 240 || length == 320 || length == 400)
        return 1;
    if (length == 480 || length == 640 || length >= 800)
        return 2;
    return 0;
}

} // namespace

void GetScreenSize(LONG* width, LONG* height) {
    int w = 0;
    int h = 0;
    device::DisplaySize(&w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

void ComputeScaleFactors() {
    LONG width = 0;
    LONG height = 0;
    GetScreenSize(&width, &height);
    LONG x = ListedFactor(width);
    LONG y = ListedFactor(height);
    // A screen the lists do not cover (360 x 640, 176 x 220, 600 x 1024)
    // takes the display's density on both axes, as the device layer's
    // fonts, taskbar and shell pieces do; the page layout divides by
    // ScaleY(40), so a factor is never left at 0.
    if (x == 0 || y == 0)
        x = y = platform::DensityFor(width, height);
    ScaleFactorX = x;
    ScaleFactorY = y;
}

LONG ScaleX(LONG length) {
    if (ScaleFactorX == 0)
        ComputeScaleFactors();
    return length * ScaleFactorX;
}

LONG ScaleY(LONG length) {
    if (ScaleFactorY == 0)
        ComputeScaleFactors();
    return length * ScaleFactorY;
}

bool IsPocketPCPlatform() {
    WCHAR platform[64] = {};
    if (SystemParametersInfo(SPI_GETPLATFORMTYPE, sizeof platform, platform, 0) != 1)
        return false;
    return wcscmp(platform, u"PocketPC") == 0;
}
