// Painting: invalid regions, WM_PAINT, device contexts of windows, and the
// window buffers on the display.
#include "x11.h"
#include "x11_windows.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

namespace platform::win {
namespace {

// Disjoint or only touching rectangles give {0,0,0,0}: {0,0,5,5} and {5,0,10,5} meet at x=5, so
// right 5 <= left 5.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top)
        return RECT{0, 0, 0, 0};
    return r;
}

// Right and bottom are exclusive.
bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// An empty side is ignored, so the zero rectangle does not stretch the box: {0,0,0,0} with
// {10,10,20,20} gives {10,10,20,20}, not {0,0,20,20}.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a))
        return b;
    if (Empty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Depth first, a window before its children in list order: finds the first created window of
// threadId with a non-empty invalid rectangle that passes the filter. Another thread's window does
// not stop the walk into its children.
bool FirstToPaintLocked(const std::shared_ptr<Window>& w, DWORD threadId, HWND filter,
                        HWND* found) {
    if (!(w->style & WS_VISIBLE))
        return false; // nothing below a hidden window shows either
    if (w->threadId == threadId && !Empty(w->invalid) && w->created &&
        (!filter || IsDescendantLocked(filter, w->hwnd))) {
        *found = w->hwnd;
        return true;
    }
    for (HWND child : w->children) {
        std::shared_ptr<Window> c = FindLocked(child);
        if (c && FirstToPaintLocked(c, threadId, filter, found))
            return true;
    }
    return false;
}

} // namespace

// rect is in client coordinates and is cut to the client area; null means all of it. Only one
// rectangle is kept, so two areas far apart become their bounding box, and erase stays set until
// BeginPaint or ValidateRect clears it.
void InvalidateLocked(const std::shared_ptr<Window>& window, const RECT* rect, bool erase) {
    RECT client = {0, 0, window->Width(), window->Height()};
    RECT area = rect ? Intersect(*rect, client) : client;
    if (Empty(area))
        return;
    window->invalid = Union(window->invalid, area);
    window->erase = window->erase || erase;
    // Children are drawn into the same buffer, so what covers them is
    // painted again after the parent.
    for (HWND child : window->children) {
        std::shared_ptr<Window> c = FindLocked(child);
        if (!c)
            continue;
        // The overlap is moved into the child's own coordinates: area {0,0,100,100} and child rect
        // {40,30,140,130} overlap in {40,30,100,100}, which is {0,0,60,70} for the child.
        RECT overlap = Intersect(area, c->rect);
        if (Empty(overlap))
            continue;
        RECT local = {overlap.left - c->rect.left, overlap.top - c->rect.top,
                      overlap.right - c->rect.left, overlap.bottom - c->rect.top};
        InvalidateLocked(c, &local, erase);
    }
    WakeOwnerLocked(*window);
}

// WM_PAINT is made from the invalid state, not taken from a queue, so the same window comes back
// each time until BeginPaint or ValidateRect empties its rectangle. A filter of -1 asks only for
// messages without a window, which a paint never is.
bool NextPaintLocked(DWORD threadId, HWND filter, MSG* msg) {
    if (filter == reinterpret_cast<HWND>(-1))
        return false;
    for (HWND top : S().topLevels) {
        std::shared_ptr<Window> w = FindLocked(top);
        HWND found = nullptr;
        if (w && FirstToPaintLocked(w, threadId, filter, &found)) {
            *msg = MSG{};
            msg->hwnd = found;
            msg->message = WM_PAINT;
            return true;
        }
    }
    return false;
}

void ResizeBuffer(const std::shared_ptr<PixelBuffer>& buffer, int width, int height) {
    if (!buffer)
        return;
    std::lock_guard<std::recursive_mutex> guard(buffer->lock);
    if (buffer->width == width && buffer->height == height)
        return;
    // Rows of the same width keep their place: the buffer is cut or grown at
    // its end, without a second buffer (a window fitted above the menu bar
    // changes only its height).
    if (buffer->width == width) {
        buffer->pixels.resize(size_t(width) * size_t(height), 0x00FFFFFF);
        buffer->height = height;
        return;
    }
    // Otherwise the top-left overlap is copied into a fresh buffer: 100x50 to 80x60 copies 80
    // pixels of rows 0 to 49, and rows 50 to 59 stay 0x00FFFFFF.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0x00FFFFFF);
    int keepWidth = std::min(width, buffer->width);
    int keepHeight = std::min(height, buffer->height);
    for (int y = 0; y < keepHeight; ++y)
        std::copy_n(buffer->pixels.begin() + ptrdiff_t(y) * buffer->width, keepWidth,
                    pixels.begin() + ptrdiff_t(y) * width);
    buffer->pixels.swap(pixels);
    buffer->width = width;
    buffer->height = height;
}

// Does nothing when the cut rectangle is empty or the pixel vector is shorter than width times
// height. The flush comes after the lock is released; the order of the images is already fixed by
// then.
void PresentBuffer(xcb_window_t xwindow, PixelBuffer& buffer, RECT rect) {
    xcb_connection_t* c = x11::Connection();
    if (!c || !xwindow)
        return;
    std::vector<uint32_t> data;
    {
        // The copy is queued to the server before the lock goes: a copy
        // taken earlier by another thread (a painter, the expose handler)
        // can then never be put over a newer one.
        std::lock_guard<std::recursive_mutex> guard(buffer.lock);
        rect = Intersect(rect, RECT{0, 0, buffer.width, buffer.height});
        if (Empty(rect) || buffer.pixels.size() < size_t(buffer.width) * size_t(buffer.height))
            return;
        int width = rect.right - rect.left;
        int height = rect.bottom - rect.top;
        // Whole rows are sent from the buffer itself; a narrower rectangle
        // is gathered first.
        const uint32_t* source = buffer.pixels.data() + ptrdiff_t(rect.top) * buffer.width;
        // A full-width rectangle can only start at column 0, so its rows already lie back to back
        // and need no gathering.
        if (width != buffer.width) {
            data.resize(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                std::copy_n(buffer.pixels.begin() + ptrdiff_t(rect.top + y) * buffer.width +
                                rect.left,
                            width, data.begin() + ptrdiff_t(y) * width);
            source = data.data();
        }
        // Requests have a size limit; a large rectangle goes in bands of rows.
        size_t maxBytes = size_t(xcb_get_maximum_request_length(c)) * 4;
        size_t rowBytes = size_t(width) * 4;
        int rowsPerBand = int(std::max<size_t>(1, (maxBytes - 64) / rowBytes));
        for (int y = 0; y < height; y += rowsPerBand) {
            int rows = std::min(rowsPerBand, height - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xwindow, x11::Gc(), uint16_t(width),
                          uint16_t(rows), int16_t(rect.left), int16_t(rect.top + y), 0,
                          x11::RootDepth(), uint32_t(rows * rowBytes),
                          reinterpret_cast<const uint8_t*>(source + ptrdiff_t(y) * width));
        }
    }
    xcb_flush(c);
}

} // namespace platform::win

using namespace platform::win;
namespace x11 = platform::x11;

// A null hwnd invalidates every top-level window whole and ignores rect.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (!hwnd) {
        for (HWND top : S().topLevels)
            if (std::shared_ptr<Window> w = FindLocked(top))
                InvalidateLocked(w, nullptr, erase);
        return TRUE;
    }
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocked(w, rect, erase);
    return TRUE;
}

// A null rect clears everything; a rectangle that covers only part leaves the invalid rectangle
// and the erase flag unchanged.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The invalid region is kept as one rectangle: it goes when the given
    // rectangle covers it.
    if (!rect || (rect->left <= w->invalid.left && rect->top <= w->invalid.top &&
                  rect->right >= w->invalid.right && rect->bottom >= w->invalid.bottom)) {
        w->invalid = RECT{0, 0, 0, 0};
        w->erase = false;
    }
    return TRUE;
}

// The invalid state is taken and cleared under the lock, and WM_ERASEBKGND is sent only after the
// lock is released: the window procedure may call functions here, such as InvalidateRect, that
// take S().lock, a non-recursive std::mutex.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint)
        return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase = false;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        paint->rcPaint = w->invalid;
        erase = w->erase;
        w->invalid = RECT{0, 0, 0, 0};
        w->erase = false;
    }
    paint->hdc = platform::CreateWindowDC(hwnd);
    // fErase is TRUE only when an erase was pending and the handler returned zero. Without a
    // context the invalid area is still gone.
    if (erase && paint->hdc)
        paint->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0)
                            ? FALSE
                            : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc)
        platform::ReleaseWindowDC(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    if (hwnd) {
        std::lock_guard<std::mutex> guard(S().lock);
        if (!FindLocked(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    return platform::CreateWindowDC(hwnd);
}

// The window argument is not used; 0 comes back only for a null context.
int ReleaseDC(HWND, HDC hdc) {
    if (!hdc)
        return 0;
    platform::ReleaseWindowDC(hdc);
    return 1;
}

namespace platform {

// Gives the top-level window's buffer, the window's client origin and the part of the buffer it
// may draw on. target->buffer is a raw pointer; the shared_ptr that keeps it alive stays with the
// top-level window.
bool GetWindowTarget(HWND hwnd, WindowTarget* target) {
    if (!target)
        return false;
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Window> w = FindLocked(hwnd);
    std::shared_ptr<Window> top = TopLevelOfLocked(w);
    if (!w || !top || !top->buffer)
        return false;
    target->buffer = top->buffer.get();
    target->topLevel = top->hwnd;
    target->origin = ClientOriginLocked(*w);
    RECT clip = {target->origin.x, target->origin.y, target->origin.x + w->Width(),
                 target->origin.y + w->Height()};
    // Cut to every parent's client area; a hidden child shows nothing.
    for (std::shared_ptr<Window> each = w; each && each->IsChild();
         each = FindLocked(each->parent)) {
        // Covers w and each ancestor that is a child, stopping at the first that is not: origin
        // (10,20) and size 50x40 inside a parent whose client area starts at (0,0) with size
        // 40x100 clips to {10,20,40,60}.
        if (!(each->style & WS_VISIBLE)) {
            clip = RECT{0, 0, 0, 0};
            break;
        }
        std::shared_ptr<Window> parent = FindLocked(each->parent);
        if (!parent)
            break;
        POINT po = ClientOriginLocked(*parent);
        clip = Intersect(clip, RECT{po.x, po.y, po.x + parent->Width(), po.y + parent->Height()});
    }
    target->clip = Intersect(clip, RECT{0, 0, top->Width(), top->Height()});
    return true;
}

// The shared_ptr and X window are copied under S().lock and the image is sent after it is
// released, so the transfer does not hold S().lock and the buffer stays alive if the window is
// destroyed meanwhile.
void PresentWindow(HWND topLevel, const RECT& bufferRect) {
    std::shared_ptr<PixelBuffer> buffer;
    xcb_window_t xw = 0;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> w = TopLevelOfLocked(FindLocked(topLevel));
        if (!w || !w->buffer || !w->xwindow)
            return;
        buffer = w->buffer;
        xw = w->xwindow;
    }
    PresentBuffer(xw, *buffer, bufferRect);
}

namespace {

// Drawing on window contexts waits here, per top-level window, until it is
// shown: the display takes the union of what changed once per frame instead
// of one image per drawing call.
constexpr auto kFrame = std::chrono::milliseconds(16);
// Past this many windows with waiting drawing (windows destroyed before
// showing it) everything is shown and the table starts empty.
constexpr size_t kMaxWaitingWindows = 64;

struct WaitingArea {
    RECT area = {0, 0, 0, 0};
    std::chrono::steady_clock::time_point since;
};

struct WaitingDrawing {
    std::mutex lock;
    std::map<HWND, WaitingArea> windows;
};

// Never deleted, so calls made during process exit never find it destroyed.
WaitingDrawing& Waiting() {
    static WaitingDrawing* waiting = new WaitingDrawing;
    return *waiting;
}

} // namespace

// Nothing presents on a timer: a wait ends at the first call at least kFrame after it began, or at
// PresentQueued. {0,0,10,10} at 0 ms and {20,20,30,30} at 5 ms wait as {0,0,30,30}; a drawing at
// 17 ms joins them and the whole union is shown.
void QueuePresent(HWND topLevel, const RECT& bufferRect) {
    if (Empty(bufferRect))
        return;
    WaitingDrawing& waiting = Waiting();
    RECT due = {0, 0, 0, 0};
    bool showAll = false;
    {
        std::lock_guard<std::mutex> guard(waiting.lock);
        auto now = std::chrono::steady_clock::now();
        auto [it, added] = waiting.windows.try_emplace(topLevel);
        if (added)
            it->second.since = now;
        it->second.area = Union(it->second.area, bufferRect);
        if (now - it->second.since >= kFrame) {
            due = it->second.area;
            waiting.windows.erase(it);
        }
        showAll = waiting.windows.size() > kMaxWaitingWindows;
    }
    if (!Empty(due))
        PresentWindow(topLevel, due);
    if (showAll)
        PresentQueued(nullptr);
}

// A null topLevel takes every entry, any other value only its own; the entries are taken out under
// the lock and shown after it is released.
void PresentQueued(HWND topLevel) {
    WaitingDrawing& waiting = Waiting();
    std::map<HWND, WaitingArea> taken;
    {
        std::lock_guard<std::mutex> guard(waiting.lock);
        if (!topLevel) {
            taken.swap(waiting.windows);
        } else if (auto it = waiting.windows.find(topLevel); it != waiting.windows.end()) {
            taken.insert(*it);
            waiting.windows.erase(it);
        }
    }
    for (const auto& [window, waited] : taken)
        PresentWindow(window, waited.area);
}

bool AnyPresentQueued() {
    WaitingDrawing& waiting = Waiting();
    std::lock_guard<std::mutex> guard(waiting.lock);
    return !waiting.windows.empty();
}

// False without a connection or a screen size, or when the reply fails or holds fewer than width
// times height 4-byte pixels.
bool CaptureDisplay(PixelBuffer* out) {
    // What this process drew is on the display before the display is read.
    PresentQueued(nullptr);
    xcb_connection_t* c = x11::Connection();
    int width = 0;
    int height = 0;
    if (!out || !c)
        return false;
    x11::RefreshScreenSize();
    if (!x11::ScreenSize(&width, &height) || width <= 0 || height <= 0)
        return false;
    x11::Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x11::Root(), 0, 0,
                                          uint16_t(width), uint16_t(height), ~0u),
                            nullptr));
    if (!image)
        return false;
    size_t count = size_t(width) * size_t(height);
    bool ok = size_t(xcb_get_image_data_length(image.get())) >= count * 4;
    if (ok) {
        std::lock_guard<std::recursive_mutex> guard(out->lock);
        out->width = width;
        out->height = height;
        out->pixels.resize(count);
        memcpy(out->pixels.data(), xcb_get_image_data(image.get()), count * 4);
        // Every pixel gets a zero top byte, like the 0x00FFFFFF that ResizeBuffer fills with.
        for (uint32_t& p : out->pixels)
            p &= 0x00FFFFFF;
    }
    return ok;
}

} // namespace platform
