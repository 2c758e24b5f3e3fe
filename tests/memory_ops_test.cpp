// "Free memory" on a running device: Zestaro's memory page driven by keys,
// with device programs, a system program, programs on the never-close list
// and a program of the host on the device's display.
#include "pages/page.h"
#include "shell/app.h"
#include "tuning/tweaks.h"

#include "device.h"
#include "support.h"

#include "zestaro_device.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::ProcessRunning;
using testing_support::ReadFile;
using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::ToolResult;
using testing_support::WaitFor;

namespace {

// --- The figures ---

TEST(FreedMessage, NegativeAndUnmeasurableFiguresShowZero) {
    TestDevice dev; // no string files: both texts are empty
    struct Case {
        double freed;
        const char16_t* shown;
    } cases[] = {{-3.25, u" 0.000"},
                 {0.0, u" 0.000"},
                 {0.0004, u" 0.000"},
                 {2.5, u" 2.500"},
                 {1234.5678, u" 1234.568"}};
    for (const Case& c : cases) {
        WCHAR message[256];
        FormatFreedMessage(c.freed, message);
        EXPECT_EQ(std::u16string(message), c.shown) << c.freed;
    }
}

TEST(FreedMessage, HeapBytesOfAProcessThatIsGoneAreZero) {
    TestDevice dev;
    EXPECT_GT(ProcessHeapBytes(GetCurrentProcessId()), 0u);
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ProcessHeapBytes((DWORD)child), 0u);
}

// --- On a running device ---

class FreeMemory : public ::testing::Test, protected testing_support::ZestaroDevice {
  protected:
    void SetUp() override { StartDevice(); }
    void TearDown() override {
        if (host > 0) {
            kill(host, SIGTERM);
            testing_support::WaitExit(host, 5000);
        }
        Stop();
    }

    // A copy of the fixture program inside the device, started there with
    // one window; its pid.
    int RunApp(const std::string& folder, const std::string& name, const std::string& windowClass) {
        fs::path host = dev.root() / folder / name;
        fs::create_directories(host.parent_path());
        fs::copy_file(BuildPath("tools/fixture/zfixture"), host,
                      fs::copy_options::overwrite_existing);
        std::string devicePath = "\\" + folder + "\\" + name;
        for (char& c : devicePath)
            c = c == '/' ? '\\' : c;
        ToolResult run = Tool({"run", devicePath, "--window", windowClass, name});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(WaitFor([&] { return HasWindow(windowClass); }, 20000)) << windowClass;
        return run.status == 0 ? std::stoi(run.out) : -1;
    }

    // Zestaro on its memory page, the "Free memory" button focused.
    void OpenMemoryPage() {
        StartZestaro();
        ASSERT_FALSE(HasFatalFailure());
        Key("Down");
        Key("Return");
        ASSERT_TRUE(WaitLog("currp 2"));
    }

    // Presses the button and waits for the question.
    void AskToFreeMemory() {
        Key("Return");
        ASSERT_TRUE(WaitFor([&] { return HasWindow("MessageBox"); }, 20000));
    }

    pid_t host = -1;
};

TEST_F(FreeMemory, AnsweringNoChangesNothing) {
    int notes = RunApp("Program Files/Apps", "notes.exe", "NOTES");
    OpenMemoryPage();
    size_t lists = Count("GetProcessList");
    AskToFreeMemory();
    Key("Back");
    ASSERT_TRUE(WaitFor([&] { return !HasWindow("MessageBox"); }, 20000));
    // The program is still answering, and nothing happened meanwhile.
    EXPECT_TRUE(HasWindow("NOTES"));
    EXPECT_TRUE(ProcessRunning(notes));
    EXPECT_EQ(Count("memusage before"), 0u);
    EXPECT_EQ(Count("GetProcessList"), lists);
    EXPECT_FALSE(HasWindow("MessageBox"));
}

// Yes closes the device's ordinary programs and nothing else: not Zestaro,
// not a name on the never-close list (as a part of the name too), not a
// system program, not the device shell, not a program of the host.
TEST_F(FreeMemory, YesClosesOnlyTheDevicesOrdinaryPrograms) {
    RunApp("Program Files/Apps", "notes.exe", "NOTES");
    RunApp("Program Files/Apps", "calc.exe", "CALC");
    RunApp("Program Files/Apps", "repllog.exe", "REPLLOG");
    RunApp("Program Files/Apps", "MyShutKeyApp.exe", "SHUTKEYCOPY");
    RunApp("Windows", "tmail.exe", "TMAIL");
    fs::path peerLog = dev.folder() / "peer.log";
    host = Spawn(BuildPath("tests/programs/window_peer").string(),
                 {"--log", peerLog.string(), "--class", "HOSTAPP", "--title", "Host"});
    ASSERT_TRUE(WaitFor([&] { return HasWindow("HOSTAPP"); }, 20000));

    OpenMemoryPage();
    AskToFreeMemory();
    Key("Return");
    ASSERT_TRUE(WaitLog("mem freed")) << Log();
    // The result box.
    ASSERT_TRUE(WaitFor([&] { return HasWindow("MessageBox"); }, 20000));
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return !HasWindow("MessageBox"); }, 20000));

    EXPECT_TRUE(WaitFor([&] { return !HasWindow("NOTES") && !HasWindow("CALC"); }, 20000));
    for (const char* kept : {"REPLLOG", "SHUTKEYCOPY", "TMAIL", "HOSTAPP", "HHTaskbar", "ZESTARO"})
        EXPECT_TRUE(HasWindow(kept)) << kept;
    EXPECT_TRUE(ProcessRunning(host));
    std::string log = Log();
    EXPECT_NE(log.find("this task will be closed title: notes.exe UsedMem: "), std::string::npos);
    EXPECT_NE(log.find("exename repllog.exe run 1 issystem? 0 haswind? 1 kill 0"),
              std::string::npos);
    EXPECT_NE(log.find("issystem? 1 haswind? 1 kill 1"), std::string::npos); // tmail.exe
    EXPECT_NE(log.find("not a device program, kept: window_peer"), std::string::npos);
    EXPECT_EQ(log.find("will be closed title: Zestaro.exe"), std::string::npos);
    EXPECT_NE(log.find("memusage after closing all apps"), std::string::npos);
}

} // namespace
