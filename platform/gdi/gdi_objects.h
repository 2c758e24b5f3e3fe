// Inside the drawing code: GDI objects behind their handles, and the pixel
// views that the raster operations work on.
#pragma once

#include "surface.h"
#include "wingdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace gdi {

enum class Kind { Bitmap, Brush, Pen, Font, Dc, Icon };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    HGDIOBJ handle = nullptr;
    bool stock = false; // stock objects are never deleted
};

// Pixels of a bitmap: 32 bits (0x00RRGGBB in a little-endian word) or 24 bits
// (blue, green, red bytes), rows top-down or bottom-up.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    bool bottomUp = false;
    bool dibSection = false; // pixels exposed to the program
    int strideBytes = 0;
    std::unique_ptr<uint8_t[]> storage;
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    bool hollow = false;
    COLORREF color = 0;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

class SizedFace; // font_engine.h

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONT logFont = {};
    // The face at the size this font asks for, resolved on first use. Empty
    // when no face could be loaded: text drawing then fails.
    std::shared_ptr<SizedFace> face;
    bool resolved = false;
    std::mutex resolveLock;
};

struct Icon : Object {
    Icon() : Object(Kind::Icon) {}
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top-down
    std::vector<uint8_t> opaque;  // 1 where the icon is drawn
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
};

// A locked view of the pixels a device context draws on. Row y of the
// picture starts at top + y * step (step is negative for bottom-up bitmaps).
struct Canvas {
    uint8_t* top = nullptr;
    ptrdiff_t step = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    POINT origin = {0, 0};    // where logical (0, 0) lies on the surface
    RECT clip = {0, 0, 0, 0}; // surface coordinates, inside the surface

    uint8_t* Row(int y) const { return top + y * step; }
    uint32_t* Row32(int y) const { return reinterpret_cast<uint32_t*>(top + y * step); }
};

// The view of a whole bitmap.
Canvas BitmapCanvas(const Bitmap& bitmap);

struct Dc;

// What a device context draws on. Memory contexts draw on their selected
// bitmap; window contexts on a window's buffer; the display context reads the
// display.
class Surface {
  public:
    virtual ~Surface() = default;
    // Locks the pixels and describes them; false when there is nothing to
    // draw on (the window is gone). Release is called only after success.
    virtual bool Acquire(Dc& dc, Canvas* canvas) = 0;
    // Unlocks; `changed` is the surface rectangle drawn on (may be empty).
    virtual void Release(Dc& dc, const RECT& changed) = 0;
    virtual bool IsMemory() const { return false; }
};

struct Dc : Object {
    Dc() : Object(Kind::Dc) {}
    std::unique_ptr<Surface> surface;
    HWND window = nullptr; // window contexts
    // Selected objects, with the handles SelectObject hands back.
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Font> font;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT penPosition = {0, 0};
    std::recursive_mutex lock; // a context may be shared between threads
};

// A memory context's surface: its selected bitmap.
std::unique_ptr<Surface> MakeBitmapSurface();

// Holds a context's pixels for one drawing operation. Drawing code calls
// Touch with each surface rectangle it changed; the destructor releases the
// surface (a window context then shows the changed part on the display).
class DrawLock {
  public:
    explicit DrawLock(Dc& dc);
    ~DrawLock();
    DrawLock(const DrawLock&) = delete;
    DrawLock& operator=(const DrawLock&) = delete;

    bool ok() const { return ok_; }
    const Canvas& canvas() const { return canvas_; }
    void Touch(const RECT& surfaceRect);

  private:
    Dc& dc_;
    std::unique_lock<std::recursive_mutex> dcLock_;
    Canvas canvas_;
    RECT changed_ = {0, 0, 0, 0};
    bool ok_ = false;
};

// ---- Handle table ----
HGDIOBJ Register(std::shared_ptr<Object> object);
std::shared_ptr<Object> Find(HGDIOBJ handle);
template <typename T> std::shared_ptr<T> FindAs(HGDIOBJ handle, Kind kind) {
    std::shared_ptr<Object> object = Find(handle);
    if (!object || object->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(object);
}
inline std::shared_ptr<Dc> FindDc(HDC hdc) {
    return FindAs<Dc>(hdc, Kind::Dc);
}
inline std::shared_ptr<Bitmap> FindBitmap(HGDIOBJ h) {
    return FindAs<Bitmap>(h, Kind::Bitmap);
}
// Removes a handle; false when unknown or stock.
bool Unregister(HGDIOBJ handle);

// A new context with the default objects selected (white brush, black pen,
// system font).
std::shared_ptr<Dc> NewDc(std::unique_ptr<Surface> surface);
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool bottomUp);

// An icon from top-down 0x00RRGGBB pixels and an optional opacity mask
// (1 = drawn); NULL for a bad size.
HICON MakeIcon(int width, int height, const uint32_t* pixels, const uint8_t* opaque);

// Stock objects.
std::shared_ptr<Bitmap> DefaultBitmap(); // the 1 x 1 bitmap of a new memory context
std::shared_ptr<Font> DefaultFont();
HGDIOBJ StockHandle(int index); // NULL for an unknown index

// ---- Colours and rectangles ----
inline uint32_t ToPixel(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF ToColorRef(uint32_t p) {
    return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}
// a + b kept far from the int limits: coordinates that large lie outside any
// surface anyway, and the clipping code can add widths without overflow.
inline int SatAdd(int64_t a, int64_t b) {
    int64_t v = a + b;
    const int64_t limit = int64_t(1) << 29;
    return int(v < -limit ? -limit : v > limit ? limit : v);
}
bool IntersectRects(RECT* out, const RECT& a, const RECT& b);
bool IsEmpty(const RECT& r);
void UnionRects(RECT* inout, const RECT& add);

// Dots per inch of the device display (96 on a 240 x 320 screen, 192 from
// 480 pixels on the short side).
int DisplayDpi(int width, int height);

} // namespace gdi
