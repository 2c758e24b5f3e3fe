// Text in a given face, height, weight and colour on a transparent background.
#pragma once

#include "windows.h"

// Draws the whole terminated text into the rectangle with DrawText's format
// flags; returns what DrawText returns (0 when no font could be made).
// `height` is in device pixels.
int DrawTextWithFont(const WCHAR* face, int height, int weight, COLORREF colour, HDC hdc,
                     const WCHAR* text, RECT* rect, UINT format);

// The largest height from `height` down to two thirds of it at which the
// text's one line is no wider than `width`: a long device name stays whole
// on a small screen. Returns `height` when it fits or cannot be measured.
int FitTextHeight(HDC hdc, const WCHAR* face, int height, int weight, const WCHAR* text, int width);

// A font as the programs' designs give it: `height` in design pixels.
struct TextStyle {
    const WCHAR* face;
    int height;
    int weight;
};

// DrawTextWithFont with the style's height scaled to the screen (ScaleY).
int DrawTextLine(HDC hdc, const TextStyle& style, COLORREF colour, const WCHAR* text, RECT* rect,
                 UINT format);
