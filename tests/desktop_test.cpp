// The suite on a person's own desktop ("zdevice start --desktop"): an Xvfb
// display with a stock window manager (openbox) and a panel, stock X programs
// and the fixture as the person's programs. The task page lists them, a
// stored level reaches a program the moment its window appears, "Free memory"
// asks them to close and leaves the window manager, the panel and the suite,
// and "zdevice stop" leaves the desktop as it was. Also the names of programs
// run by an interpreter.
#include <gtest/gtest.h>

#include "desktop.h"
#include "device.h"
#include "support.h"
#include "tasks.h"
#include "toolhelp.h"

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"
#include "zestaro_device.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::AllThreadsAt;
using testing_support::BuildPath;
using testing_support::Occurrences;
using testing_support::ProcessRunning;
using testing_support::ReadFile;
using testing_support::RunDeviceTool;
using testing_support::RunTool;
using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::TestDisplay;
using testing_support::ToolResult;
using testing_support::WaitFor;

namespace {

bool Installed(const char* program) {
    return access(program, X_OK) == 0;
}

// The WM_CLASS class of a window, empty when it has none.
std::string ClassOf(Display* display, Window window) {
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint))
        return {};
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return name;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// Every window of the display that carries a class, at any depth (the
// programs' windows sit in the manager's frames, the message box inside
// Zestaro's window).
void CollectClasses(Display* display, Window window, int depth, std::multiset<std::string>* out) {
    std::string name = ClassOf(display, window);
    if (!name.empty())
        out->insert(name);
    if (depth == 0)
        return;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count; i++)
        CollectClasses(display, children[i], depth - 1, out);
    if (children)
        XFree(children);
}

// A desktop: the display, openbox and a panel, and the device with the
// suite installed. The person's programs are started by each test.
class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Installed("/usr/bin/openbox"))
            GTEST_SKIP() << "openbox is not installed (setup.sh installs it)";
        ASSERT_TRUE(display_.ok());
        x_ = XOpenDisplay(display_.name().c_str());
        ASSERT_NE(x_, nullptr);
        XSetErrorHandler(IgnoreErrors);
        manager = Start("/usr/bin/openbox", {});
        Atom selection = XInternAtom(x_, "WM_S0", False);
        ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(x_, selection) != None; }, 20000));
        panel = Start(BuildPath("tests/programs/tasks_client").string(),
                      {"--closable", "--dock", "PANEL", "Panel"});
        ASSERT_TRUE(WaitForClass("PANEL"));
        ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
        ASSERT_EQ(installed.status, 0) << installed.err;
        DWORD one = 1;
        WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, sizeof one);
        DWORD zero = 0; // no companions beside the suite's two programs
        WriteMachineValue(ProductKey, u"PowerGauge", REG_DWORD, &zero, sizeof zero);
        WriteMachineValue(ProductKey, u"TrueShutKey", REG_DWORD, &zero, sizeof zero);
    }

    void TearDown() override {
        if (started_)
            Tool({"stop"});
        for (pid_t pid : programs_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (x_)
            XCloseDisplay(x_);
    }

    pid_t Start(const std::string& program, const std::vector<std::string>& args) {
        pid_t pid = Spawn(program, args);
        EXPECT_GT(pid, 0) << program;
        if (pid > 0)
            programs_.push_back(pid);
        return pid;
    }

    // Reaps a program of this test that has ended; true when it has.
    bool Ended(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == pid || !ProcessRunning(pid);
    }

    std::multiset<std::string> Classes() {
        std::multiset<std::string> classes;
        CollectClasses(x_, DefaultRootWindow(x_), 4, &classes);
        return classes;
    }
    bool HasClass(const std::string& name) { return Classes().count(name) > 0; }
    bool WaitForClass(const std::string& name, int timeoutMs = 20000) {
        return WaitFor([&] { return HasClass(name); }, timeoutMs);
    }

    ToolResult Tool(std::vector<std::string> args) { return RunDeviceTool(dev, std::move(args)); }
    Display* display() { return x_; }

    void StartSuite() {
        ToolResult started = Tool({"start", "--desktop"});
        ASSERT_EQ(started.status, 0) << started.err;
        started_ = true;
        ASSERT_TRUE(WaitLog("-GetProcessList done")) << Log();
    }

    void Key(const std::string& name) {
        ToolResult r = Tool({"key", name});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::string Log() { return ReadFile(dev.root() / "ZT.gui.txt"); }
    bool WaitLog(const std::string& line, int timeoutMs = 20000) {
        return WaitFor([&] { return Log().find(line) != std::string::npos; }, timeoutMs);
    }

    // From the main menu: the memory page, its button, and Yes in the box
    // that asks; returns once the result is logged.
    void FreeMemoryAnsweringYes() {
        Key("Down");
        Key("Return");
        ASSERT_TRUE(WaitLog("currp 2")) << Log();
        Key("Return");
        ASSERT_TRUE(WaitForClass("MessageBox"));
        Key("Return"); // Yes
        ASSERT_TRUE(WaitLog("mem freed")) << Log();
    }

    // A program of the person's that closes when asked: the fixture.
    pid_t StartFixture(const std::string& windowClass) {
        pid_t pid = Start(BuildPath("tools/fixture/zfixture").string(),
                          {"--window", windowClass, windowClass + " window"});
        EXPECT_TRUE(WaitForClass(windowClass)) << windowClass;
        return pid;
    }

    TestDevice dev;
    TestDisplay display_{1024, 768};
    pid_t manager = -1;
    pid_t panel = -1;

  private:
    Display* x_ = nullptr;
    bool started_ = false;
    std::vector<pid_t> programs_;
};

TEST_F(Desktop, TheTaskPageListsThePersonsProgramsNotThePanelOrTheManager) {
    pid_t clock = Start("/usr/bin/xclock", {});
    ASSERT_TRUE(WaitForClass("XClock"));
    pid_t fixture = StartFixture("NOTES");
    StartSuite();
    ASSERT_FALSE(HasFatalFailure());
    std::string log = Log();
    EXPECT_NE(log.find("[xclock][running=1]"), std::string::npos) << log;
    EXPECT_NE(log.find("[zfixture][running=1]"), std::string::npos) << log;
    EXPECT_EQ(log.find("[tasks_client]"), std::string::npos) << "the panel is no task";
    EXPECT_EQ(log.find("[openbox]"), std::string::npos) << "the window manager is no task";
    // No taskbar wait where a window manager runs.
    EXPECT_NE(log.find("Taskbar 0x0 height = "), std::string::npos);
    EXPECT_TRUE(ProcessRunning(clock));
    EXPECT_TRUE(ProcessRunning(fixture));
}

TEST_F(Desktop, AStoredLevelReachesAProgramStartedAfterTheMonitorAtOnce) {
    // xclock stored at level 4 (nice 5): lowering needs no right.
    DatabaseRecord record{};
    for (size_t i = 0; i < 6; i++)
        record.exeName[i] = u"xclock"[i];
    record.priority = 4;
    WORD count = 1;
    std::ofstream out(dev.root() / "Program Files/Zestaro/Settings.db", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&count), sizeof count);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
    out.close();
    StartSuite();
    ASSERT_FALSE(HasFatalFailure());

    pid_t clock = Start("/usr/bin/xclock", {});
    ASSERT_TRUE(WaitForClass("XClock"));
    // The monitor's first refresh comes 20 s after it started: a level seen
    // well before that came from the window's start event. How quick that is
    // belongs to the benchmarks, not to a deadline here.
    EXPECT_TRUE(WaitFor([&] { return AllThreadsAt(clock, 5); }, 10000))
        << ReadFile(dev.root() / "ZT.mon.txt");
}

TEST_F(Desktop, FreeMemoryAsksProgramsToCloseAndKeepsTheDesktopAndTheSuite) {
    pid_t clock = Start("/usr/bin/xclock", {});
    ASSERT_TRUE(WaitForClass("XClock"));
    pid_t fixture = StartFixture("NOTES");
    pid_t polite = Start(BuildPath("tests/programs/tasks_client").string(),
                         {"--closable", "--window", "POLITE", "Polite"});
    ASSERT_TRUE(WaitForClass("POLITE"));
    // Takes no WM_DELETE_WINDOW: it stays, and is told as still open.
    pid_t stubborn = Start(BuildPath("tests/programs/tasks_client").string(),
                           {"--window", "STUBBORN", "Stubborn"});
    ASSERT_TRUE(WaitForClass("STUBBORN"));
    StartSuite();
    ASSERT_FALSE(HasFatalFailure());

    FreeMemoryAnsweringYes();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(WaitFor([&] { return Ended(clock) && Ended(fixture) && Ended(polite); }, 20000));
    EXPECT_TRUE(ProcessRunning(stubborn));
    EXPECT_TRUE(HasClass("STUBBORN"));
    EXPECT_TRUE(ProcessRunning(panel));
    EXPECT_TRUE(HasClass("PANEL"));
    EXPECT_TRUE(ProcessRunning(manager));
    EXPECT_TRUE(HasClass("ZESTARO"));
    EXPECT_TRUE(HasClass("ZESTAROMONITOR"));
    std::string log = Log();
    EXPECT_NE(log.find("programs left running, still open after 3000 ms: 1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("this task will be closed title: xclock"), std::string::npos);
    EXPECT_EQ(log.find("will be closed title: Zestaro.exe"), std::string::npos);
    EXPECT_EQ(log.find("will be closed title: ZestaroMonitor.exe"), std::string::npos);
    Key("Return"); // the result
}

TEST_F(Desktop, FreeMemoryMeasuresAfterTheClosedProgramsHaveEnded) {
    // Both let their window go at once; they end 800 ms and 8 s later.
    std::string client = BuildPath("tests/programs/tasks_client").string();
    pid_t soon = Start(client, {"--closable", "--linger", "800", "--window", "SOON", "Soon"});
    pid_t late = Start(client, {"--closable", "--linger", "8000", "--window", "LATE", "Late"});
    ASSERT_TRUE(WaitForClass("SOON") && WaitForClass("LATE"));
    StartSuite();
    ASSERT_FALSE(HasFatalFailure());

    FreeMemoryAnsweringYes();
    ASSERT_FALSE(HasFatalFailure());
    // The memory after is read once the program that ends soon has ended;
    // the one that runs on past the deadline closed its window all the same.
    EXPECT_TRUE(Ended(soon));
    EXPECT_TRUE(ProcessRunning(late));
    EXPECT_FALSE(HasClass("LATE"));
    EXPECT_NE(Log().find("programs left running, still open after 3000 ms: 0"), std::string::npos)
        << Log();
    // The figure is what the ended programs held, not the machine's memory
    // before and after, which other programs move by more.
    std::string log = Log();
    size_t at = log.find("mem freed ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::strtod(log.c_str() + at + 10, nullptr), 0.0) << log.substr(at, 40);
    Key("Return"); // the result
}

TEST_F(Desktop, StopEndsOnlyTheSuite) {
    pid_t clock = Start("/usr/bin/xclock", {});
    ASSERT_TRUE(WaitForClass("XClock"));
    std::multiset<std::string> before = Classes();
    StartSuite();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(HasClass("ZESTARO"));
    std::vector<pid_t> suite;
    {
        std::ifstream pids(dev.folder() / "desktop.pids");
        for (pid_t pid; pids >> pid;)
            suite.push_back(pid);
    }
    ASSERT_EQ(suite.size(), 2u);

    ToolResult stopped = Tool({"stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    for (pid_t pid : suite)
        EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(pid); }, 20000)) << pid;
    EXPECT_TRUE(ProcessRunning(clock));
    EXPECT_TRUE(ProcessRunning(panel));
    EXPECT_TRUE(ProcessRunning(manager));
    EXPECT_TRUE(WaitFor([&] { return Classes() == before; }, 5000));
    EXPECT_FALSE(fs::exists(dev.folder() / "desktop"));
    // The device tool no longer reaches the desktop.
    EXPECT_NE(Tool({"key", "Return"}).status, 0);
}

// The window of that class among `window`'s children, 0 when none.
Window ChildOfClass(Display* display, Window window, const std::string& name) {
    Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; i++)
        if (ClassOf(display, children[i]) == name)
            found = children[i];
    if (children)
        XFree(children);
    return found;
}

TEST_F(Desktop, ThePowerGaugeStripSitsInZestarosWindowAndEndsWithIt) {
    DWORD one = 1;
    WriteMachineValue(ProductKey, u"PowerGauge", REG_DWORD, &one, sizeof one);
    StartSuite();
    ASSERT_FALSE(HasFatalFailure());
    Display* x = display();
    Window zestaro = 0, strip = 0;
    // Zestaro's window sits in the manager's frame; the strip inside it.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::function<Window(Window, int)> find = [&](Window w, int depth) -> Window {
                if (ClassOf(x, w) == "ZESTARO")
                    return w;
                Window root, parent, *children = nullptr, hit = 0;
                unsigned count = 0;
                if (depth == 0 || !XQueryTree(x, w, &root, &parent, &children, &count))
                    return 0;
                for (unsigned i = 0; i < count && !hit; i++)
                    hit = find(children[i], depth - 1);
                if (children)
                    XFree(children);
                return hit;
            };
            zestaro = find(DefaultRootWindow(x), 3);
            strip = zestaro ? ChildOfClass(x, zestaro, "POWERGAUGEAPPTOPLVL") : 0;
            return strip != 0;
        },
        20000));
    XWindowAttributes stripPlace{}, zestaroPlace{};
    ASSERT_TRUE(XGetWindowAttributes(x, strip, &stripPlace));
    ASSERT_TRUE(XGetWindowAttributes(x, zestaro, &zestaroPlace));
    EXPECT_EQ(stripPlace.x, 0);
    EXPECT_EQ(stripPlace.y, 0);
    EXPECT_EQ(stripPlace.width, zestaroPlace.width);
    EXPECT_EQ(ChildOfClass(x, DefaultRootWindow(x), "POWERGAUGEAPPTOPLVL"), 0u)
        << "no strip at the desktop's corner";
    // Found by its name as on a device, so that turning the gauge off ends
    // it. (The window system keeps its first display for the whole test
    // program: this is the one test here that asks it.)
    HWND gauge = FindWindow(u"POWERGAUGEAPPTOPLVL", u"PowerGaugeAppTopLvl");
    ASSERT_NE(gauge, nullptr);
    DWORD gaugePid = 0;
    GetWindowThreadProcessId(gauge, &gaugePid);
    ASSERT_NE(gaugePid, 0u);
    // Zestaro closed the way the window manager closes it: the gauge ends
    // with the window its strip sat in, so that none is left running
    // unseen and the next start of Zestaro starts one gauge.
    HWND zestaroWindow = FindWindow(u"ZESTARO", nullptr);
    ASSERT_NE(zestaroWindow, nullptr);
    ASSERT_TRUE(desktop::AskToClose(zestaroWindow));
    EXPECT_TRUE(WaitFor([&] { return !HasClass("ZESTARO"); }, 20000));
    EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(pid_t(gaugePid)); }, 20000));
}

// --- Names of programs run by an interpreter ---

struct InterpreterCase {
    std::vector<std::string> command; // {{script}} stands for the script's path
    const char* onDesktop;
    const char* onDevice;
};

TEST(TaskName, AScriptIsNamedByItselfOnTheDesktopAndByItsInterpreterOnADevice) {
    // The mode needs a display name only, never a connection.
    setenv("DISPLAY", ":99", 0);
    TestDevice plain;
    TestDevice onDesktop; // marked as a desktop start of the display
    std::ofstream(onDesktop.folder() / desktop::kDesktopFile) << device::DisplayName() << "\n";
    fs::path scripts = plain.folder() / "scripts";
    fs::create_directories(scripts);
    std::ofstream(scripts / "notes.py") << "import time\ntime.sleep(60)\n";
    // The shell waits in a builtin (opening a FIFO nobody writes), so that
    // no child of its outlives the kill below and holds the test's output.
    ASSERT_EQ(mkfifo((scripts / "hold").c_str(), 0600), 0);
    std::ofstream(scripts / "backup.sh")
        << "read line <" << (scripts / "hold").string() << "\ntrue\n";
    const InterpreterCase cases[] = {
        {{"/usr/bin/python3", "-u", "-W", "ignore", "{{dir}}/notes.py"}, "notes.py", "python3"},
        {{"/usr/bin/python3", "-m", "timeit", "-n", "1", "import time; time.sleep(60)"},
         "timeit",
         "python3"},
        {{"/usr/bin/python3", "-c", "import time; time.sleep(60)"}, "python3", "python3"},
        {{"/bin/sh", "{{dir}}/backup.sh"}, "backup.sh", "sh"},
        {{"/bin/sleep", "60"}, "sleep", "sleep"},
    };
    for (const InterpreterCase& c : cases) {
        std::vector<std::string> args;
        for (size_t i = 1; i < c.command.size(); i++) {
            std::string a = c.command[i];
            if (a.rfind("{{dir}}", 0) == 0)
                a = scripts.string() + a.substr(7);
            args.push_back(a);
        }
        pid_t pid = Spawn(c.command[0], args);
        ASSERT_GT(pid, 0);
        // The exec is done once the executable is no longer this test's and
        // the new program's arguments are in place.
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        std::string proc = "/proc/" + std::to_string(pid);
        ASSERT_TRUE(WaitFor(
            [&] {
                std::error_code e;
                return fs::read_symlink(proc + "/exe", e) != self &&
                       !ReadFile(proc + "/cmdline").empty();
            },
            5000));
        std::u16string deviceName, desktopName;
        device::SetFolder(plain.folder());
        bool read = platform::ProcessTaskName(DWORD(pid), &deviceName);
        device::SetFolder(onDesktop.folder());
        bool readOnDesktop = platform::ProcessTaskName(DWORD(pid), &desktopName);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ASSERT_TRUE(read && readOnDesktop) << c.command[0];
        // The executable's own name: python3 may be python3.11, /bin/sh dash.
        std::string onDevice = Utf8FromWide(deviceName);
        if (std::string(c.onDevice) == "sh")
            EXPECT_TRUE(onDevice == "dash" || onDevice == "bash") << onDevice;
        else
            EXPECT_EQ(onDevice.rfind(c.onDevice, 0), 0u) << onDevice;
        std::string onDesktopName = Utf8FromWide(desktopName);
        EXPECT_EQ(onDesktopName.rfind(c.onDesktop, 0), 0u)
            << onDesktopName << ": " << c.command[0] << " " << args.back();
    }
}

} // namespace
