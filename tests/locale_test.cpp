// Short date and time forms follow the device's language setting.
#include "device.h"
#include "windows.h"
#include "wstr.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <string>

using testing_support::TestDevice;

namespace {

class LocaleFormats : public ::testing::Test {
  protected:
    // Writes a profile holding only the language and reloads it, so later LOCALE_USER_DEFAULT
    // calls follow it; a failed ASSERT here returns from this helper only.
    void SetLanguage(LANGID id) {
        device::Profile profile;
        profile.languageId = id;
        ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
        device::ReloadProfile();
    }
    static std::string Date(const SYSTEMTIME& t, LCID locale = LOCALE_USER_DEFAULT) {
        // Prefilled so that a call that writes nothing still leaves text to compare; the return
        // value must count the terminator, length plus one.
        WCHAR text[64] = u"unchanged";
        int written = GetDateFormat(locale, DATE_SHORTDATE, &t, nullptr, text, 64);
        EXPECT_EQ(written, int(wcslen(text)) + 1);
        return Utf8FromWide(text);
    }
    static std::string Time(const SYSTEMTIME& t) {
        WCHAR text[64] = u"unchanged";
        int written = GetTimeFormat(LOCALE_USER_DEFAULT, 0, &t, nullptr, text, 64);
        EXPECT_EQ(written, int(wcslen(text)) + 1);
        return Utf8FromWide(text);
    }
    TestDevice dev;
};

// Seconds, milliseconds and day of week stay zero.
SYSTEMTIME At(int year, int month, int day, int hour, int minute) {
    SYSTEMTIME t{};
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    return t;
}

TEST_F(LocaleFormats, DeviceLanguageTable) {
    struct {
        LANGID language;
        SYSTEMTIME time;
        const char* date;
        const char* clock;
    } cases[] = {
        {0x0407, At(2026, 12, 13, 19, 40), "13.12.2026", "19:40"}, // German
        {0x0407, At(2027, 1, 5, 7, 5), "05.01.2027", "07:05"},
        {0x0413, At(2026, 12, 13, 19, 40), "13-12-2026", "19:40"}, // Dutch
        {0x0413, At(2027, 1, 5, 7, 5), "5-1-2027", "07:05"},
        {0x0409, At(2026, 12, 13, 19, 40), "12/13/2026", "7:40 PM"}, // English (US)
        {0x0409, At(2027, 1, 5, 0, 5), "1/5/2027", "12:05 AM"},
        {0x0409, At(2027, 1, 5, 12, 0), "1/5/2027", "12:00 PM"},
        {0x0809, At(2027, 1, 5, 7, 5), "05/01/2027", "07:05"},     // English (UK)
        {0x040C, At(2026, 12, 13, 19, 40), "13/12/2026", "19:40"}, // French
        {0x0425, At(2026, 12, 13, 9, 40), "2026-12-13", "09:40"},  // not in the table
    };
    for (const auto& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(Date(c.time), c.date) << std::hex << c.language;
        EXPECT_EQ(Time(c.time), c.clock) << std::hex << c.language;
    }
    // A named language wins over the device's; a pattern over both.
    SetLanguage(0x0409);
    EXPECT_EQ(Date(At(2026, 12, 13, 19, 40), 0x0407), "13.12.2026");
    WCHAR text[32];
    SYSTEMTIME t = At(2026, 12, 3, 19, 4);
    ASSERT_GT(GetDateFormat(LOCALE_USER_DEFAULT, 0, &t, u"yy'MM'd", text, 32), 0);
    EXPECT_EQ(Utf8FromWide(text), "26'12'3");
}

TEST_F(LocaleFormats, SmallBuffersAndDamagedTimesFail) {
    SetLanguage(0x0407);
    SYSTEMTIME t = At(2026, 12, 13, 19, 40);
    // A null buffer with size 0 returns the size needed: "13.12.2026" is 10 characters plus the
    // terminator, 11.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, 0, &t, nullptr, nullptr, 0), 11);
    WCHAR small[10] = u"unchanged";
    // Ten slots are one short, so nothing is formatted and the error is ERROR_INSUFFICIENT_BUFFER.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, 0, &t, nullptr, small, 10), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // A record read from a damaged file may hold any figures.
    for (SYSTEMTIME bad : {At(2026, 13, 1, 0, 0), At(2026, 0, 1, 0, 0), At(2026, 1, 32, 0, 0),
                           At(2026, 1, 1, 24, 0), At(2026, 1, 1, 0, 60)}) {
        WCHAR text[64];
        // Month 13 and 0, day 32, hour 24 and minute 60 are each refused by both calls.
        EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, 0, &bad, nullptr, text, 64), 0);
        EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &bad, nullptr, text, 64), 0);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    // A null time fails as well.
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, small, 10), 0);
}

} // namespace
