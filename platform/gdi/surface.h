// Inside the device layer: how the window system and the drawing code meet.
// Windows own pixel buffers; device contexts draw into them; the window
// system shows them on the X display.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {

// 32-bit pixels 0x00RRGGBB, rows top-down, `width` pixels per row.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    // Held while drawing into the buffer, resizing it or copying it to the
    // display, so a second thread may draw into a window safely.
    std::recursive_mutex lock;
};

// ---- Provided by the window system ----

// Where a window's client area lies: the backing buffer of its top-level
// window, the client origin in that buffer and the visible client rectangle
// (in buffer coordinates, already cut to the buffer and to the parents).
struct WindowTarget {
    PixelBuffer* buffer = nullptr; // valid while the top-level window exists
    HWND topLevel = nullptr;
    POINT origin = {0, 0};
    RECT clip = {0, 0, 0, 0};
};
bool GetWindowTarget(HWND hwnd, WindowTarget* target);

// Shows a rectangle of a top-level window's buffer on the display. Any thread.
void PresentWindow(HWND topLevel, const RECT& bufferRect);
// Adds a rectangle drawn into a top-level window's buffer to what waits for
// the display. The waiting area is shown at once when it has waited a frame
// (16 ms), else by PresentQueued. Any thread.
void QueuePresent(HWND topLevel, const RECT& bufferRect);
// Shows what waits of one top-level window (nullptr: of every window) now.
void PresentQueued(HWND topLevel);
// Whether anything waits for the display. Takes only the waiting table's lock.
bool AnyPresentQueued();

// Reads the whole device display as X shows it (all programs' windows, the
// taskbar) into `out`. False when no display is open.
bool CaptureDisplay(PixelBuffer* out);

// ---- Provided by the drawing code ----

// A device context for a window's client area (GetDC, BeginPaint). Drawing
// goes to the window's buffer and waits for the display (QueuePresent);
// ReleaseWindowDC shows what waits of the window and frees the context. Both are safe from any
// thread.
HDC CreateWindowDC(HWND hwnd);
void ReleaseWindowDC(HDC hdc);

} // namespace platform
