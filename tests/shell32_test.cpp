// The device shell on a device started by the device tool: the taskbar, the
// StartUp programs, and the soft reset asked for through KernelIoControl.
#include "display_authority.h"
#include "protocol.h"
#include "pkfuncs.h"
#include "shellapi.h"
#include "winbase.h"
#include "wstr.h"

#include "run_tool.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::ProcessRunning;
using testing_support::ReadFile;
using testing_support::RunTool;
using testing_support::TestDevice;
using testing_support::ToolResult;
using testing_support::WaitFor;

namespace {

// Runs the device tool against this device with a 30 second limit unless the caller gives another.
ToolResult Tool(const TestDevice& dev, std::vector<std::string> args, int timeoutMs = 30000) {
    return testing_support::RunDeviceTool(dev, std::move(args), timeoutMs);
}

// Device path at which InstallFixture puts the fixture; the StartUp shortcuts and RunFixture both
// start it by this name.
const char* const kFixture = "\\Program Files\\Test\\fixture.exe";

// Creates the folder first so the copy cannot fail for want of it, and overwrites so a leftover
// copy never stays in place.
void InstallFixture(const TestDevice& dev) {
    fs::create_directories(dev.root() / "Program Files" / "Test");
    fs::copy_file(BuildPath("tools/fixture/zfixture"),
                  dev.root() / "Program Files" / "Test" / "fixture.exe",
                  fs::copy_options::overwrite_existing);
}

// The pids of the "ready pid=N" lines of a fixture log, in order.
std::vector<pid_t> ReadyPids(const fs::path& log) {
    std::vector<pid_t> pids;
    std::string text = ReadFile(log);
    // Each search starts one past the last match, so each line counts once; the 10 skips "ready
    // pid=" and stoi reads the leading digits, so "ready pid=41\nready pid=57" gives {41, 57}.
    for (size_t at = text.find("ready pid="); at != std::string::npos;
         at = text.find("ready pid=", at + 1))
        pids.push_back(std::stoi(text.substr(at + 10)));
    return pids;
}

// The process of the taskbar in the tool's window list ("0x.. <pid>\t...").
pid_t ShellPid(const std::string& listed) {
    // Only a visible taskbar matches; with no such line the caller gets -1.
    size_t taskbar = listed.find("\tvisible\tHHTaskbar\t\n");
    if (taskbar == std::string::npos)
        return -1;
    // The line starts after the newline before the match, or at 0 when the taskbar is the first
    // line; stoi then reads the number after that line's first tab.
    size_t line = listed.rfind('\n', taskbar);
    line = line == std::string::npos ? 0 : line + 1;
    return std::stoi(listed.substr(listed.find('\t', line) + 1));
}

// Screen rectangle of the "HHTaskbar" window, as "x,y WxH"; empty when none.
std::string TaskbarGeometry(const std::string& displayName) {
    // Without a display connection the result is empty, which matches no expected geometry.
    Display* x = device::OpenXDisplay(displayName); // with the device's cookie
    if (x == nullptr)
        return {};
    std::string found;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // Only top-level windows are searched; if several carry the taskbar class, the last one found
    // wins.
    XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
        XClassHint hint = {nullptr, nullptr};
        if (!XGetClassHint(x, children[i], &hint))
            continue;
        if (hint.res_class != nullptr &&
            std::string(hint.res_class) == Utf8FromWide(protocol::kTaskbarClass)) {
            XWindowAttributes a;
            XGetWindowAttributes(x, children[i], &a);
            // Gives a string such as "0,0 240x26", the form the tests compare against.
            found = std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                    std::to_string(a.width) + "x" + std::to_string(a.height);
        }
        // Both hint strings are freed for every window whose hint was read, matching or not.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    if (children)
        XFree(children);
    XCloseDisplay(x);
    return found;
}

// Each test gets a fresh device; Start must run before any tool command that needs it running, and
// it also fills in display.
class ShellTest : public ::testing::Test {
  protected:
    // Starts the device headless; a profile size other than 240 x 320 first.
    void Start(int width = 240, int height = 320) {
        // The profile is written before the start command so the device comes up at that size; the
        // temporary stream is flushed and closed at the end of the statement.
        std::ofstream(dev.folder() / "profile.ini") << "screen=" << width << "x" << height << "\n";
        ToolResult started = Tool(dev, {"start", "--headless"});
        ASSERT_EQ(started.status, 0) << started.err;
        // The display name comes from a file the tool writes at start; TaskbarGeometry connects to
        // it.
        std::ifstream(dev.folder() / "display") >> display;
    }
    // The result is ignored because a test may already have stopped the device itself.
    void TearDown() override { Tool(dev, {"stop"}); }

    // A StartUp shortcut that starts the fixture with the given arguments.
    void AddStartupFixture(const std::string& name, const std::string& arguments) {
        // The fixture path is quoted because "Program Files" holds a space, and the arguments
        // follow the closing quote.
        std::u16string target = u"\"" + WideFromUtf8(kFixture) + u"\" " + WideFromUtf8(arguments);
        std::u16string shortcut = u"\\Windows\\StartUp\\" + WideFromUtf8(name);
        ASSERT_TRUE(SHCreateShortcut(shortcut.c_str(), target.c_str()));
    }

    pid_t RunFixture(const std::vector<std::string>& arguments) {
        std::vector<std::string> args = {"run", kFixture};
        args.insert(args.end(), arguments.begin(), arguments.end());
        ToolResult run = Tool(dev, args);
        // On failure the pid is -1 and the test carries on with a recorded failure rather than
        // calling stoi on empty output.
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0 ? std::stoi(run.out) : -1;
    }

    TestDevice dev;
    std::string display;
};

// The taskbar is 26 high at 240 wide and 52 at 480 wide; after a turn only width and height of the
// screen swap.
TEST_F(ShellTest, TaskbarSpansTheTopOfTheScreenAndTurnsWithIt) {
    struct Case {
        int width, height;
        const char* before;
        const char* after;
    } cases[] = {
        {240, 320, "0,0 240x26", "0,0 320x26"},
        {480, 640, "0,0 480x52", "0,0 640x52"},
        {320, 240, "0,0 320x26", "0,0 240x26"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Each case writes a new profile and starts the device again, which needs the stop at the
        // end of the loop.
        Start(c.width, c.height);
        EXPECT_EQ(TaskbarGeometry(display), c.before);
        ASSERT_EQ(Tool(dev, {"rotate"}).status, 0);
        EXPECT_TRUE(WaitFor([&] { return TaskbarGeometry(display) == c.after; }, 5000))
            << TaskbarGeometry(display);

        // A second shell on the same device leaves at once.
        ToolResult second = Tool(dev, {"run", "\\Windows\\shell32.exe"});
        ASSERT_EQ(second.status, 0);
        EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(std::stoi(second.out)); }, 5000));
        std::string listed = Tool(dev, {"windows"}).out;
        // The taskbar class shows once exactly when its first and last positions in the list are
        // equal.
        EXPECT_EQ(listed.find(Utf8FromWide(protocol::kTaskbarClass)),
                  listed.rfind(Utf8FromWide(protocol::kTaskbarClass)))
            << listed;
        ASSERT_EQ(Tool(dev, {"stop"}).status, 0);
    }
}

TEST_F(ShellTest, ResetEndsTheDeviceProgramsAndStartsStartUpAgain) {
    InstallFixture(dev);
    fs::path startupLog = dev.folder() / "startup.log";
    // The log path is quoted so a folder name with spaces stays one argument.
    AddStartupFixture("Fixture.lnk",
                      "--log \"" + startupLog.string() + "\" --window STARTUP Started --hidden");
    Start();
    ASSERT_TRUE(WaitFor([&] { return ReadyPids(startupLog).size() == 1; }, 10000))
        << "the StartUp program runs once the device is up";
    pid_t startup = ReadyPids(startupLog)[0];

    // A program with a window (closes when asked), one without (ends on
    // SIGTERM) and one that ignores SIGTERM (needs SIGKILL).
    fs::path log = dev.folder() / "fixture.log";
    pid_t windowed = RunFixture({"--log", log.string(), "--window", "FIXTURE", "Fixture"});
    // sleep ends on SIGTERM; bash with an ignored TERM trap keeps running until SIGKILL.
    fs::copy_file("/bin/sleep", dev.root() / "Program Files" / "Test" / "sleeper.exe");
    fs::copy_file("/bin/bash", dev.root() / "Program Files" / "Test" / "stubborn.exe");
    ToolResult sleeper = Tool(dev, {"run", "\\Program Files\\Test\\sleeper.exe", "60"});
    ToolResult stubborn = Tool(dev, {"run", "\\Program Files\\Test\\stubborn.exe", "-c",
                                     "trap '' TERM; while :; do sleep 0.2; done"});
    ASSERT_EQ(sleeper.status, 0);
    ASSERT_EQ(stubborn.status, 0);
    ASSERT_TRUE(WaitFor([&] { return !ReadyPids(log).empty(); }, 10000));
    // The shell's pid is taken before the reset so it can be checked as the same process
    // afterwards.
    pid_t shell = ShellPid(Tool(dev, {"windows"}).out);
    ASSERT_GT(shell, 0);

    // The tool is a host program: it survives the reset and is told it is done.
    ToolResult reset = Tool(dev, {"reset"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_FALSE(ProcessRunning(windowed));
    EXPECT_FALSE(ProcessRunning(std::stoi(sleeper.out)));
    EXPECT_FALSE(ProcessRunning(std::stoi(stubborn.out)));
    EXPECT_FALSE(ProcessRunning(startup));
    std::string text = ReadFile(log);
    // The windowed fixture logs that it got WM_CLOSE and exited with 0, so the reset closed it
    // instead of killing it.
    EXPECT_NE(text.find("1 WM_CLOSE"), std::string::npos) << text;
    EXPECT_NE(text.find("exit 0"), std::string::npos) << "closed, not killed: " << text;

    // The StartUp program runs again; the shell and the display still run.
    ASSERT_TRUE(WaitFor([&] { return ReadyPids(startupLog).size() == 2; }, 10000));
    EXPECT_TRUE(ProcessRunning(ReadyPids(startupLog)[1]));
    std::string listed = Tool(dev, {"windows"}).out;
    // The same pid means the shell was not restarted by the reset.
    EXPECT_EQ(ShellPid(listed), shell) << listed;
    EXPECT_NE(listed.find("\thidden\tSTARTUP\tStarted\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("FIXTURE"), std::string::npos) << listed;
}

TEST_F(ShellTest, ADeviceProgramAskingForTheResetEndsWithTheOthers) {
    InstallFixture(dev);
    fs::path startupLog = dev.folder() / "startup.log";
    AddStartupFixture("Fixture.lnk",
                      "--log \"" + startupLog.string() + "\" --window STARTUP Started --hidden");
    Start();
    fs::path log = dev.folder() / "asker.log";
    pid_t asker = RunFixture(
        {"--log", log.string(), "--reset-on", "Fixture Reset", "--window", "ASKER", "Asker"});
    ASSERT_TRUE(WaitFor([&] { return !ReadyPids(log).empty(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return ReadyPids(startupLog).size() == 1; }, 10000));

    // The send returns although its receiver never answers: it ended, and
    // the tool says so instead of passing off a result.
    ToolResult sent = Tool(dev, {"send", "ASKER", "Asker", "Fixture Reset"});
    // Status 1 with this message means the tool noticed its receiver ended instead of inventing an
    // answer.
    EXPECT_EQ(sent.status, 1) << sent.err;
    EXPECT_NE(sent.err.find("went away before it answered"), std::string::npos) << sent.err;
    EXPECT_TRUE(WaitFor([&] { return !ProcessRunning(asker); }, 10000));
    // The asker never logs a return from its reset request, since it was ended first.
    EXPECT_EQ(ReadFile(log).find("reset returned"), std::string::npos) << ReadFile(log);
    EXPECT_TRUE(WaitFor([&] { return ReadyPids(startupLog).size() == 2; }, 10000));
}

TEST(KernelIoControl, RefusesWhatItCannotDo) {
    TestDevice dev;
    testing_support::TestDisplay display(240, 320, &dev); // a display without a shell
    ASSERT_TRUE(display.ok());
    // Starts at 77 so the check below shows the call wrote 0.
    DWORD returned = 77;
    SetLastError(0);
    // With a display but no shell running, the reboot request is refused as not supported.
    EXPECT_FALSE(KernelIoControl(IOCTL_HAL_REBOOT, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(returned, 0u);
    char buffer[16];
    // An unknown code is refused the same way, and a null count pointer is accepted.
    EXPECT_FALSE(
        KernelIoControl(0x01010000, buffer, sizeof buffer, buffer, sizeof buffer, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

} // namespace
