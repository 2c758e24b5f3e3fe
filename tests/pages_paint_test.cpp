// Painting Zestaro's pages from the skin images: each image drawn at another
// size comes from a copy stretched once for that size, and must look exactly
// as the image stretched straight onto the page would, whatever skin or screen
// size came before.
#include "pages/page.h"
#include "shell/app.h"

#include "metrics.h"
#include "tasks.h"

#include "fixture_skin.h"
#include "test_device.h"
#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::TestDevice;

namespace {

const COLORREF kKey = RGB(255, 0, 255);
const COLORREF kBackground = RGB(201, 199, 199);

// A memory context with a bitmap of its own.
class Canvas {
  public:
    Canvas(int width, int height) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, width, height);
        old_ = SelectObject(dc_, bitmap_);
        Fill(kBackground);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    void Fill(COLORREF colour) const {
        RECT all = {0, 0, width_, height_};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc_, &all, brush);
        DeleteObject(brush);
    }
    std::vector<COLORREF> Pixels() const {
        std::vector<COLORREF> pixels;
        pixels.reserve(size_t(width_) * height_);
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++)
                pixels.push_back(GetPixel(dc_, x, y));
        return pixels;
    }

  private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// A skin image of its fixture size whose every pixel tells where it lies,
// with key-coloured pixels alone and in runs; `shade` tells two skins apart.
HBITMAP MakeImage(int width, int height, int shade) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            bool key = (x * 7 + y * 3) % 11 < 3;
            SetPixel(dc, x, y, key ? kKey : RGB(x % 256, y % 256, shade));
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

class PagePaint : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::ResetTunerState();
        LoadSkin(40);
    }
    void TearDown() override {
        FreeSkin();
        ForgetStretchedImages();
    }

    void LoadSkin(int shade) {
        for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
            const SIZE& size = testing_support::FixtureSkin[k];
            SkinImages[k].bitmap = MakeImage(size.cx, size.cy, shade);
            GetObject(SkinImages[k].bitmap, sizeof(BITMAP), &SkinImages[k].header);
        }
    }
    void FreeSkin() {
        for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
            DeleteObject(SkinImages[k].bitmap);
            SkinImages[k].bitmap = nullptr;
        }
    }

    // Slot 1 of the page on screen shows `image`.
    void ShowImage(int image) {
        Pages[CurrentPage].slots[1].image = image;
        Pages[CurrentPage].slots[1].partCount = 0;
    }

    // The image stretched straight from its bitmap, as a page drew it before
    // it kept copies.
    static void DrawStraight(HDC hdc, int image, const RECT& to, const RECT& from, bool keyed) {
        HDC source = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(source, SkinImages[image].bitmap);
        if (keyed)
            TransparentImage(hdc, to.left, to.top, to.right, to.bottom, source, from.left, from.top,
                             from.right, from.bottom, kKey);
        else
            StretchBlt(hdc, to.left, to.top, to.right, to.bottom, source, from.left, from.top,
                       from.right, from.bottom, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }

    // Draws `image` both ways and expects the same pixels; returns whether
    // a stretched copy was made for it.
    bool ExpectSameAsStraight(int image, const RECT& to, const RECT& from, bool keyed) {
        ShowImage(image);
        Canvas page(120, 90), straight(120, 90);
        size_t before = StretchedImageCount();
        DrawSkinImage(page.dc(), 1, -1, to.left, to.top, to.right, to.bottom, keyed, from.left,
                      from.top, from.right, from.bottom);
        // Twice: the second time from the copy the first one made.
        DrawSkinImage(page.dc(), 1, -1, to.left, to.top, to.right, to.bottom, keyed, from.left,
                      from.top, from.right, from.bottom);
        DrawStraight(straight.dc(), image, to, from, keyed);
        EXPECT_EQ(page.Pixels(), straight.Pixels());
        return StretchedImageCount() > before;
    }
};

// Sizes as the pages use them and at their edges: larger, smaller, the
// image's own (drawn straight, no copy), a part of the image, a part reaching
// outside it and a mirrored one (both drawn straight), cut by the canvas.
TEST_F(PagePaint, SkinImagesLookAsStretchedStraight) {
    struct Case {
        const char* what;
        int image;
        RECT to;   // x, y, width, height
        RECT from; // x, y, width, height
        bool keyed;
        bool copied;
    };
    const Case cases[] = {
        {"row narrower", IMG_ITEM, {0, 0, 111, 20}, {0, 0, 480, 80}, false, true},
        {"track wider", IMG_SLIDERBAR, {3, 40, 101, 3}, {0, 0, 200, 12}, false, true},
        {"button smaller, keyed", IMG_BUTTON, {10, 10, 70, 30}, {0, 0, 140, 60}, true, true},
        {"indicator larger, keyed", IMG_IND_ON, {5, 5, 57, 57}, {0, 0, 28, 28}, true, true},
        {"own size, keyed", IMG_IND_ON, {5, 5, 28, 28}, {0, 0, 28, 28}, true, false},
        {"own size", IMG_SLIDER, {5, 5, 16, 28}, {0, 0, 16, 28}, false, false},
        {"part of the image", IMG_SCROLLBAR, {0, 0, 16, 90}, {0, 100, 32, 200}, true, true},
        {"part reaching outside", IMG_SCROLLBAR, {0, 0, 16, 90}, {10, 300, 32, 200}, true, false},
        {"mirrored", IMG_LOGO, {110, 0, -100, 40}, {0, 0, 300, 120}, false, false},
        {"cut by the canvas", IMG_LOGO, {-30, 50, 200, 80}, {0, 0, 300, 120}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ExpectSameAsStraight(c.image, c.to, c.from, c.keyed), c.copied);
    }
}

// A skin loaded anew gets new bitmaps of the same sizes: the pages show the
// new images, and the copies of the old ones are let go.
TEST_F(PagePaint, NewSkinIsNotDrawnFromOldCopies) {
    const RECT to = {0, 0, 111, 20}, from = {0, 0, 480, 80};
    ExpectSameAsStraight(IMG_ITEM, to, from, false);
    ExpectSameAsStraight(IMG_BUTTON, {0, 0, 70, 30}, {0, 0, 140, 60}, true);
    EXPECT_EQ(StretchedImageCount(), 2u);

    FreeSkin();
    LoadSkin(200);
    ExpectSameAsStraight(IMG_ITEM, to, from, false);
    EXPECT_EQ(StretchedImageCount(), 1u) << "the old skin's copies are gone";
}

// Copies stay within their count and their pixels (8 MB) however many sizes
// are drawn; a size larger than all of them together is drawn straight.
TEST_F(PagePaint, CopiesStayWithinTheirLimits) {
    ShowImage(IMG_LOGO);
    Canvas page(60, 60);
    for (int i = 1; i <= 100; i++) {
        DrawSkinImage(page.dc(), 1, -1, 0, 0, 10 + i, 10, TRUE, 0, 0, 300, 120);
        EXPECT_LE(StretchedImageCount(), 48u);
    }
    ForgetStretchedImages();
    for (int i = 1; i <= 20; i++) {
        DrawSkinImage(page.dc(), 1, -1, 0, 0, 1000 + i, 400, FALSE, 0, 0, 300, 120);
        EXPECT_LE(StretchedImageCount(), 5u) << "400,000 pixels each";
    }
    ForgetStretchedImages();
    EXPECT_FALSE(ExpectSameAsStraight(IMG_LOGO, {0, 0, 2000, 1100}, {0, 0, 300, 120}, false));
    EXPECT_EQ(StretchedImageCount(), 0u);
}

// The task page painted at one screen size, turned, and at the other scale:
// each time as painted with no copies kept from before; the copies stay
// few however often the size changes.
TEST_F(PagePaint, EveryScreenSizePaintsAsFromNothing) {
    for (int i = 0; i < 12; i++)
        AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, i % 2, FALSE, u"\\Windows\\a.exe",
                         u"a.exe", u"A", SHORT(i % 8), i % 3 == 0);
    struct Screen {
        int width, height, scale;
    };
    const Screen screens[] = {{240, 320, 1}, {320, 240, 1}, {480, 640, 2}, {240, 320, 1}};
    for (int round = 0; round < 3; round++)
        for (const Screen& screen : screens) {
            SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
            ScreenWidth = screen.width;
            ScreenHeight = screen.height;
            ScaleFactorX = ScaleFactorY = screen.scale;
            TaskbarHeight = 26 * screen.scale;
            InitPageContent(PAGE_TASKS);
            LayoutPage(PAGE_TASKS, FALSE);
            CurrentPage = PAGE_TASKS;
            Canvas kept(ScreenWidth, ScreenHeight), fresh(ScreenWidth, ScreenHeight);
            PaintPage(kept.dc());
            if (round > 0)
                continue; // only the count below
            ForgetStretchedImages();
            PaintPage(fresh.dc());
            EXPECT_EQ(kept.Pixels(), fresh.Pixels());
        }
    EXPECT_GT(StretchedImageCount(), 0u);
    EXPECT_LE(StretchedImageCount(), 48u);
}

} // namespace
