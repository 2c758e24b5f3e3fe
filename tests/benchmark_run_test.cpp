// A run of the twelve tests in this process: the lines it writes into a list
// box, the files it leaves, and the transform and divisor it measures.
#include "benchmark.h"

#include "device.h"
#include "stringtable.h"
#include "support.h"

#include "run_tool.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::RunTool;
using testing_support::TestDevice;
using testing_support::TestDisplay;
using testing_support::ToolResult;
using testing_support::WaitFor;

namespace {

// Every paint of the window and its list on the user-interface thread: its
// counter interval and, for the list, the lines it held.
struct Paint {
    // The counter values taken just before and just after the paint, and the list's line count at
    // its start; -1 marks a paint of the main window.
    LONGLONG begin, end;
    LRESULT lines;
};
// Shared with the window procedures, which are plain functions; the paint test clears it before
// its run.
std::vector<Paint> Paints;
// The list box's original procedure, saved when the paint test replaces it.
WNDPROC ListProc = nullptr;

// Window procedure of the test's main window class: it times only WM_PAINT and passes every other
// message on unchanged.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    Paint paint{CounterNow(), 0, -1};
    LRESULT result = DefWindowProc(hwnd, msg, wParam, lParam);
    paint.end = CounterNow();
    Paints.push_back(paint);
    return result;
}

LRESULT CALLBACK RecordingListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT)
        return CallWindowProc(ListProc, hwnd, msg, wParam, lParam);
    // The line count is read through the original procedure just before the paint, so it shows
    // what this paint put on screen.
    Paint paint{CounterNow(), 0, CallWindowProc(ListProc, hwnd, LB_GETCOUNT, 0, 0)};
    LRESULT result = CallWindowProc(ListProc, hwnd, msg, wParam, lParam);
    paint.end = CounterNow();
    Paints.push_back(paint);
    return result;
}

std::string Narrow(const std::u16string& text) {
    return Utf8FromWide(text);
}

// The device, the display, the installation, the debug switch and the string table are set up once
// per suite; every test gets a fresh main window and list box.
class BenchmarkRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        device_ = new TestDevice;
        display_ = new TestDisplay(240, 320, device_);
        ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
        ASSERT_EQ(installed.status, 0) << installed.err;
        DWORD one = 1;
        // The value is written before ReadDebugSwitch reads it; the first run test later searches
        // ZT.benchmark.txt for the Results line.
        WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, sizeof one);
        ReadDebugSwitch();
        // This test program stands in for Benchmark.exe in its folder.
        StringCchCopy(installPaths.moduleFolder, MAX_PATH, u"\\Program Files\\Zestaro\\");
        // The string table comes from the same folder the module folder was just set to.
        LoadStringTable(u"\\Program Files\\Zestaro\\");
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = u"BENCHMARKRUNTEST";
        RegisterClass(&wc);
    }
    static void TearDownTestSuite() {
        FreeStringTable();
        delete display_;
        delete device_;
    }

    void SetUp() override {
        ASSERT_TRUE(display_->ok());
        MainWindow = CreateWindowEx(0, u"BENCHMARKRUNTEST", u"Run", WS_VISIBLE, 0, 0, 240, 320,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(MainWindow, nullptr);
        // 5, 5, 230 by 140 is the same place the run page's layout gives its list at factor 1.
        list_ = CreateWindowEx(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 5, 5, 230,
                               140, MainWindow, nullptr, nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
    }
    void TearDown() override {
        // Destroying the parent also destroys list_, its child.
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
    }

    // RunTests on a worker, as the run page does, while this thread serves
    // the list box.
    std::vector<std::string> Run() {
        // Written by the worker and read by this thread; the atomic makes the final store visible
        // here.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            RunTests(list_);
            done = true;
        });
        // Messages must be pumped here because the list box belongs to this thread; a message sent
        // to it from the worker waits until this thread dispatches it. Polling stops once the
        // worker is done or the 240000 limit passes.
        bool ended = WaitFor(
            [&] {
                MSG msg;
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessage(&msg);
                return done.load();
            },
            240000);
        // join waits even after a timeout, so the worker never outlives the locals it uses.
        worker.join();
        EXPECT_TRUE(ended);
        std::vector<std::string> lines;
        LRESULT count = SendMessage(list_, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // LB_GETTEXTLEN leaves out the terminator, so one unit is added for LB_GETTEXT to
            // write it and removed afterwards.
            std::u16string text(size_t(SendMessage(list_, LB_GETTEXTLEN, i, 0)) + 1, u'\0');
            SendMessage(list_, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            text.pop_back();
            lines.push_back(Narrow(text));
        }
        return lines;
    }

    fs::path Program(const std::string& name) const {
        return device_->root() / "Program Files" / "Zestaro" / name;
    }

    static std::string Log() {
        std::ifstream in(device_->root() / "ZT.benchmark.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static TestDevice* device_;
    static TestDisplay* display_;
    HWND list_ = nullptr;
};

TestDevice* BenchmarkRun::device_ = nullptr;
TestDisplay* BenchmarkRun::display_ = nullptr;

// The expected progress lines: the test number right-aligned in two columns, then the category,
// its test number and its name.
const char* const kProgress[kTestCount] = {
    " 1/12 CPU #1: FFT 4K",           " 2/12 CPU #2: 64KxEuclid GCD",
    " 3/12 CPU #3: 64KxTrig.Test",    " 4/12 CPU #4: 1xJPG decode",
    " 5/12 RAM #1: 48KxMALLOC 1K",    " 6/12 STO #1: 1KxWriteFile 1K",
    " 7/12 STO #2: 5xWriteFile 128K", " 8/12 STO #3: 10xCreateFile",
    " 9/12 VID #1: 25xBitBlt",        "10/12 VID #2: 20xStretchBlt",
    "11/12 VID #3: 100xDrawText",     "12/12 VID #4: 300xFillRect",
};

// The 58 lines are: the page's opening line, a separator and a progress line per test (1 to 24), a
// separator (25), twelve time lines (26 to 37), twelve blank lines (38 to 49), a three-line
// banner, a blank line, the hint, two blank lines and a last nonempty line.
TEST_F(BenchmarkRun, WritesFiftyEightLinesSavesTheResultAndRemovesItsFile) {
    AddListLine(list_, u"%s", u"Benchmark running, please wait...");
    std::vector<std::string> lines = Run();
    ASSERT_EQ(lines.size(), 58u);
    EXPECT_EQ(lines[0], "Benchmark running, please wait...");
    for (int k = 0; k < kTestCount; ++k) {
        EXPECT_EQ(lines[1 + 2 * k], "------------") << k;
        EXPECT_EQ(lines[2 + 2 * k], kProgress[k]);
    }
    EXPECT_EQ(lines[25], "------------");
    // Times to the microsecond: even the shortest test measures above zero.
    for (int k = 0; k < kTestCount; ++k) {
        char number[8];
        // Gives " 1/12 " to "12/12 ", seven characters and a terminator, which fills the buffer of
        // 8.
        std::snprintf(number, sizeof number, "%2d/12 ", k + 1);
        std::regex timeLine(std::string(number) + "Time: [0-9]+\\.[0-9]{3} ms");
        EXPECT_TRUE(std::regex_match(lines[26 + k], timeLine)) << lines[26 + k];
        EXPECT_GT(TestTimes[k], 0.0) << k;
    }
    for (int i = 38; i < 50; ++i)
        EXPECT_EQ(lines[i], "") << i;
    EXPECT_EQ(lines[50], "             ****************");
    EXPECT_EQ(lines[51], "               Finished  ");
    EXPECT_EQ(lines[52], lines[50]);
    EXPECT_EQ(lines[53], "");
    EXPECT_EQ(lines[54], "      Tap View result or Compare to see the scores.");
    EXPECT_EQ(lines[55], "");
    EXPECT_EQ(lines[56], "");
    EXPECT_FALSE(lines[57].empty());
    // The newest line is selected, so the list shows the end of the run.
    EXPECT_EQ(SendMessage(list_, LB_GETCURSEL, 0, 0), 57);

    // The temporary file is gone and the result was saved as a single 568-byte record.
    EXPECT_FALSE(fs::exists(Program("benchmark.tmp")));
    ASSERT_TRUE(fs::exists(Program("benchmark.dat")));
    EXPECT_EQ(fs::file_size(Program("benchmark.dat")), 568u);
    BenchmarkRecord saved;
    ASSERT_EQ(ReadBenchmarkFile(u"\\Program Files\\Zestaro\\benchmark.dat", &saved),
              ResultFile::Ok);
    EXPECT_EQ(saved.cpu, RunRecord.cpu);
    // The saved name is the device profile's oemInfo.
    EXPECT_EQ(Narrow(saved.deviceName), Narrow(device::GetProfile().oemInfo));
    for (double score : {saved.cpu, saved.ram, saved.sto, saved.vid}) {
        EXPECT_GE(score, 0.0);
        EXPECT_LE(score, 10.0);
    }
    // Twelve times with three decimals, each followed by a comma, then " | " and four values with
    // six decimals.
    std::regex results("Results: ([0-9]+\\.[0-9]{3},){12} \\| [0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6} "
                       "[0-9]+\\.[0-9]{6} [0-9]+\\.[0-9]{6}");
    std::smatch match;
    std::string log = Log();
    EXPECT_TRUE(std::regex_search(log, match, results)) << log;
}

// Without the test picture, and with the temporary file's name taken by a
// folder, every test still runs and reports; nothing is left behind.
TEST_F(BenchmarkRun, GoesOnWithoutTheTestImageOrAWritableTemporaryFile) {
    // The picture is moved out of the installation and put back after the run; a folder named
    // benchmark.tmp stops that file from being created.
    fs::path image = Program("Images") / "benchmark.jpg";
    fs::path kept = device_->folder() / "benchmark.jpg";
    fs::rename(image, kept);
    fs::create_directory(Program("benchmark.tmp"));
    std::vector<std::string> lines = Run();
    fs::rename(kept, image);
    fs::remove(Program("benchmark.tmp"));
    // Without the opening line every index is one lower, so lines[25 + k] is the time line of
    // zero-based test k: 3 is the JPG decode, and 8 and 9 are BitBlt and StretchBlt.
    ASSERT_EQ(lines.size(), 57u); // no first line of the page here
    for (int k : {3, 8, 9})
        EXPECT_NE(lines[25 + k].find("(no benchmark.jpg)"), std::string::npos) << k;
    // Test index 5, the first WriteFile test, reports no missing picture even though its temporary
    // file cannot be written.
    EXPECT_EQ(lines[25 + 5].find("no benchmark"), std::string::npos);
}

// The list shows each test as it starts: its progress line is painted before
// its warm-up take begins, and no paint of the window or the list falls
// inside any take.
TEST_F(BenchmarkRun, ShowsEachTestBeforeItsTakesAndPaintsOnlyBetweenThem) {
    // Replaces the list's window procedure so that its paints are recorded; ListProc keeps the old
    // one, and RecordingListProc forwards to it.
    ListProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(list_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(RecordingListProc)));
    ASSERT_NE(ListProc, nullptr);
    Paints.clear();
    std::vector<std::string> lines = Run();
    ASSERT_EQ(lines.size(), 57u);
    for (int k = 0; k < kTestCount; ++k) {
        // Line 1 + 2k is test k's progress line.
        LONGLONG warmUp = TakeSpans[k][0].begin;
        bool shown = std::any_of(Paints.begin(), Paints.end(), [&](const Paint& p) {
            // In this 57-line run, test k's progress line sits at index 1 + 2k, so a count above 1
            // + 2k means it was on screen; for k = 0 the count must exceed 1.
            return p.lines > 1 + 2 * k && p.end < warmUp;
        });
        EXPECT_TRUE(shown) << kProgress[k];
    }
    int inside = 0;
    for (const Paint& p : Paints)
        for (const auto& takes : TakeSpans)
            for (const TakeSpan& span : takes)
                inside += !(p.end < span.begin || p.begin > span.end);
    EXPECT_EQ(inside, 0) << Paints.size() << " paints";
}

TEST(BenchmarkMath, FftDoesNothingForABadSizeOrAMissingArray) {
    double in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, re[8] = {}, im[8] = {};
    struct {
        unsigned n;
        double* re;
        double* im;
    } cases[] = {{1, re, im}, {6, re, im}, {0, re, im}, {8, nullptr, im}, {8, re, nullptr}};
    for (const auto& c : cases) {
        re[0] = -7;
        EXPECT_FALSE(ComputeFft(c.n, false, in, nullptr, c.re, c.im)) << c.n;
        EXPECT_EQ(re[0], -7) << c.n;
    }
    // A missing real input is refused too; a missing imaginary input, as in the other calls, is
    // accepted.
    EXPECT_FALSE(ComputeFft(8, false, nullptr, nullptr, re, im));
}

TEST(BenchmarkMath, FftOfOnesAndItsInverse) {
    double ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, re[8], im[8];
    ASSERT_TRUE(ComputeFft(8, false, ones, nullptr, re, im));
    // For eight ones, bin 0 is their sum, 8, and every other bin is 0.
    EXPECT_NEAR(re[0], 8.0, 1e-12);
    EXPECT_NEAR(im[0], 0.0, 1e-12);
    for (int i = 1; i < 8; ++i) {
        EXPECT_NEAR(re[i], 0.0, 1e-12) << i;
        EXPECT_NEAR(im[i], 0.0, 1e-12) << i;
    }

    double values[4] = {3.5, -1.0, 0.25, 8.0}, fre[4], fim[4], back[4], backIm[4];
    ASSERT_TRUE(ComputeFft(4, false, values, nullptr, fre, fim));
    // The transform of a non-constant input is not trivial.
    EXPECT_NEAR(fre[0], 10.75, 1e-12);
    // The inverse must bring back the original values, so it includes the division by n.
    ASSERT_TRUE(ComputeFft(4, true, fre, fim, back, backIm));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[i], values[i], 1e-12) << i;
        EXPECT_NEAR(backIm[i], 0.0, 1e-12) << i;
    }
}

TEST(BenchmarkMath, EuclidAndTheCounterDifference) {
    struct {
        uint32_t a, b, gcd;
    } cases[] = {{12, 18, 6}, {7, 0, 7}, {0, 0, 0}, {0, 9, 9}, {1071, 462, 21}, {17, 5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(EuclidGcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
    // The difference is (end - start) * 1000 / frequency: 250 ticks at 1000 per second are 250 ms,
    // and 1500 ticks at 10^9 per second are 0.0015 ms.
    EXPECT_DOUBLE_EQ(CounterMilliseconds(1000, 1250, 1000), 250.0);
    EXPECT_DOUBLE_EQ(CounterMilliseconds(0, 1500, 1000000000), 0.0015);
    // The device's counter resolves well below a millisecond and never goes
    // back.
    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // At least 10^6 ticks per second means a tick lasts one microsecond or less.
    EXPECT_GE(frequency.QuadPart, 1000000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    // Spins until the counter moves, so the next check sees a real step.
    do
        ASSERT_TRUE(QueryPerformanceCounter(&second));
    while (second.QuadPart == first.QuadPart);
    EXPECT_GT(second.QuadPart, first.QuadPart);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
