// ZestaroMonitor as it runs on a device: installed beside Settings.db, other
// applications as copies of a small client program, the refresh message sent
// as Zestaro sends it, real nice values on their threads and the monitor's
// own log.
#include "support.h"
#include "test_device.h"
#include "test_files.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Every test of this program shares one display; each has a fresh device.
SharedDisplay sharedDisplay;

std::multiset<int> NiceValues(pid_t pid) {
    std::multiset<int> values;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        values.insert(
            getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(entry.path().filename()))));
    return values;
}

void SetNiceValues(pid_t pid, int nice) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        setpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(entry.path().filename())), nice);
}

// A Settings.db record; names are ASCII.
std::string RecordBytes(const std::string& exe, int16_t priority) {
    std::string bytes(602, '\0');
    for (size_t i = 0; i < exe.size() && i < 20; i++) {
        bytes[2 * i] = exe[i];      // title
        bytes[40 + 2 * i] = exe[i]; // exe name
    }
    std::string path = "\\Apps\\" + exe;
    for (size_t i = 0; i < path.size() && i < 259; i++)
        bytes[80 + 2 * i] = path[i];
    bytes[600] = static_cast<char>(priority & 0xFF);
    bytes[601] = static_cast<char>((priority >> 8) & 0xFF);
    return bytes;
}

std::string SettingsBytes(const std::vector<std::pair<std::string, int16_t>>& tasks) {
    std::string bytes{static_cast<char>(tasks.size()), 0};
    for (const auto& [exe, priority] : tasks)
        bytes += RecordBytes(exe, priority);
    return bytes;
}

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sharedDisplay->ok());
        DWORD on = 1;
        ASSERT_TRUE(WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &on, sizeof on));
        monitorProgram_ = device_.Host("\\Program Files\\Zestaro\\ZestaroMonitor.exe");
        fs::create_directories(monitorProgram_.parent_path());
        fs::copy_file(BuildPath("monitor/ZestaroMonitor"), monitorProgram_);
        settingsFile_ = monitorProgram_.parent_path() / "Settings.db";
        refreshMessage_ = RegisterWindowMessage(u"Zestaro Refresh");
    }
    void TearDown() override {
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            WaitExit(pid, 3000);
        }
        unsetenv("ZESTARO_MONITOR_PERIOD_MS");
    }

    pid_t StartApp(const std::string& name, const std::vector<std::string>& args) {
        fs::path program = device_.Host("\\Apps\\" + name);
        if (!fs::exists(program)) {
            fs::create_directories(program.parent_path());
            fs::copy_file(BuildPath("tests/programs/tasks_client"), program);
        }
        return Track(Spawn(program.string(), args));
    }
    // Waits until the window of class `className` exists.
    bool WaitWindow(const WCHAR* className, const WCHAR* title) {
        return WaitFor([&] { return FindWindow(className, title) != nullptr; }, 10000);
    }
    // Starts the monitor with the given refresh period and waits until its
    // window is made (its "Window:" line), so that messages reach it.
    pid_t StartMonitor(int periodMs) {
        int windowsBefore = CountWindowLines();
        setenv("ZESTARO_MONITOR_PERIOD_MS", std::to_string(periodMs).c_str(), 1);
        pid_t pid = Track(Spawn(monitorProgram_.string(), {}));
        EXPECT_TRUE(WaitFor([&] { return CountWindowLines() > windowsBefore; }, 10000));
        DWORD owner = 0;
        GetWindowThreadProcessId(FindWindow(u"ZESTAROMONITOR", u"ZestaroMonitor"), &owner);
        EXPECT_EQ(owner, DWORD(pid));
        return pid;
    }
    int CountWindowLines() {
        int n = 0;
        for (const std::string& line : Log())
            n += line.rfind("Window: 0x", 0) == 0;
        return n;
    }
    LRESULT Refresh() {
        return SendMessage(FindWindow(u"ZESTAROMONITOR", u"ZestaroMonitor"), refreshMessage_, 0, 0);
    }
    pid_t Track(pid_t pid) {
        if (pid > 0)
            children_.push_back(pid);
        return pid;
    }
    // Waits for a child's end (see WaitExit); it is then no longer killed at the end.
    int Wait(pid_t pid, int timeoutMs) {
        children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
        return WaitExit(pid, timeoutMs);
    }

    std::vector<std::string> Log() {
        std::ifstream in(device_.root() / "ZT.mon.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int CountLines(const std::string& line) {
        auto lines = Log();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // True when `expected` stands in the log in this order (other lines between).
    bool LogHasInOrder(const std::vector<std::string>& expected) {
        auto lines = Log();
        auto at = lines.begin();
        for (const std::string& line : expected) {
            at = std::find(at, lines.end(), line);
            if (at == lines.end())
                return false;
            ++at;
        }
        return true;
    }

    TestDevice device_;
    fs::path monitorProgram_;
    fs::path settingsFile_;
    UINT refreshMessage_ = 0;
    std::vector<pid_t> children_;
};

TEST_F(MonitorTest, SetsStoredLevelOnRefreshAndHoldsItOnEveryTick) {
    pid_t app = StartApp("fixture.exe",
                         {"--window", "Fixture", "Fixture", "--thread", "0", "--thread", "0"});
    ASSERT_TRUE(WaitWindow(u"Fixture", u"Fixture"));
    std::string settings = SettingsBytes({{"fixture.exe", 5}});
    std::ofstream(settingsFile_, std::ios::binary) << settings;

    pid_t monitor = StartMonitor(3000);
    ASSERT_EQ(NiceValues(app), (std::multiset<int>{0, 0, 0}));
    // The send returns once the refresh is done.
    Refresh();
    EXPECT_EQ(NiceValues(app), (std::multiset<int>{10, 10, 10}));

    // Changed back by hand, the level returns with the next tick.
    SetNiceValues(app, 0);
    EXPECT_TRUE(WaitFor([&] { return NiceValues(app) == std::multiset<int>{10, 10, 10}; }, 8000));

    EXPECT_TRUE(LogHasInOrder({
        "WM_CREATE::Timer set 3000ms",
        "WM_CREATE::Settings.db read data [1 tasks].",
        "WM_CREATE::Database process 0 fixture.exe 5",
        "CWM_ZT_REFRESH, refresh process list.",
        "\tGetProcessList() call [CMD Load settings=1].",
        "\tGetProcessList::Load Settings",
        "\tGetProcessList::Settings.db read data [1 tasks].",
        "\tGetProcessList::Database process 0 fixture.exe 5",
        "\tGetProcessList set priorities.",
        "\tGetProcessList:: fixture.exe is running, priority 3.",
        "\tGetProcessList:: CHANGE: set priority fixture.exe 5",
        "\tGetProcessList() call [CMD Load settings=0].",
        "\tGetProcessList:: fixture.exe is running, priority 3.",
        "\tGetProcessList:: CHANGE: set priority fixture.exe 5",
    }));
    auto lines = Log();
    bool created = false, window = false, instance = false, timed = false;
    for (const std::string& line : lines) {
        created = created || line.rfind("WM_CREATE 0x", 0) == 0;
        window = window || line.rfind("Window: 0x", 0) == 0;
        instance = instance || line.rfind("Instance: 0x", 0) == 0;
        timed =
            timed || (line.rfind("\tGetProcessList() done [", 0) == 0 && line.ends_with(" ms]."));
    }
    EXPECT_TRUE(created && window && instance && timed);
    // The refresh lines of the task list go to Zestaro's log in this program too.
    std::ifstream gui(device_.root() / "ZT.gui.txt");
    std::string guiText((std::istreambuf_iterator<char>(gui)), {});
    EXPECT_NE(guiText.find("Database tasks: 1"), std::string::npos);

    // Destroying its window ends the monitor; it never wrote Settings.db.
    ASSERT_TRUE(DestroyWindow(FindWindow(u"ZESTAROMONITOR", u"ZestaroMonitor")));
    EXPECT_EQ(Wait(monitor, 10000), 0);
    EXPECT_TRUE(LogHasInOrder({"WM_DESTROY", "Terminate app."}));
    EXPECT_EQ(ReadFile(settingsFile_), settings);
}

TEST_F(MonitorTest, RefreshHandlesEveryRunningInstanceAndLeavesTheRestAlone) {
    bool mayRaise = MayRaisePriority();
    pid_t first = StartApp("alpha.exe", {"--window", "Alpha", "First", "--thread", "0"});
    pid_t second = StartApp("alpha.exe", {"--window", "Alpha", "Second"});
    pid_t hidden = StartApp("hidden.exe", {"--hidden", "Hidden", "Hidden"});
    pid_t same = StartApp("same.exe", {"--window", "Same", "Same", "--thread", "2"});
    pid_t mixed = mayRaise ? StartApp("mixed.exe", {"--window", "Mixed", "Mixed", "--thread", "-5"})
                           : StartApp("mixed.exe", {"--window", "Mixed", "Mixed"});
    for (const WCHAR* title : {u"First", u"Second", u"Same", u"Mixed"})
        ASSERT_TRUE(WaitWindow(nullptr, title));
    ASSERT_TRUE(WaitWindow(u"Hidden", u"Hidden"));
    std::ofstream(settingsFile_, std::ios::binary) << SettingsBytes(
        {{"alpha.exe", 6}, {"hidden.exe", 6}, {"same.exe", 3}, {"ghost.exe", 6}, {"mixed.exe", 3}});

    StartMonitor(600000);
    Refresh();
    EXPECT_EQ(NiceValues(first), (std::multiset<int>{15, 15}));
    EXPECT_EQ(NiceValues(second), (std::multiset<int>{15}));
    EXPECT_EQ(NiceValues(hidden), (std::multiset<int>{0}));
    // Already at its level (nice 0 and 2 both read as 3): not touched.
    EXPECT_EQ(NiceValues(same), (std::multiset<int>{0, 2}));
    EXPECT_EQ(CountLines("\tGetProcessList:: alpha.exe is running, priority 3."), 2);
    EXPECT_EQ(CountLines("\tGetProcessList:: CHANGE: set priority alpha.exe 6"), 2);
    EXPECT_TRUE(LogHasInOrder(
        {"\tGetProcessList:: same.exe is running, priority 3.", "\tNo change required."}));
    for (const std::string& line : Log()) {
        EXPECT_EQ(line.find("ghost.exe is running"), std::string::npos);
        EXPECT_EQ(line.find("hidden.exe is running"), std::string::npos);
        EXPECT_EQ(line.find("set priority ghost.exe"), std::string::npos);
    }
    if (mayRaise) {
        // Threads at levels 2 and 3 read as 2; every thread goes to 3.
        EXPECT_EQ(CountLines("\tGetProcessList:: mixed.exe is running, priority 2."), 1);
        EXPECT_EQ(NiceValues(mixed), (std::multiset<int>{0, 0}));
    }

    // A second refresh finds everything in place.
    Refresh();
    EXPECT_EQ(CountLines("\tGetProcessList:: alpha.exe is running, priority 6."), 2);
    EXPECT_EQ(CountLines("\tGetProcessList:: CHANGE: set priority alpha.exe 6"), 2);
}

TEST_F(MonitorTest, SecondMonitorIsRefused) {
    pid_t first = StartMonitor(600000);
    pid_t second = Track(Spawn(monitorProgram_.string(), {}));
    EXPECT_EQ(Wait(second, 10000), 0);
    EXPECT_EQ(CountLines("Zestaro monitor is already running!"), 1);
    EXPECT_EQ(kill(first, 0), 0);
    EXPECT_NE(FindWindow(u"ZESTAROMONITOR", u"ZestaroMonitor"), nullptr);
    EXPECT_EQ(CountLines("WM_CREATE:Database file not found."), 1);
}

TEST_F(MonitorTest, MissingSettingsAreReadOnALaterTick) {
    pid_t app = StartApp("fixture.exe", {"--window", "Fixture", "Fixture"});
    ASSERT_TRUE(WaitWindow(u"Fixture", u"Fixture"));
    StartMonitor(400);
    EXPECT_EQ(CountLines("WM_CREATE:Database file not found."), 1);
    Refresh();
    EXPECT_TRUE(LogHasInOrder(
        {"CWM_ZT_REFRESH, refresh process list.", "\tGetProcessList() call [CMD Load settings=1].",
         "\tGetProcessList::Load Settings", "\tGetProcessList set priorities."}));
    // Still missing on the next tick: tried again.
    EXPECT_TRUE(WaitFor(
        [&] { return CountLines("\tGetProcessList() call [CMD Load settings=1].") >= 2; }, 5000));
    EXPECT_EQ(NiceValues(app), (std::multiset<int>{0}));

    std::ofstream(settingsFile_, std::ios::binary) << SettingsBytes({{"fixture.exe", 5}});
    EXPECT_TRUE(WaitFor([&] { return NiceValues(app) == std::multiset<int>{10}; }, 5000));
    EXPECT_TRUE(LogHasInOrder({"\tGetProcessList::Settings.db read data [1 tasks].",
                               "\tGetProcessList:: CHANGE: set priority fixture.exe 5"}));
    // Once read, the file is not read again on later ticks.
    EXPECT_TRUE(WaitFor(
        [&] { return CountLines("\tGetProcessList() call [CMD Load settings=0].") > 0; }, 5000));
}

TEST_F(MonitorTest, DamagedSettingsNeverStopTheMonitor) {
    std::string unterminated = std::string{1, 0} + RecordBytes("abcdefghijklmnopqrstuvwxyz.exe", 4);
    const struct {
        const char* what;
        std::string bytes;
        const char* countLine;
    } cases[] = {
        {"empty", "", "\tGetProcessList::Settings.db read data [0 tasks]."},
        {"truncated", SettingsBytes({{"a.exe", 4}, {"b.exe", 5}}).substr(0, 700),
         "\tGetProcessList::Settings.db read data [2 tasks]."},
        {"count over 100", std::string{'\xFF', '\xFF'} + RecordBytes("a.exe", 4),
         "\tGetProcessList::Settings.db read data [65535 tasks]."},
        {"names without terminators", unterminated,
         "\tGetProcessList::Settings.db read data [1 tasks]."},
    };
    std::ofstream(settingsFile_, std::ios::binary) << cases[0].bytes;
    pid_t monitor = StartMonitor(600000);
    EXPECT_EQ(CountLines("WM_CREATE::Settings.db read data [0 tasks]."), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(settingsFile_, std::ios::binary | std::ios::trunc) << c.bytes;
        Refresh();
        EXPECT_EQ(kill(monitor, 0), 0);
        EXPECT_EQ(CountLines(c.countLine), 1);
        EXPECT_EQ(ReadFile(settingsFile_), c.bytes);
    }
    EXPECT_EQ(CountLines("\tGetProcessList::Database process 0 a.exe 4"), 2);
    EXPECT_EQ(CountLines("\tGetProcessList::Database process 0 abcdefghijklmnopqrst 4"), 1);
    EXPECT_EQ(CountLines("\tGetProcessList set priorities."), 4);
    DestroyWindow(FindWindow(u"ZESTAROMONITOR", u"ZestaroMonitor"));
    EXPECT_EQ(Wait(monitor, 10000), 0);
}

} // namespace
