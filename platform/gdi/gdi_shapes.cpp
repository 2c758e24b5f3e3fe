// Shapes: filled rectangles, outlines, lines and 3-D edges.
#include "gdi_objects.h"
#include "gdi_raster.h"

#include <algorithm>
#include <cstdlib>

using namespace gdi;

namespace {

// The handheld's 3-D colours.
const uint32_t kHighlight = 0xFFFFFF;
const uint32_t kLight = 0xC0C0C0;
const uint32_t kShadow = 0x808080;
const uint32_t kDarkShadow = 0x000000;
const uint32_t kFace = 0xC0C0C0;

// Turns logical coordinates into surface coordinates by adding the canvas origin. The saturating
// adds keep a coordinate near the int limits from wrapping round to the far side.
RECT Logical(const Canvas& c, int left, int top, int right, int bottom) {
    return RECT{SatAdd(left, c.origin.x), SatAdd(top, c.origin.y), SatAdd(right, c.origin.x),
                SatAdd(bottom, c.origin.y)};
}

// A line from (x0, y0) towards (x1, y1) in surface coordinates, the end point
// left out; `width` pixels thick.
RECT DrawLine(const Canvas& c, int x0, int y0, int x1, int y1, uint32_t pixel, int width) {
    RECT changed = {0, 0, 0, 0};
    // Far outside the surface: cut the line to a box around it first, so that
    // a line towards a huge coordinate does not step through it pixel by pixel.
    const int64_t margin = 2 * int64_t(std::max(c.width, c.height)) + 64;
    // The 64-bit differences cannot overflow, even for end points at opposite int limits. The line
    // takes one step per pixel along its longer axis, so steps is the larger of |dx| and |dy|, and
    // a zero-length line draws nothing.
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    int64_t steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return changed;
    // The line x0 + dx*t, for t in [0, 1], is cut to the surface grown by margin on every side.
    // The cut line is then no longer than the surface plus two margins, which is less than 4 *
    // margin, so the recursive call walks it without cutting again.
    if (steps > 4 * margin) {
        // Walk only the part of the line that may be visible.
        double t0 = 0.0, t1 = 1.0;
        // Each call applies one side of the box as p*t <= q. With p = 0 the line runs parallel to
        // that side and is kept only if q >= 0. A negative p raises t0, a positive p lowers t1,
        // and false means nothing visible is left.
        auto cut = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            double t = q / p;
            if (p < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            return t0 <= t1;
        };
        if (!cut(-double(dx), double(x0) + margin) ||
            !cut(double(dx), margin + c.width - double(x0)) ||
            !cut(-double(dy), double(y0) + margin) ||
            !cut(double(dy), margin + c.height - double(y0)))
            return changed;
        int nx0 = int(x0 + dx * t0), ny0 = int(y0 + dy * t0);
        int nx1 = int(x0 + dx * t1), ny1 = int(y0 + dy * t1);
        return DrawLine(c, nx0, ny0, nx1, ny1, pixel, width);
    }
    // A thick line stamps a width x width square at each step: width 3 gives half 1 and covers x-1
    // to x+1, and width 2 gives half 0 and covers x and x+1.
    int half = (width - 1) / 2;
    for (int64_t i = 0; i < steps; ++i) {
        // Adding half of steps before the division rounds dx*i/steps to the nearest integer, ties
        // away from zero, the same way on both sides because the division truncates. For example,
        // dx 3 over 4 steps gives offsets 0, 1, 2, 2, and dx -3 gives 0, -1, -2, -2.
        int x = int(x0 + (dx * i + (dx >= 0 ? steps / 2 : -steps / 2)) / steps);
        int y = int(y0 + (dy * i + (dy >= 0 ? steps / 2 : -steps / 2)) / steps);
        if (width == 1) {
            if (raster::InClip(c, x, y)) {
                raster::Put(c, x, y, pixel);
                UnionRects(&changed, RECT{x, y, x + 1, y + 1});
            }
        } else {
            UnionRects(&changed,
                       raster::Fill(c, RECT{x - half, y - half, x - half + width, y - half + width},
                                    pixel));
        }
    }
    return changed;
}

} // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brushHandle) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    std::shared_ptr<Brush> brush = FindAs<Brush>(brushHandle, Kind::Brush);
    if (!dc || !rect || !brush)
        return 0;
    // A hollow brush succeeds without taking the canvas.
    if (brush->hollow)
        return 1;
    DrawLock lock(*dc);
    if (!lock.ok())
        return 0;
    const Canvas& c = lock.canvas();
    lock.Touch(raster::Fill(c, Logical(c, rect->left, rect->top, rect->right, rect->bottom),
                            ToPixel(brush->color)));
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return FALSE;
    DrawLock lock(*dc);
    if (!lock.ok())
        return FALSE;
    const Canvas& c = lock.canvas();
    RECT r = Logical(c, std::min(left, right), std::min(top, bottom), std::max(left, right),
                     std::max(top, bottom));
    if (IsEmpty(r))
        return TRUE;
    // The outline is made of pen-width bands inside the rectangle. w is clamped to the rectangle's
    // width and height so a band never passes the far side, and it is 0 with no pen or a null pen,
    // so the brush then covers everything. For example, a 10 x 6 rectangle with pen width 2 gets
    // an inner fill of 6 x 2.
    bool outline = dc->pen && dc->pen->style != PS_NULL;
    int w = outline ? std::min({dc->pen->width, int(r.right - r.left), int(r.bottom - r.top)}) : 0;
    if (dc->brush && !dc->brush->hollow)
        lock.Touch(raster::Fill(c, RECT{r.left + w, r.top + w, r.right - w, r.bottom - w},
                                ToPixel(dc->brush->color)));
    if (outline) {
        uint32_t pixel = ToPixel(dc->pen->color);
        lock.Touch(raster::Fill(c, RECT{r.left, r.top, r.right, r.top + w}, pixel));
        lock.Touch(raster::Fill(c, RECT{r.left, r.bottom - w, r.right, r.bottom}, pixel));
        lock.Touch(raster::Fill(c, RECT{r.left, r.top, r.left + w, r.bottom}, pixel));
        lock.Touch(raster::Fill(c, RECT{r.right - w, r.top, r.right, r.bottom}, pixel));
    }
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(dc->lock);
    if (previous)
        *previous = dc->penPosition;
    dc->penPosition = {x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return FALSE;
    DrawLock lock(*dc);
    // The pen moves to (x, y) before the canvas check, so a LineTo that cannot draw, or that has a
    // null pen, still changes the current position.
    POINT from = dc->penPosition;
    dc->penPosition = {x, y};
    if (!lock.ok())
        return FALSE;
    if (!dc->pen || dc->pen->style == PS_NULL)
        return TRUE;
    const Canvas& c = lock.canvas();
    lock.Touch(DrawLine(c, SatAdd(from.x, c.origin.x), SatAdd(from.y, c.origin.y),
                        SatAdd(x, c.origin.x), SatAdd(y, c.origin.y), ToPixel(dc->pen->color),
                        dc->pen->width));
    return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc || !rect)
        return FALSE;
    DrawLock lock(*dc);
    if (!lock.ok())
        return FALSE;
    const Canvas& c = lock.canvas();
    RECT r = Logical(c, rect->left, rect->top, rect->right, rect->bottom);

    // One ring per border: top and left in the first colour, bottom and right
    // in the second (drawn last, so it owns the far corners).
    auto ring = [&](uint32_t topLeft, uint32_t bottomRight) {
        // Each ring draws one-pixel sides for the flagged borders and then shrinks r on those
        // sides. This puts the inner ring inside the outer one and leaves for BF_MIDDLE only what
        // both rings left. Once r is empty, later rings draw nothing.
        if (IsEmpty(r))
            return;
        if (flags & BF_TOP)
            lock.Touch(raster::Fill(c, RECT{r.left, r.top, r.right, r.top + 1}, topLeft));
        if (flags & BF_LEFT)
            lock.Touch(raster::Fill(c, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft));
        if (flags & BF_BOTTOM)
            lock.Touch(raster::Fill(c, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight));
        if (flags & BF_RIGHT)
            lock.Touch(raster::Fill(c, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight));
        if (flags & BF_LEFT)
            r.left++;
        if (flags & BF_TOP)
            r.top++;
        if (flags & BF_RIGHT)
            r.right--;
        if (flags & BF_BOTTOM)
            r.bottom--;
    };
    bool mono = flags & BF_MONO, flat = flags & BF_FLAT;
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
        if (mono)
            ring(kDarkShadow, kDarkShadow);
        else if (flat)
            ring(kShadow, kShadow);
        else if (edge & BDR_RAISEDOUTER)
            ring(kLight, kDarkShadow);
        else
            ring(kShadow, kHighlight);
    }
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
        // Mono and flat edges give the inner ring the face colour, so only the outer ring stands
        // out.
        if (mono || flat)
            ring(kFace, kFace);
        else if (edge & BDR_RAISEDINNER)
            ring(kHighlight, kShadow);
        else
            ring(kDarkShadow, kLight);
    }
    if ((flags & BF_MIDDLE) && !IsEmpty(r))
        lock.Touch(raster::Fill(c, r, kFace));
    return TRUE;
}
