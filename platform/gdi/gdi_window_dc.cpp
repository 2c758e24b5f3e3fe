// Device contexts of windows and of the whole display.
#include "gdi_objects.h"
#include "wstr.h"

#include <cstring>

namespace gdi {
namespace {

// Draws into the backing buffer of the window's top-level window. The window
// is looked up again for every operation, so a context kept after its window
// went away fails instead of writing into freed memory. What an operation
// changed waits for the display, which takes it within a frame, at
// ReleaseDC/EndPaint or at GdiFlush: sending each call's pixels to the X
// server on its own made drawing as slow as the server was busy.
class WindowSurface : public Surface {
  public:
    bool Acquire(Dc& dc, Canvas* canvas) override {
        platform::WindowTarget target;
        if (!platform::GetWindowTarget(dc.window, &target) || !target.buffer)
            return false;
        target.buffer->lock.lock();
        platform::PixelBuffer& buffer = *target.buffer;
        if (buffer.width <= 0 || buffer.height <= 0 ||
            buffer.pixels.size() < size_t(buffer.width) * size_t(buffer.height)) {
            buffer.lock.unlock();
            return false;
        }
        canvas->top = reinterpret_cast<uint8_t*>(buffer.pixels.data());
        canvas->step = ptrdiff_t(buffer.width) * 4;
        canvas->width = buffer.width;
        canvas->height = buffer.height;
        canvas->bitsPerPixel = 32;
        canvas->origin = target.origin;
        IntersectRects(&canvas->clip, target.clip, RECT{0, 0, buffer.width, buffer.height});
        buffer_ = target.buffer;
        topLevel_ = target.topLevel;
        return true;
    }

    void Release(Dc&, const RECT& changed) override {
        buffer_->lock.unlock();
        buffer_ = nullptr;
        if (!IsEmpty(changed))
            platform::QueuePresent(topLevel_, changed);
    }

  private:
    platform::PixelBuffer* buffer_ = nullptr;
    HWND topLevel_ = nullptr;
};

// The whole display as X shows it, read anew each time the context is used.
// Drawing on it changes only that copy.
class DisplaySurface : public Surface {
  public:
    bool Acquire(Dc&, Canvas* canvas) override {
        if (!platform::CaptureDisplay(&capture_) || capture_.width <= 0 || capture_.height <= 0 ||
            capture_.pixels.size() < size_t(capture_.width) * size_t(capture_.height))
            return false;
        canvas->top = reinterpret_cast<uint8_t*>(capture_.pixels.data());
        canvas->step = ptrdiff_t(capture_.width) * 4;
        canvas->width = capture_.width;
        canvas->height = capture_.height;
        canvas->bitsPerPixel = 32;
        canvas->origin = {0, 0};
        canvas->clip = {0, 0, capture_.width, capture_.height};
        return true;
    }
    void Release(Dc&, const RECT&) override {}

  private:
    platform::PixelBuffer capture_;
};

HDC NewDisplayDc() {
    std::shared_ptr<Dc> dc = NewDc(std::make_unique<DisplaySurface>());
    return static_cast<HDC>(Register(dc));
}

} // namespace
} // namespace gdi

namespace platform {

HDC CreateWindowDC(HWND hwnd) {
    if (!hwnd)
        return gdi::NewDisplayDc(); // GetDC(NULL): the screen
    WindowTarget target;
    if (!GetWindowTarget(hwnd, &target))
        return nullptr;
    std::shared_ptr<gdi::Dc> dc = gdi::NewDc(std::make_unique<gdi::WindowSurface>());
    dc->window = hwnd;
    return static_cast<HDC>(gdi::Register(dc));
}

void ReleaseWindowDC(HDC hdc) {
    std::shared_ptr<gdi::Dc> dc = gdi::FindDc(hdc);
    if (!dc)
        return;
    gdi::Unregister(hdc);
    // What the context drew is on the screen once it is released.
    WindowTarget target;
    if (dc->window && GetWindowTarget(dc->window, &target))
        PresentQueued(target.topLevel);
}

} // namespace platform

BOOL GdiFlush() {
    platform::PresentQueued(nullptr);
    return TRUE;
}

HDC CreateDC(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
    if (!driver || _wcsicmp(driver, u"DISPLAY") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return gdi::NewDisplayDc();
}
