/*
 * Computes in the test process the page layout Zestaro computes. It sets Zestaro's globals (screen
 * size, scale, taskbar height, skin image sizes, task count) and calls the same InitPageContent
 * and LayoutPage. Taps then go to the centres of slot rectangles, moved down by the taskbar height
 * that StartZestaro parsed. ResetTunerState puts those globals back to a 240 x 320 start.
 */
#include "zestaro_pages.h"

#include "pages/page.h"
#include "shell/app.h"

#include "device_services.h"
#include "metrics.h"
#include "tasks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace testing_support {

void ResetTunerState() {
    // Clears every page record, slots included.
    memset(Pages, 0, sizeof(Pages));
    CurrentPage = PAGE_MAIN;
    MainWindow = nullptr;
    ResetNeeded = 0;
    TheTaskList.count = 0;
    ScreenWidth = 240;
    ScreenHeight = 320;
    TaskbarHeight = 26;
    ScaleFactorX = ScaleFactorY = 1;
}

void OpenPage(int page) {
    // Every page is initialised and laid out, not only the one opened.
    for (int k = 0; k < PAGE_COUNT; k++) {
        InitPageContent(k);
        LayoutPage(k, FALSE);
    }
    CurrentPage = page;
}

void PressKey(int key) {
    HandleKey(WM_KEYDOWN, key, 0);
    HandleKey(WM_KEYUP, key, 0);
}

void TapCentre(const RECT& r) {
    // Integer halves: the rectangle {10, 20, 50, 41} gives (30, 30). The stylus goes down and then
    // up at one point.
    int x = (r.left + r.right) / 2;
    int y = (r.top + r.bottom) / 2;
    HandleStylus(x, y, TRUE);
    HandleStylus(x, y, FALSE);
}

void ZestaroPagesOnDevice::LoadLayout(int width, int height, std::initializer_list<int> pages) {
    ScreenWidth = width;
    ScreenHeight = height;
    ScaleFactorX = ScaleFactorY = platform::DensityFor(width, height);
    // The height StartZestaro parsed, which is 0 when StartZestaro has not run.
    TaskbarHeight = taskbar;
    for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
        WCHAR path[MAX_PATH];
        StringCchPrintf(path, MAX_PATH, TEXT("\\Program Files\\Zestaro\\Images\\%s"),
                        SkinImageFiles[k]);
        // The header is cleared first, so an image that fails to load leaves zero sizes. Only the
        // BITMAP header is kept; the bitmap itself is freed at once.
        memset(&SkinImages[k].header, 0, sizeof(BITMAP));
        if (HBITMAP bitmap = SHLoadImageFile(path)) {
            GetObject(bitmap, sizeof(BITMAP), &SkinImages[k].header);
            DeleteObject(bitmap);
        }
    }
    CurrentPage = PAGE_MAIN;
    for (int page : pages) {
        InitPageContent(page);
        LayoutPage(page, FALSE);
    }
}

void ZestaroPagesOnDevice::LayOutTaskPage() {
    std::string log = Log();
    // rfind takes the newest list; 40 is the length of the searched prefix, so stoi reads the
    // count that follows it.
    size_t at = log.rfind("GetProcessList All Tasks (running+db) = ");
    ASSERT_NE(at, std::string::npos) << log;
    TheTaskList.count = std::stoi(log.substr(at + 40));
    CurrentPage = PAGE_TASKS;
    InitPageContent(PAGE_TASKS);
    LayoutPage(PAGE_TASKS, FALSE);
}

void ZestaroPagesOnDevice::TapSlot(int page, int slot) {
    const RECT& r = Pages[page].slots[slot].rect;
    // Adding taskbar turns page coordinates into screen coordinates.
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2 + taskbar);
}

void ZestaroPagesOnDevice::TapPart(int page, int slot, int part) {
    const RECT& r = Pages[page].slots[slot].parts[part].rect;
    Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2 + taskbar);
}

} // namespace testing_support
