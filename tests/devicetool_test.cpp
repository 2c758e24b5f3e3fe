// The device tool driven as a user drives it: its real display server, real
// device programs, screenshots read back as PNG files.
#include "display_authority.h"
#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::Png;
using testing_support::ProcessRunning;
using testing_support::ReadFile;
using testing_support::ReadPng;
using testing_support::RunTool;
using testing_support::TestDevice;
using testing_support::ToolResult;
using testing_support::WaitFor;

namespace {

// Runs zdevice for the device.
ToolResult Tool(const TestDevice& dev, std::vector<std::string> args, int timeoutMs = 30000) {
    return testing_support::RunDeviceTool(dev, std::move(args), timeoutMs);
}

std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The display a started device runs on, as the device folder records it.
std::string DeviceDisplay(const TestDevice& dev) {
    std::string name;
    std::ifstream(dev.folder() / "display") >> name;
    return name;
}

// Processes whose executable lies below the device's root folder.
std::vector<pid_t> ProcessesInside(const fs::path& root) {
    std::vector<pid_t> found;
    std::string prefix = fs::canonical(root).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ec;
        std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        if (!ec && exe.rfind(prefix, 0) == 0)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Puts the fixture program into the device as \Program Files\Test\fixture.exe.
void InstallFixture(const TestDevice& dev) {
    fs::create_directories(dev.root() / "Program Files" / "Test");
    fs::copy_file(BuildPath("tools/fixture/zfixture"),
                  dev.root() / "Program Files" / "Test" / "fixture.exe",
                  fs::copy_options::overwrite_existing);
}

// A device started headless for one test and stopped after it, whatever
// the test's outcome.
class StartedDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ToolResult started = Tool(dev, {"start", "--headless"});
        ASSERT_EQ(started.status, 0) << started.err;
        display = DeviceDisplay(dev);
        ASSERT_EQ(display[0], ':') << display;
        // What a person reads: no bare display name.
        EXPECT_TRUE(started.out.starts_with("zdevice: the device runs headless")) << started.out;
    }
    void TearDown() override { Tool(dev, {"stop"}); }

    TestDevice dev;
    std::string display;
};

TEST_F(StartedDevice, RunsHeadlessUntilStoppedAndLeavesNothingBehind) {
    std::ifstream displayFile(dev.folder() / "display");
    std::string recorded;
    std::getline(displayFile, recorded);
    EXPECT_EQ(recorded, display);
    std::ifstream pidFile(dev.folder() / "display.pid");
    pid_t server = -1;
    pidFile >> server;
    ASSERT_GT(server, 0);
    EXPECT_TRUE(ProcessRunning(server));

    // Xvfb, at the profile's size, whatever the desktop says.
    Display* x = device::OpenXDisplay(display);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(DisplayWidth(x, 0), 240);
    EXPECT_EQ(DisplayHeight(x, 0), 320);
    XCloseDisplay(x);
    EXPECT_EQ(Tool(dev, {"start", "--headless"}).status, 1) << "a second start is refused";

    // A device program without a window: stop ends it by signal.
    fs::create_directories(dev.root() / "Program Files" / "Test");
    fs::copy_file("/bin/sleep", dev.root() / "Program Files" / "Test" / "sleeper.exe");
    ToolResult run = Tool(dev, {"run", "\\Program Files\\Test\\sleeper.exe", "60"});
    ASSERT_EQ(run.status, 0) << run.err;
    pid_t sleeper = std::stoi(run.out);
    EXPECT_TRUE(ProcessRunning(sleeper));
    EXPECT_FALSE(ProcessesInside(dev.root()).empty());

    ToolResult stopped = Tool(dev, {"stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_FALSE(ProcessRunning(server));
    EXPECT_FALSE(ProcessRunning(sleeper));
    EXPECT_TRUE(ProcessesInside(dev.root()).empty());
    EXPECT_FALSE(fs::exists(dev.folder() / "display"));
    EXPECT_FALSE(fs::exists(dev.folder() / "xauthority")) << "the cookie goes with the display";
    EXPECT_EQ(Tool(dev, {"stop"}).status, 1) << "nothing left to stop";
}

TEST_F(StartedDevice, StartsAgainAfterItsDisplayWasKilled) {
    std::ifstream pidFile(dev.folder() / "display.pid");
    pid_t server = -1;
    pidFile >> server;
    ASSERT_GT(server, 0);
    kill(server, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !ProcessRunning(server); }, 5000));
    // The shell notices its display is gone and ends.
    ASSERT_TRUE(WaitFor([&] { return ProcessesInside(dev.root()).empty(); }, 5000));

    // Its display number taken by another server meanwhile.
    testing_support::TestDisplay other;
    ASSERT_TRUE(other.ok());
    std::ofstream(dev.folder() / "display") << other.name() << "\n";

    ToolResult started = Tool(dev, {"start", "--headless"});
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_NE(DeviceDisplay(dev), other.name());
    EXPECT_EQ(Tool(dev, {"windows"}).status, 0);
}

TEST_F(StartedDevice, ScreenshotShowsWhatIsOnTheDisplayAndFollowsRotation) {
    // A window of a known colour at a known place, from an X client of our own.
    Display* x = device::OpenXDisplay(display);
    ASSERT_NE(x, nullptr);
    Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 20, 40, 60, 30, 0, 0, 0x3366CC);
    XMapWindow(x, w);
    XClearWindow(x, w);
    XSync(x, False);

    fs::path shot = dev.folder() / "shot.png";
    ASSERT_EQ(Tool(dev, {"screenshot", shot.string()}).status, 0);
    Png png;
    ASSERT_TRUE(ReadPng(shot, &png));
    EXPECT_EQ(png.width, 240);
    EXPECT_EQ(png.height, 320);
    EXPECT_EQ(png.At(20, 40), 0x3366CCu);
    EXPECT_EQ(png.At(79, 69), 0x3366CCu);
    EXPECT_NE(png.At(80, 70), 0x3366CCu);
    EXPECT_NE(png.At(19, 39), 0x3366CCu);

    ToolResult rotated = Tool(dev, {"rotate"});
    ASSERT_EQ(rotated.status, 0) << rotated.err;
    EXPECT_EQ(FirstLine(rotated.out), "320x240");
    ASSERT_EQ(Tool(dev, {"screenshot", shot.string()}).status, 0);
    ASSERT_TRUE(ReadPng(shot, &png));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 240);
    EXPECT_EQ(png.At(50, 50), 0x3366CCu);

    // Back again; the server keeps the size after its clients leave.
    XCloseDisplay(x);
    ASSERT_EQ(Tool(dev, {"rotate"}).status, 0);
    x = device::OpenXDisplay(display);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(DisplayWidth(x, 0), 240);
    EXPECT_EQ(DisplayHeight(x, 0), 320);
    XCloseDisplay(x);
}

TEST_F(StartedDevice, ListsTopLevelWindowsWithOwnerAndVisibility) {
    Display* x = device::OpenXDisplay(display);
    ASSERT_NE(x, nullptr);
    Window shown = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
    Window hidden = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
    XClassHint shownClass = {const_cast<char*>("shown"), const_cast<char*>("PROBE")};
    XClassHint hiddenClass = {const_cast<char*>("hidden"), const_cast<char*>("PROBEHIDDEN")};
    XSetClassHint(x, shown, &shownClass);
    XSetClassHint(x, hidden, &hiddenClass);
    XStoreName(x, shown, "Probe window");
    XMapWindow(x, shown);
    XSync(x, False);

    ToolResult listed = Tool(dev, {"windows"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    char expectShown[128], expectHidden[128];
    std::snprintf(expectShown, sizeof expectShown, "0x%lx\t%d\tvisible\tPROBE\tProbe window\n",
                  shown, static_cast<int>(getpid()));
    std::snprintf(expectHidden, sizeof expectHidden, "0x%lx\t%d\thidden\tPROBEHIDDEN\t\n", hidden,
                  static_cast<int>(getpid()));
    EXPECT_NE(listed.out.find(expectShown), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(expectHidden), std::string::npos) << listed.out;
    // Top first: the window created last lies above the other.
    EXPECT_LT(listed.out.find(expectHidden), listed.out.find(expectShown)) << listed.out;
    XCloseDisplay(x);
}

TEST_F(StartedDevice, TapsKeysAndMessagesReachTheFixture) {
    InstallFixture(dev);
    fs::path log = dev.folder() / "fixture.log";
    ToolResult run = Tool(dev, {"run", "\\Program Files\\Test\\fixture.exe", "--log", log.string(),
                                "--answer", "Fixture Ping", "42", "--window", "FIXTURE", "Fixture",
                                "--at", "20,60", "--size", "100x100"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("ready") != std::string::npos; }, 10000));

    // Screen point - window origin = client point.
    ASSERT_EQ(Tool(dev, {"tap", "50", "100"}).status, 0);
    ASSERT_EQ(Tool(dev, {"press", "21", "61"}).status, 0);
    ASSERT_EQ(Tool(dev, {"release", "119", "159"}).status, 0);
    struct Key {
        const char* name;
        int vk;
    } keys[] = {{"Return", 0x0D}, {"Left", 0x25}, {"Up", 0x26}, {"Right", 0x27},
                {"Down", 0x28},   {"Back", 0x1B}, {"q", 'Q'},   {"7", '7'}};
    for (const Key& k : keys)
        ASSERT_EQ(Tool(dev, {"key", k.name}).status, 0) << k.name;
    ToolResult sent = Tool(dev, {"send", "FIXTURE", "Fixture", "Fixture Ping", "7", "-9"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(FirstLine(sent.out), "42");
    EXPECT_EQ(Tool(dev, {"send", "FIXTURE", "Other", "Fixture Ping"}).status, 1);

    // In the order they were made.
    std::vector<std::string> expected = {
        "1 WM_LBUTTONDOWN wparam=1 lparam=2621470 x=30 y=40\n",
        "1 WM_LBUTTONUP wparam=0 lparam=2621470 x=30 y=40\n",
        "1 WM_LBUTTONDOWN wparam=1 lparam=65537 x=1 y=1\n",
        "1 WM_LBUTTONUP wparam=0 lparam=6488163 x=99 y=99\n",
    };
    for (const Key& k : keys) {
        expected.push_back("1 WM_KEYDOWN wparam=" + std::to_string(k.vk) + " ");
        expected.push_back("1 WM_KEYUP wparam=" + std::to_string(k.vk) + " ");
    }
    expected.push_back("1 Fixture Ping wparam=7 lparam=-9\n");
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(log).find("lparam=-9") != std::string::npos; }, 5000));
    std::string text = ReadFile(log);
    size_t at = 0;
    for (const std::string& line : expected) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
        if (found != std::string::npos)
            at = found;
    }
}

TEST_F(StartedDevice, TaskbarAndFixtureShowInWindowListAndScreenshot) {
    InstallFixture(dev);
    ToolResult run = Tool(dev, {"run", "fixture.exe"});
    EXPECT_EQ(run.status, 1) << "bare names are looked up in \\Windows only";
    run = Tool(dev, {"run", "\\Program Files\\Test\\fixture.exe", "--window", "FIXTURE", "Fixture",
                     "--at", "20,60", "--size", "100x100", "--color", "CC3366", "--window",
                     "FIXTUREHIDDEN", "Hidden", "--hidden"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string fixturePid = FirstLine(run.out);

    std::string listed;
    ASSERT_TRUE(WaitFor(
        [&] {
            listed = Tool(dev, {"windows"}).out;
            return listed.find("\tHidden\n") != std::string::npos;
        },
        10000))
        << listed;
    EXPECT_NE(listed.find("\t" + fixturePid + "\tvisible\tFIXTURE\tFixture\n"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("\t" + fixturePid + "\thidden\tFIXTUREHIDDEN\tHidden\n"),
              std::string::npos)
        << listed;
    // The taskbar belongs to the device's shell.
    size_t taskbar = listed.find("\tvisible\tHHTaskbar\t\n");
    ASSERT_NE(taskbar, std::string::npos) << listed;
    size_t lineStart = listed.rfind('\n', taskbar) + 1;
    std::string shellPid = listed.substr(listed.find('\t', lineStart) + 1);
    shellPid = shellPid.substr(0, shellPid.find('\t'));
    EXPECT_EQ(fs::read_symlink("/proc/" + shellPid + "/exe"),
              fs::canonical(dev.root()) / "Windows" / "shell32.exe");

    // The taskbar covers the top 26 rows, the fixture its own place; the rest
    // is the empty screen. The taskbar shows the fixture's title (the
    // foreground window) at the left and the clock at the right, white on its
    // blue; it picks the title up within a second.
    fs::path shot = dev.folder() / "device.png";
    Png png;
    auto whiteIn = [&](int left, int right) {
        for (int y = 0; y < 26; ++y)
            for (int x = left; x < right; ++x)
                if (png.At(x, y) == 0xFFFFFFu)
                    return true;
        return false;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            return Tool(dev, {"screenshot", shot.string()}).status == 0 && ReadPng(shot, &png) &&
                   whiteIn(0, 60);
        },
        5000))
        << "no title on the taskbar";
    ASSERT_EQ(png.width, 240);
    EXPECT_TRUE(whiteIn(190, 240)) << "no clock on the taskbar";
    const unsigned barTop = 0x425C8C;
    EXPECT_EQ(png.At(120, 0), barTop);
    unsigned barMiddle = png.At(120, 13);
    EXPECT_GT(barMiddle & 0xFF, (barMiddle >> 16) & 0xFF) << std::hex << barMiddle << " not blue";

    const unsigned fixture = 0xCC3366;
    for (auto [x, y] : {std::pair{20, 60}, {119, 60}, {20, 159}, {119, 159}})
        EXPECT_EQ(png.At(x, y), fixture) << x << "," << y;
    bool titleDrawn = false;
    for (int x = 20; x < 120; ++x)
        titleDrawn = titleDrawn || png.At(x, 110) != fixture;
    EXPECT_TRUE(titleDrawn) << "no title across the fixture's middle";

    const unsigned empty = png.At(200, 300);
    EXPECT_NE(empty, fixture);
    for (auto [x, y] : {std::pair{0, 26}, {239, 26}, {19, 60}, {120, 159}, {20, 160}})
        EXPECT_EQ(png.At(x, y), empty) << x << "," << y;
}

// A command line for a POSIX shell, as a person types it; with `user` > 0 run
// as that user (and group), without the caller's groups.
ToolResult Shell(const std::string& line, uid_t user = 0) {
    if (user == 0)
        return RunTool("/bin/sh", {"-c", line});
    std::string id = std::to_string(user);
    return RunTool("/usr/bin/setpriv",
                   {"--reuid=" + id, "--regid=" + id, "--clear-groups", "/bin/sh", "-c", line});
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The stock X client xdpyinfo on a display with an authority file; true when
// it got in.
bool StockClientGetsIn(const std::string& display, const fs::path& authority, uid_t user = 0) {
    ToolResult r = Shell("DISPLAY=" + display + " XAUTHORITY=" + Quoted(authority.string()) +
                             " xdpyinfo >/dev/null",
                         user);
    return r.status == 0;
}

TEST_F(StartedDevice, LetsInOnlyClientsWithItsCookie) {
    fs::path authority = dev.folder() / "xauthority";
    struct stat status {};
    ASSERT_EQ(lstat(authority.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(dev.folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);

    ToolResult env = Tool(dev, {"env"});
    ASSERT_EQ(env.status, 0) << env.err;
    EXPECT_EQ(env.out, "DISPLAY='" + display + "'\nXAUTHORITY='" + authority.string() +
                           "'\nexport DISPLAY XAUTHORITY\n");
    // What the README shows: the person's own X tools reach the device.
    std::string zdevice = BuildPath("tools/zdevice/zdevice").string();
    ToolResult reached = Shell("unset XAUTHORITY; eval \"$(" + Quoted(zdevice) + " --device " +
                               Quoted(dev.folder().string()) +
                               " env)\" && xdpyinfo >/dev/null && xwininfo -root -tree");
    EXPECT_EQ(reached.status, 0) << reached.err;
    EXPECT_NE(reached.out.find("(\"HHTaskbar\" \"HHTaskbar\")"), std::string::npos) << reached.out;

    // The one entry names this host's local display of the device, as xauth
    // reads it ("host/unix:N"); a wildcard reads "#ffff##:".
    const std::string number = device::DisplayNumber(display);
    ToolResult listed = RunTool("/usr/bin/xauth", {"-f", authority.string(), "list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(FirstLine(listed.out).substr(0, FirstLine(listed.out).rfind("  ")),
              device::LocalHostName() + "/unix:" + number + "  MIT-MAGIC-COOKIE-1");
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;

    // A second server, on another number, that would let in the device's
    // cookie: a client with the device's file dialling it must find no
    // cookie to give it. The cookie named for that display does get in, so
    // a refusal there means the cookie was never sent.
    std::string cookie;
    ASSERT_TRUE(device::DeviceDisplayCookie(display, &cookie));
    fs::path taker = dev.folder() / "taker";
    ASSERT_TRUE(device::WriteAuthorityFile(taker, cookie, "0"));
    testing_support::TestDisplay elsewhere(240, 320, nullptr, taker);
    ASSERT_TRUE(elsewhere.ok());
    ASSERT_NE(elsewhere.name(), display);
    fs::path namedElsewhere = dev.folder() / "named-elsewhere";
    ASSERT_TRUE(device::WriteAuthorityFile(namedElsewhere, cookie,
                                           device::DisplayNumber(elsewhere.name())));

    fs::path empty = dev.folder() / "empty";
    std::ofstream{empty};
    fs::path other = dev.folder() / "other";
    std::string otherCookie;
    ASSERT_TRUE(device::NewDisplayCookie(&otherCookie));
    ASSERT_TRUE(device::WriteAuthorityFile(other, otherCookie, number));
    const struct {
        const char* what;
        std::string display;
        fs::path authority;
        bool getsIn;
    } clients[] = {
        {"the device's file on its display", display, authority, true},
        {"the device's file on another display", elsewhere.name(), authority, false},
        {"the cookie named for the other display", elsewhere.name(), namedElsewhere, true},
        {"no cookie", display, empty, false},
        {"another cookie", display, other, false},
    };
    for (const auto& c : clients)
        EXPECT_EQ(StockClientGetsIn(c.display, c.authority), c.getsIn) << c.what;

    // The device layer connects with the entry for its display alone.
    Display* x = device::OpenXDisplay(display);
    EXPECT_NE(x, nullptr);
    if (x != nullptr)
        XCloseDisplay(x);
    std::ofstream(dev.folder() / "display") << elsewhere.name() << "\n";
    std::string read;
    EXPECT_FALSE(device::DeviceDisplayCookie(elsewhere.name(), &read))
        << "the device's entry read for another display";
    std::ofstream(dev.folder() / "display") << display << "\n";
}

// Another user's device stays out of reach, both ways, while both run.
TEST_F(StartedDevice, DevicesOfTwoUsersRunSideBySideApart) {
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as a second user needs root";
    const uid_t nobody = 65534;
    fs::path authority = dev.folder() / "xauthority";
    EXPECT_FALSE(StockClientGetsIn(display, authority, nobody)) << "the person's device";
    EXPECT_NE(Shell("cat " + Quoted(authority.string()), nobody).status, 0);

    // The second user's own device, in a folder of its own.
    TestDevice theirs;
    ASSERT_EQ(chown(theirs.folder().c_str(), nobody, nobody), 0);
    fs::path folder = theirs.folder() / "device";
    std::string zdevice = Quoted(BuildPath("tools/zdevice/zdevice").string()) + " --device " +
                          Quoted(folder.string());
    ToolResult started = Shell(zdevice + " start --headless", nobody);
    ASSERT_EQ(started.status, 0) << started.err;
    std::string theirDisplay;
    std::ifstream(folder / "display") >> theirDisplay;
    fs::path theirAuthority = folder / "xauthority";
    EXPECT_TRUE(StockClientGetsIn(theirDisplay, theirAuthority, nobody));
    EXPECT_FALSE(StockClientGetsIn(theirDisplay, authority)) << "the person's cookie on theirs";
    EXPECT_FALSE(StockClientGetsIn(display, theirAuthority, nobody)) << "theirs on the person's";
    // The person's display takes the second user's connections: only the
    // cookie keeps it out. A copy of the cookie would let it in.
    fs::path copy = theirs.folder() / "copy";
    fs::copy_file(authority, copy);
    ASSERT_EQ(chown(copy.c_str(), nobody, nobody), 0);
    EXPECT_TRUE(StockClientGetsIn(display, copy, nobody));
    EXPECT_EQ(Shell(zdevice + " stop", nobody).status, 0);
    EXPECT_FALSE(fs::exists(theirAuthority));
}

TEST(DeviceTool, StartsInAWindowWhenThereIsADesktop) {
    TestDevice dev;
    testing_support::TestDisplay desktop(640, 480); // sets DISPLAY for the tool
    ASSERT_TRUE(desktop.ok());
    ToolResult started = Tool(dev, {"start"});
    ASSERT_EQ(started.status, 0) << started.err;
    std::string display = DeviceDisplay(dev);
    std::ifstream pidFile(dev.folder() / "display.pid");
    pid_t server = -1;
    pidFile >> server;
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(server) + "/exe", ec).filename(),
              "Xephyr");

    // The device screen is a 240 x 320 window on the desktop, and turns with it.
    auto deviceWindowSize = [&] {
        Display* x = XOpenDisplay(desktop.name().c_str());
        Window root, parent, *children = nullptr;
        unsigned count = 0, width = 0, height = 0, border, depth;
        int wx, wy;
        XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) && name != nullptr) {
                if (std::string(name).rfind("Zestaro device", 0) == 0)
                    XGetGeometry(x, children[i], &root, &wx, &wy, &width, &height, &border, &depth);
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        XCloseDisplay(x);
        return std::to_string(width) + "x" + std::to_string(height);
    };
    EXPECT_EQ(deviceWindowSize(), "240x320");
    EXPECT_EQ(Tool(dev, {"rotate"}).status, 0);
    EXPECT_TRUE(WaitFor([&] { return deviceWindowSize() == "320x240"; }, 5000))
        << deviceWindowSize();

    EXPECT_EQ(Tool(dev, {"stop"}).status, 0);
    EXPECT_FALSE(ProcessRunning(server));
}

// The variable `name` in a process's environment as /proc shows it; empty
// when it has none.
std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::string all = ReadFile("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        std::string entry = all.substr(at, end - at);
        if (entry.starts_with(name + "="))
            return entry.substr(name.size() + 1);
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return {};
}

// The display server reaches no display but the one it is given: Xvfb
// none, whatever the caller's, Xephyr the desktop its window goes to.
TEST(DeviceTool, TheDisplayServerTakesNoXConnectionButItsDesktop) {
    testing_support::TestDisplay desktop(640, 480); // DISPLAY and XAUTHORITY for the tool
    ASSERT_TRUE(desktop.ok());
    const char* callerAuthority = std::getenv("XAUTHORITY");
    ASSERT_NE(callerAuthority, nullptr);
    const struct {
        std::vector<std::string> start;
        std::string server, display, authority;
    } cases[] = {
        {{"start", "--headless"}, "Xvfb", "", ""},
        {{"start"}, "Xephyr", desktop.name(), callerAuthority},
    };
    for (const auto& c : cases) {
        TestDevice dev;
        ToolResult started = Tool(dev, c.start);
        ASSERT_EQ(started.status, 0) << started.err;
        pid_t server = -1;
        std::ifstream(dev.folder() / "display.pid") >> server;
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(server) + "/exe", ec).filename(),
                  c.server);
        EXPECT_EQ(EnvironmentOf(server, "DISPLAY"), c.display) << c.server;
        EXPECT_EQ(EnvironmentOf(server, "XAUTHORITY"), c.authority) << c.server;
        EXPECT_EQ(Tool(dev, {"stop"}).status, 0);
    }
}

// A display the tool did not start (a desktop's) keeps its own authority.
TEST(DeviceTool, EnvOfADisplayItDidNotStartLeavesTheAuthorityAlone) {
    TestDevice dev;
    std::ofstream(dev.folder() / "display") << ":99\n";
    ToolResult env = Tool(dev, {"env"});
    EXPECT_EQ(env.status, 0) << env.err;
    EXPECT_EQ(env.out, "DISPLAY=':99'\nexport DISPLAY\n");
}

// A damaged registry file stops the start with what a person can do about
// it, not with the line of the factory settings that could not be written.
TEST(DeviceTool, StartOnADamagedRegistryNamesTheFileAndTheRecovery) {
    TestDevice dev;
    const fs::path file = dev.folder() / "registry.db";
    std::ofstream(file, std::ios::binary) << std::string(8192, 'x');
    ToolResult started = Tool(dev, {"start", "--headless"});
    EXPECT_EQ(started.status, 1);
    EXPECT_EQ(started.out, "");
    EXPECT_EQ(started.err, "zdevice: the registry database " + file.string() +
                               " is damaged; zreg recover rebuilds it and keeps the damaged "
                               "file\n");
    EXPECT_TRUE(DeviceDisplay(dev).empty()) << "no display was started";
}

TEST(DeviceTool, RefusesBadUseWithOneLineAndItsExitCode) {
    TestDevice dev;
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"fly"}, 2},
        {{"--bogus", "start"}, 2},
        {{"tap", "10"}, 2},
        {{"tap", "ten", "20"}, 2},
        {{"tap", "-5", "20"}, 2},
        {{"key"}, 2},
        {{"run"}, 2},
        {{"stop", "now"}, 2},
        {{"env", "now"}, 2},
        {{"start", "--fast"}, 2},
        {{"send", "CLASS"}, 2},
        {{"send", "CLASS", "Title", "Message", "x", "1"}, 2},
        // Device commands on a device that does not run.
        {{"tap", "10", "20"}, 1},
        {{"key", "Return"}, 1},
        {{"windows"}, 1},
        {{"screenshot", "x.png"}, 1},
        {{"rotate"}, 1},
        {{"run", "\\Windows\\a.exe"}, 1},
        {{"send", "CLASS", "Title", "Message"}, 1},
        {{"reset"}, 1},
        {{"env"}, 1},
        {{"stop"}, 1},
    };
    for (const Case& c : cases) {
        ToolResult r = Tool(dev, c.args);
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.status, c.status) << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
        EXPECT_EQ(r.err.rfind("zdevice: ", 0), 0u) << shown << ": " << r.err;
    }
    ToolResult help = Tool(dev, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("screenshot FILE.png"), std::string::npos);
}

TEST_F(StartedDevice, RefusesInputAndProgramsOutsideTheDevice) {
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"tap", "240", "10"}},
        {{"press", "10", "320"}},
        {{"key", "F13"}},
        {{"run", "\\..\\profile.ini"}},
        {{"run", "\\Windows\\missing.exe"}},
        {{"run", "missing.exe"}},
    };
    for (const Case& c : cases) {
        ToolResult r = Tool(dev, c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A file that is not a program.
    std::ofstream(dev.root() / "Windows" / "notes.exe") << "text";
    EXPECT_EQ(Tool(dev, {"run", "notes.exe"}).status, 1);
}

} // namespace
