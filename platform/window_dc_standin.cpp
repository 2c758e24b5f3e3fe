// Stand-in for the drawing code's window device contexts until it is part
// of the layer: a context remembers its window and shows the window's buffer
// when released; FillRect draws nothing.
#include "surface.h"
#include "winuser.h"

#include <map>
#include <mutex>

namespace {
std::mutex gLock;
std::map<HDC, HWND> gContexts;
uintptr_t gNext = 0x1000;
} // namespace

namespace platform {

HDC CreateWindowDC(HWND hwnd) {
    WindowTarget target;
    if (hwnd && !GetWindowTarget(hwnd, &target))
        return nullptr;
    std::lock_guard<std::mutex> guard(gLock);
    HDC hdc = reinterpret_cast<HDC>(gNext += 16);
    gContexts[hdc] = hwnd;
    return hdc;
}

void ReleaseWindowDC(HDC hdc) {
    HWND hwnd = nullptr;
    {
        std::lock_guard<std::mutex> guard(gLock);
        auto found = gContexts.find(hdc);
        if (found == gContexts.end())
            return;
        hwnd = found->second;
        gContexts.erase(found);
    }
    WindowTarget target;
    if (hwnd && GetWindowTarget(hwnd, &target))
        PresentWindow(target.topLevel, target.clip);
}

} // namespace platform

int FillRect(HDC, const RECT*, HBRUSH) {
    return 1;
}
