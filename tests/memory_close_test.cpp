// "Free memory" against programs that do not play along: one that has hung
// and never lets its window go, one with more heap blocks than the heap walk
// counts; and the heap walk's block limit itself, on a real process.
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "support.h"
#include "toolhelp.h"

#include "zestaro_device.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::ProcessRunning;
using testing_support::TestDevice;
using testing_support::ToolResult;
using testing_support::WaitFor;

namespace {

// --- The heap walk's block limit ---

// The blocks of a process as the heap walk sees them.
int HeapBlocks(pid_t pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, (DWORD)pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    int blocks = 0;
    HEAPLIST32 heap{};
    heap.dwSize = sizeof heap;
    for (BOOL more = Heap32ListFirst(snapshot, &heap); more;
         more = Heap32ListNext(snapshot, &heap)) {
        HEAPENTRY32 block{};
        block.dwSize = sizeof block;
        for (BOOL ok = Heap32First(snapshot, &block, (DWORD)pid, heap.th32HeapID); ok;
             ok = Heap32Next(snapshot, &block))
            blocks++;
    }
    CloseToolhelp32Snapshot(snapshot);
    return blocks;
}

// A child process that makes as many more heap blocks as it is told through
// a pipe, one resident page each, kept apart by inaccessible pages.
class HeapChild {
  public:
    HeapChild() {
        if (pipe(ask_) != 0 || pipe(done_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            long page = sysconf(_SC_PAGESIZE);
            int count;
            while (read(ask_[0], &count, sizeof count) == (ssize_t)sizeof count) {
                size_t pages = 2 * (size_t)count + 1;
                auto* area = (char*)mmap(nullptr, pages * page, PROT_NONE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                for (int i = 0; area != MAP_FAILED && i < count; i++) {
                    char* block = area + (2 * i + 1) * page;
                    mprotect(block, page, PROT_READ | PROT_WRITE);
                    block[0] = 1;
                }
                char ack = 1;
                if (write(done_[1], &ack, 1) != 1)
                    break;
            }
            _exit(0);
        }
    }
    ~HeapChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool Add(int count) {
        char ack;
        return write(ask_[1], &count, sizeof count) == (ssize_t)sizeof count &&
               read(done_[0], &ack, 1) == 1;
    }

  private:
    int ask_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// Up to 4000 blocks are summed; from the 4001st on the figure is 0.
TEST(HeapBytes, MoreThan4000BlocksGiveZero) {
    TestDevice dev;
    HeapChild child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.Add(0));
    int first = HeapBlocks(child.pid());
    ASSERT_GT(first, 0);
    ASSERT_LT(first, 4000) << "the child alone has too many blocks for this test";
    ASSERT_TRUE(child.Add(4000 - first));
    ASSERT_EQ(HeapBlocks(child.pid()), 4000);
    EXPECT_GE(ProcessHeapBytes((DWORD)child.pid()), 4000u * 4096u);
    ASSERT_TRUE(child.Add(1));
    ASSERT_EQ(HeapBlocks(child.pid()), 4001);
    EXPECT_EQ(ProcessHeapBytes((DWORD)child.pid()), 0u);
}

// --- On a running device ---

class FreeMemoryOnDevice : public ::testing::Test, protected testing_support::ZestaroDevice {
  protected:
    void SetUp() override { StartDevice(); }
    void TearDown() override {
        // A hung program would hold the device's stop for its whole timeout.
        for (int pid : hungPrograms)
            kill(pid, SIGKILL);
        Stop();
    }

    // A copy of the fixture program in the device's program folder, started
    // with one window and the extra options; its pid.
    int RunApp(const std::string& name, const std::string& windowClass,
               std::vector<std::string> options = {}) {
        fs::path host = dev.root() / "Program Files" / "Apps" / name;
        fs::create_directories(host.parent_path());
        fs::copy_file(BuildPath("tools/fixture/zfixture"), host,
                      fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {"run", "\\Program Files\\Apps\\" + name};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"--window", windowClass, name});
        ToolResult run = Tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(WaitFor([&] { return HasWindow(windowClass); }, 20000)) << windowClass;
        return run.status == 0 ? std::stoi(run.out) : -1;
    }

    // The figure that follows `line` in the log.
    double Figure(const std::string& line) {
        std::string log = Log();
        size_t at = log.find(line);
        return at == std::string::npos ? -1e9
                                       : std::strtod(log.c_str() + at + line.size(), nullptr);
    }

    std::vector<int> hungPrograms;
};

// A hung program keeps its window, but "Free memory" still comes back well
// within the window system's send timeout (20 s), closes the others and
// reports the figure it measured.
TEST_F(FreeMemoryOnDevice, AHungProgramNeitherStopsNorHoldsTheRest) {
    int hung = RunApp("hung.exe", "HUNG", {"--unresponsive"});
    hungPrograms.push_back(hung);
    int notes = RunApp("notes.exe", "NOTES");
    int big = RunApp("big.exe", "BIG", {"--heap-blocks", "4100"});
    ASSERT_GT(big, 0);
    ASSERT_GT(HeapBlocks(big), 4000);

    StartZestaro();
    ASSERT_FALSE(HasFatalFailure());
    Key("Down");
    Key("Return");
    ASSERT_TRUE(WaitLog("currp 2"));
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return HasWindow("MessageBox"); }, 20000));
    Key("Return"); // Yes
    ASSERT_TRUE(WaitLog("mem freed", 15000)) << Log();
    ASSERT_TRUE(WaitFor([&] { return HasWindow("MessageBox"); }, 20000)) << "the result box";
    Key("Return");

    EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(notes) && !ProcessRunning(big); }, 20000));
    EXPECT_TRUE(HasWindow("HUNG"));
    EXPECT_TRUE(ProcessRunning(hung));
    std::string log = Log();
    EXPECT_NE(log.find("this task will be closed title: hung.exe UsedMem: "), std::string::npos);
    EXPECT_NE(log.find("this task will be closed title: big.exe UsedMem: 0\n"), std::string::npos)
        << log;
    EXPECT_GT(Figure("this task will be closed title: notes.exe UsedMem: "), 0);
    // The figure is what was measured, unchanged.
    double before = Figure("memusage before closing all apps ");
    double after = Figure("memusage after closing all apps ");
    ASSERT_GT(before, 0);
    ASSERT_GT(after, 0);
    EXPECT_NEAR(Figure("mem freed "), before - after, 0.0011);
}

} // namespace
