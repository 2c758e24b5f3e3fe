// Pixel operations on 32-bit and 24-bit canvases.
#include "gdi_raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gdi::raster {
namespace {

inline uint32_t Load24(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}

inline void Store24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

// Row buffers for 24-bit conversions and column maps, kept per thread so that
// the operations do not allocate on every call.
struct Scratch {
    std::vector<uint32_t> source;
    std::vector<uint32_t> dest;
    std::vector<int> columns;
};
Scratch& ThreadScratch(size_t width) {
    thread_local Scratch scratch;
    if (scratch.source.size() < width) {
        scratch.source.resize(width);
        scratch.dest.resize(width);
        scratch.columns.resize(width);
    }
    return scratch;
}

// n pixels of row y from x as 32-bit values.
const uint32_t* ReadSpan(const Canvas& c, int x, int y, int n, uint32_t* tmp) {
    if (c.bitsPerPixel == 32)
        return c.Row32(y) + x;
    const uint8_t* p = c.Row(y) + ptrdiff_t(x) * 3;
    for (int i = 0; i < n; ++i)
        tmp[i] = Load24(p + 3 * i);
    return tmp;
}

// Where to put n pixels of row y from x; for 24-bit canvases a temporary row
// (holding the current pixels when `preload`) that CommitSpan writes back.
uint32_t* WriteSpan(const Canvas& c, int x, int y, int n, uint32_t* tmp, bool preload) {
    if (c.bitsPerPixel == 32)
        return c.Row32(y) + x;
    if (preload)
        ReadSpan(c, x, y, n, tmp);
    return tmp;
}

void CommitSpan(const Canvas& c, int x, int y, int n, const uint32_t* span) {
    if (c.bitsPerPixel == 32)
        return;
    uint8_t* p = c.Row(y) + ptrdiff_t(x) * 3;
    for (int i = 0; i < n; ++i)
        Store24(p + 3 * i, span[i]);
}

inline uint32_t Combine(Op op, uint32_t d, uint32_t s) {
    switch (op) {
    case Op::Copy:
        return s;
    case Op::Or:
        return d | s;
    case Op::And:
        return d & s;
    case Op::Xor:
        return d ^ s;
    case Op::NotSource:
        return ~s & 0xFFFFFF;
    case Op::Set:
        return s;
    case Op::Invert:
        return ~d & 0xFFFFFF;
    case Op::XorPattern:
        return d ^ s;
    }
    return d;
}

bool NeedsDestination(Op op) {
    return op != Op::Copy && op != Op::NotSource && op != Op::Set;
}

// A transparent copy of one row: every source pixel but those of colour
// `key` (the top byte not counted). The two rows must not overlap.
void CopyUnlessKey(uint32_t* __restrict d, const uint32_t* __restrict s, int n, uint32_t key) {
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time: the key's places keep the destination's pixel.
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    const __m128i keyed = _mm_set1_epi32(int(key));
    for (; i + 4 <= n; i += 4) {
        __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), colour);
        __m128i isKey = _mm_cmpeq_epi32(v, keyed);
        __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(isKey, old), _mm_andnot_si128(isKey, v)));
    }
#endif
    for (; i < n; ++i) {
        uint32_t v = s[i] & 0xFFFFFF;
        d[i] = v == key ? d[i] : v;
    }
}

RECT ClipTo(const Canvas& c, RECT r) {
    RECT out;
    IntersectRects(&out, r, c.clip);
    return out;
}

} // namespace

bool FromRop(DWORD rop, Op* op, bool* usesSource) {
    *usesSource = true;
    switch (rop) {
    case SRCCOPY:
        *op = Op::Copy;
        return true;
    case SRCPAINT:
        *op = Op::Or;
        return true;
    case SRCAND:
        *op = Op::And;
        return true;
    case SRCINVERT:
        *op = Op::Xor;
        return true;
    case NOTSRCCOPY:
        *op = Op::NotSource;
        return true;
    }
    *usesSource = false;
    switch (rop) {
    case BLACKNESS:
    case WHITENESS:
    case PATCOPY:
        *op = Op::Set;
        return true;
    case DSTINVERT:
        *op = Op::Invert;
        return true;
    case PATINVERT:
        *op = Op::XorPattern;
        return true;
    }
    return false;
}

bool InClip(const Canvas& c, int x, int y) {
    return x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom;
}

uint32_t Get(const Canvas& c, int x, int y) {
    if (c.bitsPerPixel == 32)
        return c.Row32(y)[x] & 0xFFFFFF;
    return Load24(c.Row(y) + ptrdiff_t(x) * 3);
}

void Put(const Canvas& c, int x, int y, uint32_t pixel) {
    if (c.bitsPerPixel == 32)
        c.Row32(y)[x] = pixel;
    else
        Store24(c.Row(y) + ptrdiff_t(x) * 3, pixel);
}

RECT Fill(const Canvas& c, RECT rect, uint32_t pixel) {
    RECT r = ClipTo(c, rect);
    if (IsEmpty(r))
        return r;
    int n = r.right - r.left;
    if (c.bitsPerPixel == 32) {
        // One row pixel by pixel, the others copied from it in wide moves.
        uint32_t* first = c.Row32(r.top) + r.left;
        std::fill_n(first, n, pixel);
        for (int y = r.top + 1; y < r.bottom; ++y)
            std::memcpy(c.Row32(y) + r.left, first, size_t(n) * sizeof(uint32_t));
        return r;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* p = c.Row(y) + ptrdiff_t(r.left) * 3;
        for (int i = 0; i < n; ++i)
            Store24(p + 3 * i, pixel);
    }
    return r;
}

RECT Pattern(const Canvas& c, RECT rect, Op op, uint32_t pixel) {
    if (op == Op::Set)
        return Fill(c, rect, pixel);
    RECT r = ClipTo(c, rect);
    if (IsEmpty(r))
        return r;
    int n = r.right - r.left;
    Scratch& scratch = ThreadScratch(n);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* d = WriteSpan(c, r.left, y, n, scratch.dest.data(), true);
        for (int i = 0; i < n; ++i)
            d[i] = Combine(op, d[i], pixel) & 0xFFFFFF;
        CommitSpan(c, r.left, y, n, d);
    }
    return r;
}

RECT Copy(const Canvas& dst, int x, int y, int width, int height, const Canvas& src, int xSrc,
          int ySrc, Op op) {
    RECT none = {0, 0, 0, 0};
    if (width <= 0 || height <= 0)
        return none;
    // Cut the rectangle so that both its source and its destination lie
    // inside their clips, keeping the two aligned.
    int64_t left =
        std::max<int64_t>({0, int64_t(dst.clip.left) - x, int64_t(src.clip.left) - xSrc});
    int64_t top = std::max<int64_t>({0, int64_t(dst.clip.top) - y, int64_t(src.clip.top) - ySrc});
    int64_t right = std::min<int64_t>(
        {int64_t(width), int64_t(dst.clip.right) - x, int64_t(src.clip.right) - xSrc});
    int64_t bottom = std::min<int64_t>(
        {int64_t(height), int64_t(dst.clip.bottom) - y, int64_t(src.clip.bottom) - ySrc});
    if (left >= right || top >= bottom)
        return none;
    int n = int(right - left);
    int dx = int(x + left), sx = int(xSrc + left);
    int rows = int(bottom - top);
    int dy0 = int(y + top), sy0 = int(ySrc + top);
    // Same pixels moving down: copy the bottom row first.
    bool samePixels = dst.top == src.top && dst.step == src.step;
    bool upward = samePixels && dy0 > sy0;
    Scratch& scratch = ThreadScratch(n);
    for (int i = 0; i < rows; ++i) {
        int row = upward ? rows - 1 - i : i;
        const uint32_t* s = ReadSpan(src, sx, sy0 + row, n, scratch.source.data());
        if (op == Op::Copy && dst.bitsPerPixel == 32) {
            std::memmove(dst.Row32(dy0 + row) + dx, s, size_t(n) * 4);
            continue;
        }
        if (op == Op::Copy) { // into a 24-bit canvas: straight to its row
            CommitSpan(dst, dx, dy0 + row, n, s);
            continue;
        }
        uint32_t* d = WriteSpan(dst, dx, dy0 + row, n, scratch.dest.data(), NeedsDestination(op));
        for (int k = 0; k < n; ++k)
            d[k] = Combine(op, d[k], s[k]) & 0xFFFFFF;
        CommitSpan(dst, dx, dy0 + row, n, d);
    }
    return RECT{dx, dy0, dx + n, dy0 + rows};
}

namespace {

// A stretch with every extent made positive: a negative extent on either
// side mirrors the picture along that axis, read from the rectangle's
// other edge.
struct Stretching {
    int64_t dx0, dy0, sx0, sy0; // the corners put to and read from
    int64_t dw, dh, sw, sh;
    bool mirrorX, mirrorY;
};

Stretching Orient(RECT dstRect, RECT srcRect) {
    Stretching g;
    g.dw = int64_t(dstRect.right) - dstRect.left;
    g.dh = int64_t(dstRect.bottom) - dstRect.top;
    g.sw = int64_t(srcRect.right) - srcRect.left;
    g.sh = int64_t(srcRect.bottom) - srcRect.top;
    g.mirrorX = (g.dw < 0) != (g.sw < 0);
    g.mirrorY = (g.dh < 0) != (g.sh < 0);
    g.dx0 = g.dw < 0 ? dstRect.right : dstRect.left;
    g.dy0 = g.dh < 0 ? dstRect.bottom : dstRect.top;
    g.sx0 = g.sw < 0 ? srcRect.right : srcRect.left;
    g.sy0 = g.sh < 0 ? srcRect.bottom : srcRect.top;
    g.dw = std::abs(g.dw), g.dh = std::abs(g.dh), g.sw = std::abs(g.sw), g.sh = std::abs(g.sh);
    return g;
}

// The source column each destination column of a span reads.
struct ColumnMap {
    int* columns = nullptr; // relative to srcMin; -1 outside the source clip
    int srcMin = INT32_MAX, srcMax = INT32_MIN;
    bool all = true;       // every column lies in the source clip
    bool straight = false; // column i reads srcMin + i
};

// Maps the destination columns r.left to r.right (nearest, sampled at pixel
// centres: (2t + 1) * sw / (2 * dw) for destination column t, stepped
// without a division per column). Empty (srcMin > srcMax) when no column
// falls inside the source clip.
ColumnMap MapColumns(const Stretching& g, const Canvas& src, RECT r, int* columns) {
    ColumnMap map;
    map.columns = columns;
    int n = r.right - r.left;
    // At the source's own width each destination column reads the next
    // source column: when they all lie in the source clip, no map is needed.
    const int64_t firstColumn = g.sx0 + (r.left - g.dx0);
    map.straight = !g.mirrorX && g.sw == g.dw && firstColumn >= src.clip.left &&
                   firstColumn + n <= src.clip.right;
    if (map.straight) {
        map.srcMin = int(firstColumn);
        map.srcMax = int(firstColumn + n - 1);
        for (int i = 0; i < n; ++i)
            columns[i] = i;
        return map;
    }
    const int64_t den = 2 * g.dw;
    const int64_t numerator = (2 * (r.left - g.dx0) + 1) * g.sw;
    int64_t whole = numerator / den, part = numerator % den;
    const int64_t wholeStep = (2 * g.sw) / den, partStep = (2 * g.sw) % den;
    for (int i = 0; i < n; ++i) {
        int64_t offset = whole;
        whole += wholeStep;
        part += partStep;
        if (part >= den) {
            ++whole;
            part -= den;
        }
        if (g.mirrorX)
            offset = g.sw - 1 - offset;
        int64_t sx = g.sx0 + offset;
        if (sx < src.clip.left || sx >= src.clip.right) {
            columns[i] = -1;
            map.all = false;
            continue;
        }
        columns[i] = int(sx);
        map.srcMin = std::min(map.srcMin, int(sx));
        map.srcMax = std::max(map.srcMax, int(sx));
    }
    for (int i = 0; i < n; ++i)
        if (columns[i] >= 0)
            columns[i] -= map.srcMin; // relative to the first source column read
    return map;
}

// How the source's pixels go onto the destination.
struct Putting {
    Op op;
    bool keyed;
    uint32_t key;
    bool separate; // distinct pixels: rows never overlap
};

// Puts the source row `s` (read from map.srcMin on) onto the span `r.left`
// to `r.right` of destination row y.
void StretchRow(const Canvas& dst, RECT r, int y, const uint32_t* s, const ColumnMap& map,
                const Putting& how, bool plain, Scratch& scratch) {
    int n = r.right - r.left;
    const int* columns = map.columns;
    uint32_t* d = WriteSpan(dst, r.left, y, n, scratch.dest.data(),
                            how.keyed || !map.all || NeedsDestination(how.op));
    if (plain) {
        for (int i = 0; i < n; ++i)
            d[i] = s[columns[i]];
    } else if (how.keyed && how.op == Op::Copy && map.straight && how.separate) {
        CopyUnlessKey(d, s, n, how.key);
    } else {
        for (int i = 0; i < n; ++i) {
            if (columns[i] < 0)
                continue;
            uint32_t v = s[columns[i]] & 0xFFFFFF;
            if (how.keyed && v == how.key)
                continue;
            d[i] = Combine(how.op, d[i], v) & 0xFFFFFF;
        }
    }
    CommitSpan(dst, r.left, y, n, d);
}

} // namespace

RECT Stretch(const Canvas& dst, RECT dstRect, const Canvas& src, RECT srcRect, Op op, bool keyed,
             uint32_t key) {
    RECT none = {0, 0, 0, 0};
    const Stretching g = Orient(dstRect, srcRect);
    if (g.dw == 0 || g.dh == 0 || g.sw == 0 || g.sh == 0)
        return none;
    if (!keyed && !g.mirrorX && !g.mirrorY && g.dw == g.sw && g.dh == g.sh)
        return Copy(dst, int(g.dx0), int(g.dy0), int(g.dw), int(g.dh), src, int(g.sx0), int(g.sy0),
                    op);

    RECT target = {int(std::max<int64_t>(g.dx0, INT32_MIN)),
                   int(std::max<int64_t>(g.dy0, INT32_MIN)),
                   int(std::min<int64_t>(g.dx0 + g.dw, INT32_MAX)),
                   int(std::min<int64_t>(g.dy0 + g.dh, INT32_MAX))};
    RECT r = ClipTo(dst, target);
    if (IsEmpty(r))
        return none;
    int n = r.right - r.left;
    Scratch& scratch = ThreadScratch(std::max(n, src.width));
    const ColumnMap map = MapColumns(g, src, r, scratch.columns.data());
    if (map.srcMin > map.srcMax)
        return none;
    const Putting how{op, keyed, key, dst.top != src.top};
    const bool plain = op == Op::Copy && !keyed && map.all && dst.bitsPerPixel == 32;

    int firstRow = -1, lastRow = -1;
    int previousSy = -1, previousDy = -1;
    for (int y = r.top; y < r.bottom; ++y) {
        int64_t t = y - g.dy0;
        int64_t offset = (2 * t + 1) * g.sh / (2 * g.dh);
        if (g.mirrorY)
            offset = g.sh - 1 - offset;
        int64_t sy = g.sy0 + offset;
        if (sy < src.clip.top || sy >= src.clip.bottom)
            continue;
        if (plain && sy == previousSy && previousDy >= 0 && how.separate) {
            // Enlarging: this row repeats the one above.
            std::memcpy(dst.Row32(y) + r.left, dst.Row32(previousDy) + r.left, size_t(n) * 4);
        } else {
            int span = map.srcMax - map.srcMin + 1;
            const uint32_t* s = ReadSpan(src, map.srcMin, int(sy), span, scratch.source.data());
            StretchRow(dst, r, y, s, map, how, plain, scratch);
        }
        previousSy = int(sy);
        previousDy = y;
        if (firstRow < 0)
            firstRow = y;
        lastRow = y;
    }
    if (firstRow < 0)
        return none;
    return RECT{r.left, firstRow, r.right, lastRow + 1};
}

RECT BlendMask(const Canvas& c, int x, int y, int width, int height, const uint8_t* coverage,
               int pitch, uint32_t pixel, const RECT& clip) {
    RECT box = {x, y, x + width, y + height};
    RECT r;
    if (!IntersectRects(&r, box, clip) || !IntersectRects(&r, r, c.clip))
        return RECT{0, 0, 0, 0};
    int n = r.right - r.left;
    Scratch& scratch = ThreadScratch(n);
    uint32_t pr = (pixel >> 16) & 0xFF, pg = (pixel >> 8) & 0xFF, pb = pixel & 0xFF;
    for (int yy = r.top; yy < r.bottom; ++yy) {
        const uint8_t* cov = coverage + ptrdiff_t(yy - y) * pitch + (r.left - x);
        uint32_t* d = WriteSpan(c, r.left, yy, n, scratch.dest.data(), true);
        for (int i = 0; i < n; ++i) {
            uint32_t a = cov[i];
            if (a == 0)
                continue;
            if (a == 255) {
                d[i] = pixel;
                continue;
            }
            uint32_t v = d[i];
            uint32_t inv = 255 - a;
            uint32_t r8 = (pr * a + ((v >> 16) & 0xFF) * inv + 127) / 255;
            uint32_t g8 = (pg * a + ((v >> 8) & 0xFF) * inv + 127) / 255;
            uint32_t b8 = (pb * a + (v & 0xFF) * inv + 127) / 255;
            d[i] = (r8 << 16) | (g8 << 8) | b8;
        }
        CommitSpan(c, r.left, yy, n, d);
    }
    return r;
}

} // namespace gdi::raster
