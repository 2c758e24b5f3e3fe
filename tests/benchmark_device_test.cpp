// Benchmark on a headless device, driven as a person drives it: started
// with its switches, taps and keys through the device tool, its debug log,
// the files it writes.
#include "benchmark.h"

#include "device.h"
#include "protocol.h"
#include "support.h"

#include "zestaro_device.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::WaitFor;

namespace {

class BenchmarkOnDevice : public ::testing::Test, protected testing_support::ZestaroDevice {
  protected:
    BenchmarkOnDevice() { logName = "ZT.benchmark.txt"; }
    void SetUp() override { StartDevice(); }
    void TearDown() override {
        EndPrograms(100); // a run left going ends here, not with the device
        Stop();
    }

    fs::path Program(const std::string& name) const {
        return dev.root() / "Program Files" / "Zestaro" / name;
    }
    pid_t Start(const std::string& argument) {
        return StartProgram("\\Program Files\\Zestaro\\Benchmark.exe", {argument});
    }
    // The main window's top-left corner on the screen.
    POINT Origin() {
        HWND window = FindWindow(protocol::kBenchmarkClass, protocol::kBenchmarkTitle);
        RECT r{};
        GetWindowRect(window, &r);
        return {r.left, r.top};
    }
    void Tap(int clientX, int clientY) {
        POINT o = Origin();
        ASSERT_EQ(
            Tool({"tap", std::to_string(o.x + clientX), std::to_string(o.y + clientY)}).status, 0);
    }
};

const char kLastLine[] = "Zestaro Benchmark by Morquill Software";

TEST_F(BenchmarkOnDevice, RunsToItsResultsComparesAndSavesASnapshot) {
    pid_t benchmark = Start("-run");
    ASSERT_GT(benchmark, 0);
    ASSERT_TRUE(WaitLog(kLastLine, 240000)) << Log();
    EXPECT_EQ(Count("Results: "), 1u);
    EXPECT_EQ(fs::file_size(Program("benchmark.dat")), 568u);
    EXPECT_FALSE(fs::exists(Program("benchmark.tmp")));

    // "Compare" (the second button of the run page) once the run has ended.
    ASSERT_TRUE(WaitFor(
        [&] { return FindWindow(protocol::kBenchmarkClass, protocol::kBenchmarkTitle) != nullptr; },
        5000));
    Tap(122 + 56, 142 + 20);
    ASSERT_TRUE(WaitLog("page: 2", 10000)) << Log();
    // Taps find their window when they arrive: wait until the page's buttons
    // are laid out.
    ASSERT_TRUE(WaitLog("ComputeGUI() done.", 10000, 2)) << Log();

    // The snapshot button writes the first free number and names it.
    Tap(95 + 20, 5 + 10);
    ASSERT_TRUE(WaitLog(") done [\\My Documents\\1.jpg]", 20000)) << Log();
    fs::path shot = dev.root() / "My Documents" / "1.jpg";
    ASSERT_TRUE(fs::exists(shot));
    std::ifstream jpeg(shot, std::ios::binary);
    unsigned char magic[3] = {};
    jpeg.read(reinterpret_cast<char*>(magic), 3);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
    HBITMAP picture = SHLoadImageFile(u"\\My Documents\\1.jpg");
    BITMAP info{};
    GetObject(picture, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 240);
    EXPECT_EQ(info.bmHeight, 320);
    DeleteObject(picture);
    ASSERT_EQ(Tool({"key", "Return"}).status, 0); // closes the message

    // "OK" ends the program; its images are released once.
    ASSERT_TRUE(WaitFor(
        [&] {
            SoftOk();
            return WaitFor([&] { return Count("App End.") > 0; }, 1000);
        },
        20000))
        << Log();
    EXPECT_EQ(WaitExit(benchmark, 10000), 0);
    EXPECT_EQ(Count("DeinitGUI() call."), 2u);
    EXPECT_EQ(Count("Images released."), 2u);
}

TEST_F(BenchmarkOnDevice, SecondStartLeavesTheFirstOnItsPageAndTheRunSurvivesRotation) {
    pid_t first = Start("-run");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitLog("page: 0", 20000)) << Log();
    // The window exists a moment before the program shows it.
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = FindWindow(protocol::kBenchmarkClass, protocol::kBenchmarkTitle);
            return window != nullptr && IsWindowVisible(window);
        },
        10000));

    pid_t second = Start("-compare");
    EXPECT_EQ(WaitExit(second, 20000), 0);
    EXPECT_EQ(Count("App Start."), 2u);
    EXPECT_EQ(Count("page: 2"), 0u);
    // In front: the window itself, or its menu bar that came along with it.
    HWND front = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] {
            front = GetForegroundWindow();
            return front == window || GetWindow(front, GW_OWNER) == window;
        },
        10000))
        << front;

    ASSERT_EQ(Tool({"rotate"}).status, 0);
    ASSERT_TRUE(WaitLog(kLastLine, 240000)) << Log();
    EXPECT_GE(Count("ComputeGUI() call [page:0]."), 2u); // laid out again after turning
    EXPECT_EQ(Count("page: "), 1u);
    EXPECT_TRUE(WaitFor([&] { return testing_support::ProcessRunning(first); }, 100));
}

TEST_F(BenchmarkOnDevice, ResultPagesWithoutAResultTellTheUserAndEnd) {
    // No result yet for the upper-case switch; then a damaged one.
    struct {
        const char* argument;
        std::string bytes;
        const char* page;
    } cases[] = {{"-VIEW", "", "page: 1"}, {"-compare", std::string(100, 'x'), "page: 2"}};
    for (const auto& c : cases) {
        if (!c.bytes.empty())
            std::ofstream(Program("benchmark.dat"), std::ios::binary) << c.bytes;
        size_t ends = Count("App End.");
        pid_t benchmark = Start(c.argument);
        ASSERT_TRUE(WaitLog(c.page, 20000)) << Log();
        ASSERT_TRUE(WaitFor(
            [&] {
                Tool({"key", "Return"});
                return WaitFor([&] { return Count("App End.") > ends; }, 1000);
            },
            30000))
            << Log();
        EXPECT_EQ(WaitExit(benchmark, 10000), 0) << c.argument;
        EXPECT_EQ(Count("Results: "), 0u);
    }
    EXPECT_EQ(Count("benchmark.dat is damaged"), 1u);
    EXPECT_EQ(fs::file_size(Program("benchmark.dat")), 100u); // never overwritten
}

} // namespace
