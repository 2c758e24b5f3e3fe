// Installing the suite into a device (zinstall), and the device's
// "iexplore.exe" handing pages to the host's browser.
#include "device.h"
#include "priority_right.h"
#include "support.h"
#include "wstr.h"

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::ReadFile;
using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::WaitExit;
using testing_support::WaitFor;

namespace {

void WriteFile(const fs::path& file, const std::string& text, bool executable = false) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    if (executable)
        fs::permissions(file, fs::perms::owner_all);
}

TEST(Install, PutsTheSuiteIntoANewDevice) {
    TestDevice scratch; // holds the build and source trees and the new device
    fs::path build = scratch.folder() / "build", source = scratch.folder() / "source";
    fs::path target = scratch.folder() / "new device";
    WriteFile(build / "tuner/Zestaro", "zestaro v1", true);
    WriteFile(build / "monitor/ZestaroMonitor", "monitor", true);
    WriteFile(build / "tools/shell32/shell32", "shell", true);
    WriteFile(source / "common/strings/strings.en.xml", "en");
    WriteFile(source / "common/strings/strings.def.xml", "def");
    WriteFile(source / "common/strings/notes.txt", "not installed");
    WriteFile(source / "tuner/skin/images/logo.png", "png");
    WriteFile(source / "tuner/skin/help.html", "<html>");
    WriteFile(source / "benchmark/data/bmcompare.dat", "compare");
    // A new device first gets the factory settings of the source's factory.reg.
    WriteFile(source / "tools/install/factory.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\GWE]\n\"Animate\"=dword:00000001\n");

    auto install = [&] {
        return WaitExit(Spawn(BuildPath("tools/install/zinstall").string(),
                              {"--device", target.string(), "--build", build.string(), "--source",
                               source.string()}),
                        60000);
    };
    ASSERT_EQ(install(), 0);

    fs::path root = target / "root";
    fs::path folder = root / "Program Files" / "Zestaro";
    EXPECT_EQ(ReadFile(folder / "Zestaro.exe"), "zestaro v1");
    EXPECT_EQ(ReadFile(folder / "ZestaroMonitor.exe"), "monitor");
    EXPECT_EQ(ReadFile(root / "Windows" / "shell32.exe"), "shell");
    EXPECT_NE(fs::status(folder / "Zestaro.exe").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_FALSE(fs::exists(folder / "Benchmark.exe")); // not built here
    EXPECT_EQ(ReadFile(folder / "strings" / "strings.en.xml"), "en");
    EXPECT_EQ(ReadFile(folder / "strings" / "strings.def.xml"), "def");
    EXPECT_FALSE(fs::exists(folder / "strings" / "notes.txt"));
    EXPECT_EQ(ReadFile(folder / "Images" / "logo.png"), "png");
    EXPECT_EQ(ReadFile(folder / "help.html"), "<html>");
    EXPECT_EQ(ReadFile(folder / "bmcompare.dat"), "compare");
    EXPECT_TRUE(fs::is_directory(root / "Windows" / "StartUp"));
    EXPECT_TRUE(fs::exists(target / "profile.ini"));

    device::SetFolder(target);
    WCHAR path[MAX_PATH] = {};
    EXPECT_TRUE(
        ReadMachineValue(ProductKey, u"InstallPath", REG_SZ, path, sizeof path, sizeof path));
    EXPECT_EQ(std::u16string(path), u"\\Program Files\\Zestaro");
    DWORD animate = 0;
    EXPECT_TRUE(ReadMachineValue(u"SYSTEM\\GWE", u"Animate", REG_DWORD, &animate, 4, 4));
    EXPECT_EQ(animate, 1u);

    // Installing again replaces the programs and keeps the registry: the
    // factory settings are not imported over the device's own.
    DWORD one = 1, zero = 0;
    WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, 4);
    WriteMachineValue(u"SYSTEM\\GWE", u"Animate", REG_DWORD, &zero, 4);
    WriteFile(build / "tuner/Zestaro", "zestaro v2", true);
    ASSERT_EQ(install(), 0);
    EXPECT_EQ(ReadFile(folder / "Zestaro.exe"), "zestaro v2");
    DWORD debug = 0;
    EXPECT_TRUE(ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &debug, 4, 4));
    EXPECT_EQ(debug, 1u);
    EXPECT_TRUE(ReadMachineValue(u"SYSTEM\\GWE", u"Animate", REG_DWORD, &animate, 4, 4));
    EXPECT_EQ(animate, 0u);

    EXPECT_EQ(WaitExit(Spawn(BuildPath("tools/install/zinstall").string(), {"--bogus"}), 60000), 2);
}

// The right to raise priorities is the installed package's alone: a device
// is never granted one, and a device file found carrying one (left by an
// older grant) is replaced by a file without it.
class PriorityRight : public ::testing::Test {
  protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "setting a capability needs root";
        WriteFile(build / "monitor/ZestaroMonitor", "monitor", true);
        WriteFile(build / "tuner/Zestaro", "zestaro", true);
    }

    testing_support::ToolResult Zinstall(const fs::path& device, std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", device.string(), "--build", build.string()});
        return testing_support::RunTool(BuildPath("tools/install/zinstall").string(), args, 60000);
    }
    fs::path Monitor(const fs::path& device) {
        return device / "root" / "Program Files" / "Zestaro" / "ZestaroMonitor.exe";
    }
    bool CarriesCapability(const fs::path& file) {
        return getxattr(file.c_str(), "security.capability", nullptr, 0) >= 0;
    }

    TestDevice scratch;
    fs::path build = scratch.folder() / "build";
    fs::path device = scratch.folder() / "device";
};

TEST_F(PriorityRight, NoDeviceFileKeepsACapability) {
    for (const char* grant : {"--allow-priorities", "--revoke-priorities"}) {
        EXPECT_EQ(Zinstall(device, {grant}).status, 2) << grant;
    }
    ASSERT_EQ(Zinstall(device, {}).status, 0);
    fs::path monitor = Monitor(device);
    EXPECT_FALSE(CarriesCapability(monitor));

    // As an older grant left it: the same bytes, with CAP_SYS_NICE.
    const unsigned char bytes[20] = {1, 0, 0, 2, 0, 0, 1 << (CAP_SYS_NICE - 16), 0};
    ASSERT_EQ(setxattr(monitor.c_str(), "security.capability", bytes, sizeof bytes, 0), 0);
    ASSERT_EQ(Zinstall(device, {}).status, 0);
    EXPECT_FALSE(CarriesCapability(monitor));
    EXPECT_EQ(ReadFile(monitor), "monitor");
}

// Where a right may come from: a root-owned file in folders that root alone
// may change, up to "/".
TEST(PriorityRightSource, OnlyARootOwnedPathCounts) {
    TestDevice scratch;
    fs::path person = scratch.folder() / "person";
    fs::create_directories(person);
    WriteFile(person / "monitor", "x", true);
    WriteFile(scratch.folder() / "group-writable", "x", true);
    chmod((scratch.folder() / "group-writable").c_str(), 0775);
    ASSERT_EQ(chown(person.c_str(), 65534, 65534), 0);
    const struct {
        std::string path;
        bool trusted;
    } cases[] = {
        {"/usr/bin/env", true},
        {(person / "monitor").string(), false},                 // a person's folder above it
        {(scratch.folder() / "group-writable").string(), false}, // the file itself writable
        {"/tmp", false},                                          // not a file
        {"relative/monitor", false},
    };
    for (const auto& c : cases) {
        std::string why;
        bool trusted = device::RootOwnedPath(c.path, &why);
        EXPECT_EQ(trusted, c.trusted) << c.path << ": " << why;
        EXPECT_EQ(why.empty(), c.trusted) << c.path;
    }
}

// A stand-in for the host's xdg-open that records what it was given and what
// the file it was given holds. Before that it runs "before-open" when the
// test has put one beside it: the moment when a host browser would open the
// page by its name.
class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dev.Host("\\Windows"));
        fs::copy_file(BuildPath("tools/iexplore/iexplore"), dev.Host("\\Windows\\iexplore.exe"));
        WriteFile(dev.Host("\\Program Files\\Zestaro\\help.html"), "<html>");
        WriteFile(bin / "xdg-open",
                  "#!/bin/sh\n[ -x \"" + (bin / "before-open").string() + "\" ] && \"" +
                      (bin / "before-open").string() + "\"\n" +
                      "{ printf '%s\\n' \"$#\" \"$@\"; cat \"$1\" 2>/dev/null; } > \"" +
                      record.string() + ".new\"\n" + "mv \"" + record.string() + ".new\" \"" +
                      record.string() + "\"\n",
                  true);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
        // The private copies go below the device folder, which the test removes.
        setenv("TMPDIR", copies.c_str(), 1);
        fs::create_directories(copies);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("TMPDIR");
    }

    // Runs iexplore.exe with one argument and returns what xdg-open got and
    // read (empty when it was not started).
    std::string Open(const std::string& page) {
        fs::remove(record);
        int exitCode = WaitExit(Spawn(dev.Host("\\Windows\\iexplore.exe").string(), {page}), 60000);
        EXPECT_EQ(exitCode, 0);
        return fs::exists(record) ? ReadFile(record) : "";
    }

    // The record of a device page handed over: "1", the copy's path, and
    // the copy's bytes. Checks that the copy is private and not the page.
    std::string Handed(const std::string& page) {
        std::istringstream lines(Open(page));
        std::string count, copy;
        std::getline(lines, count);
        std::getline(lines, copy);
        EXPECT_EQ(count, "1") << page;
        EXPECT_EQ(fs::path(copy).parent_path().parent_path(), copies) << copy;
        EXPECT_EQ(fs::path(copy).extension(), fs::path(page).extension()) << copy;
        if (!copy.empty())
            EXPECT_EQ(fs::status(fs::path(copy).parent_path()).permissions() & fs::perms::all,
                      fs::perms::owner_all);
        std::stringstream rest;
        rest << lines.rdbuf();
        return rest.str();
    }

    TestDevice dev;
    fs::path bin = dev.folder() / "bin";
    fs::path copies = dev.folder() / "tmp";
    fs::path record = dev.folder() / "opened";
    std::string savedPath;
};

TEST_F(BrowserTest, HandsDevicePagesAndWebAddressesToTheHostBrowser) {
    EXPECT_EQ(Handed("\\Program Files\\Zestaro\\help.html"), "<html>");
    EXPECT_EQ(Open("https://example.org/a b;c"), "1\nhttps://example.org/a b;c\n");

    // As Zestaro opens help: through the shell, with the path as parameter.
    fs::remove(record);
    ASSERT_TRUE(LaunchProgram(u"iexplore.exe", u"\\Program Files\\Zestaro\\help.html"));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }, 60000));
    EXPECT_NE(ReadFile(record).find("\n<html>"), std::string::npos) << ReadFile(record);
}

// The browser opens what it is given later, in another process: a link
// swapped in for the page by then must not lead it to a host file.
TEST_F(BrowserTest, ALinkSwappedInForThePageIsNeverFollowed) {
    fs::path secret = dev.folder() / "secret.txt";
    WriteFile(secret, "host secret");
    fs::path help = dev.Host("\\Program Files\\Zestaro\\help.html");
    WriteFile(bin / "before-open",
              "#!/bin/sh\nrm -f \"" + help.string() + "\"\nln -s \"" + secret.string() + "\" \"" +
                  help.string() + "\"\n",
              true);
    EXPECT_EQ(Handed("\\Program Files\\Zestaro\\help.html"), "<html>");
    ASSERT_TRUE(fs::is_symlink(help)); // the swap did happen
    fs::remove(bin / "before-open");

    // Links out of the device, at the page or at a folder above it, and what
    // is no plain file, are not opened at all.
    fs::create_directories(dev.Host("\\Windows"));
    fs::create_symlink(dev.folder(), dev.Host("\\Windows\\Host"));
    ASSERT_EQ(::mkfifo(dev.Host("\\My Documents\\pipe.html").c_str(), 0600), 0);
    for (const char* page : {"\\Program Files\\Zestaro\\help.html", "\\Windows\\Host\\secret.txt",
                             "\\My Documents\\pipe.html", "\\Windows"})
        EXPECT_EQ(Open(page), "") << page;
}

TEST_F(BrowserTest, IgnoresWhatItDoesNotOpen) {
    for (const char* page : {"--help", "\\Program Files\\Zestaro\\missing.html",
                             "\\..\\profile.ini", "javascript:alert(1)", "", "file:///etc/passwd"})
        EXPECT_EQ(Open(page), "") << page;
    setenv("PATH", "/nonexistent", 1); // no browser at all: nothing, quietly
    EXPECT_EQ(Open("https://example.org"), "");
}

} // namespace
