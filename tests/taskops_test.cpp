// The task page's rows on a headless device, driven as a person drives them:
// taps through the device tool on Zestaro's task page, with the fixture
// program, the monitor and the companions as the device's other programs.
// What they change is read where it lands: Settings.db's bytes, the
// threads' nice values, the registry, the StartUp folder, the screen.
#include "pages/page.h"
#include "shell/app.h"
#include "taskops/taskops.h"

#include "device.h"
#include "metrics.h"
#include "priority_right.h"
#include "support.h"
#include "tasks.h"

#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The task page's monitor and refresh buttons, as it lays them out.
const int MonitorButton = tasks_page::SLOT_MONITOR;
const int RefreshButton = tasks_page::SLOT_REFRESH;

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Settings.db as the task page writes it: the count, then 602-byte records.
struct StoredTask {
    std::u16string title, exeName, path;
    int16_t priority;
};
std::string SettingsBytes(const std::vector<StoredTask>& tasks) {
    std::string bytes(2 + 602 * tasks.size(), '\0');
    bytes[0] = static_cast<char>(tasks.size());
    auto put = [&](size_t at, const std::u16string& text, size_t units) {
        for (size_t i = 0; i < text.size() && i < units; i++) {
            bytes[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
    };
    for (size_t k = 0; k < tasks.size(); k++) {
        size_t at = 2 + 602 * k;
        put(at, tasks[k].title, 20);
        put(at + 40, tasks[k].exeName, 20);
        put(at + 80, tasks[k].path, 259);
        bytes[at + 600] = static_cast<char>(tasks[k].priority & 0xFF);
        bytes[at + 601] = static_cast<char>((tasks[k].priority >> 8) & 0xFF);
    }
    return bytes;
}

void SetThreadNices(pid_t pid, int nice) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        setpriority(PRIO_PROCESS, std::stoi(entry.path().filename().string()), nice);
}

class TaskPage : public ::testing::Test, protected ZestaroPagesOnDevice {
  protected:
    void SetUp() override {
        StartDevice();
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(dev.root() / "Program Files" / "Test");
        fs::copy_file(BuildPath("tools/fixture/zfixture"),
                      dev.root() / "Program Files" / "Test" / "fixture.exe");
    }
    void TearDown() override { Stop(); }

    // The fixture as another application with a visible, titled window and
    // three threads; returns its pid once its window exists.
    pid_t StartFixture() {
        fs::path log = dev.folder() / "fixture.log";
        pid_t pid = StartProgram(
            "\\Program Files\\Test\\fixture.exe",
            {"--log", log.string(), "--threads", "2", "--window", "FIXTURE", "Fixture"});
        EXPECT_TRUE(
            WaitFor([&] { return ReadFile(log).find("ready") != std::string::npos; }, 10000));
        return pid;
    }

    pid_t StartMonitor() {
        pid_t pid = StartProgram("\\Program Files\\Zestaro\\ZestaroMonitor.exe");
        EXPECT_TRUE(
            WaitFor([&] { return MonitorLog().find("Window: ") != std::string::npos; }, 10000));
        return pid;
    }

    // Starts Zestaro and opens its task page.
    void OpenTaskPage() {
        StartZestaro();
        ASSERT_FALSE(HasFatalFailure());
        LoadLayout(240, 320, {PAGE_MAIN});
        const Page& menu = Pages[PAGE_MAIN];
        TapSlot(PAGE_MAIN, FirstRowSlot(menu));
        ASSERT_TRUE(WaitLog("currp 1"));
        ASSERT_TRUE(WaitLog("-GetProcessList done"));
        LayOutTaskPage();
    }

    // The row of a task in the last list Zestaro built.
    int RowOf(const std::string& exeName) {
        std::string log = Log();
        size_t list = log.rfind("+GetProcessList call.");
        size_t at = log.find("][" + exeName + "][", list);
        if (at == std::string::npos)
            return -1;
        size_t open = log.rfind('[', at);
        int row = std::stoi(log.substr(open + 1));
        return row < ShownRows(Pages[PAGE_TASKS]) ? row : -1;
    }

    void TapPart(int row, int part) {
        ZestaroPagesOnDevice::TapPart(PAGE_TASKS, FirstRowSlot(Pages[PAGE_TASKS]) + row, part);
    }

    // From any page back to the main menu, and from there to a page.
    void OpenFromMenu(int page) {
        SoftOk();
        std::string opened = "currp " + std::to_string(page);
        size_t before = Count(opened);
        const Page& menu = Pages[PAGE_MAIN];
        int first = FirstRowSlot(menu);
        int item = page - 1;
        int down = 0;
        if (menu.list.scrollable) {
            for (int i = 0; i < menu.list.itemCount; i++)
                TapSlot(PAGE_MAIN, first - 2); // up, past the top
            down = std::max(0, item - (ShownRows(menu) - 1));
            for (int i = 0; i < down; i++)
                TapSlot(PAGE_MAIN, first - 1);
        }
        TapSlot(PAGE_MAIN, first + item - down);
        ASSERT_TRUE(WaitLog(opened, 10000, before + 1)) << page;
    }
    // The extras page as it shows now.
    Png ExtrasPage() {
        OpenFromMenu(PAGE_EXTRAS);
        return SettledShot();
    }

    bool Listed(const std::string& className) { return HasWindow(className); }
    std::string MonitorLog() { return ReadFile(dev.root() / "ZT.mon.txt"); }
    // Waits for the n-th save of Settings.db to be done.
    bool WaitSaves(size_t n) { return WaitLog("-SaveSettings done.", 10000, n); }

    fs::path Settings() { return dev.root() / "Program Files" / "Zestaro" / "Settings.db"; }
};

const StoredTask FixtureAt(int16_t level) {
    return {u"Fixture", u"fixture.exe", u"\\Program Files\\Test\\fixture.exe", level};
}

// Raising 3 -> 2 sets every thread at once, stores the task and tells the
// monitor, which holds the level from then on; 2 -> 3 takes it out again.
// The window is painted before the task list is built, and the list's CPU
// figures come after it, from the message loop: nothing of the start waits
// for the 200 ms sample. The start's lines keep their order otherwise, and
// the taskbar, there from the start, is found at the first look.
TEST_F(TaskPage, FirstPaintComesBeforeTheCpuFigures) {
    StartFixture();
    StartZestaro();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitLog("CPU figures of ["));
    std::string log = Log();
    size_t last = 0;
    for (const char* line :
         {"Zestaro app start.", "Screen size=240x320.", "Platform: [POCKET PC].", "Taskbar 0x",
          "Monitor running [NO]", "Menubar: 0x", "Window [ZESTARO][Zestaro]",
          "+GetProcessList call.", "][fixture.exe][running=1]", "-GetProcessList done",
          "Refresh timer set [3500 ms]", "CPU figures of ["}) {
        size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        EXPECT_GE(at, last) << line << " out of order\n" << log;
        last = at + 1;
    }
    EXPECT_EQ(log.find("Taskbar 0x0 "), std::string::npos) << "the taskbar was found";
    EXPECT_EQ(Count("CPU figures of ["), 1u) << "one sample at start";
}

// The taskbar shows the title of the window in front from the start, as it
// does after a tap has moved the focus: no tap is needed to show it.
TEST_F(TaskPage, TaskbarShowsZestarosTitleFromTheStart) {
    // The left half of the 26 rows of the taskbar: the title, not the clock.
    auto titleArea = [&](const Png& shot) {
        std::vector<unsigned> pixels;
        for (int y = 0; y < 26 && y < shot.height; y++)
            for (int x = 0; x < shot.width / 2; x++)
                pixels.push_back(shot.At(x, y));
        return pixels;
    };
    StartZestaro();
    ASSERT_FALSE(HasFatalFailure());
    // The bar is the same across each of its rows until a title is drawn on
    // it; the title must also have stopped changing (two screenshots in a
    // row agree), so that no half-drawn taskbar stands for it.
    auto hasTitle = [&](const Png& shot) {
        for (int y = 0; y < 26 && y < shot.height; y++)
            for (int x = 1; x < shot.width / 2; x++)
                if (shot.At(x, y) != shot.At(0, y))
                    return true;
        return false;
    };
    Png titled;
    std::vector<unsigned> before;
    EXPECT_TRUE(WaitFor(
        [&] {
            titled = Screenshot("titled");
            std::vector<unsigned> now = titleArea(titled);
            bool settled = hasTitle(titled) && now == before;
            before = now;
            return settled;
        },
        10000))
        << "no title on the taskbar";
    // A tap on the page (the focus moves to Zestaro again) shows the same.
    LoadLayout(240, 320, {PAGE_MAIN});
    TapSlot(PAGE_MAIN, 0);
    EXPECT_TRUE(
        WaitFor([&] { return titleArea(Screenshot("tapped")) == titleArea(titled); }, 5000));
}

TEST_F(TaskPage, RaisingStoresAndAppliesLoweringBackRemoves) {
    if (!MayRaisePriority())
        GTEST_SKIP() << "raising a priority needs root or CAP_SYS_NICE";
    pid_t fixture = StartFixture();
    StartMonitor();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();

    TapPart(row, TASK_PART_PLUS);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_TRUE(AllThreadsAt(fixture, -5));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(2)}));
    EXPECT_TRUE(WaitFor([&] { return Occurrences(MonitorLog(), "CWM_ZT_REFRESH") == 1; }, 5000));

    // Put back by hand; the monitor's next refresh sets it again.
    SetThreadNices(fixture, 0);
    ASSERT_TRUE(AllThreadsAt(fixture, 0));
    ASSERT_EQ(Tool(MonitorRefreshSend()).status, 0);
    EXPECT_TRUE(AllThreadsAt(fixture, -5));
    EXPECT_NE(MonitorLog().find("CHANGE: set priority fixture.exe 2"), std::string::npos);

    TapPart(row, TASK_PART_MINUS);
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_TRUE(AllThreadsAt(fixture, 0));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({}));
    EXPECT_TRUE(WaitFor([&] { return Occurrences(MonitorLog(), "CWM_ZT_REFRESH") == 3; }, 5000));
}

// Run as a person without the right to raise priorities (test_as_person.sh
// runs it so): the refusal is told once by a message box and once in the
// monitor's log; nothing changes on the threads, no change line is logged,
// Settings.db keeps the level asked for and the row the level held.
TEST_F(TaskPage, WithoutTheRightTheRefusalIsToldOnce) {
    if (MayRaisePriority() || InstalledMonitorUsable())
        GTEST_SKIP() << "runs as a user who may not raise priorities";
    pid_t fixture = StartFixture();
    StartMonitor();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();

    TapPart(row, TASK_PART_PLUS);
    ASSERT_TRUE(WaitFor([&] { return Listed("MessageBox"); }, 10000));
    SettledShot();
    Screenshot("priority-refused"); // kept with ZESTARO_SHOTS for a look
    ASSERT_EQ(Tool({"key", "Return"}).status, 0);
    EXPECT_TRUE(WaitFor([&] { return !Listed("MessageBox"); }, 5000));
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_TRUE(AllThreadsAt(fixture, 0));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(2)}));
    EXPECT_TRUE(WaitLog("ChangeTaskPriority: [fixture.exe] level 2 not applied"));

    // The row holds 3, so raising again asks for 2 again, and the box is
    // not shown a second time in this run.
    TapPart(row, TASK_PART_PLUS);
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_TRUE(WaitFor([&] { return Occurrences(MonitorLog(), "CWM_ZT_REFRESH") == 2; }, 5000));
    EXPECT_FALSE(Listed("MessageBox"));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(2)}));
    ASSERT_EQ(Tool(MonitorRefreshSend()).status, 0);

    EXPECT_TRUE(AllThreadsAt(fixture, 0));
    EXPECT_EQ(Occurrences(MonitorLog(), "CHANGE refused: fixture.exe 2: permission denied"), 1u)
        << MonitorLog();
    EXPECT_EQ(MonitorLog().find("CHANGE: set priority"), std::string::npos);
}

// Run as a member of the group zestaro with the package installed (as
// test_package.sh runs it): the device's monitor hands itself over to the
// installed one, which holds the right. Zestaro's own change is refused,
// the monitor's goes through, and the page tells no refusal.
TEST_F(TaskPage, WithTheRightTheMonitorAppliesTheRaise) {
    if (!InstalledMonitorUsable() || MayRaisePriority())
        GTEST_SKIP() << "runs as a member of the group zestaro, with the package installed";
    pid_t fixture = StartFixture();
    StartMonitor();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();

    TapPart(row, TASK_PART_PLUS);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_TRUE(WaitFor([&] { return AllThreadsAt(fixture, -5); }, 5000));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(2)}));
    // The row holds 2: raised again it asks for 1.
    TapPart(row, TASK_PART_PLUS);
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_TRUE(WaitFor([&] { return AllThreadsAt(fixture, -10); }, 5000));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(1)}));
    EXPECT_FALSE(Listed("MessageBox"));
    EXPECT_NE(MonitorLog().find("CHANGE: set priority fixture.exe 1"), std::string::npos);
    EXPECT_EQ(MonitorLog().find("CHANGE refused"), std::string::npos) << MonitorLog();
}

// A store that cannot be written (read-only here): the tap says the change
// was not saved, the log claims no write, and the old file stands.
TEST_F(TaskPage, ASaveThatFailsIsTold) {
    StartFixture();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();
    fs::path folder = Settings().parent_path();
    std::ofstream(Settings(), std::ios::binary) << SettingsBytes({});
    // Root writes through file modes: a read-only mount of the folder then.
    bool mounted = false;
    if (getuid() == 0) {
        mounted = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (!mounted || mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) != 0) {
            if (mounted)
                umount(folder.c_str());
            GTEST_SKIP() << "cannot mount the folder read-only here";
        }
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    TapPart(row, TASK_PART_MINUS);
    bool told = WaitFor([&] { return Listed("MessageBox"); }, 10000);
    Screenshot("save-failed");
    Tool({"key", "Return"});
    bool done = WaitSaves(1);
    if (mounted)
        umount(folder.c_str());
    else
        fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(told);
    EXPECT_TRUE(done);
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({}));
    EXPECT_EQ(Log().find("Settings.db write data"), std::string::npos);
    EXPECT_NE(Log().find("Settings.db write failed [1 tasks]: "), std::string::npos) << Log();
}

// At level 7 "lower" and at level 0 "raise" only beep: the next tap that
// does change something is the next save, one level from the end.
TEST_F(TaskPage, BeyondEitherEndOnlyBeeps) {
    pid_t fixture = StartFixture();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();
    size_t saves = 0;
    for (int i = 0; i < 4; i++)
        TapPart(row, TASK_PART_MINUS);
    saves += 4;
    ASSERT_TRUE(WaitSaves(saves));
    EXPECT_TRUE(AllThreadsAt(fixture, 19));
    TapPart(row, TASK_PART_MINUS); // at 7
    TapPart(row, TASK_PART_PLUS);
    ASSERT_TRUE(WaitSaves(++saves));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(6)}));
    EXPECT_TRUE(AllThreadsAt(fixture, 15));
    if (!MayRaisePriority())
        GTEST_SKIP() << "raising a priority above normal needs root or CAP_SYS_NICE";
    for (int i = 0; i < 6; i++)
        TapPart(row, TASK_PART_PLUS);
    saves += 6;
    ASSERT_TRUE(WaitSaves(saves));
    EXPECT_TRUE(AllThreadsAt(fixture, -15));
    TapPart(row, TASK_PART_PLUS); // at 0
    TapPart(row, TASK_PART_MINUS);
    ASSERT_TRUE(WaitSaves(++saves));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(1)}));
    EXPECT_TRUE(AllThreadsAt(fixture, -10));
    EXPECT_EQ(Count("+SaveSettings call."), saves);
}

// The database indicator stores a task at its level, 3 included, and takes
// it out again without touching its threads.
TEST_F(TaskPage, IndicatorStoresAtTheCurrentLevelAndRemoves) {
    pid_t fixture = StartFixture();
    StartMonitor();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();
    TapPart(row, TASK_PART_DB);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(3)}));
    EXPECT_TRUE(WaitLog("AddDeleteTaskFromDataBase [mon=0x"));
    EXPECT_EQ(Log().find("[mon=0x0]"), std::string::npos) << "the monitor was told";
    TapPart(row, TASK_PART_MINUS); // stored at 4: stays stored
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(4)}));
    TapPart(row, TASK_PART_DB);
    ASSERT_TRUE(WaitSaves(3));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({}));
    EXPECT_TRUE(AllThreadsAt(fixture, 5)) << "leaving the database keeps the level";
}

// A task whose program ended after the list was built: its row still acts,
// nothing is set on a process that is gone, and Zestaro goes on.
TEST_F(TaskPage, RowOfAProgramThatEndedMeanwhile) {
    pid_t fixture = StartFixture();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();
    kill(fixture, SIGKILL);
    EXPECT_GE(WaitExit(fixture, 5000), 0);
    TapPart(row, TASK_PART_MINUS);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(4)}));
    TapPart(row, TASK_PART_RUN); // closing: its window is gone
    ASSERT_TRUE(WaitLog("RunCloseTask: name fixture.exe"));
    TapPart(row, TASK_PART_DB);
    ASSERT_TRUE(WaitSaves(2));
    EXPECT_TRUE(ProcessRunning(zestaro));
}

// The run indicator of a running task closes it; on Zestaro's own row that
// ends Zestaro.
TEST_F(TaskPage, ClosingOwnRowEndsZestaro) {
    OpenTaskPage();
    int row = RowOf("Zestaro.exe");
    ASSERT_GE(row, 0) << Log();
    TapPart(row, TASK_PART_RUN);
    EXPECT_EQ(WaitExit(zestaro, 10000), 0) << Log();
    EXPECT_TRUE(WaitLog("App terminating."));
}

// A system process is neither closed nor started: a message box, and the
// shell runs on.
TEST_F(TaskPage, SystemProcessStaysRunning) {
    OpenTaskPage();
    int row = RowOf("shell32.exe");
    ASSERT_GE(row, 0) << Log();
    TapPart(row, TASK_PART_RUN);
    ASSERT_TRUE(WaitLog("systemprocess 1"));
    EXPECT_TRUE(WaitFor([&] { return Listed("MessageBox"); }, 5000));
    ASSERT_EQ(Tool({"key", "Return"}).status, 0);
    EXPECT_TRUE(WaitFor([&] { return !Listed("MessageBox"); }, 5000));
    EXPECT_TRUE(ProcessRunning(zestaro));
    EXPECT_TRUE(Listed("HHTaskbar"));
}

bool StartupShortcut(const TestDevice& dev, const char* name) {
    return fs::exists(dev.root() / "Windows" / "StartUp" / name);
}

// Zestaro writes or removes the shortcut after it starts or stops the
// program, so the program's window may come or go first.
bool WaitShortcut(const TestDevice& dev, const char* name, bool present) {
    return WaitFor([&] { return StartupShortcut(dev, name) == present; }, 5000);
}

DWORD MachineDword(const WCHAR* name) {
    DWORD value = 0xFFFF;
    ReadMachineValue(ProductKey, name, REG_DWORD, &value, sizeof(value), sizeof(value));
    return value;
}

// A companion closed from its row is switched off (registry, shortcut,
// window, extras page); the row stays, and tapped again it starts the
// companion and switches it on.
TEST_F(TaskPage, CompanionClosedAndStartedFromItsRow) {
    // Switched on after an earlier start: a first start would write the
    // first-run switches over it.
    DWORD one = 1;
    WriteMachineValue(ProductKey, TEXT("DefaultRegistrySaved"), REG_DWORD, &one, sizeof(one));
    WriteMachineValue(ProductKey, TEXT("TrueShutKey"), REG_DWORD, &one, sizeof(one));
    OpenTaskPage();
    // Start-up starts it after building the list; a rebuilt list shows it.
    ASSERT_TRUE(WaitFor([&] { return Listed("SHUTKEYAPP"); }, 10000))
        << Log() << Tool({"windows"}).out;
    EXPECT_TRUE(WaitShortcut(dev, "ShutKeyApp.lnk", true));
    TapSlot(PAGE_TASKS, RefreshButton);
    ASSERT_TRUE(WaitLog("-GetProcessList done", 10000, 2));
    LayOutTaskPage();
    int row = RowOf("ShutKeyApp.exe");
    ASSERT_GE(row, 0) << Log();
    Png on = ExtrasPage();
    OpenFromMenu(PAGE_TASKS);

    TapPart(row, TASK_PART_RUN);
    EXPECT_TRUE(WaitFor([&] { return !Listed("SHUTKEYAPP"); }, 10000));
    EXPECT_EQ(MachineDword(u"TrueShutKey"), 0u);
    EXPECT_TRUE(WaitShortcut(dev, "ShutKeyApp.lnk", false));
    Png off = ExtrasPage();
    EXPECT_FALSE(off.SameRows(on, taskbar, ScreenHeight - taskbar)) << "the switch shows off";
    OpenFromMenu(PAGE_TASKS);

    TapPart(row, TASK_PART_RUN);
    ASSERT_TRUE(WaitLog("execute file \\Program Files\\Zestaro\\ShutKeyApp.exe"));
    EXPECT_TRUE(WaitFor([&] { return Listed("SHUTKEYAPP"); }, 10000));
    EXPECT_EQ(MachineDword(u"TrueShutKey"), 1u);
    EXPECT_TRUE(WaitShortcut(dev, "ShutKeyApp.lnk", true));
    ASSERT_TRUE(WaitLog("-GetProcessList done", 10000, 3)) << "the list is rebuilt";
    EXPECT_TRUE(ExtrasPage().SameRows(on, taskbar, ScreenHeight - taskbar));
}

// The monitor button goes by the monitor's window, not by what Zestaro
// saw at start-up: a monitor started behind its back is stopped.
TEST_F(TaskPage, MonitorButtonFollowsTheWindow) {
    OpenTaskPage();
    ASSERT_TRUE(WaitLog("Monitor running [NO]"));
    pid_t monitor = StartMonitor();
    TapSlot(PAGE_TASKS, MonitorButton);
    EXPECT_EQ(WaitExit(monitor, 10000), 0);
    EXPECT_TRUE(WaitShortcut(dev, "ZestaroMonitor.lnk", false));

    TapSlot(PAGE_TASKS, MonitorButton);
    EXPECT_TRUE(WaitFor([&] { return Listed("ZESTAROMONITOR"); }, 10000));
    ASSERT_TRUE(WaitShortcut(dev, "ZestaroMonitor.lnk", true));
    EXPECT_EQ(ReadFile(dev.root() / "Windows" / "StartUp" / "ZestaroMonitor.lnk"),
              "43#\"\\Program Files\\Zestaro\\ZestaroMonitor.exe\"");
    TapSlot(PAGE_TASKS, MonitorButton);
    EXPECT_TRUE(WaitFor([&] { return !Listed("ZESTAROMONITOR"); }, 10000));
    EXPECT_TRUE(WaitShortcut(dev, "ZestaroMonitor.lnk", false));
    EXPECT_TRUE(ProcessRunning(zestaro));
}

// The benchmark page's rows start Benchmark from Zestaro's folder with one
// switch each; without Benchmark nothing starts and Zestaro goes on.
TEST_F(TaskPage, BenchmarkRowsStartItWithTheirSwitch) {
    fs::path benchmark = dev.root() / "Program Files" / "Zestaro" / "Benchmark.exe";
    fs::path calls = dev.folder() / "benchmark-calls.txt";
    fs::remove(benchmark);
    std::ofstream(benchmark) << "#!/bin/sh\necho \"$@\" >> '" << calls.string() << "'\n";
    fs::permissions(benchmark, fs::perms::owner_all);
    OpenTaskPage();
    OpenFromMenu(PAGE_BENCHMARK);
    CurrentPage = PAGE_BENCHMARK;
    InitPageContent(PAGE_BENCHMARK);
    LayoutPage(PAGE_BENCHMARK, FALSE);
    const Page& page = Pages[PAGE_BENCHMARK];
    ASSERT_GE(ShownRows(page), 3);
    int first = FirstRowSlot(page);
    TapSlot(PAGE_BENCHMARK, first);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(calls) == "-run\n"; }, 10000)) << ReadFile(calls);
    // The rows as they show once a tap on the run row is taken: that row
    // chosen, no row pressed.
    int rowsTop = page.slots[first].rect.top + taskbar;
    int rowsBottom = page.slots[first + 2].rect.bottom + taskbar;
    Png runChosen = SettledShot();
    for (int row = 1; row < 3; row++)
        TapSlot(PAGE_BENCHMARK, first + row);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(calls) == "-run\n-view\n-compare\n"; }, 10000))
        << ReadFile(calls);

    // Zestaro takes a tap when it gets to it: Benchmark comes back only once
    // the screen shows this tap taken.
    fs::rename(benchmark, benchmark.string() + ".away");
    TapSlot(PAGE_BENCHMARK, first);
    EXPECT_TRUE(WaitFor([&] { return Screenshot("away").SameRows(runChosen, rowsTop, rowsBottom); },
                        10000));
    fs::rename(benchmark.string() + ".away", benchmark);
    TapSlot(PAGE_BENCHMARK, first + 1);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(calls) == "-run\n-view\n-compare\n-view\n"; }, 10000))
        << ReadFile(calls);
    EXPECT_TRUE(ProcessRunning(zestaro));
}

// A monitor that hangs, and one that dies, while it is told: the tap comes
// back, the file is saved all the same, and Zestaro goes on.
TEST_F(TaskPage, MonitorThatHangsOrDiesDuringTheNotice) {
    StartFixture();
    pid_t monitor = StartMonitor();
    OpenTaskPage();
    int row = RowOf("fixture.exe");
    ASSERT_GE(row, 0) << Log();
    kill(monitor, SIGSTOP);
    TapPart(row, TASK_PART_DB);
    ASSERT_TRUE(WaitSaves(1));
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({FixtureAt(3)}));
    EXPECT_TRUE(WaitLog("AddDeleteTaskFromDataBase [mon=0x", 40000)) << "the hung send came back";

    TapPart(row, TASK_PART_DB);
    ASSERT_TRUE(WaitSaves(2));
    kill(monitor, SIGKILL);
    EXPECT_GE(WaitExit(monitor, 5000), 0);
    EXPECT_TRUE(WaitLog("AddDeleteTaskFromDataBase [mon=0x", 10000, 2))
        << "the send to a monitor that died came back";
    EXPECT_EQ(FileBytes(Settings()), SettingsBytes({}));
    TapPart(row, TASK_PART_DB); // no monitor now: nothing is sent
    EXPECT_TRUE(WaitLog("AddDeleteTaskFromDataBase [mon=0x0]"));
    EXPECT_TRUE(ProcessRunning(zestaro));
}

// A shortcut file as the device writes it: "<length>#<target>", UTF-8.
void WriteShortcut(const fs::path& file, const std::u16string& target) {
    std::ofstream(file, std::ios::binary) << target.size() << "#" << Utf8FromWide(target);
}

struct ChosenCase {
    const char* name;
    const char* file;      // under \Links; a ".lnk" holds `content` as it is
    std::u16string target; // written as a shortcut when `content` is null
    const char* content;   // raw bytes of the file, for damaged shortcuts
    ChosenProgram outcome;
    std::u16string program; // empty unless found
};

// The program that a file chosen in the browser stands for: shortcuts with
// quotes and arguments, damaged shortcuts, and targets that are not a
// program inside the device.
TEST(ChosenFile, ProgramOfAChosenFileOrShortcut) {
    TestDevice dev;
    fs::create_directories(dev.root() / "Links");
    fs::create_directories(dev.root() / "Program Files" / "Test" / "dir.exe");
    fs::create_directories(dev.root() / "Windows");
    fs::create_directories(dev.root() / "Program Files" / u8"T\u00ebst \u00fc");
    for (const char* name : {"Program Files/Test/fixture.exe", "Program Files/Test/Setup.EXE",
                             "Program Files/Test/notes.txt", "Windows/calc.exe"})
        std::ofstream(dev.root() / name) << "program";
    std::ofstream(dev.root() / "Program Files" / u8"T\u00ebst \u00fc" /
                  u8"\u043f\u0440\u043e\u0433.exe")
        << "program";
    std::u16string longTarget = u"\\" + std::u16string(280, u'a') + u".exe";

    const ChosenCase cases[] = {
        {"quoted target with arguments", "quoted.lnk",
         u"\"\\Program Files\\Test\\fixture.exe\" -a \"b c\"", nullptr, ChosenProgram::Found,
         u"\\Program Files\\Test\\fixture.exe"},
        {"bare target", "bare.lnk", u"\\Program Files\\Test\\fixture.exe", nullptr,
         ChosenProgram::Found, u"\\Program Files\\Test\\fixture.exe"},
        {"name looked up in \\Windows", "calc.lnk", u"calc.exe /x", nullptr, ChosenProgram::Found,
         u"calc.exe"},
        {"spaces and non-Latin letters", "odd.lnk",
         u"\"\\Program Files\\T\u00ebst \u00fc\\\u043f\u0440\u043e\u0433.exe\";x", nullptr,
         ChosenProgram::Found, u"\\Program Files\\T\u00ebst \u00fc\\\u043f\u0440\u043e\u0433.exe"},
        {"capital extension", "setup.lnk", u"\\Program Files\\Test\\Setup.EXE", nullptr,
         ChosenProgram::NoProgram, u""},
        {"missing program", "gone.lnk", u"\\Program Files\\Test\\gone.exe", nullptr,
         ChosenProgram::Missing, u""},
        {"storage card taken out", "card.lnk", u"\"\\Storage Card\\Apps\\tool.exe\" -q", nullptr,
         ChosenProgram::Missing, u""},
        {"missing bare name", "nocalc.lnk", u"nothere.exe", nullptr, ChosenProgram::Missing, u""},
        {"not a program", "notes.lnk", u"\\Program Files\\Test\\notes.txt", nullptr,
         ChosenProgram::NoProgram, u""},
        {"folder named like a program", "dir.lnk", u"\\Program Files\\Test\\dir.exe", nullptr,
         ChosenProgram::NoProgram, u""},
        {"outside the device", "out.lnk", u"\\..\\..\\..\\bin\\true.exe", nullptr,
         ChosenProgram::NoProgram, u""},
        {"target longer than the buffer", "long.lnk", longTarget, nullptr, ChosenProgram::NoProgram,
         u""},
        {"empty file", "empty.lnk", u"", "", ChosenProgram::NoProgram, u""},
        {"no length mark", "nohash.lnk", u"", "\\Program Files\\Test\\fixture.exe",
         ChosenProgram::NoProgram, u""},
        {"missing shortcut", "none.lnk", u"", nullptr, ChosenProgram::NoProgram, u""},
    };
    for (const ChosenCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dev.root() / "Links" / c.file;
        if (c.content)
            std::ofstream(file, std::ios::binary) << c.content;
        else if (!c.target.empty())
            WriteShortcut(file, c.target);
        std::u16string chosen = u"\\Links\\" + WideFromUtf8(c.file);
        WCHAR program[MAX_PATH];
        std::fill(std::begin(program), std::end(program), u'x');
        EXPECT_EQ(ProgramOfChosenFile(chosen.c_str(), program), c.outcome);
        EXPECT_EQ(std::u16string(program), c.program);
    }
    // A chosen program is itself.
    WCHAR program[MAX_PATH];
    EXPECT_EQ(ProgramOfChosenFile(u"\\Windows\\calc.exe", program), ChosenProgram::Found);
    EXPECT_EQ(std::u16string(program), u"\\Windows\\calc.exe");
}

} // namespace
