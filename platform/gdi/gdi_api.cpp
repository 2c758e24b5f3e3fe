// The drawing API: contexts, objects, attributes and the blits.
#include "device.h"
#include "gdi_objects.h"
#include "gdi_raster.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace gdi;

namespace {

// A logical rectangle (x, y, width, height) in surface coordinates.
RECT ToSurface(const Canvas& c, int64_t x, int64_t y, int64_t width, int64_t height) {
    // The logical point is moved by the canvas origin with SatAdd, and the extents are then added
    // to the moved corner, so all four edges are in surface coordinates; with origin (10, 20), x
    // 5, y 5, width 30 and height 40 the result is {15, 25, 45, 65}.
    int left = SatAdd(x, c.origin.x), top = SatAdd(y, c.origin.y);
    return RECT{left, top, SatAdd(left, width), SatAdd(top, height)};
}

// Runs `draw`(destination canvas, source canvas) with both contexts locked;
// the rectangle it returns is shown (window contexts). Two contexts are
// locked in a fixed order so that two threads copying between the same pair
// cannot block each other.
template <typename F> bool DrawWithSource(Dc& dst, Dc& src, F draw) {
    // When source and destination are the same context, it takes a single DrawLock and `draw` gets
    // the same canvas twice, so the copy reads and writes one surface.
    if (&dst == &src) {
        DrawLock lock(dst);
        if (!lock.ok())
            return false;
        lock.Touch(draw(lock.canvas(), lock.canvas()));
        return true;
    }
    // Optional locks are constructed in whichever order the addresses choose, and both are
    // released when the function returns, on success or failure.
    std::optional<DrawLock> dstLock, srcLock;
    // The lower-addressed context is always locked first, so every thread copying between the same
    // two contexts takes them in the same order.
    if (&dst < &src) {
        dstLock.emplace(dst);
        srcLock.emplace(src);
    } else {
        srcLock.emplace(src);
        dstLock.emplace(dst);
    }
    // If either lock cannot draw, nothing is drawn; a lock already taken is released by its
    // optional on return.
    if (!dstLock->ok() || !srcLock->ok())
        return false;
    // Only the destination is shown, with the rectangle `draw` reports as changed.
    dstLock->Touch(draw(dstLock->canvas(), srcLock->canvas()));
    return true;
}

// The colour a source-less raster code paints with; false when there is
// nothing to paint (a hollow brush).
bool PatternPixel(const Dc& dc, DWORD rop, uint32_t* pixel) {
    // BLACKNESS and WHITENESS paint fixed colours whatever brush is selected, so they work with no
    // brush or a hollow one.
    if (rop == BLACKNESS) {
        *pixel = 0;
        return true;
    }
    if (rop == WHITENESS) {
        *pixel = 0xFFFFFF;
        return true;
    }
    // DSTINVERT depends only on the destination, so it needs no brush to go ahead; its pixel is 0.
    if (rop == DSTINVERT) {
        *pixel = 0;
        return true;
    }
    // With no brush or a hollow one it returns false, and PatternBlt then reports success without
    // painting.
    if (!dc.brush || dc.brush->hollow)
        return false;
    *pixel = ToPixel(dc.brush->color);
    return true;
}

// Fills a rectangle with a raster code that takes no source, using the brush colour or a fixed
// colour.
BOOL PatternBlt(Dc& dc, int x, int y, int width, int height, DWORD rop) {
    raster::Op op;
    bool usesSource;
    // A raster code that raster::FromRop does not know, or one that needs a source, fails here, so
    // PatBlt with SRCCOPY returns FALSE.
    if (!raster::FromRop(rop, &op, &usesSource) || usesSource)
        return FALSE;
    // A negative extent counts from the other edge.
    int64_t left = width < 0 ? int64_t(x) + width : x;
    int64_t top = height < 0 ? int64_t(y) + height : y;
    int64_t right = width < 0 ? x : int64_t(x) + width;
    int64_t bottom = height < 0 ? y : int64_t(y) + height;
    uint32_t pixel;
    // A hollow brush returns TRUE before any lock is taken, so nothing is drawn and nothing is
    // shown.
    if (!PatternPixel(dc, rop, &pixel))
        return TRUE;
    DrawLock lock(dc);
    if (!lock.ok())
        return FALSE;
    const Canvas& c = lock.canvas();
    // right - left and bottom - top are never negative after the swap above.
    RECT r = ToSurface(c, left, top, right - left, bottom - top);
    lock.Touch(raster::Pattern(c, r, op, pixel));
    return TRUE;
}

// A colour attribute of a DC (`Dc::bkColor`, `Dc::textColor`): the new
// colour stored and the old one given back; CLR_INVALID for a handle that is
// not a DC.
COLORREF ExchangeColour(HDC hdc, COLORREF Dc::*attribute, COLORREF color) {
    // One body serves both colour attributes through the member pointer; only the low 24 bits are
    // stored, so the colour returned as previous is always already masked.
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return CLR_INVALID;
    std::lock_guard<std::recursive_mutex> guard(dc->lock);
    COLORREF previous = (*dc).*attribute;
    (*dc).*attribute = color & 0xFFFFFF;
    return previous;
}

// Runs `body(lock, sx, sy)` on one point of a DC, given in its logical
// coordinates and passed on in the surface's; CLR_INVALID for a handle that
// is not a DC, a DC that cannot draw now, or a point outside its clip.
template <typename Body> COLORREF AtPixel(HDC hdc, int x, int y, Body body) {
    // The DrawLock is held while `body` runs, so the point is read or written under the context's
    // lock.
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return CLR_INVALID;
    DrawLock lock(*dc);
    if (!lock.ok())
        return CLR_INVALID;
    const Canvas& c = lock.canvas();
    int sx = SatAdd(x, c.origin.x), sy = SatAdd(y, c.origin.y);
    // A point outside the clip returns CLR_INVALID before `body` runs, so SetPixel never writes
    // there.
    if (!raster::InClip(c, sx, sy))
        return CLR_INVALID;
    return body(lock, sx, sy);
}

} // namespace

// ---- Contexts ----

HDC CreateCompatibleDC(HDC hdc) {
    // A null hdc is allowed; a non-null handle that is not a DC fails with ERROR_INVALID_HANDLE.
    if (hdc && !FindDc(hdc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<Dc> dc = NewDc(MakeBitmapSurface());
    // The new memory context starts with DefaultBitmap selected, so the first SelectObject of a
    // bitmap returns its handle.
    dc->bitmap = DefaultBitmap();
    return static_cast<HDC>(Register(dc));
}

BOOL DeleteDC(HDC hdc) {
    // A handle of any other kind fails here, so DeleteDC never unregisters bitmaps, brushes, pens
    // or fonts.
    if (!FindDc(hdc))
        return FALSE;
    return Unregister(hdc) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC hdc, int index) {
    if (!FindDc(hdc))
        return 0;
    int width = 0, height = 0;
    // The display size and its dpi are read on every call.
    device::DisplaySize(&width, &height);
    int dpi = DisplayDpi(width, height);
    switch (index) {
    case HORZRES:
        return width;
    case VERTRES:
        return height;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return dpi;
    case HORZSIZE:
        // Millimetres are pixels divided by dpi times 25.4, truncated: 480 pixels at 192 dpi gives
        // 480 * 254 / 1920 = 63.
        return width * 254 / (dpi * 10);
    case VERTSIZE:
        return height * 254 / (dpi * 10);
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return 0x0001 | 0x0008 | 0x0800; // blits, large bitmaps, stretching
    }
    return 0;
}

// ---- Objects ----

HGDIOBJ GetStockObject(int index) {
    return StockHandle(index);
}

// Returns the handle previously selected of the same kind; a null return also covers an unknown
// handle, an unsupported kind, or a bitmap offered to a context that is not a memory one.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    std::shared_ptr<Object> object = Find(handle);
    if (!dc || !object)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(dc->lock);
    HGDIOBJ previous = nullptr;
    switch (object->kind) {
    case Kind::Bitmap:
        // Only memory contexts hold bitmaps.
        if (!dc->surface || !dc->surface->IsMemory())
            return nullptr;
        // The context holds the object through a shared_ptr, which keeps it alive after
        // DeleteObject until it is replaced here.
        previous = dc->bitmap ? dc->bitmap->handle : nullptr;
        dc->bitmap = std::static_pointer_cast<Bitmap>(object);
        return previous;
    case Kind::Brush:
        previous = dc->brush ? dc->brush->handle : nullptr;
        dc->brush = std::static_pointer_cast<Brush>(object);
        return previous;
    case Kind::Pen:
        previous = dc->pen ? dc->pen->handle : nullptr;
        dc->pen = std::static_pointer_cast<Pen>(object);
        return previous;
    case Kind::Font:
        previous = dc->font ? dc->font->handle : nullptr;
        dc->font = std::static_pointer_cast<Font>(object);
        return previous;
    default:
        return nullptr;
    }
}

// A selected object stays alive in its context until it is replaced there;
// only its handle goes away at once.
BOOL DeleteObject(HGDIOBJ handle) {
    std::shared_ptr<Object> object = Find(handle);
    // Contexts and icons are refused; stock objects report success without being unregistered, so
    // their handles stay usable.
    if (!object || object->kind == Kind::Dc || object->kind == Kind::Icon)
        return FALSE;
    if (object->stock)
        return TRUE;
    return Unregister(handle) ? TRUE : FALSE;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(dc->lock);
    // Types other than bitmap, brush, pen and font give null.
    switch (type) {
    case OBJ_BITMAP:
        return dc->bitmap ? dc->bitmap->handle : nullptr;
    case OBJ_BRUSH:
        return dc->brush ? dc->brush->handle : nullptr;
    case OBJ_PEN:
        return dc->pen ? dc->pen->handle : nullptr;
    case OBJ_FONT:
        return dc->font ? dc->font->handle : nullptr;
    }
    return nullptr;
}

int GetObject(HGDIOBJ handle, int size, LPVOID buffer) {
    std::shared_ptr<Object> object = Find(handle);
    if (!object)
        return 0;
    if (object->kind == Kind::Bitmap) {
        // A null buffer asks for the size needed: sizeof(BITMAP) even for a DIB section, since
        // DIBSECTION is only filled when the caller's buffer is that large.
        if (!buffer)
            return int(sizeof(BITMAP));
        if (size < int(sizeof(BITMAP)))
            return 0;
        auto bitmap = std::static_pointer_cast<Bitmap>(object);
        BITMAP record = {};
        record.bmType = 0;
        record.bmWidth = bitmap->width;
        record.bmHeight = bitmap->height;
        record.bmWidthBytes = bitmap->strideBytes;
        record.bmPlanes = 1;
        record.bmBitsPixel = WORD(bitmap->bitsPerPixel);
        // Only DIB sections expose their storage as bmBits; other bitmaps give null.
        record.bmBits = bitmap->dibSection ? bitmap->storage.get() : nullptr;
        if (bitmap->dibSection && size >= int(sizeof(DIBSECTION))) {
            DIBSECTION section = {};
            section.dsBm = record;
            BITMAPINFOHEADER& header = section.dsBmih;
            header.biSize = sizeof(BITMAPINFOHEADER);
            header.biWidth = bitmap->width;
            // A top-down bitmap reports a negative biHeight, as CreateDIBSection took it.
            header.biHeight = bitmap->bottomUp ? bitmap->height : -bitmap->height;
            header.biPlanes = 1;
            header.biBitCount = WORD(bitmap->bitsPerPixel);
            header.biCompression = BI_RGB;
            header.biSizeImage = DWORD(bitmap->strideBytes) * DWORD(bitmap->height);
            std::memcpy(buffer, &section, sizeof section);
            return int(sizeof section);
        }
        std::memcpy(buffer, &record, sizeof record);
        return int(sizeof record);
    }
    if (object->kind == Kind::Font) {
        if (!buffer)
            return int(sizeof(LOGFONT));
        if (size < int(sizeof(LOGFONT)))
            return 0;
        std::memcpy(buffer, &std::static_pointer_cast<Font>(object)->logFont, sizeof(LOGFONT));
        return int(sizeof(LOGFONT));
    }
    return 0;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    if (hdc && !FindDc(hdc))
        return nullptr;
    // The hdc is only checked for validity; every compatible bitmap is 32 bits per pixel and
    // top-down.
    std::shared_ptr<Bitmap> bitmap = NewBitmap(width, height, 32, false);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // Only 1, 24 and 32 bits per pixel are accepted, and all are stored as 32-bit pixels.
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return nullptr;
    std::shared_ptr<Bitmap> bitmap = NewBitmap(width, height, 32, false);
    if (!bitmap)
        return nullptr;
    if (bits) {
        const uint8_t* in = static_cast<const uint8_t*>(bits);
        Canvas c = BitmapCanvas(*bitmap);
        // Rows of the given bits: 1-bit rows are padded to 16 bits, others to 32.
        size_t rowBytes = bitsPerPixel == 1 ? size_t((width + 15) / 16) * 2
                                            : (size_t(width) * (bitsPerPixel / 8) + 3) & ~size_t(3);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = in + rowBytes * y;
            uint32_t* out = c.Row32(y);
            for (int x = 0; x < width; ++x) {
                if (bitsPerPixel == 1)
                    out[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 0xFFFFFF : 0;
                else if (bitsPerPixel == 24)
                    out[x] = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
                else
                    out[x] = (row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16));
            }
        }
    }
    return static_cast<HBITMAP>(Register(bitmap));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD) {
    // *bits is cleared first, so every failure leaves the caller with null.
    if (bits)
        *bits = nullptr;
    // A file-mapping section and any usage other than DIB_RGB_COLORS are refused.
    if ((hdc && !FindDc(hdc)) || !info || section || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 ||
        (header.biBitCount != 24 && header.biBitCount != 32) ||
        (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) ||
        header.biHeight == INT32_MIN) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool bottomUp = header.biHeight > 0;
    // A positive biHeight means bottom-up rows; a negative one, top-down, with its magnitude as
    // the height.
    int height = bottomUp ? header.biHeight : -header.biHeight;
    std::shared_ptr<Bitmap> bitmap = NewBitmap(header.biWidth, height, header.biBitCount, bottomUp);
    if (!bitmap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap->dibSection = true;
    // The caller writes pixels straight into the bitmap's own storage.
    if (bits)
        *bits = bitmap->storage.get();
    return static_cast<HBITMAP>(Register(bitmap));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto brush = std::make_shared<Brush>();
    brush->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(Register(brush));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto pen = std::make_shared<Pen>();
    // Every style other than PS_NULL draws solid, and a width of 0 or less becomes 1.
    pen->style = style == PS_NULL ? PS_NULL : PS_SOLID;
    pen->width = std::clamp(width, 1, 64);
    pen->color = color & 0xFFFFFF;
    return static_cast<HPEN>(Register(pen));
}

HFONT CreateFontIndirect(const LOGFONT* logFont) {
    if (!logFont)
        return nullptr;
    auto font = std::make_shared<Font>();
    font->logFont = *logFont;
    // The face name is terminated even when the caller filled all LF_FACESIZE characters.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    return static_cast<HFONT>(Register(font));
}

// ---- Attributes ----

int SetBkMode(HDC hdc, int mode) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    // Only TRANSPARENT and OPAQUE are accepted; 0 means failure.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    std::lock_guard<std::recursive_mutex> guard(dc->lock);
    int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    return ExchangeColour(hdc, &Dc::bkColor, color);
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    return ExchangeColour(hdc, &Dc::textColor, color);
}

// ---- Pixels and blits ----

COLORREF GetPixel(HDC hdc, int x, int y) {
    return AtPixel(hdc, x, y, [](DrawLock& lock, int sx, int sy) {
        return ToColorRef(raster::Get(lock.canvas(), sx, sy));
    });
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    return AtPixel(hdc, x, y, [&](DrawLock& lock, int sx, int sy) {
        raster::Put(lock.canvas(), sx, sy, ToPixel(color));
        // Only the one pixel is shown; the colour returned is the requested one masked to 24 bits.
        lock.Touch(RECT{sx, sy, sx + 1, sy + 1});
        return color & 0xFFFFFF;
    });
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc)
        return FALSE;
    return PatternBlt(*dc, x, y, width, height, rop);
}

BOOL BitBlt(HDC hdcDest, int x, int y, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
            DWORD rop) {
    std::shared_ptr<Dc> dst = FindDc(hdcDest);
    if (!dst)
        return FALSE;
    raster::Op op;
    bool usesSource;
    if (!raster::FromRop(rop, &op, &usesSource))
        return FALSE;
    // A source-less code never looks up hdcSrc, and there negative extents count from the other
    // edge; copies with a source refuse them below.
    if (!usesSource)
        return PatternBlt(*dst, x, y, width, height, rop);
    std::shared_ptr<Dc> src = FindDc(hdcSrc);
    if (!src || width < 0 || height < 0)
        return FALSE;
    return DrawWithSource(*dst, *src, [&](const Canvas& d, const Canvas& s) {
        // Both corners are moved by their own canvas origins inside the locks.
        return raster::Copy(d, SatAdd(x, d.origin.x), SatAdd(y, d.origin.y), width, height, s,
                            SatAdd(xSrc, s.origin.x), SatAdd(ySrc, s.origin.y), op);
    });
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int widthDest, int heightDest, HDC hdcSrc,
                int xSrc, int ySrc, int widthSrc, int heightSrc, DWORD rop) {
    std::shared_ptr<Dc> dst = FindDc(hdcDest);
    if (!dst)
        return FALSE;
    raster::Op op;
    bool usesSource;
    if (!raster::FromRop(rop, &op, &usesSource))
        return FALSE;
    if (!usesSource)
        return PatternBlt(*dst, xDest, yDest, widthDest, heightDest, rop);
    std::shared_ptr<Dc> src = FindDc(hdcSrc);
    if (!src)
        return FALSE;
    return DrawWithSource(*dst, *src, [&](const Canvas& d, const Canvas& s) {
        // Negative extents are passed on to raster::Stretch unchanged.
        RECT to = ToSurface(d, xDest, yDest, widthDest, heightDest);
        RECT from = ToSurface(s, xSrc, ySrc, widthSrc, heightSrc);
        return raster::Stretch(d, to, s, from, op, false, 0);
    });
}

BOOL TransparentImage(HDC hdcDest, LONG xDest, LONG yDest, LONG widthDest, LONG heightDest,
                      HANDLE source, LONG xSrc, LONG ySrc, LONG widthSrc, LONG heightSrc,
                      COLORREF transparentColor) {
    std::shared_ptr<Dc> dst = FindDc(hdcDest);
    std::shared_ptr<Object> object = Find(source);
    // The source may be a context or a bitmap handle; any other kind fails below, and every extent
    // must be non-negative.
    if (!dst || !object || widthDest < 0 || heightDest < 0 || widthSrc < 0 || heightSrc < 0)
        return FALSE;
    // The transparent colour is converted once to the surface's pixel form, the form Stretch
    // compares source pixels in.
    uint32_t key = ToPixel(transparentColor);
    auto draw = [&](const Canvas& d, const Canvas& s) {
        RECT to = ToSurface(d, xDest, yDest, widthDest, heightDest);
        RECT from = ToSurface(s, xSrc, ySrc, widthSrc, heightSrc);
        return raster::Stretch(d, to, s, from, raster::Op::Copy, true, key);
    };
    if (object->kind == Kind::Dc)
        return DrawWithSource(*dst, *std::static_pointer_cast<Dc>(object), draw);
    if (object->kind != Kind::Bitmap)
        return FALSE;
    auto bitmap = std::static_pointer_cast<Bitmap>(object);
    // A bitmap source takes no lock of its own; only the destination is locked while BitmapCanvas
    // reads it.
    DrawLock lock(*dst);
    if (!lock.ok())
        return FALSE;
    lock.Touch(draw(lock.canvas(), BitmapCanvas(*bitmap)));
    return TRUE;
}
