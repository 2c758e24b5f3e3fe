// Icons: a picture with a mask, drawn (and stretched) onto any context.
#include "gdi_objects.h"
#include "gdi_raster.h"

#include <algorithm>
#include <vector>

using namespace gdi;

namespace gdi {

// Copies the caller's pixels and mask into a new Icon record and registers it. Both buffers must
// hold width * height entries. Returns null for a size that is not positive, a side over 1024, or
// no pixels.
HICON MakeIcon(int width, int height, const uint32_t* pixels, const uint8_t* opaque) {
    if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !pixels)
        return nullptr;
    auto icon = std::make_shared<Icon>();
    icon->width = width;
    icon->height = height;
    size_t n = size_t(width) * height;
    icon->pixels.assign(pixels, pixels + n);
    // Clears the top byte so that stored pixels are always 0x00RRGGBB, whatever the caller passed;
    // DrawIconEx and GetIconInfo write them out unchanged.
    for (uint32_t& p : icon->pixels)
        p &= 0xFFFFFF;
    // Without a mask, every pixel is drawn.
    if (opaque)
        icon->opaque.assign(opaque, opaque + n);
    else
        icon->opaque.assign(n, 1);
    // The icon lives in the handle table until DestroyIcon unregisters it.
    return static_cast<HICON>(Register(icon));
}

} // namespace gdi

// Reads the colour bitmap pixel by pixel into a top-down buffer and turns the mask's black pixels
// into drawn ones, then builds the icon through MakeIcon. A mask handle that names no bitmap
// fails; having no mask at all leaves every pixel drawn.
HICON CreateIconIndirect(PICONINFO info) {
    if (!info)
        return nullptr;
    std::shared_ptr<Bitmap> color = FindBitmap(info->hbmColor);
    std::shared_ptr<Bitmap> mask = info->hbmMask ? FindBitmap(info->hbmMask) : nullptr;
    if (!color || (info->hbmMask && !mask))
        return nullptr;
    // Clamping to MakeIcon's limit means a larger colour bitmap gives a cropped icon rather than a
    // null one.
    int width = std::min(color->width, 1024), height = std::min(color->height, 1024);
    std::vector<uint32_t> pixels(size_t(width) * height);
    // Starts fully drawn so that any part outside a smaller mask stays visible.
    std::vector<uint8_t> opaque(size_t(width) * height, 1);
    Canvas c = BitmapCanvas(*color);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = raster::Get(c, x, y);
    if (mask) {
        Canvas m = BitmapCanvas(*mask);
        // Reads only where the mask and the icon overlap. For example, a 16 x 16 colour bitmap
        // with an 8 x 8 mask keeps the other three quarters opaque.
        for (int y = 0; y < height && y < mask->height; ++y)
            for (int x = 0; x < width && x < mask->width; ++x)
                opaque[size_t(y) * width + x] = raster::Get(m, x, y) == 0 ? 1 : 0;
    }
    HICON icon = MakeIcon(width, height, pixels.data(), opaque.data());
    // Hotspots are set after registration because MakeIcon takes none. If MakeIcon failed, the
    // null handle finds nothing and null is returned.
    if (auto record = FindAs<Icon>(icon, Kind::Icon)) {
        record->xHotspot = info->xHotspot;
        record->yHotspot = info->yHotspot;
    }
    return icon;
}

// Builds two fresh top-down 32-bit bitmaps and registers them, so the caller receives new handles
// rather than the icon's storage. The mask uses the same black-means-drawn sense that
// CreateIconIndirect reads back.
BOOL GetIconInfo(HICON handle, PICONINFO info) {
    std::shared_ptr<Icon> icon = FindAs<Icon>(handle, Kind::Icon);
    if (!icon || !info)
        return FALSE;
    std::shared_ptr<Bitmap> color = NewBitmap(icon->width, icon->height, 32, false);
    std::shared_ptr<Bitmap> mask = NewBitmap(icon->width, icon->height, 32, false);
    // If only the mask allocation failed, the colour bitmap was never registered and goes away
    // with its pointer.
    if (!color || !mask)
        return FALSE;
    Canvas c = BitmapCanvas(*color), m = BitmapCanvas(*mask);
    for (int y = 0; y < icon->height; ++y)
        for (int x = 0; x < icon->width; ++x) {
            size_t i = size_t(y) * icon->width + x;
            c.Row32(y)[x] = icon->pixels[i];
            m.Row32(y)[x] = icon->opaque[i] ? 0 : 0xFFFFFF;
        }
    info->fIcon = TRUE;
    info->xHotspot = icon->xHotspot;
    info->yHotspot = icon->yHotspot;
    info->hbmColor = static_cast<HBITMAP>(Register(color));
    info->hbmMask = static_cast<HBITMAP>(Register(mask));
    return TRUE;
}

// Scales the icon with nearest sampling onto a box at (x, y), shifted by the canvas origin and
// clipped to the canvas clip. A width or height of 0 takes the icon's own size. The unnamed UINT
// and HBRUSH arguments are ignored.
BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int width, int height, UINT, HBRUSH,
                UINT flags) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    std::shared_ptr<Icon> icon = FindAs<Icon>(handle, Kind::Icon);
    if (!dc || !icon || width < 0 || height < 0)
        return FALSE;
    if (width == 0)
        width = icon->width;
    if (height == 0)
        height = icon->height;
    // With neither part requested, it draws as DI_NORMAL. Below, both parts give a masked draw,
    // image alone writes every pixel, and mask alone writes black where the icon is drawn and
    // white elsewhere.
    if ((flags & DI_NORMAL) == 0)
        flags |= DI_NORMAL;
    // The lock holds the context's mutex and surface until return; its destructor reports the area
    // that was touched.
    DrawLock lock(*dc);
    if (!lock.ok())
        return FALSE;
    const Canvas& c = lock.canvas();
    // SatAdd keeps the edges within 2^29, so adding width and height cannot overflow.
    RECT box = {SatAdd(x, c.origin.x), SatAdd(y, c.origin.y), 0, 0};
    box.right = SatAdd(box.left, width);
    box.bottom = SatAdd(box.top, height);
    RECT r;
    // A box clipped away entirely still counts as success.
    if (!IntersectRects(&r, box, c.clip))
        return TRUE;
    // The icon's column of each column drawn (nearest, at pixel centres),
    // worked out once rather than on every row.
    std::vector<int> columns(size_t(r.right - r.left));
    // For example, a 16-wide icon drawn 32 wide: drawn columns 4 and 5 give (9 * 16) / 64 = 2 and
    // (11 * 16) / 64 = 2, so both read icon column 2.
    for (int xx = r.left; xx < r.right; ++xx)
        columns[size_t(xx - r.left)] =
            int((int64_t(2 * (xx - box.left) + 1) * icon->width) / (2 * int64_t(width)));
    for (int yy = r.top; yy < r.bottom; ++yy) {
        // Since yy lies inside the box, 2t + 1 is at most 2 * height - 1, so sy stays below
        // icon->height.
        int sy = int((int64_t(2 * (yy - box.top) + 1) * icon->height) / (2 * int64_t(height)));
        for (int xx = r.left; xx < r.right; ++xx) {
            int sx = columns[size_t(xx - r.left)];
            size_t i = size_t(sy) * icon->width + sx;
            bool opaque = icon->opaque[i] != 0;
            if ((flags & DI_NORMAL) == DI_NORMAL) {
                if (opaque)
                    raster::Put(c, xx, yy, icon->pixels[i]);
            } else if (flags & DI_IMAGE) {
                raster::Put(c, xx, yy, icon->pixels[i]);
            } else {
                raster::Put(c, xx, yy, opaque ? 0 : 0xFFFFFF);
            }
        }
    }
    // Only r is reported, so a window context refreshes just the drawn part.
    lock.Touch(r);
    return TRUE;
}

// Draws at the icon's own size with its mask.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
    return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

BOOL DestroyIcon(HICON icon) {
    // Checks the kind first, so a handle of another kind is never removed here.
    if (!FindAs<Icon>(icon, Kind::Icon))
        return FALSE;
    return Unregister(icon) ? TRUE : FALSE;
}
