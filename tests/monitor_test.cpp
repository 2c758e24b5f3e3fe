// ZestaroMonitor as it runs on a device: installed beside Settings.db, other
// applications as copies of a small client program, the refresh message sent
// as Zestaro sends it, real nice values on their threads and the monitor's
// own log.
#include "protocol.h"
#include "support.h"
#include "run_tool.h"
#include "test_device.h"
#include "device_services.h"
#include "test_files.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

// After gtest: Xlib's macros (None, True, ...) would spoil its templates.
#include <X11/Xlib.h>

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

// True when a child of this process named `name` has its main thread
// asleep on a lock or condition for a while: a sender waiting for its answer.
bool SenderWaits(const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = ReadFile(entry.path() / "stat");
        size_t open = stat.find('(');
        size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            stat.substr(open + 1, close - open - 1) != name)
            continue;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) != 1 || parent != getpid())
            continue;
        for (int i = 0; i < 5; i++) {
            if (ReadFile(entry.path() / "wchan").find("futex") == std::string::npos)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return true;
    }
    return false;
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
        refreshMessage_ = RegisterWindowMessage(protocol::kRefreshMessage);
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
        GetWindowThreadProcessId(FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle),
                                 &owner);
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
        return SendMessage(FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle),
                           refreshMessage_, 0, 0);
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

    // The tick logs its change once the threads are set: waited for too.
    EXPECT_TRUE(WaitFor(
        [&] {
            return LogHasInOrder({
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
            });
        },
        5000));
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
    ASSERT_TRUE(DestroyWindow(FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle)));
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
    EXPECT_NE(FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle), nullptr);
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

    // Whole or not at all, as Zestaro writes it: a tick that met an empty
    // file half made would read an empty database and stop trying.
    fs::path partial = settingsFile_.string() + ".new";
    std::ofstream(partial, std::ios::binary) << SettingsBytes({{"fixture.exe", 5}});
    fs::rename(partial, settingsFile_);
    EXPECT_TRUE(WaitFor([&] { return NiceValues(app) == std::multiset<int>{10}; }, 5000));
    // The change line follows the change.
    EXPECT_TRUE(WaitFor(
        [&] {
            return LogHasInOrder({"\tGetProcessList::Settings.db read data [1 tasks].",
                                  "\tGetProcessList:: CHANGE: set priority fixture.exe 5"});
        },
        5000));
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
    DestroyWindow(FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle));
    EXPECT_EQ(Wait(monitor, 10000), 0);
}

// The device tool's send as a person uses it against the monitor: a real
// answer, a stopped monitor and a monitor that dies while the send waits.
TEST_F(MonitorTest, DeviceToolSendTellsAnAnswerFromNoAnswer) {
    std::ofstream(device_.folder() / "display") << sharedDisplay->name() << "\n";
    pid_t monitor = StartMonitor(600000);
    const std::vector<std::string> send = MonitorRefreshSend({"--timeout", "1"});

    ToolResult answered = RunDeviceTool(device_, send);
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out, "0\n");

    kill(monitor, SIGSTOP);
    auto start = std::chrono::steady_clock::now();
    ToolResult stopped = RunDeviceTool(device_, send);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, "zdevice: no answer in 1 s\n");

    // Killed while a send waits for it: the send ends with the window.
    std::vector<std::string> patient = send;
    patient[2] = "30";
    std::thread killer([monitor] {
        // Once the tool waits for the answer (its main thread asleep on its
        // queue), not while it is still starting.
        WaitFor([] { return SenderWaits("zdevice"); }, 20000);
        kill(monitor, SIGKILL);
    });
    ToolResult dead = RunDeviceTool(device_, patient);
    killer.join();
    EXPECT_EQ(dead.status, 1);
    EXPECT_EQ(dead.out, "");
    EXPECT_NE(dead.err.find("went away before it answered"), std::string::npos) << dead.err;
    Wait(monitor, 5000);
}

// Context switches of all the process's threads so far.
long ContextSwitches(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream status(ReadFile(entry.path() / "status"));
        for (std::string line; std::getline(status, line);) {
            long n = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &n) == 1 ||
                std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &n) == 1)
                total += n;
        }
    }
    return total;
}

// Every thread of the process is asleep (none running or runnable): a
// thread that logged the end of its work may not have gone to sleep yet.
bool AllThreadsAsleep(pid_t pid) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string stat = ReadFile(entry.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S')
            return false;
    }
    return !ec;
}

TEST_F(MonitorTest, AStoredProgramGetsItsLevelTheMomentItShowsAWindow) {
    std::ofstream(settingsFile_, std::ios::binary)
        << SettingsBytes({{"fixture.exe", 5}, {"tasks_client", 5}});
    pid_t monitor = StartMonitor(20000);
    // Started after the monitor: set long before the 20-second tick.
    pid_t app = StartApp("fixture.exe",
                         {"--window", "Fixture", "Fixture", "--thread", "0", "--thread", "0"});
    // The same program outside the device, and a device program that is not
    // stored.
    pid_t outsider = Track(Spawn(BuildPath("tests/programs/tasks_client").string(),
                                 {"--window", "Outside", "Outside"}));
    pid_t other = StartApp("other.exe", {"--window", "Other", "Other"});
    ASSERT_TRUE(WaitWindow(u"Fixture", u"Fixture"));
    auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return NiceValues(app) == std::multiset<int>{10, 10, 10}; }, 5000));
    auto latency = std::chrono::steady_clock::now() - shown;
    EXPECT_LT(latency, std::chrono::milliseconds(200));
    ASSERT_TRUE(WaitWindow(u"Outside", u"Outside"));
    ASSERT_TRUE(WaitWindow(u"Other", u"Other"));
    // The monitor has handled the later windows once it answers a refresh
    // sent after its queue holds them... so look at its log instead: one
    // line for the one program set, none of a refresh.
    EXPECT_TRUE(
        WaitFor([&] { return CountLines("START: set priority fixture.exe 5") == 1; }, 5000));
    EXPECT_EQ(CountLines("\tGetProcessList set priorities."), 0);
    // Shown again, the window is not scanned again: a level changed by hand
    // stays until the tick.
    SetNiceValues(app, 0);
    Display* display = XOpenDisplay(sharedDisplay->name().c_str());
    ASSERT_NE(display, nullptr);
    Window fixture = Window(platform::XWindowOf(FindWindow(u"Fixture", u"Fixture")));
    XUnmapWindow(display, fixture);
    XMapWindow(display, fixture);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(NiceValues(outsider), (std::multiset<int>{0}));
    EXPECT_EQ(NiceValues(other), (std::multiset<int>{0}));
    EXPECT_EQ(kill(monitor, 0), 0);
    EXPECT_EQ(CountLines("START: set priority fixture.exe 5"), 1);
}

TEST_F(MonitorTest, ApplyOnStartOffKeepsTheTimerAlone) {
    DWORD off = 0;
    ASSERT_TRUE(WriteMachineValue(ProductKey, u"ApplyOnStart", REG_DWORD, &off, sizeof off));
    std::ofstream(settingsFile_, std::ios::binary) << SettingsBytes({{"fixture.exe", 5}});
    StartMonitor(1500);
    pid_t app = StartApp("fixture.exe", {"--window", "Fixture", "Fixture"});
    ASSERT_TRUE(WaitWindow(u"Fixture", u"Fixture"));
    EXPECT_TRUE(WaitFor([&] { return NiceValues(app) == std::multiset<int>{10}; }, 10000));
    // Set by a tick, never on start (the line follows the change).
    EXPECT_TRUE(WaitFor(
        [&] { return CountLines("\tGetProcessList:: CHANGE: set priority fixture.exe 5") == 1; },
        5000));
    for (const std::string& line : Log())
        EXPECT_EQ(line.rfind("START:", 0), std::string::npos) << line;
}

TEST_F(MonitorTest, AWindowStormLeavesTheMonitorSmallAndOnTime) {
    std::ofstream(settingsFile_, std::ios::binary) << SettingsBytes({{"fixture.exe", 5}});
    // Memory the monitor frees must not be held back by the sanitizer's
    // quarantine in the sanitizer build, or freed memory would look kept.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    std::string savedSanitizer = sanitizer ? sanitizer : "";
    setenv("ASAN_OPTIONS", (savedSanitizer + ":quarantine_size_mb=0").c_str(), 1);
    pid_t monitor = StartMonitor(1000);
    if (sanitizer)
        setenv("ASAN_OPTIONS", savedSanitizer.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    auto ticks = [&] { return CountLines("\tGetProcessList set priorities."); };
    auto storm = [&] {
        // 1,000 titled windows appear and disappear within about a second.
        Display* display = XOpenDisplay(sharedDisplay->name().c_str());
        ASSERT_NE(display, nullptr);
        for (int i = 0; i < 1000; i++) {
            Window w =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
            XStoreName(display, w, "storm");
            XMapWindow(display, w);
            if (i % 2)
                XDestroyWindow(display, w);
            if (i % 100 == 99)
                XSync(display, False);
        }
        XCloseDisplay(display);
    };
    // Two storms first: what the allocator keeps for later use is taken then.
    storm();
    storm();
    ASSERT_TRUE(WaitFor([&] { return ticks() >= 2; }, 10000));
    auto residentPages = [&] {
        long pages = 0;
        std::sscanf(ReadFile("/proc/" + std::to_string(monitor) + "/statm").c_str(), "%*s %ld",
                    &pages);
        return pages;
    };
    // Two rounds of three storms. Memory kept per window grows in both
    // rounds alike; the allocator taking one more region for a burst that
    // peaked higher than before (the monitor fell behind on a busy machine)
    // is a single step, in one round only.
    long growth[2] = {0, 0};
    for (long& grown : growth) {
        long before = residentPages();
        for (int round = 0; round < 3; round++)
            storm();
        // The ticks keep coming: 3 more within about 3 periods.
        int ticked = ticks();
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitFor([&] { return ticks() >= ticked + 3; }, 10000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
        grown = residentPages() - before;
    }
    // Flat: three storms add less than 1 MB (pages of 4 KB).
    EXPECT_LT(std::min(growth[0], growth[1]), 256) << growth[0] << ", " << growth[1] << " pages";
    EXPECT_EQ(kill(monitor, 0), 0);
}

TEST_F(MonitorTest, AnIdleMonitorWakesOnlyAtItsTicks) {
    pid_t monitor = StartMonitor(2000);
    // Ticks begun and ticks done, by the lines a tick writes first and last.
    auto ticks = [&](const char* prefix) {
        int n = 0;
        for (const std::string& line : Log())
            n += line.rfind(prefix, 0) == 0;
        return n;
    };
    const char* kBegun = "\tGetProcessList() call [";
    const char* kDone = "\tGetProcessList() done [";
    ASSERT_TRUE(WaitFor([&] { return ticks(kDone) >= 1; }, 10000));
    // Sampled between ticks: whatever switches happen fall within a tick.
    int quietSamples = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        int begunBefore = ticks(kBegun);
        bool idleBefore = begunBefore == ticks(kDone) && AllThreadsAsleep(monitor);
        long before = ContextSwitches(monitor);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long after = ContextSwitches(monitor);
        if (!idleBefore || ticks(kBegun) != begunBefore)
            continue; // a tick ran within the sample
        quietSamples++;
        EXPECT_EQ(after, before) << "a wake-up off the ticks";
    }
    EXPECT_GT(quietSamples, 5);
}

} // namespace
