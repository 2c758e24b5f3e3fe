// The process side of the device layer on real processes and threads: the
// display's clients, their threads and nice values, thread times, heaps.
#include "test_device.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

fs::path ClientProgram() {
    return BuildPath("tests/programs/tasks_client");
}

// Scans the whole process snapshot and keeps the last entry whose id matches, so a failed snapshot
// and an unlisted process both give nullopt. TH32CS_SNAPNOHEAPS is passed alongside the process
// flag.
std::optional<PROCESSENTRY32> FindProcess(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPNOHEAPS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<PROCESSENTRY32> found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == pid)
            found = entry;
    CloseToolhelp32Snapshot(snapshot);
    return found;
}

// The threads of a process, from a snapshot of all threads or of its own.
std::vector<THREADENTRY32> ThreadsOf(DWORD pid, DWORD snapshotOf = 0) {
    std::vector<THREADENTRY32> threads;
    // A snapshotOf of 0 asks for all threads; the owner filter below still applies, so both forms
    // return only the threads of pid.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, snapshotOf);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == pid)
            threads.push_back(entry);
    CloseToolhelp32Snapshot(snapshot);
    return threads;
}

// A thread of this process that waits until released, for priority tests.
class ParkedThread {
  public:
    // The lambda reads tid_ and release_, which are declared before thread_ and so are built
    // before the thread starts.
    ParkedThread()
        : thread_([this] {
              tid_ = GetCurrentThreadId();
              tid_.notify_all();
              release_.wait(false);
          }) {
        // Blocks until the thread has stored its nonzero id, so id() and handle() are valid as
        // soon as construction ends.
        tid_.wait(0);
    }
    ~ParkedThread() {
        release_ = true;
        release_.notify_all();
        thread_.join();
    }
    DWORD id() const { return tid_; }
    // In this layer a thread handle is the thread id cast to HANDLE. It is only meaningful while
    // the parked thread is alive, which the destructor's join bounds.
    HANDLE handle() const { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid_.load())); }

  private:
    std::atomic<DWORD> tid_{0};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

class ToolhelpTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(display_.ok()); }
    // Kills and reaps each child still recorded. A test that ends a child itself must erase it
    // from children_ first.
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            WaitExit(pid, 3000);
        }
    }
    // Only a positive pid is recorded, so a failed spawn leaves nothing for TearDown to kill.
    pid_t Start(const fs::path& program, const std::vector<std::string>& args) {
        pid_t pid = Spawn(program.string(), args);
        if (pid > 0)
            children_.push_back(pid);
        return pid;
    }
    // Waits until the process is one of the display's clients.
    std::optional<PROCESSENTRY32> WaitListed(pid_t pid) {
        std::optional<PROCESSENTRY32> entry;
        // The lambda keeps the latest lookup in entry, so a timeout returns nullopt and success
        // returns the entry seen on the last poll.
        WaitFor([&] { return (entry = FindProcess(static_cast<DWORD>(pid))).has_value(); }, 10000);
        return entry;
    }

    TestDevice device_;
    TestDisplay display_{240, 320, &device_};
    std::vector<pid_t> children_;
};

TEST_F(ToolhelpTest, ProcessSnapshotListsDisplayClientsByDeviceName) {
    // A device program whose name is longer than the 15 characters of a
    // command name, started from its place in the device.
    fs::path installed = device_.Host("\\Program Files\\Zestaro\\ZestaroMonitor.exe");
    fs::create_directories(installed.parent_path());
    fs::copy_file(ClientProgram(), installed);
    // Each --thread asks the client for one extra thread, so with its main thread the client
    // should count 3.
    pid_t client = Start(installed, {"--thread", "0", "--thread", "0"});
    // sleep never connects to the display, so it must stay out of the process snapshot.
    pid_t outsider = Start("/bin/sleep", {"30"}); // no display connection

    auto entry = WaitListed(client);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(std::u16string(entry->szExeFile), u"ZestaroMonitor.exe");
    EXPECT_EQ(entry->cntThreads, 3u);
    EXPECT_EQ(entry->th32ParentProcessID, static_cast<DWORD>(getpid()));
    EXPECT_EQ(entry->pcPriClassBase, THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(FindProcess(static_cast<DWORD>(outsider)).has_value());
    // The snapshot's own display connection does not make this process a client.
    EXPECT_FALSE(FindProcess(GetCurrentProcessId()).has_value());

    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(client));
    ASSERT_NE(process, nullptr);
    WCHAR path[MAX_PATH];
    // The process handle is passed where a module handle is expected and yields the program's
    // device path, not its host path.
    ASSERT_GT(GetModuleFileName(reinterpret_cast<HMODULE>(process), path, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\Zestaro\\ZestaroMonitor.exe");
    WCHAR small[8];
    // An 8-character buffer gets 7 characters and the terminator, and the count excludes the
    // terminator.
    EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(process), small, 8), 7u);
    EXPECT_EQ(std::u16string(small), u"\\Progra");

    // Once the process has ended, its handle names nothing any more.
    kill(client, SIGKILL);
    WaitExit(client, 3000);
    // Erased so TearDown does not signal a pid that has already been reaped.
    children_.erase(std::find(children_.begin(), children_.end(), client));
    EXPECT_EQ(GetModuleFileName(reinterpret_cast<HMODULE>(process), path, MAX_PATH), 0u);
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(client)), nullptr);
}

TEST_F(ToolhelpTest, ThreadSnapshotGivesEveryThreadWithItsLevel) {
    // Nice values 5, 10 and 19 for the extra threads, plus the main thread at 0, should read as
    // levels 4, 5, 7 and 3.
    pid_t client = Start(ClientProgram(), {"--thread", "5", "--thread", "10", "--thread", "19"});
    ASSERT_TRUE(WaitListed(client).has_value());
    std::vector<THREADENTRY32> threads = ThreadsOf(static_cast<DWORD>(client));
    ASSERT_EQ(threads.size(), 4u);
    std::multiset<LONG> levels;
    for (const THREADENTRY32& t : threads) {
        levels.insert(t.tpBasePri);
        EXPECT_EQ(
            GetThreadPriority(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(t.th32ThreadID))),
            t.tpBasePri);
    }
    EXPECT_EQ(levels, (std::multiset<LONG>{3, 4, 5, 7}));

    // A snapshot taken of the client alone must list the same threads in the same order as the
    // all-threads snapshot.
    std::vector<THREADENTRY32> own =
        ThreadsOf(static_cast<DWORD>(client), static_cast<DWORD>(client));
    ASSERT_EQ(own.size(), threads.size());
    for (size_t i = 0; i < own.size(); i++)
        EXPECT_EQ(own[i].th32ThreadID, threads[i].th32ThreadID);
}

TEST(ThreadPriority, LevelsAreNiceValuesOfEachThread) {
    ParkedThread thread;
    // nice[level] is the nice value each level 0 to 7 maps to. Level 0 is the highest priority.
    const int nice[8] = {-15, -10, -5, 0, 5, 10, 15, 19};
    bool mayRaise = MayRaisePriority();
    // Walks from level 7 (nice 19) toward level 0 and stops at the first level that needs a
    // negative nice when raising is not allowed.
    for (int level = 7; level >= 0; level--) {
        if (nice[level] < 0 && !mayRaise)
            break;
        ASSERT_TRUE(SetThreadPriority(thread.handle(), level)) << level;
        EXPECT_EQ(getpriority(PRIO_PROCESS, thread.id()), nice[level]) << level;
        EXPECT_EQ(GetThreadPriority(thread.handle()), level);
    }
    // Only that thread changed.
    EXPECT_EQ(getpriority(PRIO_PROCESS, GetCurrentThreadId()), 0);
    // Only 0 to 7 are valid, so 8 and -1 both fail.
    EXPECT_FALSE(SetThreadPriority(thread.handle(), 8));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetThreadPriority(thread.handle(), -1));
}

TEST(ThreadPriority, OtherNiceValuesReadAsTheNearestLevel) {
    if (!MayRaisePriority())
        GTEST_SKIP() << "needs the right to raise priorities";
    ParkedThread thread;
    // Each nice value reads as the level whose nice is closest. For example, -13 is 2 from -15 and
    // 3 from -10, so it gives 0. At 17, which is 2 from both 15 and 19, the tie goes to level 6.
    const struct {
        int nice;
        int level;
    } cases[] = {{-20, 0}, {-13, 0}, {-12, 1}, {-8, 1}, {-7, 2}, {-3, 2}, {-2, 3}, {2, 3},
                 {3, 4},   {8, 5},   {13, 6},  {16, 6}, {17, 6}, {18, 7}, {19, 7}};
    for (const auto& c : cases) {
        ASSERT_EQ(setpriority(PRIO_PROCESS, thread.id(), c.nice), 0);
        EXPECT_EQ(GetThreadPriority(thread.handle()), c.level) << "nice " << c.nice;
    }
    // This id is expected to name no thread, so the read gives the error value rather than a
    // level.
    EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(uintptr_t{0x3FFFFFF0})),
              THREAD_PRIORITY_ERROR_RETURN);
}

TEST(ThreadPriority, RaisingWithoutTheRightIsRefused) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    // The privilege drop happens in a forked child so the test process keeps root. Each _exit code
    // from 10 to 14 names the step that failed.
    pid_t child = fork();
    if (child == 0) {
        // An unprivileged user may lower its own threads but not raise them.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        // An RLIMIT_NICE of 0 takes away any allowance to lower the nice value below where it is.
        rlimit none{0, 0};
        setrlimit(RLIMIT_NICE, &none);
        // Level 5 (nice 5) only lowers priority, so it must succeed. Level 2 (nice -5) raises it
        // and must fail with ERROR_ACCESS_DENIED, leaving the level at 5.
        if (!SetThreadPriority(GetCurrentThread(), 5))
            _exit(11);
        if (SetThreadPriority(GetCurrentThread(), 2))
            _exit(12);
        if (GetLastError() != ERROR_ACCESS_DENIED)
            _exit(13);
        if (GetThreadPriority(GetCurrentThread()) != 5)
            _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

ULONGLONG ThreadCpuUnits() { // this thread's CPU time, 100-ns units
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Converts seconds and nanoseconds to 100-ns units: 0.15 s is 1500000.
    return ULONGLONG(t.tv_sec) * 10000000ULL + ULONGLONG(t.tv_nsec) / 100;
}

TEST(ThreadTimes, CountTheThreadsOwnWorkExactly) {
    std::atomic<DWORD> tid{0};
    std::atomic<ULONGLONG> worked{0};
    std::atomic<bool> release{false};
    std::thread worker([&] {
        // Spins until the worker has used 150 ms of its own CPU time, then records the exact
        // figure before parking.
        while (ThreadCpuUnits() < 1500000) { // 150 ms of CPU
        }
        worked = ThreadCpuUnits();
        tid = GetCurrentThreadId();
        tid.notify_all();
        release.wait(false);
    });
    tid.wait(0);
    FILETIME creation{}, exit{}, kernel{}, user{};
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid.load()));
    // EXPECT, not ASSERT: an early return would leave the worker parked.
    EXPECT_TRUE(GetThreadTimes(handle, &creation, &exit, &kernel, &user));
    // Joins the two 32-bit halves into one 64-bit count of 100-ns units.
    auto value = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    ULONGLONG busy = value(kernel) + value(user);
    // The sum is the thread's exact run time (the parked loop adds a little).
    EXPECT_GE(busy + 10000, worked.load());
    EXPECT_LE(busy, worked.load() + 200000);
    EXPECT_EQ(value(exit), 0u);
    // Created within the last minutes (100-ns units since 1601).
    ULONGLONG now = 116444736000000000ULL + ULONGLONG(time(nullptr)) * 10000000ULL;
    EXPECT_LE(value(creation), now + 20000000ULL);
    // The creation time must lie between 60 s (600000000 units) before now and 2 s (20000000
    // units) after it.
    EXPECT_GE(value(creation), now - 600000000ULL);
    release = true;
    release.notify_all();
    worker.join();
    // Once the worker has joined, its id no longer resolves to a thread, so the call fails.
    EXPECT_FALSE(GetThreadTimes(handle, &creation, &exit, &kernel, &user));
}

// Returns the sum of dwBlockSize over every block of every heap list, and stores the block count
// in *blocks. If the snapshot fails it returns 0 and leaves *blocks unchanged.
ULONGLONG HeapBytes(DWORD pid, int* blocks) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    ULONGLONG sum = 0;
    *blocks = 0;
    HEAPLIST32 list{};
    list.dwSize = sizeof list;
    for (BOOL ok = Heap32ListFirst(snapshot, &list); ok; ok = Heap32ListNext(snapshot, &list)) {
        HEAPENTRY32 block{};
        block.dwSize = sizeof block;
        // Each list's own process and heap ids start its block walk.
        for (BOOL more = Heap32First(snapshot, &block, list.th32ProcessID, list.th32HeapID); more;
             more = Heap32Next(snapshot, &block)) {
            sum += block.dwBlockSize;
            ++*blocks;
        }
    }
    // Both enumerations end by failing, and the last failure is expected to set
    // ERROR_NO_MORE_FILES.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseToolhelp32Snapshot(snapshot);
    return sum;
}

// The block escapes through this pointer, so the optimizer keeps it (and its
// pages) even though the test never reads it.
char* volatile HeldBlock = nullptr;

TEST(Heap, BlocksGrowWithTheMemoryTheProcessHolds) {
    int blocksBefore = 0, blocksAfter = 0;
    // The first count uses pid 0 and the second uses this process's own id, so both are expected
    // to describe the current process.
    ULONGLONG before = HeapBytes(0, &blocksBefore);
    EXPECT_GT(before, 0u);
    // 16 << 20 is 16777216 bytes (16 MiB). The memset touches every page so the allocation is
    // counted as held memory.
    const size_t size = 16 << 20;
    char* memory = static_cast<char*>(std::malloc(size));
    ASSERT_NE(memory, nullptr);
    HeldBlock = memory;
    std::memset(memory, 1, size);
    ULONGLONG after = HeapBytes(GetCurrentProcessId(), &blocksAfter);
    HeldBlock = nullptr;
    std::free(memory);
    // The second count must grow by at least the full 16 MiB. The block count is bounded so that
    // each block is not counted as a separate page.
    EXPECT_GE(after, before + size);
    EXPECT_GE(blocksAfter, 1);
    EXPECT_LT(blocksAfter, 4000);

    // The forked child has been reaped by waitpid, so its pid names no process and the heap
    // snapshot must be refused.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPHEAPLIST, static_cast<DWORD>(gone)),
              INVALID_HANDLE_VALUE);
}

TEST_F(ToolhelpTest, ProcessesEndingDuringSnapshotsAreLeftOut) {
    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    std::thread taker([&] {
        while (!stop) {
            // Every process snapshot taken while clients are dying must still list only entries
            // with a name and at least one thread.
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
            EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
            PROCESSENTRY32 entry{};
            entry.dwSize = sizeof entry;
            for (BOOL ok = Process32First(snapshot, &entry); ok;
                 ok = Process32Next(snapshot, &entry)) {
                EXPECT_NE(entry.szExeFile[0], 0);
                EXPECT_GE(entry.cntThreads, 1u);
            }
            CloseToolhelp32Snapshot(snapshot);
            snapshots++;
        }
    });
    for (int round = 0; round < 10; round++) {
        std::vector<pid_t> batch;
        for (int i = 0; i < 4; i++)
            batch.push_back(Start(ClientProgram(), {"--thread", "0", "--short-thread", "5"}));
        // The batch lives through a few snapshots, then ends under the next.
        int seen = snapshots;
        // round % 3 makes the batch outlive 1, 2 or 3 new snapshots before it is killed. Rounds 0,
        // 1 and 2 wait for 1, 2 and 3 snapshots.
        WaitFor([&] { return snapshots >= seen + 1 + round % 3; }, 5000);
        for (pid_t pid : batch)
            kill(pid, SIGKILL);
    }
    stop = true;
    taker.join();
    EXPECT_GT(snapshots, 0);
}

TEST(Snapshot, RefusesBadHandlesAndRecordSizes) {
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(Process32First(nullptr, &entry));
    EXPECT_FALSE(Process32First(INVALID_HANDLE_VALUE, &entry));
    EXPECT_EQ(CreateToolhelp32Snapshot(0, 0), INVALID_HANDLE_VALUE);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    // A dwSize other than the structure's own size is refused with ERROR_INVALID_PARAMETER.
    entry.dwSize = 100;
    EXPECT_FALSE(Process32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    THREADENTRY32 thread{};
    // A thread record 4 bytes short of the full size is also refused.
    thread.dwSize = sizeof thread - 4;
    EXPECT_FALSE(Thread32First(snapshot, &thread));
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
    // A second close of the same snapshot fails.
    EXPECT_FALSE(CloseToolhelp32Snapshot(snapshot));
    // These sizes fix the record layout that callers fill dwSize with.
    static_assert(sizeof(PROCESSENTRY32) == 564 && sizeof(THREADENTRY32) == 36);
}

TEST(Memory, StatusAndStoreDescribeTheHost) {
    TestDevice device;
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    EXPECT_GT(status.dwTotalPhys, 16u << 20);
    EXPECT_GT(status.dwAvailPhys, 0u);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_LT(status.dwAvailVirtual, status.dwTotalVirtual);

    // The store in use is what the device's own files hold.
    std::ofstream(device.Host("\\My Documents\\a.bin"), std::ios::binary)
        << std::string(12345, 'a');
    std::ofstream(device.Host("\\Windows\\b.bin"), std::ios::binary) << std::string(100, 'b');
    STORE_INFORMATION store{};
    ASSERT_TRUE(GetStoreInformation(&store));
    // Used space is exactly the bytes of the two device files: 12345 + 100 = 12445.
    EXPECT_EQ(store.dwStoreSize - store.dwFreeSize, 12445u);
    EXPECT_GT(store.dwFreeSize, 0u);
    EXPECT_LE(store.dwFreeSize, store.dwStoreSize);
    EXPECT_FALSE(GetStoreInformation(nullptr));
}

// Files reached through a link are the host's, not the store's: links inside
// the device are not followed, and a root swapped for a link is refused.
TEST(Memory, StoreCountsNoFileBehindALink) {
    TestDevice device;
    fs::path host = device.folder() / "host";
    fs::create_directories(host);
    fs::path big = host / "big.bin";
    std::ofstream(big).close();
    // The 1 GiB file is sparse, so it uses no disk space. It is reached only through links.
    fs::resize_file(big, ULONGLONG(1) << 30); // sparse: no disk used
    std::ofstream(device.Host("\\My Documents\\a.bin"), std::ios::binary) << std::string(100, 'a');
    fs::create_symlink(host, device.Host("\\Windows\\Host"));
    fs::create_symlink(big, device.Host("\\My Documents\\big.bin"));

    STORE_INFORMATION store{};
    ASSERT_TRUE(GetStoreInformation(&store));
    // Neither the directory link nor the file link is followed, so only the 100-byte file counts.
    EXPECT_EQ(store.dwStoreSize - store.dwFreeSize, 100u);

    // With the device root replaced by a link to a host folder, store information is refused with
    // ERROR_PATH_NOT_FOUND.
    fs::rename(device.root(), device.folder() / "root.real");
    fs::create_symlink(host, device.root());
    EXPECT_FALSE(GetStoreInformation(&store));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

} // namespace
