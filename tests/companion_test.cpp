// The two companion programs as Zestaro uses them: started without
// arguments from the installation folder, found by class and title, ended by
// destroying that window.
#include "protocol.h"
#include "surface.h"
#include "test_device.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Every test of this program shares one display; each has a fresh device.
SharedDisplay sharedDisplay;

// built is the build-tree path handed to BuildPath; installed is the file name under the Zestaro
// folder and also the process name the snapshot must report; visible is the shown state the window
// must reach before the test goes on.
struct Companion {
    const char* built;
    const char* installed;
    const WCHAR* className;
    const WCHAR* title;
    bool visible;
};

class CompanionTest : public ::testing::TestWithParam<Companion> {};

TEST_P(CompanionTest, StartsWithItsWindowAndEndsWithIt) {
    const Companion& program = GetParam();
    TestDevice device;
    ASSERT_TRUE(sharedDisplay->ok());
    // The copy goes to the device's Program Files folder as seen from the host; its folder is
    // created first because copy_file does not create missing directories.
    fs::path installed = device.Host(std::string("\\Program Files\\Zestaro\\") + program.installed);
    fs::create_directories(installed.parent_path());
    fs::copy_file(BuildPath(program.built), installed);
    // No arguments, as Zestaro starts it.
    pid_t pid = Spawn(installed.string(), {});
    ASSERT_GT(pid, 0);
    HWND window = nullptr;
    // The window exists a moment before the program shows it.
    ASSERT_TRUE(WaitFor(
        [&] {
            window = FindWindow(program.className, program.title);
            // A match needs both the window and its visibility: for the hidden ShutKeyApp a
            // present but unshown window passes, for PowerGaugeApp only a shown one. Comparing
            // with FALSE turns the BOOL into a plain bool first.
            return window != nullptr && (IsWindowVisible(window) != FALSE) == program.visible;
        },
        10000));
    // The window must be top-level and belong to the spawned process itself, not to a helper it
    // started.
    EXPECT_EQ(GetParent(window), nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, DWORD(pid));

    // The process snapshot knows it by its device name.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    // dwSize has to be set before Process32First reads into the entry.
    entry.dwSize = sizeof entry;
    // Stays empty when the pid is absent from the snapshot, so the name check below fails rather
    // than passing silently.
    std::u16string name;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == DWORD(pid))
            name = entry.szExeFile;
    CloseToolhelp32Snapshot(snapshot);
    EXPECT_EQ(Utf8FromWide(name), program.installed);

    // Destroying the window must end the program: exit status 0 within 10 s, and no window left to
    // find.
    EXPECT_TRUE(DestroyWindow(window));
    int status = WaitExit(pid, 10000);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FindWindow(program.className, program.title), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CompanionTest,
    ::testing::Values(Companion{"tools/shutkey/ShutKeyApp", "ShutKeyApp.exe",
                                protocol::kShutKeyClass, protocol::kShutKeyTitle, false},
                      Companion{"tools/powergauge/PowerGaugeApp", "PowerGaugeApp.exe",
                                protocol::kPowerGaugeClass, protocol::kPowerGaugeTitle, true}),
    [](const auto& info) {
        // The test name is the installed name up to its first dot, e.g. "ShutKeyApp.exe" gives
        // "ShutKeyApp".
        std::string name = info.param.installed;
        return name.substr(0, name.find('.'));
    });

// Each pair becomes one file named by the key holding the value and a newline, e.g. capacity
// holding "50\n".
void WriteSupply(const fs::path& folder,
                 const std::vector<std::pair<std::string, std::string>>& values) {
    fs::create_directories(folder);
    for (const auto& [name, value] : values)
        std::ofstream(folder / name) << value << "\n";
}

// Colour of the strip's top row at x, once the gauge has drawn.
uint32_t StripPixel(int x) {
    platform::PixelBuffer screen;
    // 0xFFFFFFFF on a failed capture or an x past the screen; it can never equal a masked colour,
    // which is at most 0xFFFFFF.
    if (!platform::CaptureDisplay(&screen) || x >= screen.width)
        return 0xFFFFFFFF;
    return screen.pixels[x] & 0xFFFFFF;
}

struct PowerCase {
    const char* name;
    // Each entry is a supply folder such as BAT0 and the files written into it.
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> supplies;
    uint32_t left, right; // colours at 10% and at 90% of the width
};

class PowerGaugeTest : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerGaugeTest, ShowsTheBatteryLevelInAStripAcrossTheTop) {
    const PowerCase& c = GetParam();
    TestDevice device;
    ASSERT_TRUE(sharedDisplay->ok());
    fs::path program = device.Host("\\Program Files\\Zestaro\\PowerGaugeApp.exe");
    fs::create_directories(program.parent_path());
    fs::copy_file(BuildPath("tools/powergauge/PowerGaugeApp"), program);
    // The variable is set only around Spawn, so the gauge inherits it and later tests do not.
    fs::path supplies = device.folder() / "power";
    for (const auto& [name, values] : c.supplies)
        WriteSupply(supplies / name, values);
    setenv("ZESTARO_POWER_SUPPLY", supplies.c_str(), 1);
    pid_t pid = Spawn(program.string(), {});
    unsetenv("ZESTARO_POWER_SUPPLY");
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            // The assignment inside the condition keeps the found window for the checks below.
            return (window = FindWindow(protocol::kPowerGaugeClass, protocol::kPowerGaugeTitle)) !=
                   nullptr;
        },
        10000));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.top, 0);
    // 24 and 216 below are 10% and 90% of this 240-pixel width.
    EXPECT_EQ(rect.right - rect.left, 240);
    EXPECT_LE(rect.bottom - rect.top, 8);
    EXPECT_TRUE(
        WaitFor([&] { return StripPixel(24) == c.left && StripPixel(216) == c.right; }, 5000))
        << std::hex << StripPixel(24) << " " << StripPixel(216);
    DestroyWindow(window);
    // A gauge that does not exit cleanly is killed so it cannot outlive the test.
    if (WaitExit(pid, 10000) != 0)
        kill(pid, SIGKILL);
}

// Each battery level lies between 10% and 90%, so the left point falls on the filled part and the
// right on black; mains alone fills the whole strip.
INSTANTIATE_TEST_SUITE_P(
    Supplies, PowerGaugeTest,
    ::testing::Values(
        PowerCase{"DrainingBatteryAtHalf",
                  {{"BAT0", {{"type", "Battery"}, {"capacity", "50"}, {"status", "Discharging"}}},
                   {"AC", {{"type", "Mains"}, {"online", "0"}}}},
                  0xF0A000,
                  0x000000},
        PowerCase{"LowBattery",
                  {{"BAT0", {{"type", "Battery"}, {"capacity", "15"}, {"status", "Discharging"}}}},
                  0xE00000,
                  0x000000},
        PowerCase{"ChargingBattery",
                  {{"BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Charging"}}}},
                  0x00B000,
                  0x000000},
        PowerCase{"MainsWithoutBattery",
                  {{"AC", {{"type", "Mains"}, {"online", "1"}}}},
                  0x00B000,
                  0x00B000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
