// The support library: install and module paths, registry values, launching
// programs, StartUp shortcuts and the debug log.
#include "device.h"
#include "shellapi.h"
#include "support.h"
#include "winbase.h"
#include "wstr.h"

#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::WaitExit;
using testing_support::WaitFor;

namespace {

void SetInstallPath(const std::u16string& path) {
    // The size is in bytes including the terminator: "\\Program Files\\Tuner" has 20 characters,
    // giving 42 bytes.
    ASSERT_TRUE(WriteMachineValue(ProductKey, u"InstallPath", REG_SZ, path.c_str(),
                                  static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))));
    // Clearing the kept path makes the next MakeInstallPath read the registry again.
    installPaths.installPath[0] = 0; // as in a new process
}

void ForgetInstallPath() {
    HKEY key = nullptr;
    // Opened with full access so the value can be deleted; a missing key leaves nothing to do.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, ProductKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValue(key, u"InstallPath");
        RegCloseKey(key);
    }
    installPaths.installPath[0] = 0;
}

// Copies this test program into the device under a device path, to run it
// there in one of its helper modes (see main).
fs::path InstallSelf(const TestDevice& dev, const std::string& devicePath) {
    fs::path target = dev.Host(devicePath);
    fs::create_directories(target.parent_path());
    // Copies the running executable, so the copy can take a helper mode chosen in main.
    fs::copy_file("/proc/self/exe", target, fs::copy_options::overwrite_existing);
    // Execute permission is needed: the launch tests refuse a file that lacks it.
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return target;
}

// --- Install and module paths ---

TEST(InstallPath, JoinsTheRegistryFolderWithSubFolderAndFile) {
    TestDevice dev;
    SetInstallPath(u"\\Program Files\\Tuner");
    struct Case {
        const WCHAR* subFolder;
        const WCHAR* file;
        const char16_t* expected;
    } cases[] = {
        {u"", u"ShutKeyApp.exe", u"\\Program Files\\Tuner\\ShutKeyApp.exe"},
        {u"Images", u"tvf_f1.jpg", u"\\Program Files\\Tuner\\Images\\tvf_f1.jpg"},
        {u"", u"", u"\\Program Files\\Tuner\\"},
        {nullptr, nullptr, u"\\Program Files\\Tuner\\"},
    };
    // A null sub-folder or file acts like an empty one, and an empty sub-folder adds no separator.
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(MakeInstallPath(ProductKey, c.subFolder, c.file)), c.expected);
    // Read once and kept: a later change shows only in a new process.
    WriteMachineValue(ProductKey, u"InstallPath", REG_SZ, u"\\Else", 12);
    // Still the first path, kept from the first read.
    EXPECT_EQ(std::u16string(MakeInstallPath(ProductKey, u"", u"a")), u"\\Program Files\\Tuner\\a");
}

TEST(InstallPath, MissingOrTooLongCountsAsEmptyAndIsAskedForAgain) {
    TestDevice dev;
    ForgetInstallPath();
    // With no value, the folder is empty; a sub-folder still keeps its leading backslash.
    EXPECT_EQ(std::u16string(MakeInstallPath(ProductKey, u"", u"ShutKeyApp.exe")), u"");
    EXPECT_EQ(std::u16string(MakeInstallPath(ProductKey, u"Images", u"tvf_f1.jpg")),
              u"\\Images\\tvf_f1.jpg");
    // Asking creates the product key.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, ProductKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // 260 characters do not fit the field: not cut to another folder.
    std::u16string tooLong = u"\\" + std::u16string(259, u'p');
    // "\\" plus 259 characters makes 260, which is 522 bytes with the terminator.
    ASSERT_TRUE(WriteMachineValue(ProductKey, u"InstallPath", REG_SZ, tooLong.c_str(),
                                  static_cast<DWORD>((tooLong.size() + 1) * 2)));
    EXPECT_EQ(std::u16string(MakeInstallPath(ProductKey, u"", u"x.exe")), u"");
    // The same text as 520 bytes, with no terminator, must also be rejected.
    ASSERT_TRUE(WriteMachineValue(ProductKey, u"InstallPath", REG_SZ, tooLong.c_str(),
                                  static_cast<DWORD>(tooLong.size() * 2))); // no terminator
    EXPECT_EQ(std::u16string(MakeInstallPath(ProductKey, u"", u"x.exe")), u"");

    // 259 characters fit; the joined result is cut to the buffer.
    std::u16string longest = tooLong.substr(0, 259);
    // The first 259 characters fit exactly, so nothing of "\\Images\\x.jpg" fits after them.
    ASSERT_TRUE(WriteMachineValue(ProductKey, u"InstallPath", REG_SZ, longest.c_str(),
                                  static_cast<DWORD>((longest.size() + 1) * 2)));
    std::u16string joined = MakeInstallPath(ProductKey, u"Images", u"x.jpg");
    EXPECT_EQ(joined.size(), 259u);
    EXPECT_EQ(joined, longest);
}

TEST(ModulePath, IsTheProgramFolderInsideTheDevice) {
    TestDevice dev;
    InstallSelf(dev, "\\Program Files\\Tuner\\Zestaro.exe");
    fs::path out = dev.folder() / "paths.txt";
    pid_t child = Spawn(dev.Host("\\Program Files\\Tuner\\Zestaro.exe").string(),
                        {"--module-paths", out.string()});
    // The copy prints its module paths into `out`; it runs inside the device as a program of its
    // own.
    ASSERT_EQ(WaitExit(child, 60000), 0);
    EXPECT_EQ(ReadFile(out), "\\Program Files\\Tuner\\\n"
                             "\\Program Files\\Tuner\\Images\\item.jpg\n"
                             "\\Program Files\\Tuner\\\\Settings.db\n");

    // The doubled backslash of an empty sub-folder reaches the same file.
    std::ofstream(dev.Host("\\Program Files\\Tuner\\Settings.db")) << "db";
    // The device path opens the file that was written through Host, doubled backslash and all.
    FILE* file = _wfopen(u"\\Program Files\\Tuner\\\\Settings.db", u"rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
}

// --- Registry values ---

TEST(RegistryValues, ReadLeavesDefaultsAndCopiesWhatFits) {
    TestDevice dev;
    DWORD value = 7;
    // The 7 shows that a missing key leaves the buffer untouched.
    EXPECT_FALSE(ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &value, 4, 4));
    EXPECT_EQ(value, 7u); // no key
    // Creates the key but not EnableDebug, so the second miss is for the value alone.
    WriteMachineValue(ProductKey, u"Other", REG_DWORD, &value, 4);
    EXPECT_FALSE(ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &value, 4, 4));
    EXPECT_EQ(value, 7u); // no value
    DWORD stored = 3;
    WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &stored, 4);
    EXPECT_TRUE(ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &value, 4, 4));
    EXPECT_EQ(value, 3u);

    // A 60-character string read with the size of the empty text as limit:
    // the whole string lands in the buffer and the result is false.
    std::u16string sixty(60, u'c');
    // 60 characters take 120 bytes, plus 2 for the terminator, which makes 122.
    WriteRegistryValue(HKEY_CURRENT_USER, u"Software\\X\\", u"Cache", REG_SZ, sixty.c_str(), 122);
    WCHAR text[260] = {};
    EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\X\\", u"Cache", REG_SZ, text,
                                   sizeof text, 2));
    EXPECT_EQ(std::u16string(text), sixty);
    // With 122 as the limit, the same read now reports true.
    EXPECT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, u"Software\\X\\", u"Cache", REG_SZ, text,
                                  sizeof text, 122));

    // Another type than expected: copied all the same (the about screen's
    // version text), result false.
    WriteMachineValue(ProductKey, u"Version", REG_SZ, u"1.2", 8);
    WCHAR version[255] = {};
    EXPECT_FALSE(ReadMachineValue(ProductKey, u"Version", REG_DWORD, version, sizeof version, 4));
    EXPECT_EQ(std::u16string(version), u"1.2");
}

TEST(RegistryValues, ReadNeverWritesPastTheBufferAndKeepsTextTerminated) {
    TestDevice dev;
    // guard is laid out after text, so writing past text's 16 bytes would show up in guard.
    struct Guarded {
        WCHAR text[8];
        WCHAR guard[4];
    } g;
    auto reset = [&] {
        std::fill(std::begin(g.text), std::end(g.text), u'd');
        // Seven 'd' and a terminator, so an untouched buffer reads "ddddddd".
        g.text[7] = 0;
        std::fill(std::begin(g.guard), std::end(g.guard), u'G');
    };
    auto guardIntact = [&] { return std::u16string(g.guard, 4) == u"GGGG"; };

    // Larger than the buffer: untouched.
    reset();
    // 10 characters plus the terminator make 22 bytes, against a 16-byte buffer.
    WriteMachineValue(u"T", u"Long", REG_SZ, u"0123456789", 22);
    EXPECT_FALSE(ReadMachineValue(u"T", u"Long", REG_SZ, g.text, sizeof g.text, 22));
    EXPECT_EQ(std::u16string(g.text), u"ddddddd");
    EXPECT_TRUE(guardIntact());

    // Exactly the buffer's size with no terminator: the last character
    // becomes the terminator.
    reset();
    // 8 characters in 16 bytes, exactly the buffer's size.
    WriteMachineValue(u"T", u"Full", REG_SZ, u"ABCDEFGH", 16);
    ReadMachineValue(u"T", u"Full", REG_SZ, g.text, sizeof g.text, 16);
    EXPECT_EQ(std::u16string(g.text), u"ABCDEFG");
    EXPECT_TRUE(guardIntact());

    // Shorter and unterminated: terminated right after the data.
    reset();
    // 4 bytes with no terminator. Without one written after them, the text would read "ABddddd".
    WriteMachineValue(u"T", u"Short", REG_SZ, u"AB", 4);
    EXPECT_TRUE(ReadMachineValue(u"T", u"Short", REG_SZ, g.text, sizeof g.text, 16));
    EXPECT_EQ(std::u16string(g.text), u"AB");

    // More than 520 bytes is never copied, however large the buffer.
    WCHAR big[400];
    std::fill(std::begin(big), std::end(big), u'z');
    big[399] = 0;
    std::u16string huge(300, u'h');
    // 300 characters make 602 bytes, over 520, while big holds 800 bytes.
    WriteMachineValue(u"T", u"Huge", REG_SZ, huge.c_str(), 602);
    EXPECT_FALSE(ReadMachineValue(u"T", u"Huge", REG_SZ, big, sizeof big, 602));
    EXPECT_EQ(big[0], u'z');
}

TEST(RegistryValues, WriteCreatesTheKeyAndReportsFailures) {
    TestDevice dev;
    DWORD one = 1;
    // A trailing backslash in the key path is accepted and creates the key.
    EXPECT_TRUE(
        WriteMachineValue(u"System\\StorageManager\\FATFS\\", u"EnableCache", REG_DWORD, &one, 4));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"System\\StorageManager\\FATFS", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // A value the registry refuses is not reported as written.
    std::u16string hugeName(20000, u'n');
    // A 20000-character value name is refused.
    EXPECT_FALSE(WriteMachineValue(u"K", hugeName.c_str(), REG_DWORD, &one, 4));

    // A sub-key path over 255 characters is refused, never cut to another key.
    std::u16string longPath = u"A\\" + std::u16string(300, u'b');
    // 2 + 300 characters exceed 255; the check below also confirms that no key "A" was created.
    EXPECT_FALSE(WriteMachineValue(longPath.c_str(), u"v", REG_DWORD, &one, 4));
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD value = 9;
    // The 9 shows the refused read left the value untouched.
    EXPECT_FALSE(ReadMachineValue(longPath.c_str(), u"v", REG_DWORD, &value, 4, 4));
    EXPECT_EQ(value, 9u);
}

// --- Launching ---

std::vector<std::string> ReadArguments(const fs::path& file) {
    // Each argument ends with a NUL, as RecordArguments writes them; text after the last NUL is
    // dropped. For example, "a\0b\0" gives {"a", "b"}.
    std::string all = ReadFile(file);
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t zero; (zero = all.find('\0', start)) != std::string::npos; start = zero + 1)
        arguments.push_back(all.substr(start, zero - start));
    return arguments;
}

// Starts a program through LaunchProgram and returns the arguments that the
// argument-recording copy of this test received (the last one is its device).
std::vector<std::string> LaunchAndRecord(const TestDevice& dev, const WCHAR* file,
                                         const WCHAR* parameters) {
    fs::path record = dev.folder() / "arguments";
    // The old record is removed first, so the wait sees only this launch's file. RecordArguments
    // renames a finished temporary file into place, so once the record exists it is complete.
    fs::remove(record);
    EXPECT_TRUE(LaunchProgram(file, parameters)) << Utf8FromWide(file);
    EXPECT_TRUE(WaitFor([&] { return fs::exists(record); }, 60000));
    return ReadArguments(record);
}

TEST(Launch, StartsDeviceProgramsWithArgumentsAsData) {
    TestDevice dev;
    InstallSelf(dev, "\\Windows\\argrecord.exe");
    fs::path marker = dev.folder() / "shell-ran";
    std::u16string metacharacters =
        u"semi;colon $(touch " + WideFromUtf8(marker.string()) + u") `id` | & > < *";
    // Exercises the splitting rules the expected list shows: runs of spaces separate arguments,
    // and quotes group words. Doubled quotes inside quotes give one quote, a trailing backslash
    // stays, and "" gives an empty argument.
    std::u16string parameters = u"plain  \"two words\" \"" + metacharacters +
                                u"\" \"say \"\"hi\"\"\" C:\\dir\\ \"\" \u00e4\u4e2d";

    std::vector<std::string> expected = {
        "plain",     "two words", Utf8FromWide(metacharacters), "say \"hi\"",
        "C:\\dir\\", "",          "\xC3\xA4\xE4\xB8\xAD",       dev.folder().string()};
    EXPECT_EQ(LaunchAndRecord(dev, u"argrecord.exe", parameters.c_str()), expected);
    EXPECT_FALSE(fs::exists(marker));

    // A quoted full path, a bare name without ".exe", no parameters.
    std::vector<std::string> onlyDevice = {dev.folder().string()};
    // Neither form passes any parameters, so only the device folder is recorded.
    EXPECT_EQ(LaunchAndRecord(dev, u"\"\\Windows\\argrecord.exe\"", u""), onlyDevice);
    EXPECT_EQ(LaunchAndRecord(dev, u"argrecord", nullptr), onlyDevice);

    // A shortcut starts its target with its own parameters first.
    ASSERT_TRUE(
        SHCreateShortcut(u"\\Windows\\StartUp\\rec.lnk", u"\"\\Windows\\argrecord.exe\" fromlink"));
    std::vector<std::string> viaLink = {"fromlink", "extra", dev.folder().string()};
    // The link's own parameter comes before the one given to LaunchProgram.
    EXPECT_EQ(LaunchAndRecord(dev, u"\\Windows\\StartUp\\rec.lnk", u"extra"), viaLink);
}

TEST(Launch, RefusesWhatIsNotAProgramOfTheDevice) {
    TestDevice dev;
    InstallSelf(dev, "\\Windows\\argrecord.exe");
    std::ofstream(dev.Host("\\My Documents\\notes.txt")) << "text";
    fs::path script = dev.Host("\\Windows\\plain.exe");
    // Run by a shell, this script would create "ran"; its permissions leave out execute.
    std::ofstream(script) << "#!/bin/sh\ntouch " << (dev.folder() / "ran").string() << "\n";
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    const WCHAR* refused[] = {
        u"\\Windows\\missing.exe",
        u"missing.exe",
        u"\\My Documents\\notes.txt",       // not executable
        u"\\Windows\\plain.exe",            // no execute permission
        u"\\Windows",                       // a folder
        u"\\..\\..\\bin\\sh",               // leaves the device
        u"/bin/sh",                         // a host path is a device path here
        u"\"\\Windows\\argrecord.exe\" -x", // text after the closing quote
        u"",
    };
    for (const WCHAR* file : refused)
        EXPECT_FALSE(LaunchProgram(file, u"")) << Utf8FromWide(file);
    // Neither the script nor the recorder ran for any refused entry.
    EXPECT_FALSE(fs::exists(dev.folder() / "ran"));
    EXPECT_FALSE(fs::exists(dev.folder() / "arguments"));

    SHELLEXECUTEINFO info{};
    info.cbSize = 12; // not a size the platform knows
    info.lpFile = u"\\Windows\\plain.exe";
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Launch, ReportsLikeThePlatform) {
    TestDevice dev;
    InstallSelf(dev, "\\Windows\\argrecord.exe");
    SHELLEXECUTEINFO info{};
    info.cbSize = SHELLEXECUTEINFO_DEVICE_SIZE;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = u"argrecord.exe";
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteEx(&info));
    // Following the platform's convention, an hInstApp above 32 means success.
    EXPECT_GT(reinterpret_cast<uintptr_t>(info.hInstApp), 32u);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    // Confirms the started copy actually ran.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(dev.folder() / "arguments"); }, 60000));

    // The same info is reused, so only the file differs from the successful call.
    info.lpFile = u"\\Windows\\missing.exe";
    EXPECT_FALSE(ShellExecuteEx(&info));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(info.hInstApp), static_cast<uintptr_t>(SE_ERR_FNF));
    EXPECT_EQ(info.hProcess, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// --- StartUp shortcuts ---

TEST(StartupShortcut, CreatesReplacesAndRemoves) {
    TestDevice dev;
    fs::path link = dev.Host("\\Windows\\StartUp\\ZestaroMonitor.lnk");
    const WCHAR* target = u"\"\\Program Files\\Zestaro\\ZestaroMonitor.exe\"";

    // Removing a shortcut that is not there does nothing.
    SetStartupShortcut(FALSE, nullptr, u"ZestaroMonitor.lnk");
    EXPECT_FALSE(fs::exists(link));
    // Counts the StartUp folder's entries; directory_iterator throws if the folder is missing, so
    // a new device must already have it.
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator()),
              0);

    SetStartupShortcut(TRUE, target, u"ZestaroMonitor.lnk");
    // The file is the target's length in characters, a '#', and the target: 41 characters plus two
    // quotes make 43.
    EXPECT_EQ(ReadFile(link), "43#\"\\Program Files\\Zestaro\\ZestaroMonitor.exe\"");
    WCHAR back[MAX_PATH];
    ASSERT_TRUE(SHGetShortcutTarget(u"\\Windows\\StartUp\\ZestaroMonitor.lnk", back, MAX_PATH));
    EXPECT_EQ(std::u16string(back), target);

    SetStartupShortcut(TRUE, u"\"\"", u"ZestaroMonitor.lnk"); // the empty quoted command
    // The empty quoted command is two characters, so it is stored as "2#\"\"".
    EXPECT_EQ(ReadFile(link), "2#\"\"");

    SetStartupShortcut(FALSE, target, u"ZestaroMonitor.lnk");
    EXPECT_FALSE(fs::exists(link));
}

TEST(StartupShortcut, TargetIsReadBackCutOrRefused) {
    TestDevice dev;
    // 19 is the length of "\"\\Windows\\x.exe\" -p"; the CRLF after it falls outside the count.
    std::ofstream(dev.Host("\\Windows\\StartUp\\a.lnk")) << "19#\"\\Windows\\x.exe\" -p\r\n";
    std::ofstream(dev.Host("\\Windows\\StartUp\\bad.lnk")) << "no shortcut";
    WCHAR target[8];
    ASSERT_TRUE(SHGetShortcutTarget(u"\\Windows\\StartUp\\a.lnk", target, 8));
    // A buffer of 8 holds 7 characters and the terminator.
    EXPECT_EQ(std::u16string(target), u"\"\\Windo");
    WCHAR full[MAX_PATH];
    ASSERT_TRUE(SHGetShortcutTarget(u"\\Windows\\StartUp\\a.lnk", full, MAX_PATH));
    EXPECT_EQ(std::u16string(full), u"\"\\Windows\\x.exe\" -p");
    // A file with no count prefix is refused, as is a missing file below.
    EXPECT_FALSE(SHGetShortcutTarget(u"\\Windows\\StartUp\\bad.lnk", full, MAX_PATH));
    EXPECT_FALSE(SHGetShortcutTarget(u"\\Windows\\StartUp\\none.lnk", full, MAX_PATH));

    WCHAR folder[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, folder, CSIDL_STARTUP, FALSE));
    EXPECT_EQ(std::u16string(folder), u"\\Windows\\StartUp");
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, folder, CSIDL_PERSONAL, FALSE));
    EXPECT_EQ(std::u16string(folder), u"\\My Documents");
    // TRUE asks for the folder to be created, as the check below shows.
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, folder, CSIDL_MYPICTURES, TRUE));
    EXPECT_TRUE(fs::is_directory(dev.Host("\\My Documents\\My Pictures")));
}

// --- Debug log ---

class DebugLogTest : public ::testing::Test {
  protected:
    // Resets the global switch so the next test starts with logging off.
    void TearDown() override { DebugEnabled = 0; }
    std::string Log(const char* name) { return ReadFile(dev.root() / name); }
    TestDevice dev;
};

TEST_F(DebugLogTest, SwitchComesFromEnableDebug) {
    ReadDebugSwitch();
    EXPECT_EQ(DebugEnabled, 0u);
    // Any non-zero stored value switches logging on; 0 switches it off.
    for (DWORD stored : {0u, 1u, 7u}) {
        WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &stored, 4);
        ReadDebugSwitch();
        EXPECT_EQ(DebugEnabled != 0, stored != 0);
    }
}

TEST_F(DebugLogTest, OffWritesNothing) {
    DebugEnabled = 0;
    // Covers selectors beyond the named ones; afterwards the device root may hold only folders.
    for (int selector = -1; selector <= 7; ++selector) {
        DebugLog(selector, u"line %d", selector);
        LogDeviceInfo(selector);
    }
    for (const auto& entry : fs::directory_iterator(dev.root()))
        EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(DebugLogTest, SelectorsPickTheFilesAndLinesAppend) {
    DebugEnabled = 1;
    for (int selector = -1; selector <= 7; ++selector)
        DebugLog(selector, u"%s [%d]", u"line", selector);
    DebugLog(1, u"Zestaro app start.");
    DebugLog(1, u"two\nlines \u00e4");
    // Selectors 0 to 4 each have their own file, while -1 and 5 to 7 share ZT.txt. Each call
    // appends one line, and text is written as UTF-8.
    EXPECT_EQ(Log("ZT.mon.txt"), "line [0]\n");
    EXPECT_EQ(Log("ZT.gui.txt"), "line [1]\nZestaro app start.\ntwo\nlines \xC3\xA4\n");
    EXPECT_EQ(Log("ZT.pg.txt"), "line [2]\n");
    EXPECT_EQ(Log("ZT.sk.txt"), "line [3]\n");
    EXPECT_EQ(Log("ZT.benchmark.txt"), "line [4]\n");
    EXPECT_EQ(Log("ZT.txt"), "line [-1]\nline [5]\nline [6]\nline [7]\n");
}

TEST_F(DebugLogTest, LongMessageIsCutTo16383Characters) {
    DebugEnabled = 1;
    std::u16string message(20000, u'm');
    // The L sits at index 16382, the last character kept, so the file holds 16382 m, the L and a
    // newline.
    message[16382] = u'L';
    DebugLog(4, u"%s", message.c_str());
    EXPECT_EQ(Log("ZT.benchmark.txt"), std::string(16382, 'm') + "L\n");
}

TEST_F(DebugLogTest, BannerIsFiveLines) {
    // The profile's screen, oem and os keys feed the banner; ReloadProfile makes them current.
    std::ofstream(dev.folder() / "profile.ini") << "screen=480x640\noem=Test Phone 9\nos=5.1\n";
    device::ReloadProfile();
    const char* display = std::getenv("DISPLAY");
    std::string saved = display ? display : "";
    // Restored after the call only when it was set before.
    unsetenv("DISPLAY"); // no display: the profile's screen size
    DebugEnabled = 1;
    LogDeviceInfo(0);
    if (!saved.empty())
        setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(Log("ZT.mon.txt"), "-----------------\n"
                                 "Device name [Test Phone 9]\n"
                                 "OS version 5.1\n"
                                 "Screen size: 480x640\n"
                                 "-----------------\n");
}

// Helper modes of this program, run as a copy inside a test device.
int RecordArguments(int argc, char** argv) {
    // Without ZESTARO_DEVICE it exits with 2 and writes nothing.
    const char* deviceFolder = std::getenv("ZESTARO_DEVICE");
    if (deviceFolder == nullptr)
        return 2;
    fs::path record = fs::path(deviceFolder) / "arguments";
    fs::path temporary = record;
    temporary += ".new";
    {
        // The inner block closes and flushes the stream before the rename, so the record never
        // appears half written.
        std::ofstream out(temporary, std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\0';
        out << deviceFolder << '\0';
    }
    fs::rename(temporary, record);
    return 0;
}

int WriteModulePaths(const char* outFile) {
    std::ofstream out(outFile, std::ios::binary);
    out << Utf8FromWide(installPaths.moduleFolder) << "\n"
        << Utf8FromWide(MakeModulePath(u"Images", u"item.jpg")) << "\n"
        << Utf8FromWide(MakeModulePath(u"", u"Settings.db")) << "\n";
    // Reports 1 when any write failed.
    return out ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Checked before gtest sees argv: a launched copy named argrecord.exe gets arbitrary arguments
    // that must not be parsed as test flags.
    if (fs::path(argv[0]).filename() == "argrecord.exe")
        return RecordArguments(argc, argv);
    // The module-paths mode needs exactly one output file after the flag.
    if (argc == 3 && std::string(argv[1]) == "--module-paths")
        return WriteModulePaths(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
