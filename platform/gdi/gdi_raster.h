// Inside the drawing code: pixel operations on canvases. Coordinates are
// surface coordinates; every operation cuts its rectangle to the canvas clip
// and returns the rectangle it changed (empty when nothing was drawn).
#pragma once

#include "gdi_objects.h"

namespace gdi::raster {

enum class Op {
    Copy,       // source
    Or,         // source | destination
    And,        // source & destination
    Xor,        // source ^ destination
    NotSource,  // ~source
    Set,        // a fixed colour
    Invert,     // ~destination
    XorPattern, // colour ^ destination
};

// The pixel operation of a raster code and whether it reads a source (false
// for unknown codes).
bool FromRop(DWORD rop, Op* op, bool* usesSource);

RECT Fill(const Canvas& canvas, RECT rect, uint32_t pixel);
// Set, Invert or XorPattern over a rectangle.
RECT Pattern(const Canvas& canvas, RECT rect, Op op, uint32_t pixel);

// Copies width x height from (xSrc, ySrc) of `src` to (x, y) of `dst`. The
// two may be the same pixels (overlapping copies come out right).
RECT Copy(const Canvas& dst, int x, int y, int width, int height, const Canvas& src, int xSrc,
          int ySrc, Op op);

// Scales the source rectangle onto the destination rectangle (nearest pixel;
// a negative width or height mirrors). With `keyed`, source pixels of colour
// `key` are left out.
RECT Stretch(const Canvas& dst, RECT dstRect, const Canvas& src, RECT srcRect, Op op, bool keyed,
             uint32_t key);

uint32_t Get(const Canvas& canvas, int x, int y); // no clipping: caller checks
void Put(const Canvas& canvas, int x, int y, uint32_t pixel);
bool InClip(const Canvas& canvas, int x, int y);

// Blends `pixel` over the canvas with coverage values 0-255 (text glyphs):
// `coverage` holds `height` rows of `pitch` bytes for a width x height box
// whose top-left lies at (x, y). Clipped to `clip` as well as the canvas.
RECT BlendMask(const Canvas& canvas, int x, int y, int width, int height, const uint8_t* coverage,
               int pitch, uint32_t pixel, const RECT& clip);

} // namespace gdi::raster
