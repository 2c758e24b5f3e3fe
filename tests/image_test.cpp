// SHLoadImageFile: PNG and JPEG fixtures into bitmaps the blits draw.
#include "windows.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

// The fixtures are found beside this source file through __FILE__, not relative to the working
// directory.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures";

class Images : public ::testing::Test {
  protected:
    void SetUp() override {
        // Google Test builds a new fixture for each test, so device_ is new and copy_file never
        // meets a file that is already there. Device paths such as "\Pictures\quad.png" then name
        // these copies.
        fs::create_directories(device_.root() / "Pictures");
        for (const char* name : {"quad.png", "alpha.png", "blocks.jpg", "gray.jpg", "truncated.jpg",
                                 "truncated.png", "notapicture.png"})
            fs::copy_file(kFixtures / name, device_.root() / "Pictures" / name);
    }

    // Draws the bitmap through a memory context onto a fresh surface and
    // reads the pixel back.
    static COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
        HDC dc = CreateCompatibleDC(nullptr);
        // Select the bitmap into the memory context so GetPixel reads the bitmap itself. The old
        // object is put back before DeleteDC, so the bitmap is not left selected and the caller
        // can still delete it.
        HGDIOBJ old = SelectObject(dc, bitmap);
        COLORREF c = GetPixel(dc, x, y);
        SelectObject(dc, old);
        DeleteDC(dc);
        return c;
    }

    static BITMAP Record(HBITMAP bitmap) {
        // Zero-initialised, so a failed GetObject leaves width and height at 0 and the size checks
        // fail instead of reading garbage.
        BITMAP record = {};
        GetObject(bitmap, sizeof record, &record);
        return record;
    }

    TestDevice device_;
};

bool Near(COLORREF a, COLORREF b, int tolerance) {
    // Compares each channel on its own within the tolerance. The JPEG checks use this because
    // decoded colours are not exact.
    return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
           std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
           std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}

TEST_F(Images, PngKeepsExactColours) {
    HBITMAP bitmap = SHLoadImageFile(u"\\Pictures\\quad.png");
    ASSERT_NE(bitmap, nullptr);
    BITMAP record = Record(bitmap);
    EXPECT_EQ(record.bmWidth, 4);
    EXPECT_EQ(record.bmHeight, 2);
    // Indexed [y][x], so each inner row is one pixel row of the 4x2 image.
    const COLORREF expected[2][4] = {
        {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)},
        {RGB(0, 0, 0), RGB(255, 0, 255), RGB(255, 255, 0), RGB(0, 255, 255)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelOf(bitmap, x, y), expected[y][x]) << x << "," << y;

    // Stretched onto a surface through a memory context, as the skins are.
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSrc = SelectObject(src, bitmap);
    HDC dst = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(dst, 8, 4);
    HGDIOBJ oldDst = SelectObject(dst, canvas);
    // Stretching 4x2 to 8x4 doubles each source pixel. Destination (1,1) comes from source (0,0),
    // red, and (3,3) from source (1,1), magenta.
    ASSERT_TRUE(StretchBlt(dst, 0, 0, 8, 4, src, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(GetPixel(dst, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst, 3, 3), RGB(255, 0, 255));
    // Magenta is the skins' key colour: it stays out of a transparent copy.
    HBRUSH grey = CreateSolidBrush(RGB(9, 9, 9));
    RECT all = {0, 0, 8, 4};
    FillRect(dst, &all, grey);
    // The destination is filled grey first so skipped pixels are easy to see. Destination (3,3)
    // maps to the magenta source pixel and keeps the grey, while (5,3) maps to source (2,1) and
    // copies yellow.
    ASSERT_TRUE(TransparentImage(dst, 0, 0, 8, 4, src, 0, 0, 4, 2, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dst, 3, 3), RGB(9, 9, 9));
    EXPECT_EQ(GetPixel(dst, 5, 3), RGB(255, 255, 0));
    DeleteObject(grey);
    // Both contexts get their old objects back before DeleteDC. Only then is the bitmap free, and
    // DeleteObject returning TRUE confirms it.
    SelectObject(dst, oldDst);
    SelectObject(src, oldSrc);
    DeleteDC(dst);
    DeleteDC(src);
    DeleteObject(canvas);
    EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(Images, PngTransparencyShowsWhite) {
    HBITMAP bitmap = SHLoadImageFile(u"\\Pictures\\alpha.png");
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(bitmap, 1, 0), RGB(255, 255, 255));
    DeleteObject(bitmap);
}

TEST_F(Images, JpegDecodesColourAndGrey) {
    // Doubled backslashes and another case of the name are accepted paths.
    HBITMAP blocks = SHLoadImageFile(u"\\pictures\\\\BLOCKS.jpg");
    ASSERT_NE(blocks, nullptr);
    BITMAP record = Record(blocks);
    EXPECT_EQ(record.bmWidth, 16);
    EXPECT_EQ(record.bmHeight, 16);
    EXPECT_TRUE(Near(PixelOf(blocks, 2, 8), RGB(255, 0, 0), 12));
    EXPECT_TRUE(Near(PixelOf(blocks, 13, 8), RGB(0, 0, 255), 12));
    DeleteObject(blocks);

    HBITMAP gray = SHLoadImageFile(u"\\Pictures\\gray.jpg");
    ASSERT_NE(gray, nullptr);
    EXPECT_TRUE(Near(PixelOf(gray, 4, 4), RGB(128, 128, 128), 3));
    DeleteObject(gray);
}

TEST_F(Images, BrokenOrMissingFilesGiveNoBitmap) {
    const char16_t* bad[] = {
        u"\\Pictures\\truncated.jpg",
        u"\\Pictures\\truncated.png",
        u"\\Pictures\\notapicture.png",
        u"\\Pictures\\missing.png",
        u"\\Pictures",
        u"\\..\\registry.db",
        u"",
    };
    // Each case must give nullptr: a cut-off file, a non-image, a missing file, a folder, a path
    // that climbs out of the device root, and an empty string.
    for (const char16_t* path : bad)
        EXPECT_EQ(SHLoadImageFile(path), nullptr);
    EXPECT_EQ(SHLoadImageFile(nullptr), nullptr);

    // An empty file.
    fs::path empty = device_.root() / "Pictures" / "empty.jpg";
    { std::ofstream(empty.string()); }
    // The inner scope closes the ofstream at once, leaving a file of zero bytes.
    EXPECT_EQ(SHLoadImageFile(u"\\Pictures\\empty.jpg"), nullptr);
}

} // namespace
