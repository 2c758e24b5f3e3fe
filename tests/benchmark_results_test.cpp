// Scores and result files: the category times and score formula, the
// 568-byte benchmark.dat, and the reference records of bmcompare.dat.
#include "benchmark.h"

#include "support.h"

#include "run_tool.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

// CategoryTimes averages each category's tests: CPU (100+200+300+400)/4 = 250, RAM is the single
// 0.75, STO (10+10+11)/3 = 31/3 and VID (0.5+1.5+2.5+3.25)/4 = 1.9375, so no average may be
// rounded to a whole number.
TEST(BenchmarkScores, CategoryTimesKeepTheirFractions) {
    // Indices 0 to 3 are CPU, 4 is RAM, 5 to 7 are STO and 8 to 11 are VID, which matches the 4,
    // 1, 3 and 4 that bmresults prints.
    double times[kTestCount] = {100, 200, 300, 400, 0.75, 10, 10, 11, 0.5, 1.5, 2.5, 3.25};
    double category[4];
    CategoryTimes(times, category);
    EXPECT_DOUBLE_EQ(category[0], 250.0);
    EXPECT_DOUBLE_EQ(category[1], 0.75);
    EXPECT_DOUBLE_EQ(category[2], 31.0 / 3.0);
    EXPECT_DOUBLE_EQ(category[3], 1.9375);
}

// The scripts that read runs group the tests through bmresults: the table
// and the times it gives are Benchmark's own; a malformed list is refused.
TEST(BenchmarkScores, BmresultsTellsTheCategories) {
    using testing_support::RunTool;
    std::string tool = testing_support::BuildPath("tools/bmresults/bmresults").string();
    testing_support::ToolResult table = RunTool(tool, {"categories"});
    EXPECT_EQ(table.status, 0) << table.err;
    // Each line gives a category's name and the number of tests it groups, in the order the times
    // are listed.
    EXPECT_EQ(table.out, "CPU 4\nRAM 1\nSTO 3\nVID 4\n");

    testing_support::ToolResult times =
        RunTool(tool, {"categories", "100,200,300,400,0.75,10,10,11,0.5,1.5,2.5,3.25,"});
    EXPECT_EQ(times.status, 0) << times.err;
    // Averages are printed with six decimals, so 31/3 appears as 10.333333.
    EXPECT_EQ(times.out, "CPU 250.000000\nRAM 0.750000\nSTO 10.333333\nVID 1.937500\n");

    // The refused lists are: empty, 11 values, 13 values, a negative time, a non-number, an empty
    // field and an infinity.
    for (const char* bad : {"", "1,2,3,4,5,6,7,8,9,10,11", "1,2,3,4,5,6,7,8,9,10,11,12,13",
                            "1,2,3,4,5,6,7,8,9,10,11,-12", "1,2,3,4,5,6,7,8,9,10,11,x",
                            "1,2,3,4,5,,7,8,9,10,11,12", "1,2,3,4,5,6,7,8,9,10,11,inf"}) {
        testing_support::ToolResult refused = RunTool(tool, {"categories", bad});
        // Every refusal exits with status 3 and prints nothing on standard output.
        EXPECT_EQ(refused.status, 3) << bad;
        EXPECT_EQ(refused.out, "") << bad;
    }
}

// The expected scores follow 10 - time/reference*10, limited to 0..10: 250/1000 gives 7.5, 20/40
// gives 5, and 2000/1000 would be -10 and becomes 0.
TEST(BenchmarkScores, ScoreTable) {
    struct {
        double time;
        double reference;
        double score;
    } cases[] = {
        {250, 1000.0, 7.5}, {0, 1000.0, 10.0}, {1000, 1000.0, 0.0}, {2000, 1000.0, 0.0},
        {500, 40.0, 0.0},   {20, 40.0, 5.0},   {1, 4.0, 7.5},       {0.25, 1.0, 7.5},
        {0.75, 1.0, 2.5},   {1.5, 2.0, 2.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CategoryScore(c.time, c.reference), c.score) << c.time;
    // Checked with exact equality, so a zero time must give exactly 10.
    EXPECT_EQ(CategoryScore(0, 6.0), 10.0); // exactly
    // A fractional reference: the time is clamped to its whole part.
    EXPECT_NEAR(CategoryScore(5000, 1000.5), 10.0 - 1000.0 / 1000.5 * 10.0, 1e-12);
    // 1000/1000.5*10 is about 9.995, so the score is about 0.005, where clamping to 1000.5 itself
    // would give 0.
    EXPECT_NEAR(CategoryScore(5000, 1000.5), 0.005, 0.0001);
}

// SetUp points the module folder at the device path and creates its host folder, so a device path
// such as \Program Files\Zestaro\benchmark.dat names a file inside Folder().
class BenchmarkFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        StringCchCopy(installPaths.moduleFolder, MAX_PATH, u"\\Program Files\\Zestaro\\");
        fs::create_directories(Folder());
    }
    fs::path Folder() const { return device_.root() / "Program Files" / "Zestaro"; }
    void WriteBytes(const std::string& name, const std::string& bytes) {
        // The stream is binary, so the bytes land unchanged, and the temporary stream is closed at
        // the end of the statement, before anything reads the file.
        std::ofstream(Folder() / name, std::ios::binary) << bytes;
    }
    // Builds the raw bytes of one CompareRecord; zeroing it first keeps the copied name terminated
    // and the padding at zero.
    static std::string Record(const std::u16string& name, double first) {
        CompareRecord r;
        std::memset(&r, 0, sizeof r);
        std::copy(name.begin(), name.end(), r.deviceName);
        r.cpu = first;
        r.ram = r.sto = r.vid = 1.0;
        return std::string(reinterpret_cast<const char*>(&r), sizeof r);
    }
    TestDevice device_;
};

// The file layout is a 520-byte UTF-16 name (260 units), then cpu, ram, sto and vid as doubles at
// 520 to 551, then eight 16-bit time fields at 552 to 567.
TEST_F(BenchmarkFiles, ResultRecordReadsBackWithItsScoresAtTheirOffsets) {
    std::string bytes(568, '\0');
    const char16_t name[] = u"Test Handheld";
    std::memcpy(bytes.data(), name, sizeof name);
    double scores[4] = {1.0, 2.0, 3.0, 4.0};
    std::memcpy(bytes.data() + 520, scores, sizeof scores);
    // The fields follow SYSTEMTIME order, so index 4 is wHour and reads back as 14.
    uint16_t time[8] = {2026, 12, 0, 13, 14, 15, 16, 0};
    std::memcpy(bytes.data() + 552, time, sizeof time);
    WriteBytes("benchmark.dat", bytes);

    BenchmarkRecord record;
    ASSERT_EQ(ReadBenchmarkFile(u"\\Program Files\\Zestaro\\benchmark.dat", &record),
              ResultFile::Ok);
    EXPECT_EQ(std::u16string(record.deviceName), u"Test Handheld");
    EXPECT_EQ(record.cpu, 1.0);
    EXPECT_EQ(record.ram, 2.0);
    EXPECT_EQ(record.sto, 3.0);
    EXPECT_EQ(record.vid, 4.0);
    EXPECT_EQ(record.time.wYear, 2026);
    EXPECT_EQ(record.time.wHour, 14);

    // Written back, it is the same 568 bytes.
    ASSERT_TRUE(WriteBenchmarkFile(u"\\Program Files\\Zestaro\\copy.dat", record));
    std::ifstream in(Folder() / "copy.dat", std::ios::binary);
    std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The round trip only matches if the writer emits the same layout, including the zero bytes
    // after the name.
    EXPECT_EQ(copy, bytes);
}

TEST_F(BenchmarkFiles, ResultFileOfTheWrongSizeIsDamagedAndALongNameIsCut) {
    BenchmarkRecord record;
    EXPECT_EQ(ReadBenchmarkFile(u"\\Program Files\\Zestaro\\benchmark.dat", &record),
              ResultFile::Missing);
    // Any size other than 568 is Damaged, from an empty file to exactly two records (1136).
    for (size_t size : {0, 100, 567, 569, 1136}) {
        WriteBytes("benchmark.dat", std::string(size, '\x01'));
        EXPECT_EQ(ReadBenchmarkFile(u"\\Program Files\\Zestaro\\benchmark.dat", &record),
                  ResultFile::Damaged)
            << size;
        // The 0x01 filler would make cpu a nonzero double, so zero here shows that a Damaged read
        // leaves the record cleared.
        EXPECT_EQ(record.cpu, 0.0); // nothing half-read
    }
    // A name field without a terminator.
    std::string bytes(568, '\0');
    // Only the low byte of each of the 260 units is set, which gives 260 'A' characters and no
    // terminator; the reader keeps 259 of them.
    for (int i = 0; i < 260; ++i)
        bytes[2 * i] = 'A';
    WriteBytes("benchmark.dat", bytes);
    ASSERT_EQ(ReadBenchmarkFile(u"\\Program Files\\Zestaro\\benchmark.dat", &record),
              ResultFile::Ok);
    EXPECT_EQ(std::u16string(record.deviceName).size(), 259u);
}

TEST_F(BenchmarkFiles, CompareFileKeepsTheFirst99NamedRecords) {
    std::string bytes;
    for (int i = 0; i < 150; ++i)
        bytes += Record(u"Device " + std::u16string(1, char16_t(u'0' + i % 10)), i);
    WriteBytes("bmcompare.dat", bytes);
    LoadCompareFile();
    ASSERT_EQ(Comparisons.count, 99u);
    EXPECT_EQ(Comparisons.entries[0].cpu, 0.0);
    EXPECT_EQ(Comparisons.entries[98].cpu, 98.0);
}

TEST_F(BenchmarkFiles, CompareFileSkipsEmptyNamesAndACutOffRecord) {
    std::string bytes =
        Record(u"First", 1) + Record(u"", 2) + Record(u"Third", 3) + Record(u"Fourth", 4);
    // 600 bytes is less than one record, whose name field alone is 1024 bytes, so this tail is
    // dropped as incomplete.
    std::string cut = Record(u"Cut", 5).substr(0, 600);
    WriteBytes("bmcompare.dat", bytes + cut);
    LoadCompareFile();
    // The empty-named record is skipped, so "Third" moves up to slot 1 and keeps its own cpu of 3.
    ASSERT_EQ(Comparisons.count, 3u);
    EXPECT_EQ(std::u16string(Comparisons.entries[0].deviceName), u"First");
    EXPECT_EQ(std::u16string(Comparisons.entries[1].deviceName), u"Third");
    EXPECT_EQ(Comparisons.entries[1].cpu, 3.0);
    EXPECT_EQ(std::u16string(Comparisons.entries[2].deviceName), u"Fourth");

    // A name that fills its whole field is cut to leave a terminator.
    std::string full = Record(u"", 1);
    // All 512 name units are set, so the loader keeps 511 and stores a terminator.
    for (int i = 0; i < 512; ++i)
        full[2 * i] = 'N';
    WriteBytes("bmcompare.dat", full);
    LoadCompareFile();
    ASSERT_EQ(Comparisons.count, 1u);
    EXPECT_EQ(std::u16string(Comparisons.entries[0].deviceName).size(), 511u);

    fs::remove(Folder() / "bmcompare.dat");
    LoadCompareFile();
    // Without the file, the count drops back to zero instead of keeping the previous load.
    EXPECT_EQ(Comparisons.count, 0u);
}

} // namespace
