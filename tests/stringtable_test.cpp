/*
 * Tests the string table loader and its lookups. Each test writes UTF-16LE files named
 * strings.<code>.xml into the strings folder that SetUp creates on the host side of a TestDevice.
 * It then sets the profile language, calls LoadStringTable on the install folder and reads texts
 * back through GetString. TearDown frees the table so that no test sees another's texts. Within a
 * test, the files are written and the language is set before LoadStringTable, because the test
 * expects the load to pick the file at that point. The last test copies the installed string files
 * and checks every key that the suite uses.
 */
#include "device.h"
#include "stringtable.h"
#include "wstr.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

// This is the device-side install folder, with a trailing backslash. The tests expect the loader
// to read the strings subfolder beneath it, which is the host folder that SetUp creates.
const WCHAR* const kInstallFolder = u"\\Program Files\\Zestaro\\";

// Each UTF-16 unit is written low byte first, optionally after the FF FE byte-order mark. For
// example, u"A" (0x0041) becomes FF FE 41 00. Characters outside the BMP are already surrogate
// pairs in char16_t, so each unit goes out as is.
std::string Bytes(const std::u16string& text, bool byteOrderMark = true) {
    std::string bytes = byteOrderMark ? std::string("\xFF\xFE") : std::string();
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// This is the exact entry form the loader is expected to match: double quotes and a single space.
// Each entry ends in CRLF, so entries can be concatenated into a file.
std::u16string Entry(const std::u16string& key, const std::u16string& text) {
    return u"<i n=\"" + key + u"\">" + text + u"</i>\r\n";
}

class StringTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dev.Host("\\Program Files\\Zestaro\\strings");
        fs::create_directories(folder);
    }
    void TearDown() override { FreeStringTable(); }

    // Writes a profile that sets only the language, then reloads it so that the next
    // LoadStringTable sees the new language. An ASSERT in a void helper returns only from the
    // helper, so the caller carries on after a failed write.
    void SetLanguage(LANGID id) {
        device::Profile profile;
        profile.languageId = id;
        ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
        device::ReloadProfile();
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    void WriteStrings(const std::string& name, const std::u16string& text) {
        WriteFile(name, Bytes(text));
    }
    // Converts the wide result to UTF-8 so that expectations can be plain char strings. The
    // default maximum of 255 is also the length limit the installed-file test checks.
    static std::string Get(const WCHAR* key, int maxLength = 255) {
        return Utf8FromWide(GetString(key, maxLength));
    }

    TestDevice dev;
    fs::path folder;
};

TEST_F(StringTableTest, ChoosesTheFileOfTheDeviceLanguage) {
    // Each file's one entry holds its own language code as text, so the text found tells which
    // file was read. The cases show the rule. Only the low byte of the language counts. Czech
    // reads English. Other languages without their own file read def. With no def file, the load
    // fails.
    struct Case {
        LANGID language;
        std::vector<std::string> files; // language codes present
        const char* loaded;             // code of the file read, "" for none
    } cases[] = {
        {0x0409, {"en", "def"}, "en"},
        {0x0809, {"en", "def"}, "en"}, // English (UK): only the low byte counts
        {0x0407, {"de", "en", "def"}, "de"},
        {0x0407, {"en", "def"}, "def"}, // German without its file
        {0x0413, {"nl", "def"}, "nl"},
        {0x0405, {"en", "def"}, "en"}, // Czech reads English
        {0x0405, {"def"}, "def"},
        {0x040C, {"en", "de", "def"}, "def"}, // French has no file
        {0x0407, {"en", "nl"}, ""},           // no fallback but strings.def.xml
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language 0x" << std::hex << c.language);
        // Emptying the folder between cases stops a file from an earlier case from being picked.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& code : c.files)
            WriteStrings("strings." + code + ".xml", Entry(u"String17ZT", WideFromUtf8(code)));
        SetLanguage(c.language);

        // The load succeeds exactly when a file is expected. Even when it fails, the table records
        // only the low byte of the language; for example, 0x0809 gives 0x09 and 0x0407 gives 0x07.
        EXPECT_EQ(LoadStringTable(kInstallFolder), *c.loaded != 0);
        EXPECT_EQ(StringTable.language, c.language & 0xFF);
        EXPECT_EQ(Get(u"String17ZT"), c.loaded);
    }
}

TEST_F(StringTableTest, FindsEntriesExactlyAsWritten) {
    std::u16string file = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<strings>\r\n";
    // String13BenchMark comes before String1BenchMark, so a bare prefix match for String1 would
    // find "thirteen". Expecting "one" shows that the key must be followed by its closing quote.
    file += Entry(u"String13BenchMark", u"thirteen");
    file += Entry(u"String1BenchMark", u"one");
    file += Entry(u"String38ZT", u"");
    file += u"<i n='String20ZT'>single quotes</i>\r\n";
    file += u"<i n=\"String21ZT\" >space before the bracket</i>\r\n";
    file += u"<I N=\"String22ZT\">capitals</I>\r\n";
    file += u"<i  n=\"String23ZT\">two spaces</i>\r\n";
    file += Entry(u"String24ZT", u"  Tom &amp; J\u00e9r\u00f4me\r\nsecond line\t");
    file += Entry(u"String25ZT", u"first");
    file += Entry(u"String25ZT", u"second");
    file += Entry(u"String26ZT", u"a <b>bold</b> word");
    file += u"</strings>\r\n";
    WriteStrings("strings.en.xml", file);
    SetLanguage(0x0409);
    ASSERT_TRUE(LoadStringTable(kInstallFolder));

    // Only the exact <i n="key"> form matches. Single quotes, a space before the bracket, capitals
    // and a double space all leave the key unfound. Text comes back raw, with entities, markup,
    // line breaks and edge whitespace kept. A repeated key yields its first entry.
    struct Case {
        const WCHAR* key;
        const char* text;
    } cases[] = {
        {u"String1BenchMark", "one"}, // not the value of String13BenchMark
        {u"String13BenchMark", "thirteen"},
        {u"String38ZT", ""},
        {u"String20ZT", ""},
        {u"String21ZT", ""},
        {u"String22ZT", ""},
        {u"String23ZT", ""},
        {u"String24ZT", "  Tom &amp; J\u00e9r\u00f4me\r\nsecond line\t"},
        {u"String25ZT", "first"},
        {u"String26ZT", "a <b>bold</b> word"},
        {u"string13benchmark", ""}, // keys compare with case
        {u"String1", ""},
        {u"String57ZT", ""},
        {u"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.key), c.text) << (c.key ? Utf8FromWide(c.key) : "(null)");
}

// The result is cut to the smaller of the requested maximum and 511 characters, and a maximum of
// zero or below gives empty text. For example, a maximum of 100000 on the 600-character text
// yields 511 characters.
TEST_F(StringTableTest, CutsTextsToTheMaximumAndTheBuffer) {
    std::u16string longText;
    // A repeating A to Z run makes any wrong start or length show up in the comparison.
    for (int i = 0; i < 600; ++i)
        longText.push_back(static_cast<char16_t>(u'A' + i % 26));
    WriteStrings("strings.en.xml",
                 Entry(u"String50ZT", longText.substr(0, 300)) + Entry(u"String54ZT", longText));
    SetLanguage(0x0409);
    ASSERT_TRUE(LoadStringTable(kInstallFolder));

    EXPECT_EQ(GetString(u"String50ZT", 255), longText.substr(0, 255));
    EXPECT_EQ(GetString(u"String50ZT", 10), longText.substr(0, 10));
    EXPECT_EQ(GetString(u"String50ZT", 300), longText.substr(0, 300));
    EXPECT_EQ(GetString(u"String50ZT", 0), std::u16string());
    EXPECT_EQ(GetString(u"String50ZT", -1), std::u16string());
    // A maximum beyond the result buffer is held to the buffer.
    EXPECT_EQ(GetString(u"String54ZT", 100000), longText.substr(0, 511));
}

TEST_F(StringTableTest, SurvivesMalformedFiles) {
    SetLanguage(0x0409);
    // Every malformed file must still load, and lookups return what can be read. The byte-order
    // mark is optional. An unclosed entry runs to the end of the file. A trailing odd byte is
    // dropped. A big-endian mark makes the bytes unreadable, so nothing matches.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<const WCHAR*, const char*>> lookups;
    } cases[] = {
        {"no byte-order mark",
         Bytes(Entry(u"String17ZT", u"plain"), false),
         {{u"String17ZT", "plain"}}},
        {"entry without a closing tag runs to the end",
         Bytes(Entry(u"String17ZT", u"ok") + u"<i n=\"String18ZT\">open to the end\r\n"),
         {{u"String17ZT", "ok"}, {u"String18ZT", "open to the end\r\n"}}},
        {"odd byte count: the half character is dropped",
         Bytes(u"<i n=\"String18ZT\">odd") + "X",
         {{u"String18ZT", "odd"}}},
        {"file ends right after the opening tag",
         Bytes(u"<i n=\"String19ZT\">"),
         {{u"String19ZT", ""}}},
        {"only a byte-order mark", Bytes(u""), {{u"String17ZT", ""}}},
        {"empty file", std::string(), {{u"String17ZT", ""}}},
        {"one single byte", std::string("<"), {{u"String17ZT", ""}}},
        {"big-endian text is not this format",
         std::string("\xFE\xFF\0<\0i", 6),
         {{u"String17ZT", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the one language file and loads again before its lookups.
        WriteFile("strings.en.xml", c.bytes);
        EXPECT_TRUE(LoadStringTable(kInstallFolder));
        for (const auto& [key, text] : c.lookups)
            EXPECT_EQ(Get(key), text) << Utf8FromWide(key);
    }
}

TEST_F(StringTableTest, KeyLongerThanThePatternIsNotFound) {
    // The key fits no 512-character pattern; cut, the pattern would match
    // this entry without its closing quote and return part of its key.
    std::u16string key(600, u'k');
    WriteStrings("strings.en.xml", Entry(key, u"value") + Entry(u"String17ZT", u"fine"));
    SetLanguage(0x0409);
    ASSERT_TRUE(LoadStringTable(kInstallFolder));
    EXPECT_EQ(Get(key.c_str()), "");
    // A 500-character prefix would fit the pattern, but the entry's key goes on past it with no
    // closing quote there, so nothing is found.
    EXPECT_EQ(Get(key.substr(0, 500).c_str()), "");
    EXPECT_EQ(Get(u"String17ZT"), "fine");
}

// After one good load, each unusable folder must make the load fail and set the text pointer to
// null. The folders are missing, climbing above the root, longer than a path buffer, empty, or
// null. Lookups then give empty text rather than the earlier table.
TEST_F(StringTableTest, MissingOrUnusableFolderLeavesTheTableEmpty) {
    WriteStrings("strings.def.xml", Entry(u"String17ZT", u"here"));
    SetLanguage(0x0409);
    ASSERT_TRUE(LoadStringTable(kInstallFolder));
    ASSERT_EQ(Get(u"String17ZT"), "here");

    std::u16string tooLong = u"\\" + std::u16string(300, u'x') + u"\\";
    const WCHAR* folders[] = {u"\\Program Files\\Missing\\", u"\\Program Files\\..\\..\\",
                              tooLong.c_str(), u"", nullptr};
    for (const WCHAR* f : folders) {
        EXPECT_FALSE(LoadStringTable(f));
        EXPECT_EQ(StringTable.text, nullptr);
        EXPECT_EQ(Get(u"String17ZT"), "");
    }
    // A folder where the language file should be is no file.
    fs::create_directories(folder / "strings.en.xml");
    // With strings.en.xml a directory, the load falls back to strings.def.xml and succeeds.
    EXPECT_TRUE(LoadStringTable(kInstallFolder));
    EXPECT_EQ(Get(u"String17ZT"), "here");
    // Once the table is freed, lookups give empty text.
    FreeStringTable();
    EXPECT_EQ(Get(u"String17ZT"), "");
}

// The two texts differ in letter and length (200 a's, 120 b's). The test expects each thread,
// across 20000 lookups, to see only the text of its own key.
TEST_F(StringTableTest, ThreadsGetTheirOwnTexts) {
    const std::u16string first(200, u'a');
    const std::u16string second(120, u'b');
    WriteStrings("strings.en.xml",
                 Entry(u"String3BenchMark", first) + Entry(u"String4BenchMark", second));
    SetLanguage(0x0409);
    ASSERT_TRUE(LoadStringTable(kInstallFolder));

    std::atomic<int> wrong{0};
    auto lookUp = [&wrong](const WCHAR* key, const std::u16string& expected) {
        for (int i = 0; i < 20000; ++i) {
            const WCHAR* text = GetString(key, 255);
            if (expected != text)
                ++wrong;
        }
    };
    std::thread worker(lookUp, u"String3BenchMark", std::cref(first));
    lookUp(u"String4BenchMark", second);
    worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The string files that are installed with the suite.
class InstalledStringFiles : public StringTableTest {
  protected:
    // The installed files are found relative to this source file: two folders up, then
    // common/strings.
    static fs::path SourceFolder() {
        return fs::path(__FILE__).parent_path().parent_path() / "common" / "strings";
    }
    // These are the keys the suite uses: String17ZT to String57ZT except String40ZT (40 keys),
    // then String1BenchMark to String13BenchMark (13 keys), 53 in all.
    static std::vector<std::u16string> Keys() {
        std::vector<std::u16string> keys;
        for (int n = 17; n <= 57; ++n)
            if (n != 40)
                keys.push_back(u"String" + WideFromUtf8(std::to_string(n)) + u"ZT");
        for (int n = 1; n <= 13; ++n)
            keys.push_back(u"String" + WideFromUtf8(std::to_string(n)) + u"BenchMark");
        return keys;
    }
};

TEST_F(InstalledStringFiles, HoldEveryKeyInEveryLanguage) {
    for (const char* name :
         {"strings.en.xml", "strings.de.xml", "strings.nl.xml", "strings.def.xml"})
        fs::copy_file(SourceFolder() / name, folder / name);

    struct Case {
        const char* file;
        LANGID language;
    } cases[] = {{"strings.en.xml", 0x0409},
                 {"strings.de.xml", 0x0407},
                 {"strings.nl.xml", 0x0413},
                 {"strings.def.xml", 0x0416}}; // Portuguese: the fallback
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(folder / c.file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16LE with a byte-order mark";
        EXPECT_EQ(bytes.size() % 2, 0u);

        SetLanguage(c.language);
        ASSERT_TRUE(LoadStringTable(kInstallFolder));
        // Comparing the loaded bytes with the file proves which file the language chose. It also
        // shows that the table holds the file exactly as read, byte-order mark included.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(StringTable.text), bytes.size()), bytes)
            << "another file was loaded";
        for (const std::u16string& key : Keys()) {
            // Asking for 511 characters, more than the 255 checked below, lets a text that is too
            // long show its real length instead of being cut.
            std::u16string text = GetString(key.c_str(), 511);
            EXPECT_FALSE(text.empty()) << Utf8FromWide(key);
            EXPECT_LE(text.size(), 255u) << Utf8FromWide(key);
            // Texts such as the benchmark's first list line are used as a
            // printf format with no arguments.
            EXPECT_EQ(text.find(u'%'), std::u16string::npos) << Utf8FromWide(key);
        }
        for (const WCHAR* label : {u"String46ZT", u"String47ZT", u"String48ZT"})
            EXPECT_LE(wcslen(GetString(label, 255)), 49u) << "task page buttons hold 49";
        EXPECT_EQ(Get(u"String45ZT"), " MB") << "follows the freed figure directly";
    }
}

} // namespace
