// The one route to device files: links planted at the names the device layer
// creates or replaces are never written through, and a link swapped while a
// program starts never starts a program outside the device.
#include "device.h"
#include "device_files.h"
#include "shellapi.h"
#include "support.h"
#include "tasks.h"
#include "winbase.h"
#include "wstr.h"

#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::TestDevice;

namespace {

std::u16string ModuleFile(const WCHAR* name) {
    return MakeModulePath(u"", name);
}

fs::path HostOf(const std::u16string& devicePath) {
    fs::path host;
    EXPECT_TRUE(device::HostPath(devicePath.c_str(), &host)) << Utf8FromWide(devicePath);
    return host;
}

// Each case plants links at the names one operation creates or replaces,
// all pointing at host files outside the device, runs the operation and
// checks what it left at the final name.
TEST(PlantedLinks, AreNeverWrittenThrough) {
    TestDevice dev;
    TestDevice elsewhere; // a folder outside the device
    struct Case {
        const char* what;
        std::vector<std::u16string> planted; // device paths of the links
        std::function<void()> run;
        std::u16string result; // device path of the file the operation makes
        std::string expected;  // its content; empty: no file there
    };
    std::memset(&TheTaskList, 0, sizeof TheTaskList);
    const std::u16string settings = ModuleFile(u"Settings.db");
    const Case cases[] = {
        {"SaveSettings",
         {settings + u".new", settings},
         [] { SaveSettings(); },
         settings,
         std::string(2, '\0')},
        {"SHCreateShortcut",
         {u"\\Windows\\StartUp\\a.lnk.new", u"\\Windows\\StartUp\\a.lnk"},
         [] { SHCreateShortcut(u"\\Windows\\StartUp\\a.lnk", u"\\Windows\\a.exe"); },
         u"\\Windows\\StartUp\\a.lnk",
         "14#\\Windows\\a.exe"},
        {"DebugLog",
         {u"\\ZT.gui.txt"},
         [] {
             DebugEnabled = 1;
             DebugLog(LOG_GUI, u"a line");
             DebugEnabled = 0;
         },
         u"",
         ""},
        {"CopyFile",
         {u"\\My Documents\\copy.txt"},
         [] { CopyFile(u"\\My Documents\\source.txt", u"\\My Documents\\copy.txt", FALSE); },
         u"",
         ""},
    };
    testing_support::WriteHostFile(dev.Host("\\My Documents\\source.txt"), "source");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<fs::path> victims;
        for (const auto& planted : c.planted) {
            fs::path victim = elsewhere.folder() / ("victim" + std::to_string(n++));
            testing_support::WriteHostFile(victim, "keep");
            fs::path link = HostOf(planted);
            fs::create_directories(link.parent_path());
            fs::create_symlink(victim, link);
            victims.push_back(victim);
        }
        c.run();
        for (const auto& victim : victims) {
            EXPECT_EQ(testing_support::ReadFile(victim), "keep") << victim;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(victim)));
        }
        if (!c.result.empty()) {
            fs::path made = HostOf(c.result);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(made))) << made;
            EXPECT_EQ(testing_support::ReadFile(made), c.expected);
            EXPECT_FALSE(fs::exists(fs::symlink_status(HostOf(c.result + u".new"))));
        }
    }
}

// Names are matched as on the device, links that stay inside the device are
// followed (also one written as an absolute host path into root/), and the
// files the route makes land where the device path says.
TEST(Route, MatchesNamesAndFollowsLinksOnlyInside) {
    TestDevice dev;
    testing_support::WriteHostFile(dev.Host("\\Data\\Notes.TXT"), "notes");
    fs::create_symlink("Data", dev.root() / "relative");
    fs::create_symlink(dev.root() / "Data", dev.root() / "absolute");
    fs::create_symlink("/etc", dev.root() / "out");
    fs::create_symlink("../../..", dev.root() / "Data" / "up");
    struct Case {
        const WCHAR* path;
        bool opens;
    } cases[] = {
        {u"\\data\\notes.txt", true},        {u"\\DATA\\\\Notes.TXT", true},
        {u"/Data/notes.txt", true},          {u"\\relative\\notes.txt", true},
        {u"\\absolute\\NOTES.txt", true},    {u"\\out\\passwd", false},
        {u"\\Data\\up\\etc\\passwd", false}, {u"\\Data\\..\\Data\\notes.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8FromWide(c.path));
        device::UniqueFd fd(device::OpenFile(c.path, O_RDONLY));
        EXPECT_EQ(fd.valid(), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(errno == EXDEV || errno == ELOOP) << std::strerror(errno);
        }
    }
    // A new file in a folder named in another case goes into that folder.
    device::UniqueFd made(device::OpenFile(u"\\data\\New.txt", O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(made.valid());
    EXPECT_TRUE(fs::exists(dev.Host("\\Data\\New.txt")));
    EXPECT_FALSE(fs::exists(dev.root() / "data"));
}

// A whole-file read takes plain files only; a FIFO planted at the name is
// refused at once instead of waiting for a writer that never comes.
TEST(Route, WholeFileReadRefusesWhatIsNotAPlainFile) {
    TestDevice dev;
    testing_support::WriteHostFile(dev.Host("\\Data\\page.htm"), "<html>");
    ASSERT_EQ(mkfifo(dev.Host("\\Data\\pipe.htm").c_str(), 0644), 0);
    struct Case {
        const WCHAR* path;
        bool reads;
    } cases[] = {{u"\\Data\\page.htm", true}, {u"\\Data\\pipe.htm", false}, {u"\\Data", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8FromWide(c.path));
        std::promise<bool> result;
        std::future<bool> read = result.get_future();
        std::thread reader([&] {
            std::vector<unsigned char> data;
            result.set_value(device::ReadWholeFile(c.path, &data, 1 << 20));
        });
        bool answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!answered) { // let the stuck reader go before failing
            int writer = open(dev.Host("\\Data\\pipe.htm").c_str(), O_WRONLY);
            close(writer);
        }
        reader.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(read.get(), c.reads);
    }
}

// Inside an open folder every name is one entry, seen as itself: a link is
// listed and deleted as a link and is never entered, whether it leads out of
// the device or stays inside it.
TEST(FolderAt, WorksOnEntriesAsThemselvesAndNeverFollowsALink) {
    TestDevice elsewhere; // a folder outside the device
    TestDevice dev;       // made current after it
    fs::path hostFile = elsewhere.folder() / "precious.txt";
    testing_support::WriteHostFile(hostFile, "keep");
    fs::path cache = dev.Host("\\Cache");
    testing_support::WriteHostFile(cache / "page.htm", "x");
    testing_support::WriteHostFile(cache / "locked.dat", "x");
    fs::permissions(cache / "locked.dat", fs::perms::owner_read);
    testing_support::WriteHostFile(cache / "sub" / "deep.htm", "x");
    testing_support::WriteHostFile(dev.Host("\\Data\\notes.txt"), "notes");
    fs::create_directory_symlink(elsewhere.folder(), cache / "to host");
    fs::create_symlink(hostFile, cache / "host file");
    fs::create_directory_symlink("../Data", cache / "to data");
    fs::create_directory_symlink(elsewhere.folder(), dev.root() / "escape");

    device::UniqueFd folder;
    EXPECT_FALSE(device::OpenFolder(u"\\escape", &folder));
    ASSERT_TRUE(device::OpenFolder(u"\\cache", &folder)); // names matched as on the device

    std::vector<device::FolderEntry> entries;
    ASSERT_TRUE(device::ListEntriesAt(folder, &entries));
    std::map<std::string, mode_t> kinds;
    for (const auto& entry : entries)
        kinds[entry.name] = entry.status.st_mode & S_IFMT;
    EXPECT_EQ(kinds, (std::map<std::string, mode_t>{{"host file", S_IFLNK},
                                                    {"locked.dat", S_IFREG},
                                                    {"page.htm", S_IFREG},
                                                    {"sub", S_IFDIR},
                                                    {"to data", S_IFLNK},
                                                    {"to host", S_IFLNK}}));

    struct Opening {
        const char* name;
        bool opens;
    } openings[] = {{"sub", true}, {"to host", false}, {"to data", false},
                    {"..", false}, {"sub/..", false},  {"page.htm", false}};
    for (const Opening& o : openings) {
        device::UniqueFd sub;
        EXPECT_EQ(device::OpenSubFolder(folder, o.name, &sub), o.opens) << o.name;
    }

    struct Deletion {
        const char* name;
        bool deleted;
        int error;
    } deletions[] = {{"page.htm", true, 0},         {"to host", true, 0},
                     {"host file", true, 0},        {"to data", true, 0},
                     {"locked.dat", false, EACCES}, {"sub", false, EISDIR},
                     {"../escape", false, EINVAL},  {"..", false, EINVAL}};
    for (const Deletion& d : deletions) {
        errno = 0;
        EXPECT_EQ(device::DeleteFileAt(folder, d.name), d.deleted) << d.name;
        if (!d.deleted)
            EXPECT_EQ(errno, d.error) << d.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(cache / d.name)), !d.deleted) << d.name;
    }
    // What the links pointed at is whole.
    EXPECT_EQ(testing_support::ReadFile(hostFile), "keep");
    EXPECT_TRUE(fs::exists(dev.Host("\\Data\\notes.txt")));
    EXPECT_TRUE(fs::is_symlink(dev.root() / "escape"));
    EXPECT_TRUE(fs::exists(cache / "sub" / "deep.htm"));
}

// A thread swaps a link between a program of the device and a program
// outside it while the other starts the link again and again: the program
// that runs is always the one found beneath root/, never the host's.
TEST(Launch, ALinkSwappedDuringStartsNeverRunsAHostProgram) {
    TestDevice dev;
    fs::path program = BuildPath("tests/programs/where_am_i");
    ASSERT_TRUE(fs::exists(program));
    fs::create_directories(dev.Host("\\Windows"));
    fs::copy_file(program, dev.Host("\\Windows") / "inside.exe");
    fs::path outside = dev.folder() / "outside.exe";
    fs::copy_file(program, outside);
    const fs::path link = dev.Host("\\Windows") / "race.exe";
    const fs::path spare = dev.folder() / "race.next";
    fs::create_symlink("inside.exe", link);

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (bool in = false; !stop; in = !in) {
            std::error_code ec;
            fs::remove(spare, ec);
            fs::create_symlink(in ? fs::path("inside.exe") : outside, spare, ec);
            fs::rename(spare, link, ec); // atomic: the name always holds a link
        }
    });
    int started = 0, hostRuns = 0, unclear = 0;
    for (int i = 0; i < 400; ++i) {
        device::ProgramLaunch launch;
        launch.program = u"\\Windows\\race.exe";
        launch.reap = false;
        pid_t pid = device::StartProgram(launch, nullptr, nullptr);
        if (pid < 0)
            continue;
        ++started;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        hostRuns += code == 3;
        unclear += code != 0 && code != 3;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(hostRuns, 0);
    EXPECT_EQ(unclear, 0);
    EXPECT_GT(started, 0); // the device's own program did run

    // The same for the shell's start and the device tool's: a link out of
    // the device is refused at once.
    fs::remove(link);
    fs::create_symlink(outside, link);
    SHELLEXECUTEINFO info{};
    info.cbSize = SHELLEXECUTEINFO_DEVICE_SIZE;
    info.lpFile = u"\\Windows\\race.exe";
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
}

} // namespace
