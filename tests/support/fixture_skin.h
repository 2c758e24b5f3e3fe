// The skin image sizes of the fixture skin (double density), for tests of the
// page geometry that need no bitmaps. Header only: the skin table lives in
// the main program, which only its own tests link.
#pragma once

#include "pages/page.h"

#include <cstring>

namespace testing_support {

inline const SIZE FixtureSkin[SKIN_IMAGE_COUNT] = {
    {480, 80},  // item
    {32, 400},  // scrollbar
    {32, 48},   // scrollup
    {32, 48},   // scrollup_push
    {32, 48},   // scrolldown
    {32, 48},   // scrolldown_push
    {140, 60},  // button
    {140, 60},  // button_push
    {24, 24},   // cpuusage
    {28, 28},   // ind_on
    {28, 28},   // ind_off
    {200, 12},  // sliderbar
    {16, 28},   // slider
    {20, 80},   // ind_db_on
    {20, 80},   // ind_db_off
    {28, 28},   // buttonsmall
    {28, 28},   // buttonsmall_push
    {80, 80},   // item_on
    {80, 80},   // item_off
    {300, 120}, // logo
};

// Gives the skin table these sizes and no bitmaps; nullptr leaves every
// image empty (a skin that failed to load).
inline void UseSkin(const SIZE* sizes = FixtureSkin) {
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        std::memset(&SkinImages[k], 0, sizeof(SkinImage));
        SkinImages[k].header.bmWidth = sizes ? sizes[k].cx : 0;
        SkinImages[k].header.bmHeight = sizes ? sizes[k].cy : 0;
    }
}

} // namespace testing_support
