// GDI objects: the handle table, stock objects, contexts and their locks.
#include "gdi_objects.h"

#include "device.h"
#include "device_services.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

namespace gdi {

namespace {

// Handles are numbers that are never reused while the process runs, so a
// handle kept after DeleteObject is simply unknown, never another object.
struct HandleTable {
    // Guards both the map and the next handle value.
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    // Each registration adds 4, so handles are never null and never repeat.
    uintptr_t next = 0x10000;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // lives until exit, used by late destructors
    return *table;
}

// Surface of a memory context. Acquire fails when no bitmap is selected. Release has nothing to do
// because drawing went straight into the bitmap.
class BitmapSurface : public Surface {
  public:
    bool Acquire(Dc& dc, Canvas* canvas) override {
        if (!dc.bitmap)
            return false;
        *canvas = BitmapCanvas(*dc.bitmap);
        return true;
    }
    void Release(Dc&, const RECT&) override {}
    bool IsMemory() const override { return true; }
};

std::shared_ptr<Brush> MakeStockBrush(COLORREF color, bool hollow) {
    auto brush = std::make_shared<Brush>();
    brush->color = color;
    brush->hollow = hollow;
    // The stock flag makes Unregister refuse to remove the object.
    brush->stock = true;
    return brush;
}

std::shared_ptr<Pen> MakeStockPen(COLORREF color, int style) {
    auto pen = std::make_shared<Pen>();
    pen->color = color;
    pen->style = style;
    pen->stock = true;
    return pen;
}

// Built once by Stock(), and registers every stock object, which gives each one the handle
// StockHandle returns.
struct StockObjects {
    // Indices without a stock object stay empty, and StockHandle answers null for them.
    std::shared_ptr<Object> byIndex[DEFAULT_GUI_FONT + 1];
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<Font> font;

    StockObjects() {
        byIndex[WHITE_BRUSH] = MakeStockBrush(RGB(255, 255, 255), false);
        byIndex[LTGRAY_BRUSH] = MakeStockBrush(RGB(192, 192, 192), false);
        byIndex[GRAY_BRUSH] = MakeStockBrush(RGB(128, 128, 128), false);
        byIndex[DKGRAY_BRUSH] = MakeStockBrush(RGB(64, 64, 64), false);
        byIndex[BLACK_BRUSH] = MakeStockBrush(RGB(0, 0, 0), false);
        byIndex[NULL_BRUSH] = MakeStockBrush(0, true);
        byIndex[WHITE_PEN] = MakeStockPen(RGB(255, 255, 255), PS_SOLID);
        byIndex[BLACK_PEN] = MakeStockPen(RGB(0, 0, 0), PS_SOLID);
        byIndex[NULL_PEN] = MakeStockPen(0, PS_NULL);

        // The system font: the sans face at the handheld's menu text size.
        font = std::make_shared<Font>();
        font->stock = true;
        int width = 0, height = 0;
        device::DisplaySize(&width, &height);
        // At 96 dpi this gives -12, and at 192 dpi it gives -24. A negative lfHeight asks for that
        // character height.
        font->logFont.lfHeight = -12 * DisplayDpi(width, height) / 96;
        font->logFont.lfWeight = FW_NORMAL;
        const char16_t face[] = u"Tahoma";
        // std::end of the array includes the terminating null, so the copied name is terminated.
        std::copy(std::begin(face), std::end(face), font->logFont.lfFaceName);
        byIndex[SYSTEM_FONT] = font;
        // Both indices share one Font object and therefore one handle.
        byIndex[DEFAULT_GUI_FONT] = font;

        bitmap = std::make_shared<Bitmap>();
        bitmap->width = 1;
        bitmap->height = 1;
        bitmap->strideBytes = 4;
        // A single zeroed (black) pixel, 32-bit and top-down by the Bitmap defaults.
        bitmap->storage.reset(new uint8_t[4]());
        bitmap->stock = true;

        // Register uses Table(), not Stock(), so registering from inside this constructor does not
        // recurse.
        for (auto& object : byIndex)
            if (object)
                Register(object);
        Register(bitmap);
    }
};

StockObjects& Stock() {
    static StockObjects* stock = new StockObjects;
    return *stock;
}

} // namespace

// For bottom-up bitmaps, top points at the last stored row and step is negative. For example, with
// height 3 and stride 12, top is storage + 24, and picture row 2 is at storage + 0.
Canvas BitmapCanvas(const Bitmap& bitmap) {
    Canvas canvas;
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.bitsPerPixel = bitmap.bitsPerPixel;
    if (bitmap.bottomUp) {
        canvas.top = bitmap.storage.get() + ptrdiff_t(bitmap.height - 1) * bitmap.strideBytes;
        canvas.step = -ptrdiff_t(bitmap.strideBytes);
    } else {
        canvas.top = bitmap.storage.get();
        canvas.step = bitmap.strideBytes;
    }
    canvas.clip = {0, 0, bitmap.width, bitmap.height};
    return canvas;
}

std::unique_ptr<Surface> MakeBitmapSurface() {
    return std::make_unique<BitmapSurface>();
}

DrawLock::DrawLock(Dc& dc) : dc_(dc), dcLock_(dc.lock) {
    // dcLock_ already holds the context's recursive mutex here, so one thread may nest drawing on
    // the same context. Release runs only when Acquire succeeded.
    ok_ = dc.surface && dc.surface->Acquire(dc, &canvas_);
}

DrawLock::~DrawLock() {
    if (ok_)
        dc_.surface->Release(dc_, changed_);
}

void DrawLock::Touch(const RECT& surfaceRect) {
    // Changed rectangles gather into one bounding box; empty ones add nothing.
    UnionRects(&changed_, surfaceRect);
}

// Stamps the object with its handle under the table lock, then stores it. A null object gives a
// null handle.
HGDIOBJ Register(std::shared_ptr<Object> object) {
    if (!object)
        return nullptr;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    uintptr_t value = table.next;
    table.next += 4;
    object->handle = reinterpret_cast<HGDIOBJ>(value);
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HGDIOBJ>(value);
}

// Returns shared ownership, so an object stays alive for its caller even if it is unregistered
// meanwhile.
std::shared_ptr<Object> Find(HGDIOBJ handle) {
    if (!handle)
        return nullptr;
    Stock(); // stock handles exist before any lookup
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

bool Unregister(HGDIOBJ handle) {
    // Declared before the guard, so it is destroyed after the mutex is released.
    std::shared_ptr<Object> removed; // destroyed outside the table lock
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    // Unknown handles and stock objects both return false.
    if (it == table.objects.end() || it->second->stock)
        return false;
    removed = std::move(it->second);
    table.objects.erase(it);
    return true;
}

std::shared_ptr<Bitmap> DefaultBitmap() {
    return Stock().bitmap;
}
std::shared_ptr<Font> DefaultFont() {
    return Stock().font;
}

HGDIOBJ StockHandle(int index) {
    StockObjects& stock = Stock();
    // The range check keeps the index inside byIndex.
    if (index < 0 || index > DEFAULT_GUI_FONT || !stock.byIndex[index])
        return nullptr;
    return stock.byIndex[index]->handle;
}

// Each new context shares the stock white brush, black pen and system font. Its bitmap starts
// empty, so a BitmapSurface cannot acquire until one is selected.
std::shared_ptr<Dc> NewDc(std::unique_ptr<Surface> surface) {
    StockObjects& stock = Stock();
    auto dc = std::make_shared<Dc>();
    dc->surface = std::move(surface);
    dc->brush = std::static_pointer_cast<Brush>(stock.byIndex[WHITE_BRUSH]);
    dc->pen = std::static_pointer_cast<Pen>(stock.byIndex[BLACK_PEN]);
    dc->font = stock.font;
    return dc;
}

std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool bottomUp) {
    // Larger than any handheld screen by far; refusing keeps a bad size from
    // exhausting memory.
    const int64_t maxPixels = int64_t(1) << 26;
    // The cap, 2^26 pixels, also keeps width * 4 + 3 within int for the stride below.
    if (width <= 0 || height <= 0 || int64_t(width) * height > maxPixels)
        return nullptr;
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bottomUp = bottomUp;
    // Rows are padded to 4 bytes; for example, width 5 at 24 bits is 15 bytes, rounded up to 16.
    bitmap->strideBytes = (width * (bitsPerPixel / 8) + 3) & ~3;
    size_t bytes = size_t(bitmap->strideBytes) * size_t(height);
    // nothrow makes a failed allocation return null rather than throw.
    bitmap->storage.reset(new (std::nothrow) uint8_t[bytes]);
    if (!bitmap->storage)
        return nullptr;
    // New bitmaps start black.
    std::memset(bitmap->storage.get(), 0, bytes);
    return bitmap;
}

bool IsEmpty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The result is computed before writing, so out may be a or b. An empty result writes all zeros
// and returns false.
bool IntersectRects(RECT* out, const RECT& a, const RECT& b) {
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) {
        *out = {0, 0, 0, 0};
        return false;
    }
    *out = r;
    return true;
}

// An empty add changes nothing, and an empty inout is replaced outright.
void UnionRects(RECT* inout, const RECT& add) {
    if (IsEmpty(add))
        return;
    if (IsEmpty(*inout)) {
        *inout = add;
        return;
    }
    inout->left = std::min(inout->left, add.left);
    inout->top = std::min(inout->top, add.top);
    inout->right = std::max(inout->right, add.right);
    inout->bottom = std::max(inout->bottom, add.bottom);
}

int DisplayDpi(int width, int height) {
    // 96 times the density factor that platform reports for the display size.
    return 96 * platform::DensityFor(width, height);
}

} // namespace gdi
