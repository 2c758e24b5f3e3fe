/*
 * Tests the wide-string helpers from wstr.h: printf-style formatting into a fixed buffer, bounded
 * copy and concatenation, comparison, substring search, and UTF-8/UTF-16 conversion. Format wraps
 * StringCchVPrintf and checks that nothing past the given capacity changed.
 */
#include "wstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Format(size_t cch, const WCHAR* format, ...) {
    std::u16string buffer(cch + 8, u'#'); // guard characters past the capacity
    va_list args;
    va_start(args, format);
    StringCchVPrintf(buffer.data(), cch, format, args);
    va_end(args);
    // Any guard that is no longer '#' means the call wrote past cch; the returned string then ends
    // at the first terminator in the buffer.
    for (size_t i = cch; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], u'#') << "written past the buffer at " << i;
    return std::u16string(buffer.c_str());
}

TEST(WideFormat, DeviceConversions) {
    EXPECT_EQ(Format(64, u"[%s][%d][%u]", u"abc", -5, 7u), u"[abc][-5][7]");
    EXPECT_EQ(Format(64, u"%X %x 0x%X", 0xBEEFu, 0xBEEFu, 255u), u"BEEF beef 0xFF");
    EXPECT_EQ(Format(64, u"%f|%.3f|%2.2f", 1.5, 2.0, 3.14159), u"1.500000|2.000|3.14");
    EXPECT_EQ(Format(64, u"%2d|%2d|%%", 5, 123), u" 5|123|%");
    EXPECT_EQ(Format(64, u"%-4s|%.2s", u"ab", u"xyz"), u"ab  |xy");
    EXPECT_EQ(Format(64, u"%S", "narrow"), u"narrow");
    EXPECT_EQ(Format(64, u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)");
}

TEST(WideFormat, NeverWritesPastTheBuffer) {
    // With capacity 5, four characters and the terminator fit, so "abcdefgh" comes back as "abcd";
    // capacity 1 leaves room only for the terminator.
    EXPECT_EQ(Format(5, u"%s", u"abcdefgh"), u"abcd");
    EXPECT_EQ(Format(4, u"%d", 123456), u"123");
    EXPECT_EQ(Format(1, u"%s", u"x"), u"");
    // A width of 999 is cut to the seven spaces that fit in eight units, before the digit is
    // reached.
    EXPECT_EQ(Format(8, u"%999d", 1), u"       ");
    WCHAR small[4];
    EXPECT_EQ(StringCchPrintf(small, 4, u"%s", u"toolong"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(_snwprintf(small, 4, u"ab"), 2);
    EXPECT_EQ(_snwprintf(small, 4, u"abcd"), -1);
}

TEST(WideStrings, CopyCatCompare) {
    WCHAR buffer[6];
    EXPECT_EQ(StringCchCopy(buffer, 6, u"hello world"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), u"hello");
    StringCchCopy(buffer, 6, u"ab");
    EXPECT_EQ(StringCchCat(buffer, 6, u"cdefg"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(_wcsicmp(u"Settings.DB", u"settings.db"), 0);
    EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
    EXPECT_NE(wcscmp(u"A", u"a"), 0);
    const WCHAR tag[] = u"<i n=\"String13BenchMark\">";
    // The "13" starts at index 12 of the tag, so the pointer difference is 12.
    EXPECT_EQ(wcsstr(tag, u"13") - tag, 12);
    EXPECT_EQ(wcsstr(tag, u"String1\""), nullptr);
    EXPECT_EQ(wcsrchr(u"\\a\\b", u'\\')[1], u'b');
}

TEST(Utf, RoundTripAndInvalidInput) {
    std::string text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(text)), text);
    EXPECT_EQ(WideFromUtf8("a\xFF"
                           "b"),
              u"a\uFFFDb");
    EXPECT_EQ(WideFromUtf8("\xE2\x82"), u"\uFFFD\uFFFD");
    const char16_t lone[] = {0xD800, u'x', 0};
    EXPECT_EQ(Utf8FromWide(lone), "\xEF\xBF\xBDx");
    WCHAR cut[4];
    // Only three characters and the terminator fit in four units, so the conversion stops at
    // "abc".
    WideFromUtf8("abcdef", cut, 4);
    EXPECT_EQ(std::u16string(cut), u"abc");
}

} // namespace
