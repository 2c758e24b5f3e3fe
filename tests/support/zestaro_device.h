// Zestaro installed on a fresh headless device, driven as a person drives
// it: programs started on the device, taps and keys through the device tool,
// screenshots, and the programs' debug logs.
#pragma once

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// How often `line` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& line);

// A test fixture holds one as a base and calls StartDevice() in SetUp and
// Stop() in TearDown:
//
//   class MyTest : public ::testing::Test, protected ZestaroDevice {
//       void SetUp() override { StartDevice(); }
//       void TearDown() override { Stop(); }
//   };
//
// The helpers fail the current test (non-fatally, or fatally where a test
// cannot go on) when the device tool does not do what it is asked.
class ZestaroDevice {
  public:
    ZestaroDevice() = default;
    ~ZestaroDevice();
    ZestaroDevice(const ZestaroDevice&) = delete;
    ZestaroDevice& operator=(const ZestaroDevice&) = delete;

    // Installs Zestaro with its debug log switched on, starts the device
    // headless and points DISPLAY at its display. A screen size, when given,
    // is written into the device's profile first; otherwise the profile's
    // own (240 x 320) stands. Check HasFatalFailure() after it.
    void StartDevice(int width = 0, int height = 0);
    // Stops the device, which ends its programs; a program started through
    // StartProgram() that outlives it fails the test. Safe to call twice.
    void Stop();
    // Gives each program started through StartProgram() `timeoutMs` to end by itself,
    // then kills it.
    void EndPrograms(int timeoutMs);

    // Starts a program of the device by its device path, no shell; it is
    // waited for when the device stops.
    pid_t StartProgram(const std::string& devicePath, const std::vector<std::string>& args = {});
    // Waits for a program started through StartProgram(), as testing_support::WaitExit
    // does (killed after timeoutMs), and forgets it.
    int WaitExit(pid_t pid, int timeoutMs);
    // Starts Zestaro and waits for its window; sets `zestaro` and `taskbar`
    // (the taskbar height Zestaro logged). Check HasFatalFailure() after it.
    void StartZestaro();

    // The device tool, and the device tool that must succeed.
    ToolResult Tool(std::vector<std::string> args);
    void Do(std::vector<std::string> args);
    void Tap(int x, int y);
    void Key(const std::string& name);
    // The left soft key ("OK") and the right one (the menu).
    void SoftOk();
    void SoftMenu();
    // Whether a top-level window of the class is on the device's display
    // (asked through the device tool: a test program may have connected to
    // another test's display before).
    bool HasWindow(const std::string& className);

    // The screen now. With ZESTARO_SHOTS naming a folder, a copy is kept
    // there as <name>.png for a look by eye.
    Png Screenshot(const std::string& name = "shot");
    // The screen once it has stopped changing: screenshots until two in a
    // row are the same.
    Png SettledShot();

    // The debug log of the program this fixture watches (`logName` below the
    // device root), how often a line stands in it, and a wait for it to stand
    // there `times` times.
    std::string Log();
    size_t Count(const std::string& line);
    bool WaitLog(const std::string& line, int timeoutMs = 20000, size_t times = 1);

    TestDevice dev;
    std::string logName = "ZT.gui.txt";
    pid_t zestaro = -1;
    int taskbar = 0;

  private:
    bool running_ = false;
    std::vector<pid_t> started_;
};

} // namespace testing_support
