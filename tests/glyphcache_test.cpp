// The text engine's glyph cache takes its size from the device's glyph-cache
// limit, read once per process: this program sets the limit before it draws
// any text.
#include "font_engine.h"

#include "support.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(GlyphCache, KeepsNoMoreThanTheDeviceLimitAndGlyphsStayValid) {
    testing_support::TestDevice device;
    DWORD limit = 4096;
    ASSERT_TRUE(WriteMachineValue(u"SYSTEM\\GDI\\GLYPHCACHE\\", u"limit", REG_DWORD, &limit,
                                  sizeof(limit)));
    LOGFONT font;
    memset(&font, 0, sizeof(font));
    font.lfHeight = -20;
    memcpy(font.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    std::shared_ptr<gdi::SizedFace> face = gdi::ResolveFace(font, 96);
    ASSERT_TRUE(face);
    EXPECT_EQ(gdi::GlyphCacheBytes(), 4096u);

    // Far more glyph bitmap bytes than the limit, held by the caller.
    std::u32string chars;
    for (char32_t c = U'!'; c <= U'~'; ++c)
        chars.push_back(c);
    std::vector<gdi::GlyphRef> glyphs(chars.size());
    face->Lookup(chars.data(), chars.size(), glyphs.data());
    size_t rendered = 0;
    for (const auto& g : glyphs)
        rendered += g->coverage.size();
    ASSERT_GT(rendered, 2 * limit);
    EXPECT_LE(face->CachedBytes(), limit);
    EXPECT_GT(face->CachedBytes(), 0u);

    // Glyphs the cache let go are still whole for whoever holds them, and the
    // same character looked up again draws the same.
    std::vector<gdi::GlyphRef> again(chars.size());
    face->Lookup(chars.data(), chars.size(), again.data());
    for (size_t i = 0; i < chars.size(); ++i) {
        EXPECT_EQ(glyphs[i]->advance, again[i]->advance);
        EXPECT_EQ(glyphs[i]->coverage, again[i]->coverage);
    }
    EXPECT_LE(face->CachedBytes(), limit);
}

} // namespace
