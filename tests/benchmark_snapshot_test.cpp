// Snapshot files: the bitmap turned into top-down RGB rows of a JPEG, the
// stride of odd widths, refused targets, and the numbering of the files.
#include "benchmark.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

// Red, green and blue of a pixel within the tolerance of a JPEG at quality 90.
void ExpectNear(COLORREF actual, COLORREF expected, const char* where) {
    EXPECT_NEAR(GetRValue(actual), GetRValue(expected), 12) << where;
    EXPECT_NEAR(GetGValue(actual), GetGValue(expected), 12) << where;
    EXPECT_NEAR(GetBValue(actual), GetBValue(expected), 12) << where;
}

class BenchmarkSnapshot : public ::testing::Test {
  protected:
    fs::path Documents() const { return device_.root() / "My Documents"; }
    void Touch(const std::string& name) { std::ofstream(Documents() / name) << "x"; }
    TestDevice device_;
};

// The same picture in each kind of bitmap a snapshot may be given: a
// compatible bitmap (copied first) and DIB sections of 3- and 4-byte pixels,
// bottom-up and top-down (handed to the encoder in place).
TEST_F(BenchmarkSnapshot, JpegKeepsTheTopLeftPixelAndAnOddWidth) {
    // 242 pixels wide: the copy's rows are 244 pixels, the picture is not;
    // a 3-byte DIB section's rows are padded to 728 bytes.
    const int width = 242, height = 40;
    struct Source {
        const char* kind;
        int bitsPerPixel; // 0: a compatible bitmap
        bool bottomUp;
    } sources[] = {{"compatible", 0, false},
                   {"24-bit bottom-up", 24, true},
                   {"32-bit bottom-up", 32, true},
                   {"32-bit top-down", 32, false},
                   {"24-bit top-down", 24, false}};
    for (const Source& kind : sources) {
        SCOPED_TRACE(kind.kind);
        HBITMAP source = nullptr;
        if (kind.bitsPerPixel == 0) {
            source = CreateBitmap(width, height, 1, 32, nullptr);
        } else {
            BITMAPINFO header{};
            header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            header.bmiHeader.biWidth = width;
            header.bmiHeader.biHeight = kind.bottomUp ? height : -height;
            header.bmiHeader.biPlanes = 1;
            header.bmiHeader.biBitCount = WORD(kind.bitsPerPixel);
            header.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            source = CreateDIBSection(nullptr, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
        }
        ASSERT_NE(source, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, source);
        struct {
            RECT rect;
            COLORREF colour;
        } areas[] = {{{0, 0, width, height / 2}, RGB(0, 0, 255)},
                     {{0, height / 2, width, height}, RGB(40, 200, 40)},
                     {{0, 0, 16, 16}, RGB(230, 30, 30)},
                     {{width - 16, height - 16, width, height}, RGB(250, 250, 20)}};
        for (const auto& area : areas) {
            HBRUSH brush = CreateSolidBrush(area.colour);
            FillRect(dc, &area.rect, brush);
            DeleteObject(brush);
        }
        SelectObject(dc, old);
        DeleteDC(dc);

        if (kind.bitsPerPixel == 0) {
            DibImage copy;
            copy.CopyFrom(source);
            EXPECT_EQ(copy.width, width);
            EXPECT_EQ(copy.stride, 244);
        }

        fs::remove(Documents() / "shot.jpg");
        ASSERT_TRUE(SaveDibAsJpeg(u"\\My Documents\\shot.jpg", 90, source));
        DeleteObject(source);
        HBITMAP decoded = SHLoadImageFile(u"\\My Documents\\shot.jpg");
        ASSERT_NE(decoded, nullptr);
        BITMAP info{};
        GetObject(decoded, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, width);
        EXPECT_EQ(info.bmHeight, height);
        HDC read = CreateCompatibleDC(nullptr);
        old = SelectObject(read, decoded);
        ExpectNear(GetPixel(read, 0, 0), RGB(230, 30, 30), "top left");
        ExpectNear(GetPixel(read, 120, 4), RGB(0, 0, 255), "top");
        ExpectNear(GetPixel(read, 120, height - 4), RGB(40, 200, 40), "bottom");
        ExpectNear(GetPixel(read, width - 1, height - 1), RGB(250, 250, 20), "bottom right");
        SelectObject(read, old);
        DeleteDC(read);
        DeleteObject(decoded);
    }
}

TEST_F(BenchmarkSnapshot, RefusedTargetsReturnFalseAndLeaveNoFile) {
    BYTE pixels[4 * 4 * 3] = {};
    // A folder that does not exist, a name taken by a folder.
    EXPECT_FALSE(WriteJpegFile(u"\\No Such Folder\\1.jpg", 4, 4, 90, pixels));
    fs::create_directory(Documents() / "taken.jpg");
    EXPECT_FALSE(WriteJpegFile(u"\\My Documents\\taken.jpg", 4, 4, 90, pixels));
    // A read-only picture stays as it was, and no link leads the picture
    // out of the device.
    Touch("locked.jpg");
    fs::permissions(Documents() / "locked.jpg", fs::perms::owner_read);
    EXPECT_FALSE(WriteJpegFile(u"\\My Documents\\locked.jpg", 4, 4, 90, pixels));
    EXPECT_EQ(fs::file_size(Documents() / "locked.jpg"), 1u);
    fs::path outside = device_.folder() / "outside.jpg";
    std::ofstream(outside) << "x";
    fs::create_symlink(outside, Documents() / "out.jpg");
    EXPECT_FALSE(WriteJpegFile(u"\\My Documents\\out.jpg", 4, 4, 90, pixels));
    EXPECT_EQ(fs::file_size(outside), 1u);
    // The library refuses a width beyond its limit: its error comes back as
    // false, and the partly written file is removed.
    const int wide = 70000;
    std::vector<BYTE> row(size_t(wide) * 3);
    EXPECT_FALSE(WriteJpegFile(u"\\My Documents\\wide.jpg", wide, 1, 90, row.data()));
    EXPECT_FALSE(fs::exists(Documents() / "wide.jpg"));
    // And the program goes on writing good files afterwards.
    EXPECT_TRUE(WriteJpegFile(u"\\My Documents\\small.jpg", 4, 4, 90, pixels));
    EXPECT_GT(fs::file_size(Documents() / "small.jpg"), 100u);
}

TEST_F(BenchmarkSnapshot, NumbersFillTheLowestFreeNameAndStopAtTheLongest) {
    WCHAR name[MAX_PATH];
    ASSERT_TRUE(NextSnapshotName(u"\\My Documents", name, MAX_PATH));
    EXPECT_EQ(std::u16string(name), u"\\My Documents\\1.jpg");
    Touch("1.jpg");
    Touch("2.jpg");
    ASSERT_TRUE(NextSnapshotName(u"\\My Documents", name, MAX_PATH));
    EXPECT_EQ(std::u16string(name), u"\\My Documents\\3.jpg");
    fs::remove(Documents() / "1.jpg");
    ASSERT_TRUE(NextSnapshotName(u"\\My Documents", name, MAX_PATH));
    EXPECT_EQ(std::u16string(name), u"\\My Documents\\1.jpg");

    // A folder whose name leaves room for one digit only: once 1 to 9 are
    // taken there is no free name, rather than a cut one.
    std::u16string folder = u"\\My Documents\\" + std::u16string(120, u'a') + u"\\" +
                            std::u16string(253 - 14 - 121, u'b');
    ASSERT_EQ(folder.size(), 253u);
    fs::path host = Documents() / std::string(120, 'a') / std::string(253 - 14 - 121, 'b');
    fs::create_directories(host);
    for (int n = 1; n <= 9; ++n)
        std::ofstream(host / (std::to_string(n) + ".jpg")) << "x";
    EXPECT_FALSE(NextSnapshotName(folder.c_str(), name, MAX_PATH));
    EXPECT_EQ(name[0], 0);
    fs::remove(host / "4.jpg");
    ASSERT_TRUE(NextSnapshotName(folder.c_str(), name, MAX_PATH));
    EXPECT_EQ(std::u16string(name), folder + u"\\4.jpg");
}

} // namespace
