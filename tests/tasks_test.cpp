// The task list and the task database on real processes, windows, threads and
// nice values: other applications are copies of a small client program
// installed into a fresh device under names of their own.
#include "device.h"
#include "support.h"
#include "tasks.h"
#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Every test of this program shares one display; each has a fresh device.
SharedDisplay sharedDisplay;

// Each entry under /proc/<pid>/task is named by a thread id. The error_code form keeps a process
// that has gone from throwing, so the result is then empty.
std::vector<pid_t> ThreadIds(pid_t pid) {
    std::vector<pid_t> ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        ids.push_back(std::stoi(entry.path().filename().string()));
    return ids;
}

// A multiset so that the tests compare nice values regardless of thread order while keeping
// duplicates. With PRIO_PROCESS and a thread id, Linux getpriority reads that one thread's nice
// value.
std::multiset<int> NiceValues(pid_t pid) {
    std::multiset<int> values;
    for (pid_t tid : ThreadIds(pid))
        values.insert(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)));
    return values;
}

// A file that does not exist gives no lines, since the stream fails on the first getline.
std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The whole file as raw bytes; a missing file reads as an empty string.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The kernel's own count of a process's CPU time (user and system, all its
// threads), in milliseconds.
double KernelCpuMs(pid_t pid) {
    // The command name in /proc/<pid>/stat sits in parentheses and may itself hold spaces or ')',
    // so the last ')' marks its end. If there is none (an empty read of a gone process, say), the
    // result is -1.
    std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    // Skips ") " so that field 0 is the state. Then utime (the 14th field of the line) is index 11
    // and stime is index 12.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; i++)
        if (i == 11 || i == 12) // utime, stime
            ticks += std::stoll(field);
    // Ticks become milliseconds: 25 ticks at 100 ticks a second give 250 ms.
    return ticks * 1000.0 / sysconf(_SC_CLK_TCK);
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
    // disk when the function returns.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A Settings.db record as bytes; names are ASCII and may fill their field.
std::string RecordBytes(const std::string& title, const std::string& exe, const std::string& path,
                        int16_t priority) {
    // The layout is 602 bytes: title at 0 (20 UTF-16LE units), exe name at 40 (20 units), path at
    // 80 (260 units, ending at byte 600), then a little-endian int16 priority. Only the low byte
    // of each unit is written, so the text must be ASCII. Longer text is cut at the field size.
    std::string bytes(602, '\0');
    auto put = [&](size_t offset, size_t units, const std::string& text) {
        for (size_t i = 0; i < text.size() && i < units; i++)
            bytes[offset + 2 * i] = text[i];
    };
    put(0, 20, title);
    put(40, 20, exe);
    put(80, 260, path);
    // A negative priority keeps its two's-complement bytes: -1 gives FF FF.
    bytes[600] = static_cast<char>(priority & 0xFF);
    bytes[601] = static_cast<char>((priority >> 8) & 0xFF);
    return bytes;
}

std::string CountBytes(uint16_t count) {
    // The record count as two little-endian bytes: 300 gives 0x2C, 0x01.
    return std::string{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
}

std::u16string Text(const WCHAR* text) {
    // Lets EXPECT_EQ compare a terminated WCHAR buffer with a u"" literal and print both when they
    // differ.
    return std::u16string(text);
}

class TasksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // All tests share one display, so a display that failed to open fails every test here at
        // once.
        ASSERT_TRUE(sharedDisplay->ok());
        DebugEnabled = 1;
        // The task list is a global. Zeroing it, database copy included, keeps records of one test
        // from reaching the next.
        std::memset(&TheTaskList, 0, sizeof TheTaskList);
        // This test program is not inside the device: its folder (and so
        // Settings.db) lies below root/ under its host path.
        WCHAR settings[MAX_PATH];
        StringCchCopy(settings, MAX_PATH, MakeModulePath(u"", u"Settings.db"));
        // Maps the device path of Settings.db to its file on the host, where the tests write and
        // read it directly.
        ASSERT_TRUE(device::HostPath(settings, &settingsFile_));
        // SaveSettings needs the folder to exist; the test of a missing folder removes it again on
        // purpose.
        fs::create_directories(settingsFile_.parent_path());
    }
    void TearDown() override {
        // Every spawned copy is killed and waited for, so no client outlives its test or its
        // device. Killing one that has already ended does no harm.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            WaitExit(pid, 3000);
        }
        DebugEnabled = 0;
    }

    // Starts a copy of the client program installed as "\Apps\<name>".
    pid_t StartApp(const std::string& name, const std::vector<std::string>& args) {
        // Each name is its own file in the device, so the task list sees that name as the
        // program's exe name. A second start under the same name reuses the copy.
        fs::path program = device_.Host("\\Apps\\" + name);
        if (!fs::exists(program)) {
            fs::create_directories(program.parent_path());
            fs::copy_file(BuildPath("tests/programs/tasks_client"), program);
        }
        // Only a positive pid is kept. kill(0) or kill(-1) in TearDown would otherwise signal the
        // test's own group or every process it may reach.
        pid_t pid = Spawn(program.string(), args);
        if (pid > 0)
            children_.push_back(pid);
        return pid;
    }

    // Rebuilds `list` until `pid` has a record that satisfies `ready`.
    template <typename Ready>
    const TaskRecord* WaitRecord(TaskList* list, pid_t pid, BOOL onlyWithWindow, BOOL onlyVisible,
                                 Ready ready) {
        // Holds the record from the last attempt. After a timeout it is null, or a record that has
        // not yet met `ready`. Callers check only for null. The pointer points into `list` and is
        // stale after the next rebuild.
        const TaskRecord* found = nullptr;
        WaitFor(
            [&] {
                // The whole list is rebuilt on every attempt, so each check sees the processes and
                // windows as they are now.
                BuildTaskList(list, onlyWithWindow, onlyVisible, FALSE);
                found = Find(list, pid);
                return found != nullptr && ready(*found);
            },
            10000);
        return found;
    }

    static const TaskRecord* Find(const TaskList* list, pid_t pid) {
        // Stored tasks that do not run have process id 0, so a search by pid only ever finds
        // running records.
        for (LONG i = 0; i < list->count; i++)
            if (list->records[i].running && list->records[i].processId == DWORD(pid))
                return &list->records[i];
        return nullptr;
    }
    // Returns the first record with that exe name, running or stored. CountName shows whether a
    // merge left a duplicate.
    static const TaskRecord* FindName(const TaskList* list, const std::u16string& exe) {
        for (LONG i = 0; i < list->count; i++)
            if (Text(list->records[i].exeName) == exe)
                return &list->records[i];
        return nullptr;
    }
    static int CountName(const TaskList* list, const std::u16string& exe) {
        int n = 0;
        for (LONG i = 0; i < list->count; i++)
            n += Text(list->records[i].exeName) == exe;
        return n;
    }

    // Read afresh on every call, so it holds whatever the code under test has logged so far.
    std::vector<std::string> GuiLog() { return ReadLines(device_.root() / "ZT.gui.txt"); }
    bool GuiLogHas(const std::string& line) {
        auto lines = GuiLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool GuiLogHasPrefix(const std::string& start) {
        auto lines = GuiLog();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    }

    TestDevice device_;
    fs::path settingsFile_;
    std::vector<pid_t> children_;
};

// Matching is case-insensitive and covers the whole name. A name that only contains, starts or
// ends with a system name does not count.
TEST(SystemProcess, NamesMatchWholeWhateverTheirCase) {
    const struct {
        const WCHAR* name;
        bool system;
    } cases[] = {{u"tmail.exe", true},    {u"TMAIL.EXE", true},
                 {u"TMail.Exe", true},    {u"gwes.exe", true},
                 {u"shell32.exe", true},  {u"wisssystem.exe", true},
                 {u"mytmail.exe", false}, {u"tmail.exe.bak", false},
                 {u"tmail", false},       {u"", false},
                 {u"Zestaro.exe", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsSystemProcess(c.name), c.system) << Utf8FromWide(c.name);
    // A name far longer than any system name is simply no match.
    std::u16string longName(400, u'a');
    EXPECT_FALSE(IsSystemProcess(longName.c_str()));
}

TEST(TaskIdentity, ExeNamesMatchOverTheirFirstTwentyUnits) {
    // The memcpy copies only sizeof field bytes of the literal, so the field holds the first units
    // and no terminator.
    WCHAR field[DB_NAME_UNITS]; // filled, no terminator
    std::memcpy(field, u"abcdefghijklmnopqrst", sizeof field);
    const struct {
        const WCHAR* stored;
        const WCHAR* running;
        bool same;
    } cases[] = {{u"alpha.exe", u"alpha.exe", true},
                 {u"alpha.exe", u"Alpha.exe", false},
                 {u"alpha.exe", u"alpha.exe2", false},
                 {u"alpha.ex", u"alpha.exe", false},
                 {field, u"abcdefghijklmnopqrstuvw.exe", true},
                 {field, u"abcdefghijklmnopqrst", true},
                 {field, u"abcdefghijklmnopqrsX.exe", false}};
    for (const auto& c : cases) {
        WCHAR stored[DB_NAME_UNITS + 1];
        // Turns the stored text into a terminated copy, as a record loaded from the file would
        // give it.
        DatabaseFieldText(c.stored, stored);
        // The filled field is passed raw, as it lies in a record, to show the comparison reads no
        // further than its 20 units. "abcdefghijklmnopqrstuvw.exe" matches it on those 20 units;
        // "abcdefghijklmnopqrsX.exe" differs at the 20th.
        EXPECT_EQ(IsSameTask(c.stored == field ? field : stored, c.running), c.same)
            << Utf8FromWide(c.running);
    }
}

TEST_F(TasksTest, BuildsRunningTasksWithTheirWindowsAndMergesStoredOnes) {
    // The client takes "--window class title" for a visible window, "--hidden" for one not shown,
    // and "--thread nice" for an extra thread. Each copy gets its own exe name.
    pid_t alpha = StartApp("alpha.exe", {"--window", "AlphaClass", "Alpha"});
    pid_t hidden = StartApp("hidden.exe", {"--hidden", "HiddenClass", "Hidden"});
    pid_t untitled = StartApp("untitled.exe", {"--window", "UntitledClass", ""});
    pid_t ime = StartApp("ime.exe", {"--window", "Ime", "Input"});
    pid_t two = StartApp("two.exe", {"--window", "First", "One", "--window", "Second", "Two"});
    pid_t none = StartApp("none.exe", {"--thread", "0"});
    // Two stored tasks: ghost.exe never runs, while hidden.exe names a program that is running.
    WriteBytes(settingsFile_, CountBytes(2) +
                                  RecordBytes("Ghost", "ghost.exe", "\\Apps\\ghost.exe", 6) +
                                  RecordBytes("Hidden", "hidden.exe", "\\Apps\\hidden.exe", 5));
    LoadSettings();
    // Both records were read, so the merge below has something to merge.
    ASSERT_EQ(TheTaskList.database.count, 2);

    // As the monitor builds it: visible windows with a title only.
    auto list = std::make_unique<TaskList>();
    // BuildTaskList takes the stored tasks from the list it fills, so the local list gets its own
    // copy of the database.
    list->database = TheTaskList.database;
    const TaskRecord* record =
        WaitRecord(list.get(), two, TRUE, TRUE, [](const TaskRecord&) { return true; });
    ASSERT_NE(record, nullptr);
    ASSERT_NE(WaitRecord(list.get(), alpha, TRUE, TRUE, [](const TaskRecord&) { return true; }),
              nullptr);
    // Of two windows the later one in z-order (the one created first) wins.
    EXPECT_EQ(Text(Find(list.get(), two)->windowTitle), u"One");
    EXPECT_EQ(Text(Find(list.get(), two)->windowClass), u"First");

    const TaskRecord* a = Find(list.get(), alpha);
    EXPECT_EQ(Text(a->exeName), u"alpha.exe");
    EXPECT_EQ(Text(a->displayName), u"alpha.exe");
    EXPECT_EQ(Text(a->modulePath), u"\\Apps\\alpha.exe");
    EXPECT_EQ(Text(a->windowTitle), u"Alpha");
    EXPECT_EQ(Text(a->windowClass), u"AlphaClass");
    EXPECT_EQ(a->window, FindWindow(u"AlphaClass", u"Alpha"));
    EXPECT_TRUE(a->hasWindow && a->windowVisible && a->running);
    EXPECT_FALSE(a->inDatabase || a->systemProcess);
    EXPECT_EQ(a->threadCount, 1u);

    // Shown-and-titled filtering leaves out the hidden window, the empty title, the Ime class
    // window and the process with no window at all.
    for (pid_t dropped : {hidden, untitled, ime, none})
        EXPECT_EQ(Find(list.get(), dropped), nullptr) << dropped;
    // The stored hidden program counts as a stored task that does not run.
    ASSERT_EQ(CountName(list.get(), u"hidden.exe"), 1);
    const TaskRecord* stored = FindName(list.get(), u"hidden.exe");
    EXPECT_FALSE(stored->running);
    EXPECT_EQ(stored->processId, 0u);
    const TaskRecord* ghost = FindName(list.get(), u"ghost.exe");
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->processId, 0u);
    EXPECT_EQ(ghost->window, nullptr);
    EXPECT_EQ(ghost->threadCount, 0u);
    EXPECT_EQ(ghost->cpuUsage, 0.0);
    EXPECT_EQ(ghost->priority, 6);
    EXPECT_EQ(Text(ghost->windowTitle), u"Ghost");
    EXPECT_EQ(Text(ghost->modulePath), u"\\Apps\\ghost.exe");
    // A stored task reports a visible window it does not have, so it passes both window filters.
    EXPECT_TRUE(ghost->inDatabase && ghost->hasWindow && ghost->windowVisible);
    EXPECT_FALSE(ghost->running);
    // Running tasks come first, stored ones after them.
    EXPECT_FALSE(list->records[list->count - 1].running);

    // As Zestaro builds it: a window is enough, visible or not. The programs
    // start side by side, so the untitled one's window may come last.
    ASSERT_NE(WaitRecord(list.get(), untitled, TRUE, FALSE, [](const TaskRecord&) { return true; }),
              nullptr);
    const TaskRecord* h =
        WaitRecord(list.get(), hidden, TRUE, FALSE, [](const TaskRecord&) { return true; });
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->hasWindow);
    EXPECT_FALSE(h->windowVisible);
    // The running hidden.exe takes its stored flag and priority from the matching record. The
    // count of one shows that no separate stored copy is left.
    EXPECT_TRUE(h->inDatabase);
    EXPECT_EQ(h->priority, 5);
    EXPECT_EQ(CountName(list.get(), u"hidden.exe"), 1);
    EXPECT_NE(Find(list.get(), untitled), nullptr);
    EXPECT_EQ(Find(list.get(), ime), nullptr);
    EXPECT_EQ(Find(list.get(), none), nullptr);

    EXPECT_TRUE(GuiLogHas("Database tasks: 2"));
    EXPECT_TRUE(GuiLogHas("found"));
    // The merge logs each stored record it compares, with the filter in brackets first. One such
    // line must name DB[1], hidden.exe.
    bool compared = false;
    for (const std::string& line : GuiLog())
        compared = compared || (line.rfind("[filter=", 0) == 0 &&
                                line.find("] DB[1][hidden.exe] compare with RunningTasks[") !=
                                    std::string::npos);
    EXPECT_TRUE(compared);
}

TEST_F(TasksTest, LongNameIsStoredInTwentyUnitsAndMatchedAgain) {
    // Seven units longer than the 20-unit exe field.
    const std::string longName = "abcdefghijklmnopqrstuvw.exe"; // 27 units
    pid_t app = StartApp(longName, {"--window", "LongClass", "Long window title beyond twenty"});
    const TaskRecord* record = WaitRecord(&TheTaskList, app, TRUE, FALSE,
                                          [](const TaskRecord& r) { return r.hasWindow != 0; });
    ASSERT_NE(record, nullptr);
    // WaitRecord hands out a const pointer into the global list. SaveSettings writes the records
    // marked as stored from that same list, so the record is changed in place.
    TaskRecord* task = const_cast<TaskRecord*>(record);
    task->inDatabase = 1;
    task->priority = 5;
    SaveSettings();

    std::string bytes = ReadFile(settingsFile_);
    // The count plus exactly one record: the task just marked.
    ASSERT_EQ(bytes.size(), 2u + 602u);
    EXPECT_EQ(bytes.substr(0, 2), CountBytes(1));
    std::string expected =
        RecordBytes("Long window title beyond twenty", longName, "\\Apps\\" + longName, 5);
    EXPECT_EQ(bytes.substr(2), expected);
    // Byte 2+40+38 is the low byte of the 20th unit of the exe field, the 't' of the name. It is
    // not zero.
    EXPECT_NE(bytes[2 + 40 + 38], 0); // the 20th unit: no terminator in the field

    // The next start reads the record back and finds the task running.
    std::memset(&TheTaskList, 0, sizeof TheTaskList);
    LoadSettings();
    ASSERT_TRUE(BuildTaskList(&TheTaskList, TRUE, FALSE, FALSE));
    const TaskRecord* again = Find(&TheTaskList, app);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->inDatabase);
    EXPECT_EQ(again->priority, 5);
    // The stored record with its cut name matched the running program on 20 units and merged with
    // it, leaving one record.
    EXPECT_EQ(TheTaskList.count, 1);
}

TEST_F(TasksTest, LaterOfTwoEqualRecordsWinsAndIsSavedOnce) {
    pid_t app = StartApp("alpha.exe", {"--window", "AlphaClass", "Alpha"});
    WriteBytes(settingsFile_, CountBytes(2) +
                                  RecordBytes("A", "alpha.exe", "\\Apps\\alpha.exe", 4) +
                                  RecordBytes("A", "alpha.exe", "\\Apps\\alpha.exe", 6));
    LoadSettings();
    const TaskRecord* record = WaitRecord(&TheTaskList, app, TRUE, FALSE,
                                          [](const TaskRecord& r) { return r.hasWindow != 0; });
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->priority, 6);
    EXPECT_EQ(TheTaskList.count, 1);
    SaveSettings();
    // Only one record is written back, so loading and saving twice does not grow the file.
    EXPECT_EQ(ReadFile(settingsFile_).size(), 2u + 602u);
}

TEST_F(TasksTest, ListStopsAtOneHundredRecords) {
    pid_t app = StartApp("alpha.exe", {"--window", "AlphaClass", "Alpha"});
    std::string bytes = CountBytes(100);
    // One hundred stored tasks under distinct names.
    for (int i = 0; i < 100; i++)
        bytes += RecordBytes("T", "stored" + std::to_string(i) + ".exe", "\\x.exe", 4);
    WriteBytes(settingsFile_, bytes);
    LoadSettings();
    ASSERT_EQ(TheTaskList.database.count, 100);
    ASSERT_NE(WaitRecord(&TheTaskList, app, TRUE, FALSE,
                         [](const TaskRecord& r) { return r.hasWindow != 0; }),
              nullptr);
    // Running processes come first; the stored tasks fill the list until it
    // is full, and what does not fit is left out.
    EXPECT_TRUE(GuiLogHas("Task list full [100 tasks], stored tasks left out."));
    // The cap holds even with running processes counted. Running ones are added first, so the last
    // stored tasks lose their places.
    EXPECT_LE(TheTaskList.count, 100);
    EXPECT_NE(Find(&TheTaskList, app), nullptr);
    EXPECT_NE(FindName(&TheTaskList, u"stored0.exe"), nullptr);
    EXPECT_EQ(FindName(&TheTaskList, u"stored99.exe"), nullptr);

    // Fills the list to the cap with appended records, so the next append meets a full list.
    while (TheTaskList.count < 100)
        AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, u"\\y.exe", u"y.exe",
                         u"y", 3, TRUE);
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, u"\\z.exe", u"z.exe",
                     u"z", 3, TRUE);
    // The extra append is refused and logged; the count stays at 100.
    EXPECT_EQ(TheTaskList.count, 100);
    EXPECT_EQ(FindName(&TheTaskList, u"z.exe"), nullptr);
    EXPECT_TRUE(GuiLogHas("Task list full [100 tasks], the added task left out."));
}

TEST_F(TasksTest, AppendedTaskIsSavedAfterTheOthers) {
    // The last argument marks the task as stored. Game.exe is stored; tmail.exe is not.
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, u"\\Apps\\Game.exe",
                     u"Game.exe", u"Game", 3, TRUE);
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, u"\\Apps\\tmail.exe",
                     u"tmail.exe", u"tmail", 7, FALSE);
    ASSERT_EQ(TheTaskList.count, 2);
    const TaskRecord& game = TheTaskList.records[0];
    EXPECT_EQ(Text(game.displayName), u"Game.exe");
    EXPECT_EQ(game.processId, 0u);
    // An appended task has no process and no icon.
    EXPECT_EQ(game.fileInfo.hIcon, nullptr);
    // tmail.exe is recognised as a system process when it is appended.
    EXPECT_TRUE(TheTaskList.records[1].systemProcess);
    SaveSettings();
    // Only the stored task is saved. The unstored system process is not written.
    EXPECT_EQ(ReadFile(settingsFile_),
              CountBytes(1) + RecordBytes("Game", "Game.exe", "\\Apps\\Game.exe", 3));
}

TEST_F(TasksTest, ThreadsAtLevelsTwoAndThreeReadAsTwoAndAllSetToThree) {
    // Setting a negative nice value needs a right that not every run has.
    if (!MayRaisePriority())
        GTEST_SKIP() << "needs the right to raise priorities";
    pid_t app = StartApp("mixed.exe", {"--window", "Mixed", "Mixed", "--thread", "-5"});
    ASSERT_NE(WaitRecord(&TheTaskList, app, TRUE, TRUE, [](const TaskRecord&) { return true; }),
              nullptr);
    // The main thread is at nice 0 and the extra thread at -5.
    ASSERT_EQ(NiceValues(app), (std::multiset<int>{-5, 0}));
    int level = -1;
    ASSERT_TRUE(GetProcessPriority(DWORD(app), &level));
    // The highest-priority thread decides: nice -5 reads as level 2, above the main thread's level
    // 3.
    EXPECT_EQ(level, 2);
    ASSERT_TRUE(SetProcessPriority(DWORD(app), 3));
    // Setting a level changes every thread. Level 3 puts both at nice 0, and level 7 below puts
    // both at nice 19.
    EXPECT_EQ(NiceValues(app), (std::multiset<int>{0, 0}));
    ASSERT_TRUE(SetProcessPriority(DWORD(app), 7));
    EXPECT_EQ(NiceValues(app), (std::multiset<int>{19, 19}));
    ASSERT_TRUE(GetProcessPriority(DWORD(app), &level));
    EXPECT_EQ(level, 7);
}

TEST_F(TasksTest, ProcessWithoutThreadsReadsAsNormal) {
    // The child ends and is reaped at once, so its pid names no process and no thread when the
    // calls below run.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    int level = -1;
    // A process without threads reads as level 3 and still returns TRUE. Setting it succeeds, and
    // its usage is 0.
    EXPECT_TRUE(GetProcessPriority(DWORD(gone), &level));
    EXPECT_EQ(level, 3);
    EXPECT_TRUE(SetProcessPriority(DWORD(gone), 5));
    EXPECT_EQ(GetProcessCpuUsage(DWORD(gone)), 0.0);
}

TEST_F(TasksTest, ProcessTheUserMayNotChangeKeepsItsLevel) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    pid_t app = StartApp("alpha.exe", {"--window", "AlphaClass", "Alpha", "--thread", "0"});
    ASSERT_NE(WaitRecord(&TheTaskList, app, TRUE, TRUE, [](const TaskRecord&) { return true; }),
              nullptr);
    pid_t child = fork();
    if (child == 0) {
        // The group is dropped first, since a process no longer running as root could not change
        // its group ids. Each failing step exits with its own code, so the parent's status names
        // the step.
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(10);
        int level = -1;
        if (!GetProcessPriority(DWORD(app), &level) || level != 3)
            _exit(11);
        // Refused, and told: never reported as done.
        if (SetProcessPriority(DWORD(app), 6))
            _exit(12);
        _exit(GetLastError() == ERROR_ACCESS_DENIED ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refused change touched neither thread: both remain at nice 0.
    EXPECT_EQ(NiceValues(app), (std::multiset<int>{0, 0}));
}

TEST_F(TasksTest, CpuUsageMeasuresTheProcessOverTwoHundredMilliseconds) {
    pid_t idle = StartApp("idle.exe", {"--window", "Idle", "Idle"});
    // "--burn 100" adds a thread that keeps one core busy.
    pid_t busy = StartApp("busy.exe", {"--window", "Busy", "Busy", "--burn", "100"});
    ASSERT_NE(WaitRecord(&TheTaskList, idle, TRUE, TRUE, [](const TaskRecord&) { return true; }),
              nullptr);
    ASSERT_NE(WaitRecord(&TheTaskList, busy, TRUE, TRUE, [](const TaskRecord&) { return true; }),
              nullptr);
    auto start = std::chrono::steady_clock::now();
    double idleUsage = GetProcessCpuUsage(DWORD(idle));
    // One reading takes at least 200 ms, the window it measures over.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_GE(idleUsage, 0.0);
    EXPECT_LT(idleUsage, 10.0);
    // A whole core, shared with whatever else runs here: what it gets depends
    // on the machine's load, so the figure is held against the kernel's own
    // count over the same time. Three measurements back to back keep the
    // kernel's 10 ms clock ticks to a few points.
    double cpuBefore = KernelCpuMs(busy);
    auto before = std::chrono::steady_clock::now();
    double busyUsage = 0.0;
    for (int i = 0; i < 3; i++) {
        double usage = GetProcessCpuUsage(DWORD(busy));
        EXPECT_GE(usage, 0.0);
        EXPECT_LE(usage, 100.0);
        // Averages the three readings. Each is already a share of the whole machine.
        busyUsage += usage / 3;
    }
    double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before)
            .count();
    // The figure is a share of all cores; the kernel counts one core as 100.
    double kernelUsage =
        (KernelCpuMs(busy) - cpuBefore) * 100.0 / elapsedMs / sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_GT(kernelUsage, 0.0) << "the burner ran";
    // Twelve points of slack cover the kernel's tick granularity and the load on the machine.
    EXPECT_NEAR(busyUsage, kernelUsage, 12.0);
}

// The figure is the share of the whole machine: busy threads on every core
// read 100 at most, and one busy core of several reads its share of them.
TEST_F(TasksTest, CpuUsageIsTheShareOfAllCores) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // The core count the code works with must match the online cores, or the shares below would be
    // wrong.
    ASSERT_EQ(info.dwNumberOfProcessors, static_cast<DWORD>(sysconf(_SC_NPROCESSORS_ONLN)));
    const double oneCore = 100.0 / info.dwNumberOfProcessors;
    struct Case {
        int burners;
        double most;
    } cases[] = {{1, oneCore * 1.1}, {2, 100.0}, {4, 100.0}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--window", "Burner", "Burner"};
        for (int i = 0; i < c.burners; i++) {
            args.push_back("--burn");
            args.push_back("100");
        }
        // Each case gets its own exe name, and so its own copy in the device.
        pid_t burner = StartApp("burner" + std::to_string(c.burners) + ".exe", args);
        ASSERT_NE(
            WaitRecord(&TheTaskList, burner, TRUE, TRUE, [](const TaskRecord&) { return true; }),
            nullptr);
        double usage = GetProcessCpuUsage(DWORD(burner));
        EXPECT_GT(usage, 0.0) << c.burners << " busy threads";
        EXPECT_LE(usage, c.most) << c.burners << " busy threads";
        // Killed before the next case, so burners of different cases do not compete for cores.
        kill(burner, SIGKILL);
        WaitExit(burner, 3000);
    }
}

// One rebuild measures every running task in one shared window: the busy
// task reads busy, the idle one idle, the stored task that does not run 0.
TEST_F(TasksTest, OneSampleMeasuresEveryRunningTask) {
    pid_t idle = StartApp("idle.exe", {"--window", "Idle", "Idle"});
    pid_t busy = StartApp("busy.exe", {"--window", "Busy", "Busy", "--burn", "100"});
    ASSERT_NE(WaitRecord(&TheTaskList, idle, TRUE, FALSE, [](const TaskRecord&) { return true; }),
              nullptr);
    ASSERT_NE(WaitRecord(&TheTaskList, busy, TRUE, FALSE, [](const TaskRecord&) { return true; }),
              nullptr);
    // A stored task with no process. Its usage is set to 55 to show that sampling resets it to 0
    // rather than leaving it.
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, u"\\Apps\\ghost.exe",
                     u"ghost.exe", u"Ghost", 3, TRUE);
    TheTaskList.records[TheTaskList.count - 1].cpuUsage = 55.0;

    auto start = std::chrono::steady_clock::now();
    // One call measures every record in the list over one shared window of at least 200 ms.
    SampleTaskCpuUsage(&TheTaskList);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    const TaskRecord *idleRecord = nullptr, *busyRecord = nullptr;
    for (LONG i = 0; i < TheTaskList.count; i++) {
        const TaskRecord& task = TheTaskList.records[i];
        if (task.processId == DWORD(idle))
            idleRecord = &task;
        if (task.processId == DWORD(busy))
            busyRecord = &task;
        EXPECT_GE(task.cpuUsage, 0.0) << i;
        EXPECT_LE(task.cpuUsage, 100.0) << i;
    }
    ASSERT_NE(idleRecord, nullptr);
    ASSERT_NE(busyRecord, nullptr);
    EXPECT_LT(idleRecord->cpuUsage, 10.0);
    // Only relative to the idle task: what the busy one gets depends on the machine's load.
    EXPECT_GT(busyRecord->cpuUsage, idleRecord->cpuUsage);
    EXPECT_EQ(TheTaskList.records[TheTaskList.count - 1].cpuUsage, 0.0);
}

// The walks hold no state in the list: threads that read the same list at
// once all get their answers.
TEST_F(TasksTest, WalksOfOneListMayRunAtOnce) {
    // The extra thread runs at nice 5, while the main thread's nice 0 decides the level of 3.
    pid_t app = StartApp("mixed.exe", {"--window", "Mixed", "Mixed", "--thread", "5"});
    ASSERT_NE(WaitRecord(&TheTaskList, app, TRUE, TRUE, [](const TaskRecord&) { return true; }),
              nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        // Four threads, each reading three times, call both walks at once. Any wrong answer raises
        // the atomic counter.
        readers.emplace_back([&] {
            for (int i = 0; i < 3; i++) {
                int level = -1;
                if (!GetProcessPriority(DWORD(app), &level) || level != 3)
                    wrong++;
                if (GetProcessCpuUsage(DWORD(app)) < 0.0)
                    wrong++;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TasksTest, ThreadEndingBetweenTheSamplesCountsForNothing) {
    // The short thread has worked some 100 ms before the first sample and
    // ends before the second one.
    pid_t app = StartApp("short.exe", {"--short-thread", "180"});
    // Counts the process's threads through a toolhelp snapshot until the short thread is running
    // beside the main one.
    ASSERT_TRUE(WaitFor(
        [&] {
            HANDLE s = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, DWORD(app));
            THREADENTRY32 t{};
            t.dwSize = sizeof t;
            int n = 0;
            for (BOOL ok = Thread32First(s, &t); ok; ok = Thread32Next(s, &t))
                n++;
            CloseToolhelp32Snapshot(s);
            return n == 2;
        },
        5000));
    // The first sample is taken once the short thread has worked a while
    // (or has already ended, on a busy machine).
    WaitFor(
        [&] {
            // Fewer than two threads means the short thread has already ended, and the sample can
            // start.
            std::vector<pid_t> threads = ThreadIds(app);
            if (threads.size() < 2)
                return true;
            FILETIME c, e, kernel, user;
            for (pid_t tid : threads) {
                if (tid == app)
                    continue;
                // A thread id stands in as the thread's handle here.
                HANDLE thread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid));
                if (!GetThreadTimes(thread, &c, &e, &kernel, &user))
                    return true;
                auto units = [](FILETIME t) {
                    // FILETIME counts 100 ns units in two 32-bit halves.
                    return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime;
                };
                // Only the first thread other than the main one is checked. 600000 units of 100 ns
                // are 60 ms of CPU.
                return units(user) + units(kernel) >= 600000; // 60 ms
            }
            return true;
        },
        5000);
    double usage = GetProcessCpuUsage(DWORD(app));
    // By the end of the sample the short thread has ended. Its vanishing must not push the figure
    // below 0 or above 100.
    EXPECT_EQ(ThreadIds(app).size(), 1u);
    EXPECT_GE(usage, 0.0);
    EXPECT_LE(usage, 100.0);
}

// --- Settings.db ---

TEST_F(TasksTest, SaveWritesTheStoredTasksByteForByte) {
    // Nothing stored: the file holds only a count of 0.
    SaveSettings();
    EXPECT_EQ(ReadFile(settingsFile_), CountBytes(0));

    // 301 units, more than the 260-unit path field can hold with a terminator.
    std::u16string longPath = u"\\" + std::u16string(300, u'p');
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, u"\\Apps\\one.exe",
                     u"one.exe", u"First window", 0, TRUE);
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, u"\\Apps\\skip.exe",
                     u"skip.exe", u"Not stored", 3, FALSE);
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, longPath.c_str(),
                     u"twenty-units-exactly", u"A title of more than twenty units", 7, TRUE);
    SaveSettings();
    // skip.exe is not stored and is left out. The long path is cut to 259 units, leaving room for
    // its terminator. The title keeps its first 20 units, "A title of more than".
    std::string expected = CountBytes(2) +
                           RecordBytes("First window", "one.exe", "\\Apps\\one.exe", 0) +
                           RecordBytes("A title of more than", "twenty-units-exactly",
                                       "\\" + std::string(258, 'p'), 7);
    EXPECT_EQ(ReadFile(settingsFile_), expected);
    // The copy in memory is what the file holds.
    EXPECT_EQ(TheTaskList.database.count, 2);
    // The in-memory database holds its records in the same 602-byte layout as the file.
    EXPECT_EQ(std::memcmp(TheTaskList.database.records, expected.data() + 2, 2 * 602), 0);

    auto lines = GuiLog();
    // The last three log lines show that the save logged its call, its write and its end, in that
    // order.
    std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"+SaveSettings call.", "Settings.db write data [2 tasks].",
                                        "-SaveSettings done."}));
}

TEST_F(TasksTest, SaveWithoutAFolderWritesNothing) {
    // Removes the folder, so the save has nowhere to write.
    fs::remove_all(settingsFile_.parent_path());
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, u"\\a.exe", u"a.exe", u"a",
                     4, TRUE);
    EXPECT_FALSE(SaveSettings());
    EXPECT_FALSE(fs::exists(settingsFile_));
    // The in-memory database is updated even though the file could not be written.
    EXPECT_EQ(TheTaskList.database.count, 1);
    // The log tells the failure, never a write.
    auto lines = GuiLog();
    // Exactly three lines: the call, the failure and the end, with no line claiming a write.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "+SaveSettings call.");
    EXPECT_TRUE(lines[1].starts_with("Settings.db write failed: no folder ")) << lines[1];
    EXPECT_EQ(lines[2], "-SaveSettings done.");
}

TEST_F(TasksTest, LoadTakesWhatTheFileReallyHolds) {
    // Names may fill their fields without a terminator; a path never does.
    std::string filled = CountBytes(1) + RecordBytes("TTTTTTTTTTTTTTTTTTTT", "EEEEEEEEEEEEEEEEEEEE",
                                                     std::string(259, 'P'), 2);
    // The first path fills all 260 units and has no end, so that record is dropped. The second
    // record is kept.
    std::string unterminated = CountBytes(2) + RecordBytes("a", "a.exe", std::string(260, 'P'), 2) +
                               RecordBytes("b", "b.exe", "\\b", 6);
    std::string noise = CountBytes(3);
    for (int i = 0; i < 3 * 602; i++)
        noise.push_back(static_cast<char>(1 + (i * 7919) % 255)); // no zero unit anywhere
    std::string records150 = CountBytes(150);
    for (int i = 0; i < 150; i++)
        records150 += RecordBytes("t", "r" + std::to_string(i) + ".exe", "\\r.exe", 4);
    const struct {
        const char* what;
        std::string bytes;
        int count;
        const char* firstExe;
        const char* countLine;
        int dropped = 0;
    } cases[] = {
        {"empty", "", 0, "", "Settings.db read data [0 tasks] in DB."},
        {"one byte", "\x01", 0, "", "Settings.db read data [0 tasks] in DB."},
        {"count only", CountBytes(3), 0, "", "Settings.db read data [3 tasks] in DB."},
        {"truncated record",
         CountBytes(2) + RecordBytes("a", "a.exe", "\\a", 5) + std::string(300, 'x'), 1, "a.exe",
         "Settings.db read data [2 tasks] in DB."},
        {"count over 100", records150, 100, "r0.exe", "Settings.db read data [150 tasks] in DB."},
        {"huge count, two records",
         CountBytes(65535) + RecordBytes("a", "a.exe", "\\a", 5) +
             RecordBytes("b", "b.exe", "\\b", 6),
         2, "a.exe", "Settings.db read data [65535 tasks] in DB."},
        {"names filling their fields", filled, 1, "EEEEEEEEEEEEEEEEEEEE",
         "Settings.db read data [1 tasks] in DB."},
        {"path without terminator", unterminated, 1, "b.exe",
         "Settings.db read data [2 tasks] in DB.", 1},
        {"random bytes", noise, 0, "", "Settings.db read data [3 tasks] in DB.", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(device_.root() / "ZT.gui.txt");
        WriteBytes(settingsFile_, c.bytes);
        // Only the count is reset between cases. The records left by the previous case must be
        // cleared by LoadSettings itself.
        TheTaskList.database.count = 0;
        LoadSettings();
        EXPECT_EQ(TheTaskList.database.count, c.count);
        WCHAR exe[DB_NAME_UNITS + 1];
        // records[0] is read even when nothing was loaded; it must then read as an empty name.
        DatabaseFieldText(TheTaskList.database.records[0].exeName, exe);
        EXPECT_EQ(Utf8FromWide(exe), c.firstExe);
        auto lines = GuiLog();
        // One line for the call, one for the count, one per kept record, one per dropped record
        // and one for the end. The dropped lines come before the count line.
        ASSERT_EQ(lines.size(), 3u + c.count + c.dropped);
        EXPECT_EQ(lines.front(), "+LoadSettings call.");
        for (int d = 0; d < c.dropped; d++)
            EXPECT_NE(lines[1 + d].find("dropped: its path has no end."), std::string::npos)
                << lines[1 + d];
        // The count line gives the count the file declares, not the number kept: 150, 65535, or 3
        // for a file with no records.
        EXPECT_EQ(lines[1 + c.dropped], c.countLine);
        EXPECT_EQ(lines.back(), "-LoadSettings done.");
        // Slots past the records stay zero.
        if (c.count < 100) {
            // A loaded count of 100 leaves no slot past the records to check.
            EXPECT_EQ(TheTaskList.database.records[c.count].exeName[0], 0);
        }
        // The file is never changed by reading it.
        EXPECT_EQ(ReadFile(settingsFile_), c.bytes);
    }
    // Names that fill their fields become whole names of a task.
    WriteBytes(settingsFile_, filled);
    std::memset(&TheTaskList, 0, sizeof TheTaskList);
    LoadSettings();
    ASSERT_TRUE(BuildTaskList(&TheTaskList, TRUE, TRUE, FALSE));
    const TaskRecord* stored = FindName(&TheTaskList, u"EEEEEEEEEEEEEEEEEEEE");
    ASSERT_NE(stored, nullptr);
    // The stored record yields the whole 20-unit title and name and the 259-unit path as
    // terminated text.
    EXPECT_EQ(Text(stored->windowTitle), u"TTTTTTTTTTTTTTTTTTTT");
    EXPECT_EQ(Text(stored->modulePath).size(), 259u);
}

TEST_F(TasksTest, LoadLogsEachRecordAndSkipsAMissingFile) {
    // With no file there is no count line and no record line, only the call and the end.
    LoadSettings();
    EXPECT_EQ(TheTaskList.database.count, 0);
    EXPECT_EQ(GuiLog(), (std::vector<std::string>{"+LoadSettings call.", "-LoadSettings done."}));

    fs::remove(device_.root() / "ZT.gui.txt");
    WriteBytes(settingsFile_, CountBytes(2) + RecordBytes("Alpha", "alpha.exe", "\\a", 5) +
                                  RecordBytes("Beta", "beta.exe", "\\b", 99));
    LoadSettings();
    EXPECT_EQ(GuiLog(), (std::vector<std::string>{
                            "+LoadSettings call.", "Settings.db read data [2 tasks] in DB.",
                            "[0][alpha.exe][setprio=5]",
                            // A level outside 0..7 reads as the nearest one.
                            "[1][beta.exe][setprio=7]", "-LoadSettings done."}));
}

TEST_F(TasksTest, ReadersNeverSeeAHalfWrittenFile) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            std::ifstream in(settingsFile_, std::ios::binary);
            if (!in)
                continue; // not written yet
            std::string bytes(std::istreambuf_iterator<char>(in), {});
            uint16_t count =
                bytes.size() >= 2 ? uint16_t(uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8) : 0xFFFF;
            // A reader must only ever see a whole file: two bytes of count plus 602 bytes for each
            // record it declares.
            if (bytes.size() != 2u + 602u * count)
                bad++;
            reads++;
        }
    });
    for (int round = 0; round < 300; round++) {
        std::memset(&TheTaskList, 0, sizeof TheTaskList);
        // Saves alternate between 1 and 100 records, so a half-written file would show a size
        // between the two.
        for (int i = 0; i < (round % 2 ? 100 : 1); i++)
            AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, TRUE, FALSE, u"\\x.exe",
                             u"x.exe", u"x", 4, TRUE);
        SaveSettings();
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0);
    // Nothing is left beside the file.
    int files = 0;
    // Only Settings.db itself may be left in the folder after the saves.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(settingsFile_.parent_path()))
        files++;
    EXPECT_EQ(files, 1);
}

} // namespace

namespace {

// Drops this process (a child of the test) to user `uid` while it keeps
// CAP_SYS_NICE, as ZestaroMonitor holds it when the right is granted.
bool BecomeUserWithNiceRight(uid_t uid) {
    // PR_SET_KEEPCAPS keeps the permitted capabilities through the change from root to `uid`. The
    // group is changed before the user, while the process may still do so.
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setresgid(uid, uid, uid) != 0 ||
        setresuid(uid, uid, uid) != 0)
        return false;
    // Pid 0 in the header means the calling thread. The child is single-threaded at this point.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // CAP_SYS_NICE is below 32, so the first data word holds it. It is both permitted and
    // effective, and nothing else is.
    data[0].permitted = data[0].effective = 1u << CAP_SYS_NICE;
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

// Holding the right, a program of an ordinary user changes its own user's
// threads and never another user's nor a kernel thread: the owner is read
// from /proc when the change is made, whatever the caller believes.
TEST_F(TasksTest, TheRightToRaiseReachesOnlyTheUsersOwnThreads) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to hand an unprivileged user the right";
    // A program of root, with a main thread and one extra thread, both at nice 0.
    pid_t rootsApp = StartApp("alpha.exe", {"--window", "AlphaClass", "Alpha", "--thread", "0"});
    ASSERT_NE(
        WaitRecord(&TheTaskList, rootsApp, TRUE, TRUE, [](const TaskRecord&) { return true; }),
        nullptr);
    pid_t child = fork();
    if (child == 0) {
        if (!BecomeUserWithNiceRight(65534))
            _exit(10);
        // Its own threads take level 2, and SetProcessPriority says so.
        std::thread second([] { pause(); });
        if (!SetProcessPriority(DWORD(getpid()), 2))
            _exit(11);
        // Level 2 is nice -5 on each thread.
        for (pid_t tid : ThreadIds(getpid()))
            if (getpriority(PRIO_PROCESS, static_cast<id_t>(tid)) != -5)
                _exit(12);
        // Root's program and kthreadd: refused with ERROR_ACCESS_DENIED,
        // though the kernel would let this process change them.
        if (SetProcessPriority(DWORD(rootsApp), 0) || GetLastError() != ERROR_ACCESS_DENIED)
            _exit(13);
        // Each of root's threads is refused one by one through SetThreadPriority as well.
        for (pid_t tid : ThreadIds(rootsApp))
            if (SetThreadPriority(reinterpret_cast<HANDLE>(static_cast<intptr_t>(tid)), 0) ||
                GetLastError() != ERROR_ACCESS_DENIED)
                _exit(14);
        // Thread id 2 is kthreadd on Linux, which is a kernel thread.
        if (SetThreadPriority(reinterpret_cast<HANDLE>(static_cast<intptr_t>(2)), 0) ||
            GetLastError() != ERROR_ACCESS_DENIED)
            _exit(15);
        _exit(0); // the thread that waits ends with the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's attempts left root's program at nice 0.
    EXPECT_EQ(NiceValues(rootsApp), (std::multiset<int>{0, 0}));
    // Root itself keeps changing what it may, kernel threads aside.
    EXPECT_FALSE(SetThreadPriority(reinterpret_cast<HANDLE>(static_cast<intptr_t>(2)), 3));
    // Even root is refused on a kernel thread, with the same error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Root may still change its own program. Level 2 puts both its threads at nice -5.
    EXPECT_TRUE(SetProcessPriority(DWORD(rootsApp), 2));
    EXPECT_EQ(NiceValues(rootsApp), (std::multiset<int>{-5, -5}));
}

// A store that cannot be written: SaveSettings says so, the log does not
// claim the write, and the old file stands.
TEST_F(TasksTest, SaveOnAReadOnlyStoreIsToldAndKeepsTheOldFile) {
    std::string old = CountBytes(1) + RecordBytes("Old", "old.exe", "\\Apps\\old.exe", 4);
    WriteBytes(settingsFile_, old);
    fs::path folder = settingsFile_.parent_path();
    // Root writes through file modes: a read-only mount of the folder then.
    bool mounted = false;
    // Root ignores file modes, so the folder is bind-mounted onto itself and remounted read-only.
    // If either mount fails, the test is skipped.
    if (getuid() == 0) {
        mounted = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!mounted || mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) != 0) {
            if (mounted)
                umount(folder.c_str());
            GTEST_SKIP() << "cannot mount the folder read-only here";
        }
    } else {
        // An ordinary user loses write permission on the folder instead.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    AppendTaskRecord(&TheTaskList, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, u"\\Apps\\Game.exe",
                     u"Game.exe", u"Game", 2, TRUE);
    bool saved = SaveSettings();
    // The folder is made writable again before any expectation, so a failing check does not leave
    // it read-only.
    if (mounted)
        umount(folder.c_str());
    else
        fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(saved);
    // The failed save left the old file byte for byte.
    EXPECT_EQ(ReadFile(settingsFile_), old);
    EXPECT_FALSE(GuiLogHas("Settings.db write data [1 tasks]."));
    EXPECT_TRUE(GuiLogHasPrefix("Settings.db write failed [1 tasks]: "));
    // Once the folder is writable again, the same save succeeds and logs its write.
    EXPECT_TRUE(SaveSettings());
    EXPECT_TRUE(GuiLogHas("Settings.db write data [1 tasks]."));
}
