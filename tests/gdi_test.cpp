// Drawing on memory contexts: blits, shapes, DIB sections, text, icons.
#include "device.h"
#include "windows.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testing_support::TestDevice;

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kMagenta = RGB(255, 0, 255);
const COLORREF kGrey = RGB(201, 199, 199);

// A memory context with a width x height bitmap selected, filled with `fill`.
class Surface {
  public:
    Surface(int width, int height, COLORREF fill = kGrey) : width_(width), height_(height) {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(dc_, width, height);
        old_ = SelectObject(dc_, bitmap_);
        Fill(fill);
    }
    ~Surface() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    COLORREF At(int x, int y) const { return GetPixel(dc_, x, y); }
    void Fill(COLORREF color) const { Fill(RECT{0, 0, width_, height_}, color); }
    void Fill(RECT r, COLORREF color) const {
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc_, &r, brush);
        DeleteObject(brush);
    }
    // The bounding box of pixels that differ from `background`; empty when none.
    RECT Ink(COLORREF background) const {
        RECT box = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (At(x, y) != background) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        if (box.left == INT_MAX)
            return RECT{0, 0, 0, 0};
        return box;
    }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// A 4 x 4 source: each pixel a colour of its own, (x, y) -> RGB(x * 60, y * 60, 7).
COLORREF SourceColor(int x, int y) {
    return RGB(x * 60, y * 60, 7);
}
void PaintSource(const Surface& s) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            SetPixel(s.dc(), x, y, SourceColor(x, y));
}

class Gdi : public ::testing::Test {
  protected:
    TestDevice device_;
};

TEST_F(Gdi, BitBltCopiesToPositionAndClips) {
    Surface src(4, 4), dst(10, 10);
    PaintSource(src);
    ASSERT_TRUE(BitBlt(dst.dc(), 2, 3, 4, 4, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(2, 3), SourceColor(0, 0));
    EXPECT_EQ(dst.At(5, 6), SourceColor(3, 3));
    EXPECT_EQ(dst.At(1, 3), kGrey);
    EXPECT_EQ(dst.At(6, 6), kGrey);
    EXPECT_EQ(dst.At(2, 7), kGrey);

    // Partly off the destination on both sides: only the visible part lands.
    dst.Fill(kGrey);
    ASSERT_TRUE(BitBlt(dst.dc(), -2, 8, 4, 4, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 8), SourceColor(2, 0));
    EXPECT_EQ(dst.At(1, 9), SourceColor(3, 1));
    EXPECT_EQ(dst.At(2, 8), kGrey);
    // Source rectangle reaching past the source: nothing is read from outside.
    dst.Fill(kGrey);
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 6, 6, src.dc(), 2, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), SourceColor(2, 2));
    EXPECT_EQ(dst.At(1, 1), SourceColor(3, 3));
    EXPECT_EQ(dst.At(2, 2), kGrey);
    EXPECT_EQ(dst.Ink(kGrey).right, 2);

    // Far outside, huge sizes, negative sizes: no crash, nothing drawn.
    dst.Fill(kGrey);
    EXPECT_TRUE(BitBlt(dst.dc(), INT_MAX - 1, INT_MAX - 1, 4, 4, src.dc(), 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.dc(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, src.dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, -4, 4, src.dc(), 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 0x12345678));
    EXPECT_EQ(dst.Ink(kGrey).right, 0);
}

TEST_F(Gdi, BitBltWithinOneSurfaceOverlapping) {
    Surface s(8, 8, kWhite);
    PaintSource(s); // paints the top-left 8 x 8 with the pattern
    // Shift the picture one pixel right and down onto itself.
    ASSERT_TRUE(BitBlt(s.dc(), 1, 1, 4, 4, s.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(s.At(1, 1), SourceColor(0, 0));
    EXPECT_EQ(s.At(4, 4), SourceColor(3, 3));
    EXPECT_EQ(s.At(3, 2), SourceColor(2, 1));
}

TEST_F(Gdi, RasterCodesWithoutSource) {
    Surface s(6, 6);
    struct Case {
        DWORD rop;
        COLORREF expected;
    } cases[] = {{WHITENESS, kWhite}, {BLACKNESS, kBlack}, {PATCOPY, kBlue}};
    HBRUSH blue = CreateSolidBrush(kBlue);
    HGDIOBJ oldBrush = SelectObject(s.dc(), blue);
    for (const Case& c : cases) {
        s.Fill(kGrey);
        ASSERT_TRUE(BitBlt(s.dc(), 1, 1, 2, 2, nullptr, 0, 0, c.rop)) << c.rop;
        EXPECT_EQ(s.At(1, 1), c.expected) << c.rop;
        EXPECT_EQ(s.At(2, 2), c.expected) << c.rop;
        EXPECT_EQ(s.At(3, 3), kGrey) << c.rop;
        // PatBlt counts a negative width from the other edge.
        s.Fill(kGrey);
        ASSERT_TRUE(PatBlt(s.dc(), 4, 1, -2, 1, c.rop));
        EXPECT_EQ(s.At(2, 1), c.expected);
        EXPECT_EQ(s.At(3, 1), c.expected);
        EXPECT_EQ(s.At(4, 1), kGrey);
    }
    s.Fill(kGrey);
    ASSERT_TRUE(PatBlt(s.dc(), 0, 0, 1, 1, DSTINVERT));
    EXPECT_EQ(s.At(0, 0), RGB(255 - 201, 255 - 199, 255 - 199));
    SelectObject(s.dc(), oldBrush);
    DeleteObject(blue);
}

TEST_F(Gdi, StretchBltScalesAndMirrors) {
    Surface src(2, 2), dst(8, 8);
    SetPixel(src.dc(), 0, 0, kRed);
    SetPixel(src.dc(), 1, 0, kGreen);
    SetPixel(src.dc(), 0, 1, kBlue);
    SetPixel(src.dc(), 1, 1, kWhite);
    // Enlarged 2 x 2 -> 6 x 4 at (1, 2): each source pixel becomes a 3 x 2 block.
    ASSERT_TRUE(StretchBlt(dst.dc(), 1, 2, 6, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.At(1, 2), kRed);
    EXPECT_EQ(dst.At(3, 3), kRed);
    EXPECT_EQ(dst.At(4, 2), kGreen);
    EXPECT_EQ(dst.At(6, 3), kGreen);
    EXPECT_EQ(dst.At(1, 4), kBlue);
    EXPECT_EQ(dst.At(6, 5), kWhite);
    EXPECT_EQ(dst.At(7, 5), kGrey);
    EXPECT_EQ(dst.At(1, 6), kGrey);

    // Shrunk 4 x 4 -> 2 x 2: one pixel of each quarter.
    Surface big(4, 4), small(2, 2);
    PaintSource(big);
    ASSERT_TRUE(StretchBlt(small.dc(), 0, 0, 2, 2, big.dc(), 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(small.At(0, 0), SourceColor(1, 1));
    EXPECT_EQ(small.At(1, 1), SourceColor(3, 3));

    // A negative destination width mirrors left to right.
    dst.Fill(kGrey);
    ASSERT_TRUE(StretchBlt(dst.dc(), 2, 0, -2, 2, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), kGreen);
    EXPECT_EQ(dst.At(1, 0), kRed);

    // Partly outside the destination and the source.
    dst.Fill(kGrey);
    ASSERT_TRUE(StretchBlt(dst.dc(), -3, -3, 6, 6, src.dc(), 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), kWhite);
    EXPECT_EQ(dst.At(2, 2), kWhite);
    EXPECT_EQ(dst.At(3, 3), kGrey);
    dst.Fill(kGrey);
    ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 8, 8, src.dc(), 1, 1, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), kWhite); // source (1, 1)
    EXPECT_EQ(dst.At(7, 7), kGrey);  // source (2, 2) lies outside
    EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 0, 5, src.dc(), 0, 0, 2, 2, SRCCOPY));
}

TEST_F(Gdi, TransparentImageLeavesOutKeyColour) {
    Surface src(2, 2, kMagenta), dst(6, 6);
    SetPixel(src.dc(), 0, 0, kRed);
    SetPixel(src.dc(), 1, 1, kBlue);
    // From a context, stretched 2x: the magenta quarters keep the background.
    ASSERT_TRUE(TransparentImage(dst.dc(), 1, 1, 4, 4, src.dc(), 0, 0, 2, 2, kMagenta));
    EXPECT_EQ(dst.At(1, 1), kRed);
    EXPECT_EQ(dst.At(2, 2), kRed);
    EXPECT_EQ(dst.At(3, 1), kGrey);
    EXPECT_EQ(dst.At(1, 3), kGrey);
    EXPECT_EQ(dst.At(4, 4), kBlue);
    EXPECT_EQ(dst.At(5, 5), kGrey);
    // From a bitmap handle, clipped at the right edge.
    dst.Fill(kGrey);
    ASSERT_TRUE(TransparentImage(dst.dc(), 5, 0, 2, 2, src.bitmap(), 0, 0, 2, 2, kMagenta));
    EXPECT_EQ(dst.At(5, 0), kRed);
    EXPECT_EQ(dst.At(5, 1), kGrey);
    EXPECT_FALSE(TransparentImage(dst.dc(), 0, 0, 2, 2, nullptr, 0, 0, 2, 2, kMagenta));
}

// Every stretch and transparent copy against the rule pixel by pixel: a
// destination pixel at column t of a destination w wide shows source column
// (2t + 1) * sourceWidth / (2w) (the same for rows, from the other edge when
// mirrored), unless that lies outside the source or, keyed, has the key
// colour. Rows of odd lengths and key pixels next to each other and alone.
TEST_F(Gdi, StretchesFollowTheNearestSourcePixel) {
    Surface src(13, 7), dst(40, 30);
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            SetPixel(src.dc(), x, y,
                     (x + 2 * y) % 5 == 0 || x == 12 ? kMagenta : RGB(x * 19, y * 31, 100));
    struct Case {
        const char* what;
        RECT to;   // x, y, width, height
        RECT from; // x, y, width, height
        bool keyed;
    };
    const Case cases[] = {
        {"own size, keyed", {3, 2, 13, 7}, {0, 0, 13, 7}, true},
        {"own size, keyed, cut at the left", {-5, 4, 13, 7}, {0, 0, 13, 7}, true},
        {"own size, keyed, cut at the right and bottom", {31, 26, 13, 7}, {0, 0, 13, 7}, true},
        {"part of the source, keyed", {1, 1, 9, 5}, {2, 1, 9, 5}, true},
        {"part reaching outside the source, keyed", {1, 1, 13, 7}, {6, 2, 13, 7}, true},
        {"own width, taller, keyed", {0, 0, 13, 20}, {0, 0, 13, 7}, true},
        {"own width, taller", {0, 0, 13, 20}, {0, 0, 13, 7}, false},
        {"shrunk", {4, 3, 5, 3}, {0, 0, 13, 7}, false},
        {"halved", {4, 3, 6, 3}, {0, 0, 12, 6}, false},
        {"three quarters, keyed", {4, 3, 9, 4}, {0, 0, 12, 6}, true},
        {"enlarged", {0, 0, 37, 29}, {0, 0, 13, 7}, false},
        {"enlarged, keyed", {2, 1, 37, 29}, {0, 0, 13, 7}, true},
        {"enlarged, cut on every side, keyed", {-9, -7, 60, 45}, {0, 0, 13, 7}, true},
        {"a little narrower", {0, 0, 12, 7}, {0, 0, 13, 7}, false},
        {"a little wider, keyed", {0, 0, 14, 7}, {0, 0, 13, 7}, true},
        {"mirrored", {20, 0, -13, 7}, {0, 0, 13, 7}, false},
        {"mirrored and enlarged", {30, 20, -26, -14}, {0, 0, 13, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dst.Fill(kGrey);
        const RECT& t = c.to;
        const RECT& f = c.from;
        BOOL drawn = c.keyed
                         ? TransparentImage(dst.dc(), t.left, t.top, t.right, t.bottom, src.dc(),
                                            f.left, f.top, f.right, f.bottom, kMagenta)
                         : StretchBlt(dst.dc(), t.left, t.top, t.right, t.bottom, src.dc(), f.left,
                                      f.top, f.right, f.bottom, SRCCOPY);
        ASSERT_TRUE(drawn);
        int w = std::abs(int(t.right)), h = std::abs(int(t.bottom));
        int left = t.right < 0 ? t.left + t.right : t.left;
        int top = t.bottom < 0 ? t.top + t.bottom : t.top;
        int wrong = 0;
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x) {
                COLORREF want = kGrey;
                if (x >= left && x < left + w && y >= top && y < top + h) {
                    int64_t across = (2 * int64_t(x - left) + 1) * f.right / (2 * w);
                    int64_t down = (2 * int64_t(y - top) + 1) * f.bottom / (2 * h);
                    if (t.right < 0)
                        across = f.right - 1 - across;
                    if (t.bottom < 0)
                        down = f.bottom - 1 - down;
                    int64_t sx = f.left + across, sy = f.top + down;
                    if (sx < src.width() && sy < src.height()) {
                        COLORREF pixel = src.At(int(sx), int(sy));
                        if (!c.keyed || pixel != kMagenta)
                            want = pixel;
                    }
                }
                if (dst.At(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << "at (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Gdi, DibSectionIsBottomUpBgrWithPaddedRows) {
    HDC screen = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 242; // 726 bytes of pixels, rows padded to 728
    info.bmiHeader.biHeight = 3;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    BITMAP record = {};
    ASSERT_EQ(GetObject(dib, sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmWidth, 242);
    EXPECT_EQ(record.bmHeight, 3);
    EXPECT_EQ(record.bmWidthBytes, 728);
    EXPECT_EQ(record.bmBitsPixel, 24);
    EXPECT_EQ(record.bmBits, bits);

    // Copy a picture in; its top row lands in the last row of memory.
    Surface src(242, 3, kWhite);
    SetPixel(src.dc(), 0, 0, RGB(10, 20, 30));
    SetPixel(src.dc(), 241, 2, RGB(40, 50, 60));
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, dib);
    ASSERT_TRUE(BitBlt(mem, 0, 0, 242, 3, src.dc(), 0, 0, SRCCOPY));
    const uint8_t* b = static_cast<const uint8_t*>(bits);
    const uint8_t* topRow = b + 2 * 728;
    EXPECT_EQ(topRow[0], 30); // blue, green, red
    EXPECT_EQ(topRow[1], 20);
    EXPECT_EQ(topRow[2], 10);
    EXPECT_EQ(b[241 * 3 + 0], 60);
    EXPECT_EQ(b[241 * 3 + 2], 40);
    // And back out through the context.
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(10, 20, 30));
    Surface back(242, 3);
    ASSERT_TRUE(BitBlt(back.dc(), 0, 0, 242, 3, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(back.At(241, 2), RGB(40, 50, 60));

    // A negative height makes top-down rows.
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biBitCount = 32;
    void* bits32 = nullptr;
    HBITMAP topDown = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits32, nullptr, 0);
    ASSERT_NE(topDown, nullptr);
    SelectObject(mem, topDown);
    SetPixel(mem, 1, 0, RGB(1, 2, 3));
    EXPECT_EQ(static_cast<uint32_t*>(bits32)[1], 0x010203u);

    // Sizes and formats it refuses.
    info.bmiHeader.biBitCount = 8;
    EXPECT_EQ(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits32, nullptr, 0), nullptr);
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits32, nullptr, 0), nullptr);
    EXPECT_EQ(bits32, nullptr);

    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    DeleteObject(topDown);
    DeleteDC(screen);
}

TEST_F(Gdi, ObjectsAndBadHandles) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 0, 10), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(dc, -5, 10), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(dc, 100000, 100000), nullptr);

    HBITMAP bitmap = CreateCompatibleBitmap(dc, 3, 2);
    BITMAP record = {};
    ASSERT_EQ(GetObject(bitmap, sizeof record, &record), int(sizeof record));
    EXPECT_EQ(record.bmWidth, 3);
    EXPECT_EQ(record.bmHeight, 2);
    EXPECT_EQ(record.bmWidthBytes, 12);
    EXPECT_EQ(record.bmBits, nullptr);
    EXPECT_EQ(GetObject(bitmap, 4, &record), 0); // buffer too small

    HGDIOBJ original = SelectObject(dc, bitmap);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr); // a null bitmap is refused
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), bitmap);
    // Deleting a selected bitmap: the handle goes, drawing still works.
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObject(bitmap, sizeof record, &record), 0);
    EXPECT_NE(SetPixel(dc, 2, 1, kRed), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 2, 1), kRed);
    EXPECT_EQ(GetPixel(dc, 3, 1), CLR_INVALID);

    // Stock objects survive DeleteObject.
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    EXPECT_TRUE(DeleteObject(white));
    RECT all = {0, 0, 3, 2};
    EXPECT_TRUE(FillRect(dc, &all, static_cast<HBRUSH>(white)));
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
    EXPECT_EQ(GetStockObject(999), nullptr);

    SelectObject(dc, original);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    // A context handle after DeleteDC is unknown everywhere.
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_FALSE(FillRect(dc, &all, static_cast<HBRUSH>(white)));
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), 0);
    EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
}

TEST_F(Gdi, DeviceCapsFollowTheScreen) {
    device::Profile profile;
    profile.screenWidth = 480;
    profile.screenHeight = 640;
    ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
    device::ReloadProfile();
    unsetenv("DISPLAY"); // no display: the profile's size
    HDC mem = CreateCompatibleDC(nullptr);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(GetDeviceCaps(mem, HORZRES), 480);
    EXPECT_EQ(GetDeviceCaps(mem, VERTRES), 640);
    EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 192);
    DeleteDC(mem);
}

TEST_F(Gdi, ShapesLinesAndEdges) {
    Surface s(12, 12);
    // FillRect: inverted or empty rectangles draw nothing.
    RECT inverted = {8, 8, 2, 2};
    s.Fill(inverted, kRed);
    s.Fill(RECT{-100, 3, 100, 4}, kBlue);
    EXPECT_EQ(s.At(0, 3), kBlue);
    EXPECT_EQ(s.At(11, 3), kBlue);
    EXPECT_EQ(s.At(5, 5), kGrey);

    // Rectangle: outline in the pen, inside in the brush, right/bottom excluded.
    s.Fill(kGrey);
    HBRUSH white = CreateSolidBrush(kWhite);
    HGDIOBJ oldBrush = SelectObject(s.dc(), white);
    ASSERT_TRUE(Rectangle(s.dc(), 2, 2, 8, 6));
    EXPECT_EQ(s.At(2, 2), kBlack);
    EXPECT_EQ(s.At(7, 5), kBlack);
    EXPECT_EQ(s.At(3, 3), kWhite);
    EXPECT_EQ(s.At(6, 4), kWhite);
    EXPECT_EQ(s.At(8, 6), kGrey);
    SelectObject(s.dc(), oldBrush);
    DeleteObject(white);

    // Lines in the selected pen, the end point left out.
    s.Fill(kGrey);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(150, 150, 150));
    HGDIOBJ oldPen = SelectObject(s.dc(), pen);
    POINT previous;
    MoveToEx(s.dc(), 1, 9, &previous);
    ASSERT_TRUE(LineTo(s.dc(), 10, 9));
    EXPECT_EQ(s.At(1, 9), RGB(150, 150, 150));
    EXPECT_EQ(s.At(9, 9), RGB(150, 150, 150));
    EXPECT_EQ(s.At(10, 9), kGrey);
    MoveToEx(s.dc(), 0, 0, nullptr);
    ASSERT_TRUE(LineTo(s.dc(), 4, 4));
    EXPECT_EQ(s.At(2, 2), RGB(150, 150, 150));
    // A line toward a huge coordinate finishes and stays inside.
    ASSERT_TRUE(LineTo(s.dc(), INT_MAX, INT_MIN));
    SelectObject(s.dc(), oldPen);
    DeleteObject(pen);

    // A raised edge: light top-left rings, dark bottom-right rings.
    s.Fill(kGrey);
    RECT box = {1, 1, 11, 11};
    ASSERT_TRUE(DrawEdge(s.dc(), &box, EDGE_RAISED, BF_RECT));
    EXPECT_EQ(s.At(5, 1), RGB(192, 192, 192)); // outer top
    EXPECT_EQ(s.At(1, 5), RGB(192, 192, 192)); // outer left
    EXPECT_EQ(s.At(5, 2), kWhite);             // inner top
    EXPECT_EQ(s.At(5, 10), kBlack);            // outer bottom
    EXPECT_EQ(s.At(10, 5), kBlack);            // outer right
    EXPECT_EQ(s.At(5, 9), RGB(128, 128, 128)); // inner bottom
    EXPECT_EQ(s.At(5, 5), kGrey);              // middle untouched
    EXPECT_EQ(s.At(0, 0), kGrey);
}

// ---- Text ----

HFONT MakeFont(const char16_t* face, int height, int weight) {
    LOGFONT lf = {};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return CreateFontIndirect(&lf);
}

// Draws `text` with a font into `rect` of a fresh surface; returns the ink box.
struct TextRun {
    int result = 0;
    RECT ink = {0, 0, 0, 0};
};
TextRun Draw(const char16_t* text, RECT rect, UINT format, int height = 14, int weight = 400,
             int surfaceWidth = 200, int surfaceHeight = 100) {
    Surface s(surfaceWidth, surfaceHeight, kWhite);
    HFONT font = MakeFont(u"Tahoma", height, weight);
    HGDIOBJ old = SelectObject(s.dc(), font);
    SetBkMode(s.dc(), TRANSPARENT);
    SetTextColor(s.dc(), kBlack);
    TextRun run;
    run.result = DrawText(s.dc(), text, -1, &rect, format);
    run.ink = s.Ink(kWhite);
    SelectObject(s.dc(), old);
    DeleteObject(font);
    return run;
}

int CenterX(const RECT& r) {
    return (r.left + r.right) / 2;
}
int CenterY(const RECT& r) {
    return (r.top + r.bottom) / 2;
}

TEST_F(Gdi, FontsResolveToSansWithCellHeightAndWeights) {
    Surface s(10, 10);
    for (const char16_t* face : {u"Tahoma", u"tahoma", u"verdana", u"No Such Face"}) {
        HFONT font = MakeFont(face, 28, 100);
        SelectObject(s.dc(), font);
        TEXTMETRIC tm = {};
        ASSERT_TRUE(GetTextMetrics(s.dc(), &tm));
        EXPECT_EQ(tm.tmHeight, 28); // a positive height is the cell height
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        SelectObject(s.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    // A negative height is the character height: the cell comes out taller.
    HFONT negative = MakeFont(u"Tahoma", -28, 400);
    SelectObject(s.dc(), negative);
    TEXTMETRIC tm = {};
    ASSERT_TRUE(GetTextMetrics(s.dc(), &tm));
    EXPECT_GT(tm.tmHeight, 28);

    // Weights take the nearer of regular and bold.
    auto width = [&](int weight) {
        HFONT font = MakeFont(u"Tahoma", 20, weight);
        SelectObject(s.dc(), font);
        SIZE size = {};
        GetTextExtentPoint32(s.dc(), u"Benchmark results", 17, &size);
        SelectObject(s.dc(), GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
        return size.cx;
    };
    EXPECT_EQ(width(1), width(400));
    EXPECT_EQ(width(100), width(500));
    EXPECT_EQ(width(600), width(700));
    EXPECT_EQ(width(900), width(700));
    EXPECT_GT(width(700), width(400));
    DeleteObject(negative);
}

TEST_F(Gdi, DrawTextPlacesTextByFormat) {
    const RECT box = {20, 10, 180, 90}; // 160 x 80, centre (100, 50)
    struct Case {
        UINT format;
        const char* name;
    };
    // Single lines: horizontal and vertical placement.
    TextRun centred = Draw(u"Centred", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_NEAR(CenterX(centred.ink), 100, 2);
    EXPECT_NEAR(CenterY(centred.ink), 50, 4);
    EXPECT_EQ(centred.result, (80 - 14) / 2 + 14); // offset to the text's bottom

    TextRun left = Draw(u"Left", box, DT_VCENTER | DT_SINGLELINE);
    EXPECT_NEAR(left.ink.left, 20, 2);
    EXPECT_NEAR(CenterY(left.ink), 50, 4);

    TextRun topLeft = Draw(u"Top", box, DT_LEFT | DT_TOP);
    EXPECT_NEAR(topLeft.ink.left, 20, 2);
    EXPECT_GE(topLeft.ink.top, 10);
    EXPECT_LE(topLeft.ink.bottom, 10 + 14);
    EXPECT_EQ(topLeft.result, 14);

    TextRun bottom = Draw(u"Bottom", box, DT_BOTTOM | DT_SINGLELINE | DT_CENTER);
    EXPECT_LE(bottom.ink.bottom, 90);
    EXPECT_GE(bottom.ink.top, 90 - 14);
    EXPECT_NEAR(CenterX(bottom.ink), 100, 2);

    // Bottom and vertical centre act only on single lines: without it the
    // text stands at the top, centred horizontally.
    TextRun notSingle = Draw(u"2.0.Beta", box, DT_CENTER | DT_BOTTOM);
    EXPECT_LE(notSingle.ink.bottom, 10 + 14);
    EXPECT_NEAR(CenterX(notSingle.ink), 100, 2);

    // Word break: several lines, each inside the rectangle's width.
    const char16_t* paragraph = u"Closes the applications that may be closed and reports the "
                                u"memory freed";
    TextRun wrapped = Draw(paragraph, box, DT_WORDBREAK);
    EXPECT_GT(wrapped.ink.bottom - wrapped.ink.top, 2 * 14);
    EXPECT_GE(wrapped.ink.left, 20);
    EXPECT_LE(wrapped.ink.right, 180);
    EXPECT_EQ(wrapped.result % 14, 0);
    EXPECT_GE(wrapped.result, 3 * 14);
    TextRun wrappedCentre = Draw(u"Short words wrap here nicely", RECT{50, 0, 150, 100},
                                 DT_CENTER | DT_VCENTER | DT_WORDBREAK);
    EXPECT_NEAR(CenterX(wrappedCentre.ink), 100, 4);
    EXPECT_LT(wrappedCentre.ink.top, 14); // multi-line text is not centred vertically

    // Explicit line breaks start new lines unless single-line.
    TextRun twoLines = Draw(u"one\r\ntwo", box, 0);
    EXPECT_EQ(twoLines.result, 28);
    TextRun joined = Draw(u"one\r\ntwo", box, DT_SINGLELINE);
    EXPECT_EQ(joined.result, 14);
}

TEST_F(Gdi, DrawTextStaysInsideItsRectangle) {
    // Longer than the rectangle on every side: nothing outside it is touched.
    std::u16string longText(20000, u'W');
    RECT box = {30, 20, 90, 40};
    TextRun run = Draw(longText.c_str(), box, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 60);
    EXPECT_GE(run.ink.left, 30);
    EXPECT_LE(run.ink.right, 90);
    EXPECT_GE(run.ink.top, 20);
    EXPECT_LE(run.ink.bottom, 40);
    run = Draw(longText.c_str(), box, DT_WORDBREAK, 14);
    EXPECT_GE(run.ink.left, 30);
    EXPECT_LE(run.ink.bottom, 40);

    // Huge fonts and inverted rectangles: no crash, nothing outside.
    run = Draw(u"Huge", RECT{0, 0, 200, 100}, 0, 100000, 700);
    EXPECT_GT(run.result, 0);
    run = Draw(u"Huge", RECT{0, 0, 200, 100}, 0, -100000);
    EXPECT_GT(run.result, 0);
    run = Draw(u"Inverted", RECT{150, 80, 10, 10}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(run.ink.right, 0);

    // DT_CALCRECT measures without drawing.
    Surface s(100, 100, kWhite);
    HFONT font = MakeFont(u"Tahoma", 14, 400);
    SelectObject(s.dc(), font);
    RECT measure = {5, 5, 5, 5};
    EXPECT_EQ(DrawText(s.dc(), u"Measure me", -1, &measure, DT_CALCRECT | DT_SINGLELINE), 14);
    EXPECT_EQ(measure.bottom, 19);
    SIZE size = {};
    ASSERT_TRUE(GetTextExtentPoint32(s.dc(), u"Measure me", 10, &size));
    EXPECT_EQ(measure.right, 5 + size.cx);
    EXPECT_EQ(size.cy, 14);
    EXPECT_EQ(s.Ink(kWhite).right, 0);
    // Counted texts stop at the count; a null text or rectangle fails.
    ASSERT_TRUE(GetTextExtentPoint32(s.dc(), u"Measure me", 0, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(DrawText(s.dc(), nullptr, -1, &measure, 0), 0);
    EXPECT_EQ(DrawText(s.dc(), u"x", -1, nullptr, 0), 0);
    SelectObject(s.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST_F(Gdi, TextColourAndBackgroundMode) {
    Surface s(60, 20, kWhite);
    HFONT font = MakeFont(u"Tahoma", 16, 700);
    SelectObject(s.dc(), font);
    SetTextColor(s.dc(), kBlue);
    SetBkColor(s.dc(), kRed);
    EXPECT_EQ(SetBkMode(s.dc(), OPAQUE), OPAQUE);
    RECT r = {0, 0, 60, 20};
    DrawText(s.dc(), u"ii", -1, &r, DT_SINGLELINE);
    // Opaque: the text's cell is filled with the background colour; the ink
    // is the text colour.
    EXPECT_EQ(s.At(0, 0), kRed);
    bool blue = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x)
            blue = blue || s.At(x, y) == kBlue;
    EXPECT_TRUE(blue);
    EXPECT_EQ(s.At(59, 0), kWhite);
    SelectObject(s.dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// ---- Icons ----

TEST_F(Gdi, IconsDrawThroughTheirMask) {
    Surface colour(2, 2, kRed), mask(2, 2, kBlack), dst(6, 6);
    SetPixel(mask.dc(), 1, 0, kWhite); // transparent there
    SetPixel(colour.dc(), 1, 1, kBlue);
    ICONINFO info = {TRUE, 0, 0, mask.bitmap(), colour.bitmap()};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(DrawIconEx(dst.dc(), 1, 1, icon, 4, 4, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(dst.At(1, 1), kRed);
    EXPECT_EQ(dst.At(3, 1), kGrey); // the transparent quarter, stretched
    EXPECT_EQ(dst.At(4, 2), kGrey);
    EXPECT_EQ(dst.At(4, 4), kBlue);
    EXPECT_EQ(dst.At(5, 5), kGrey);
    // Cut at the left edge: the columns drawn keep their places in the icon.
    dst.Fill(kGrey);
    ASSERT_TRUE(DrawIconEx(dst.dc(), -1, 1, icon, 4, 4, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(dst.At(0, 1), kRed);
    EXPECT_EQ(dst.At(1, 1), kGrey);
    EXPECT_EQ(dst.At(2, 3), kBlue);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(dst.dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
}

} // namespace
