#include "metrics.h"

#include "device.h"
#include "winbase.h"
#include "wstr.h"

LONG ScaleFactorX = 0;
LONG ScaleFactorY = 0;

namespace {

// The factor for one screen length. The design gives 1 to 240, 320 and 400
// and 2 to 480, 640 and 800 or more. The page layout divides by ScaleY(40), so
// a length outside these lists (176 x 220 phones, 600-pixel tablets) needs a
// factor as well: 1 below 480, 2 from 480 up, which also covers the lists.
LONG FactorFor(LONG length) {
    return length < 480 ? 1 : 2;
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
    ScaleFactorX = FactorFor(width);
    ScaleFactorY = FactorFor(height);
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
