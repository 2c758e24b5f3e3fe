// Screen metrics and scaling. Every on-screen length of the programs is a
// design length for a 240 x 320 screen, multiplied by a whole factor of 1 or 2
// chosen from the screen size; skin images are stored at double density.
#pragma once

#include "wintypes.h"

// 0 until computed, then 1 or 2. Computed once, on the first scale call (or
// an explicit ComputeScaleFactors); a rotation keeps them. Setting them back
// to 0 makes the next scale call compute them again.
extern LONG ScaleFactorX;
extern LONG ScaleFactorY;

// Width and height of the device screen in pixels.
void GetScreenSize(LONG* width, LONG* height);

// Sets both factors from the screen size: 240, 320 and 400 give 1; 480, 640
// and 800 or more give 2, each axis on its own. A screen with a length
// outside these lists (a 176 x 220 phone, a 360 x 640 screen) gets the
// display's density (platform::DensityFor) on both axes, the factor the
// device layer draws its fonts and shell pieces with.
void ComputeScaleFactors();

// length x ScaleFactorX (or Y); computes the factors on first use.
LONG ScaleX(LONG length);
LONG ScaleY(LONG length);

// true on a Pocket PC, false on a Smartphone or when the platform is unknown.
bool IsPocketPCPlatform();
