// Test fixtures: a fresh device folder and a private X display per test.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// A new, empty device under the system's temporary folder, made current for
// this process (device::SetFolder and ZESTARO_DEVICE for child processes).
// The folder is removed when the object goes away.
class TestDevice {
  public:
    TestDevice();
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path root() const { return folder_ / "root"; }
    // Host path of a device path such as "\\Windows\\StartUp".
    std::filesystem::path Host(const std::string& devicePath) const;

  private:
    std::filesystem::path folder_;
};

// An Xvfb server of its own (-displayfd picks a free number), its name put
// into DISPLAY and into the device folder's "display" file when a device is
// given. It lets in only clients with the test program's cookie: XAUTHORITY
// names a file holding it, and a device given gets it as its "xauthority".
// A `serverAuthority` given is the server's -auth file instead, for a server
// that takes another cookie. The server is stopped when the object goes away.
class TestDisplay {
  public:
    explicit TestDisplay(int width = 240, int height = 320, const TestDevice* device = nullptr,
                         const std::filesystem::path& serverAuthority = {});
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":12"

  private:
    pid_t server_ = -1;
    std::string name_;
};

// One display for a whole test program: the window system keeps one display
// connection per process, so every test of the program shares it. Declare one
// at namespace scope; the display starts before the first test and stops
// after the last. With `withDevice`, a device folder lives as long as the
// display and names it in its "display" file.
class SharedDisplay {
  public:
    SharedDisplay(int width = 240, int height = 320, bool withDevice = false);
    TestDisplay* operator->() const { return display_; }
    TestDevice* device() const { return device_; }

  private:
    friend class SharedDisplayEnvironment;
    int width_;
    int height_;
    bool withDevice_;
    TestDevice* device_ = nullptr;
    TestDisplay* display_ = nullptr;
};

// Whether this process may set a nice value below 0 (root or CAP_SYS_NICE),
// as raising a priority above normal needs.
bool MayRaisePriority();

// Whether this process's user may run the package's installed monitor with
// its right (installed, carrying CAP_SYS_NICE, the user in its group in
// this session): a device's monitor then hands itself over to it.
bool InstalledMonitorUsable();

// The nice value of every thread of a process, read from /proc (empty once
// it is gone), and whether there is at least one and all are at `nice`.
std::vector<int> ThreadNices(pid_t pid);
bool AllThreadsAt(pid_t pid, int nice);

// Starts a program with arguments, no shell; returns its pid or -1.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args);
// Waits up to timeoutMs for a child; returns its exit status (or -1 on
// timeout, after which the child is killed).
int WaitExit(pid_t pid, int timeoutMs);

// Path of a program built in this build tree, e.g. BuildPath("tools/zreg/zreg").
std::filesystem::path BuildPath(const std::string& relative);

// Polls `condition` every 10 ms until true or timeoutMs passed.
// The time a slow condition takes counts too.
template <typename F> bool WaitFor(F condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

} // namespace testing_support
