/*
 * Drives an installed device from a test through the device tool. StartDevice writes the profile,
 * installs, switches the debug log on, starts the device headless and takes DISPLAY from the
 * device's "display" file. Stop stops the device and then waits for every pid that StartProgram
 * recorded. The member WaitExit removes each pid it waits for from started_, which is what lets
 * the loops in Stop and EndPrograms end. Log, Count and WaitLog reread the file named by logName
 * on every call.
 */
#include "zestaro_device.h"

#include "device.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace testing_support {

size_t Occurrences(const std::string& text, const std::string& line) {
    size_t n = 0;
    // The search resumes one character past each hit, so overlaps count: "aa" occurs 3 times in
    // "aaaa". An empty `line` matches at every position, giving the text's size plus one.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        n++;
    return n;
}

ZestaroDevice::~ZestaroDevice() {
    Stop();
}

void ZestaroDevice::StartDevice(int width, int height) {
    if (width > 0 && height > 0) {
        device::Profile profile;
        // The read's result is not checked; only the two size fields are changed before the
        // profile is written back.
        device::ReadProfile(device::ProfileFile(), &profile);
        profile.screenWidth = width;
        profile.screenHeight = height;
        ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
        // Reloaded after the write so this process's GetProfile, used by SoftOk and SoftMenu, sees
        // the new size.
        device::ReloadProfile();
    }
    ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
    ASSERT_EQ(installed.status, 0) << installed.err;
    DWORD one = 1;
    // Switched on before the device starts so its programs write the logs WaitLog reads; the
    // write's result is not checked.
    WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, sizeof one);
    ToolResult started = Tool({"start", "--headless"});
    ASSERT_EQ(started.status, 0) << started.err;
    // Set only after a successful start, so Stop sends "stop" only to a running device; a failed
    // ASSERT returns before this line.
    running_ = true;
    std::string display;
    // Reads the first word of the file, e.g. ":12".
    std::ifstream(dev.folder() / "display") >> display;
    ASSERT_FALSE(display.empty());
    setenv("DISPLAY", display.c_str(), 1);
}

void ZestaroDevice::Stop() {
    if (running_)
        Tool({"stop"}); // ends every program of the device
    running_ = false;
    // Each WaitExit removes the front pid, so the loop ends even when a wait times out and the
    // program is killed.
    while (!started_.empty()) {
        pid_t pid = started_.front();
        if (WaitExit(pid, 5000) < 0)
            ADD_FAILURE() << "process " << pid << " did not end with the device";
    }
}

void ZestaroDevice::EndPrograms(int timeoutMs) {
    // Same draining as in Stop, but a program that had to be killed adds no failure.
    while (!started_.empty())
        WaitExit(started_.front(), timeoutMs);
}

pid_t ZestaroDevice::StartProgram(const std::string& devicePath,
                                  const std::vector<std::string>& args) {
    pid_t pid = Spawn(dev.Host(devicePath).string(), args);
    EXPECT_GT(pid, 0) << devicePath;
    // A failed Spawn's -1 is not recorded, so Stop never waits on it.
    if (pid > 0)
        started_.push_back(pid);
    return pid;
}

int ZestaroDevice::WaitExit(pid_t pid, int timeoutMs) {
    // Every copy of the pid is forgotten before the wait, whatever the wait returns.
    started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
    return testing_support::WaitExit(pid, timeoutMs);
}

void ZestaroDevice::StartZestaro() {
    zestaro = StartProgram("\\Program Files\\Zestaro\\Zestaro.exe");
    ASSERT_GT(zestaro, 0);
    ASSERT_TRUE(WaitLog("Window [ZESTARO][Zestaro]", 20000)) << Log();
    std::string log = Log();
    size_t at = log.find("height = ");
    ASSERT_NE(at, std::string::npos) << log;
    // Takes the number after the 9 characters of "height = " at its first occurrence, e.g. "height
    // = 26" gives 26.
    taskbar = std::stoi(log.substr(at + 9));
}

ToolResult ZestaroDevice::Tool(std::vector<std::string> args) {
    return RunDeviceTool(dev, std::move(args));
}

void ZestaroDevice::Do(std::vector<std::string> args) {
    ToolResult r = Tool(args);
    // args[0] names the command in the failure message.
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
}

void ZestaroDevice::Tap(int x, int y) {
    Do({"tap", std::to_string(x), std::to_string(y)});
}

void ZestaroDevice::Key(const std::string& name) {
    Do({"key", name});
}

void ZestaroDevice::SoftOk() {
    device::Profile screen = device::GetProfile();
    // Taps an eighth of the width from the left and 8 pixels above the bottom: (30, 312) on 240 x
    // 320. SoftMenu mirrors this to (210, 312).
    Tap(screen.screenWidth / 8, screen.screenHeight - 8);
}

void ZestaroDevice::SoftMenu() {
    device::Profile screen = device::GetProfile();
    Tap(screen.screenWidth - screen.screenWidth / 8, screen.screenHeight - 8);
}

bool ZestaroDevice::HasWindow(const std::string& className) {
    // The tabs around the name keep "Zestaro" from matching a class such as "ZestaroX" in the
    // tool's tab-separated output.
    return Tool({"windows"}).out.find("\t" + className + "\t") != std::string::npos;
}

Png ZestaroDevice::Screenshot(const std::string& name) {
    fs::path file = dev.folder() / (name + ".png");
    Png png;
    EXPECT_EQ(Tool({"screenshot", file.string()}).status, 0);
    EXPECT_TRUE(ReadPng(file, &png));
    // copy_file throws when the ZESTARO_SHOTS folder does not exist.
    if (const char* keep = getenv("ZESTARO_SHOTS"))
        fs::copy_file(file, fs::path(keep) / (name + ".png"), fs::copy_options::overwrite_existing);
    return png;
}

Png ZestaroDevice::SettledShot() {
    fs::path file = dev.folder() / "shot.png";
    Png png, last;
    bool settled = WaitFor(
        [&] {
            // A failed screenshot leaves `last` unchanged and counts as not settled.
            if (Tool({"screenshot", file.string()}).status != 0 || !ReadPng(file, &png))
                return false;
            // The first good shot only fills `last`; true needs two equal shots in a row. The shot
            // returned is the last one read, even when the screen never settled.
            bool same = !last.rgb.empty() && png == last;
            last = png;
            return same;
        },
        10000);
    EXPECT_TRUE(settled) << "the screen kept changing";
    return png;
}

std::string ZestaroDevice::Log() {
    return ReadFile(dev.root() / logName);
}

size_t ZestaroDevice::Count(const std::string& line) {
    return Occurrences(Log(), line);
}

bool ZestaroDevice::WaitLog(const std::string& line, int timeoutMs, size_t times) {
    // Each poll rereads the whole log and recounts from the start.
    return WaitFor([&] { return Count(line) >= times; }, timeoutMs);
}

} // namespace testing_support
