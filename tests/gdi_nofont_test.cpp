// Text drawing on a machine without any font: calls fail, nothing crashes.
#include "windows.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

TEST(NoFonts, TextCallsFailGracefully) {
    testing_support::TestDevice device;
    // A font configuration that knows no font folder, set before the first
    // text call of this process.
    std::string config = (device.folder() / "fonts.conf").string();
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    setenv("FONTCONFIG_FILE", config.c_str(), 1);

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 20);
    HGDIOBJ old = SelectObject(dc, bitmap);
    LOGFONT lf = {};
    lf.lfHeight = 14;
    lf.lfFaceName[0] = u'X';
    HFONT font = CreateFontIndirect(&lf);
    ASSERT_NE(font, nullptr);
    SelectObject(dc, font);
    RECT r = {0, 0, 40, 20};
    EXPECT_EQ(DrawText(dc, u"text", -1, &r, DT_SINGLELINE), 0);
    SIZE size = {};
    EXPECT_FALSE(GetTextExtentPoint32(dc, u"text", 4, &size));
    TEXTMETRIC tm;
    EXPECT_FALSE(GetTextMetrics(dc, &tm));
    // The rest of drawing goes on.
    EXPECT_TRUE(PatBlt(dc, 0, 0, 40, 20, WHITENESS));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

} // namespace
