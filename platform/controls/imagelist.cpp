// Image lists: pictures of one size kept side by side in one bitmap, drawn
// with the key colour left out.
//
// The pictures often come from JPEG files, whose compression leaves the key
// colour's area slightly off the exact value; pixels near the key are made
// the exact key when they are added, so the edges stay transparent.
#include "commctrl.h"
#include "wingdi.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

struct ImageList {
    int cx = 0;
    int cy = 0;
    COLORREF key = RGB(0, 255, 0);
    // Every picture's pixels in COLORREF values, one row of cx per picture row.
    std::vector<std::vector<COLORREF>> pictures;
    HBITMAP strip = nullptr; // the pictures side by side, rebuilt when they change
};

std::mutex gLock;
std::unordered_set<ImageList*> gLists;

ImageList* Lookup(HIMAGELIST handle) {
    auto* list = reinterpret_cast<ImageList*>(handle);
    return gLists.count(list) ? list : nullptr;
}

bool NearKey(COLORREF pixel, COLORREF key) {
    const int tolerance = 48;
    return std::abs(int(GetRValue(pixel)) - int(GetRValue(key))) +
               std::abs(int(GetGValue(pixel)) - int(GetGValue(key))) +
               std::abs(int(GetBValue(pixel)) - int(GetBValue(key))) <=
           tolerance;
}

void RebuildStrip(ImageList& list) {
    if (list.strip)
        DeleteObject(list.strip);
    list.strip = nullptr;
    int count = int(list.pictures.size());
    if (count == 0)
        return;
    int width = list.cx * count;
    // CreateBitmap takes 0x00RRGGBB pixels.
    std::vector<uint32_t> bits(size_t(width) * size_t(list.cy));
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < list.cy; ++y)
            for (int x = 0; x < list.cx; ++x) {
                COLORREF c = list.pictures[size_t(i)][size_t(y * list.cx + x)];
                bits[size_t(y) * size_t(width) + size_t(i * list.cx + x)] =
                    (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
            }
    list.strip = CreateBitmap(width, list.cy, 1, 32, bits.data());
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096)
        return nullptr;
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    std::lock_guard<std::mutex> guard(gLock);
    gLists.insert(list.get());
    return reinterpret_cast<HIMAGELIST>(list.release());
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    std::lock_guard<std::mutex> guard(gLock);
    ImageList* list = Lookup(handle);
    if (!list)
        return FALSE;
    gLists.erase(list);
    if (list->strip)
        DeleteObject(list->strip);
    delete list;
    return TRUE;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP bitmap, COLORREF mask) {
    BITMAP info = {};
    if (!bitmap || !GetObject(bitmap, sizeof(info), &info))
        return -1;
    std::lock_guard<std::mutex> guard(gLock);
    ImageList* list = Lookup(handle);
    if (!list || info.bmWidth < list->cx || info.bmHeight < list->cy)
        return -1;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    int first = int(list->pictures.size());
    list->key = mask;
    for (int left = 0; left + list->cx <= info.bmWidth; left += list->cx) {
        std::vector<COLORREF> pixels(size_t(list->cx) * size_t(list->cy));
        for (int y = 0; y < list->cy; ++y)
            for (int x = 0; x < list->cx; ++x) {
                COLORREF c = GetPixel(dc, left + x, y);
                pixels[size_t(y * list->cx + x)] = NearKey(c, mask) ? mask : c;
            }
        list->pictures.push_back(std::move(pixels));
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    RebuildStrip(*list);
    return first;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    std::lock_guard<std::mutex> guard(gLock);
    ImageList* list = Lookup(handle);
    return list ? int(list->pictures.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    std::lock_guard<std::mutex> guard(gLock);
    ImageList* list = Lookup(handle);
    if (!list || !cx || !cy)
        return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC hdc, int x, int y, UINT) {
    std::lock_guard<std::mutex> guard(gLock);
    ImageList* list = Lookup(handle);
    if (!list || !list->strip || index < 0 || index >= int(list->pictures.size()))
        return FALSE;
    return TransparentImage(hdc, x, y, list->cx, list->cy, list->strip, index * list->cx, 0,
                            list->cx, list->cy, list->key);
}
