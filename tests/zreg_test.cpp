// The zreg tool, run as a program: queries, changes, and REGEDIT4 export and
// import that give back every value byte for byte.
#include "winreg.h"
#include "wstr.h"

#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <tuple>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::ReadFile;
using testing_support::TestDevice;

// environ is passed to posix_spawn so the tool runs with the test's own environment.
extern char** environ;

namespace {

// Exit code and captured output of one tool run; exitCode stays -1 when posix_spawn fails.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs zreg with the test device and collects what it printed.
ToolRun Zreg(const TestDevice& dev, std::vector<std::string> args, const std::string& input = "") {
    // The tool's path and the --device option go first so every call works on this test device;
    // args is taken by value, so this insert leaves the caller's list alone.
    args.insert(args.begin(),
                {BuildPath("tools/zreg/zreg").string(), "--device", dev.folder().string()});
    fs::path out = dev.folder() / "out.txt", err = dev.folder() / "err.txt",
             in = dev.folder() / "in.txt";
    // Standard input, output and error go through files in the device folder: the input is written
    // before the spawn, and both outputs are read back only after the child has been waited for.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        run.exitCode = testing_support::WaitExit(pid, 60000);
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

// Every value of the device's registry: (root, key path, value name) ->
// (type, bytes); empty keys appear with an empty value name and type ~0.
using Snapshot =
    std::map<std::tuple<int, std::string, std::string>, std::pair<DWORD, std::vector<BYTE>>>;

// Walks one key depth first, its values and then each subkey, collected under path plus a
// backslash and its name; path is empty for a root, so HKCU's subkey Odd is recorded as "\Odd".
void Collect(HKEY key, int root, const std::string& path, Snapshot* all) {
    WCHAR name[16384];
    bool any = false;
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = 16384, type = 0, size = 0;
        // The first call passes no data buffer, only to learn the value's size; nameSize is reset
        // before the second call because the first one overwrote it.
        if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(size);
        nameSize = 16384;
        RegEnumValue(key, i, name, &nameSize, nullptr, &type, data.data(), &size);
        (*all)[{root, path, Utf8FromWide(name)}] = {type, data};
        any = true;
    }
    // A key without values still gets an entry, so losing an empty key such as "Odd\Empty Key"
    // changes the snapshot.
    if (!any)
        (*all)[{root, path, ""}] = {~0u, {}};
    for (DWORD i = 0;; ++i) {
        DWORD size = 256;
        // Any failure from the enumeration ends the walk, as it does for values.
        if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = nullptr;
        // ASSERT_EQ in a void function returns from this call only, so an unopenable subkey stops
        // this level's walk while the test fails.
        ASSERT_EQ(RegOpenKeyEx(key, name, 0, KEY_READ, &child), ERROR_SUCCESS);
        Collect(child, root, path + "\\" + Utf8FromWide(name), all);
        RegCloseKey(child);
    }
}

// The root index 0, 1 or 2 is part of each entry's key, so equal paths under different roots stay
// apart.
Snapshot TakeSnapshot() {
    Snapshot all;
    HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (int i = 0; i < 3; ++i)
        Collect(roots[i], i, "", &all);
    return all;
}

void Put(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const void* data,
         size_t size) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(handle, name, 0, type, static_cast<const BYTE*>(data),
                            static_cast<DWORD>(size)),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

void PutText(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type, const std::u16string& t) {
    // The size counts the terminator, in bytes: "x" gives (1 + 1) * 2 = 4.
    Put(root, key, name, type, t.c_str(), (t.size() + 1) * 2);
}

TEST(Zreg, ExportThenImportGivesBackEveryValue) {
    TestDevice dev;
    const WCHAR* zestaro = u"Software\\Morquill\\Zestaro";
    PutText(HKEY_LOCAL_MACHINE, zestaro, u"InstallPath", REG_SZ, u"\\Program Files\\Zestaro");
    DWORD number = 0x80000001;
    Put(HKEY_LOCAL_MACHINE, zestaro, u"EnableDebug", REG_DWORD, &number, 4);
    PutText(HKEY_CLASSES_ROOT, u"cabfile\\Shell\\open\\command", nullptr, REG_SZ,
            u"wceload.exe \"%1\" /nodelete");
    PutText(HKEY_CURRENT_USER, u"Odd", u"quote\"and\\back", REG_SZ, u"C:\\dir\\\"x\"\\");
    PutText(HKEY_CURRENT_USER, u"Odd", u"Unicode \u00e4", REG_SZ, u"\u4e2d\u6587 \u00fc");
    PutText(HKEY_CURRENT_USER, u"Odd", u"Lines", REG_SZ, u"one\r\ntwo");
    PutText(HKEY_CURRENT_USER, u"Odd", u"Empty", REG_SZ, u"");
    PutText(HKEY_CURRENT_USER, u"Odd", u"Expand", REG_EXPAND_SZ, u"%windir%");
    // These raw Put calls store what PutText cannot: a string without terminator, an odd byte
    // count, a multi-string, a two-byte DWORD, an empty binary and an unnamed type number; the
    // round trip must keep each exactly.
    Put(HKEY_CURRENT_USER, u"Odd", u"Unterminated", REG_SZ, u"ab", 4);
    Put(HKEY_CURRENT_USER, u"Odd", u"OddSize", REG_SZ, "abc", 3);
    Put(HKEY_CURRENT_USER, u"Odd", u"Multi", REG_MULTI_SZ, u"a\0b\0", 10);
    Put(HKEY_CURRENT_USER, u"Odd", u"ShortDword", REG_DWORD, "\1\2", 2);
    Put(HKEY_CURRENT_USER, u"Odd", u"Nothing", REG_BINARY, "", 0);
    Put(HKEY_CURRENT_USER, u"Odd", u"Strange", 0x4321, "\xff", 1);
    std::vector<BYTE> blob(80);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<BYTE>(i * 7);
    Put(HKEY_CURRENT_USER, u"Odd\\Deeper", u"Blob", REG_BINARY, blob.data(), blob.size());
    HKEY empty = nullptr;
    // The key gets no value, so only the snapshot's empty-key entry records it.
    RegCreateKeyEx(HKEY_CURRENT_USER, u"Odd\\Empty Key", 0, nullptr, 0, 0, nullptr, &empty,
                   nullptr);
    RegCloseKey(empty);
    // An empty subkey name puts AtTheRoot directly on HKEY_LOCAL_MACHINE.
    Put(HKEY_LOCAL_MACHINE, u"", u"AtTheRoot", REG_DWORD, &number, 4);
    Snapshot before = TakeSnapshot();

    fs::path file = dev.folder() / "all.reg";
    ToolRun exported = Zreg(dev, {"export", file.string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    std::string text = ReadFile(file);
    // The expected lines are C++ literals, so each doubled backslash in the file appears here as
    // four.
    EXPECT_NE(text.find("\"InstallPath\"=\"\\\\Program Files\\\\Zestaro\"\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"wceload.exe \\\"%1\\\" /nodelete\"\n"), std::string::npos);
    // 0x80000001 must come out as eight hex digits after dword:.
    EXPECT_NE(text.find("\"EnableDebug\"=dword:80000001\n"), std::string::npos);

    // The top keys under every root are deleted and the root value separately; the ASSERT_NE makes
    // sure the registry really differs before the import is checked.
    for (const WCHAR* key : {u"Software", u"Odd", u"cabfile"}) {
        RegDeleteKey(HKEY_LOCAL_MACHINE, key);
        RegDeleteKey(HKEY_CURRENT_USER, key);
        RegDeleteKey(HKEY_CLASSES_ROOT, key);
    }
    HKEY root = nullptr;
    RegOpenKeyEx(HKEY_LOCAL_MACHINE, nullptr, 0, 0, &root);
    RegDeleteValue(root, u"AtTheRoot");
    RegCloseKey(root);
    ASSERT_NE(TakeSnapshot(), before);

    ToolRun imported = Zreg(dev, {"import", file.string()});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // Equality of the whole snapshot means every value came back with the same type and bytes, and
    // no key or value was left over or added.
    EXPECT_EQ(TakeSnapshot(), before);

    // A second export is the same text; one key's tree goes to standard output.
    Zreg(dev, {"export", (dev.folder() / "again.reg").string()});
    // A second export must give the same text, so the export order is stable across runs.
    EXPECT_EQ(ReadFile(dev.folder() / "again.reg"), text);
    // "-" sends the export to standard output, and the key path limits it to that key's tree.
    ToolRun tree = Zreg(dev, {"export", "-", "HKCU\\Odd\\Deeper"});
    std::string start = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Odd\\Deeper]\n\"Blob\"=hex:00,07,";
    EXPECT_EQ(tree.out.substr(0, start.size()), start);
}

TEST(Zreg, QueriesSetsAndDeletes) {
    TestDevice dev;
    // Root names may be short (HKLM) or long, and a trailing backslash on the key is accepted.
    EXPECT_EQ(Zreg(dev, {"set", "HKLM\\Software\\Morquill\\Zestaro", "EnableDebug", "dword", "1"})
                  .exitCode,
              0);
    EXPECT_EQ(Zreg(dev, {"set", "HKEY_LOCAL_MACHINE\\Software\\Morquill\\Zestaro\\", "InstallPath",
                         "sz", "\\Program Files\\Zestaro"})
                  .exitCode,
              0);
    // "@" names a key's default value, as in the exported files.
    EXPECT_EQ(Zreg(dev, {"set", "HKCR\\cabfile\\Shell\\open\\command", "@", "sz", "wceload.exe"})
                  .exitCode,
              0);
    DWORD value = 0, size = 4;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Morquill\\Zestaro", 0, 0, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, u"EnableDebug", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    RegCloseKey(key);

    // The value is found though the key and value names differ in case from those that were set.
    EXPECT_EQ(Zreg(dev, {"query", "hklm\\software\\morquill\\zestaro", "installpath"}).out,
              "\\Program Files\\Zestaro\n");
    EXPECT_EQ(Zreg(dev, {"query", "HKCR\\cabfile\\Shell\\open\\command", "@"}).out,
              "wceload.exe\n");
    // Without a value name, a key that has only subkeys is listed with each subkey's full path.
    EXPECT_EQ(Zreg(dev, {"query", "HKLM\\Software\\Morquill"}).out,
              "HKEY_LOCAL_MACHINE\\Software\\Morquill\n"
              "HKEY_LOCAL_MACHINE\\Software\\Morquill\\Zestaro\n");
    // A key with values lists each as name, type name and data, separated by four spaces, with the
    // DWORD in decimal.
    EXPECT_EQ(Zreg(dev, {"query", "HKLM\\Software\\Morquill\\Zestaro"}).out,
              "HKEY_LOCAL_MACHINE\\Software\\Morquill\\Zestaro\n"
              "    EnableDebug    REG_DWORD    1\n"
              "    InstallPath    REG_SZ    \\Program Files\\Zestaro\n");

    EXPECT_EQ(Zreg(dev, {"delete", "HKLM\\Software\\Morquill\\Zestaro", "EnableDebug"}).exitCode,
              0);
    ToolRun missing = Zreg(dev, {"query", "HKLM\\Software\\Morquill\\Zestaro", "EnableDebug"});
    // A missing value gives exit code 1 and a message naming the key in its long form.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "zreg: no value EnableDebug in HKEY_LOCAL_MACHINE\\Software\\Morquill\\"
                           "Zestaro\n");
    // Deleting HKLM\Software removes Morquill too, so the query and a second delete both exit with
    // 1.
    EXPECT_EQ(Zreg(dev, {"delete", "HKLM\\Software"}).exitCode, 0);
    EXPECT_EQ(Zreg(dev, {"query", "HKLM\\Software\\Morquill"}).exitCode, 1);
    EXPECT_EQ(Zreg(dev, {"delete", "HKLM\\Software"}).exitCode, 1);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } errors[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"query"}, 2},
        {{"query", "HKXX\\Software"}, 2},
        {{"set", "HKLM\\K", "v", "dword", "12x"}, 2},
        {{"set", "HKLM\\K", "v", "dword", "4294967296"}, 2},
        {{"set", "HKLM\\K", "v", "qword", "1"}, 2},
        {{"delete", "HKLM"}, 2},
        {{"import", (dev.folder() / "none.reg").string()}, 3},
    };
    for (const auto& c : errors) {
        ToolRun run = Zreg(dev, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.args.empty() ? 16 : 1)
            << run.err;
    }
    // The device folder does not exist here, so the tool exits with 3; it is spawned without
    // Zreg's redirection.
    std::vector<std::string> noDevice = {BuildPath("tools/zreg/zreg").string(), "--device",
                                         (dev.folder() / "nothing").string(), "query", "HKLM"};
    pid_t pid = testing_support::Spawn(noDevice[0], {noDevice.begin() + 1, noDevice.end()});
    EXPECT_EQ(testing_support::WaitExit(pid, 60000), 3);
}

TEST(Zreg, ImportAppliesAllOrNothing) {
    TestDevice dev;
    std::string broken = "REGEDIT4\n\n[HKEY_CURRENT_USER\\First]\n\"a\"=dword:00000001\n\n"
                         "[HKEY_CURRENT_USER\\Second]\n\"b\"=dword:xyz\n";
    ToolRun run = Zreg(dev, {"import", "-"}, broken);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "zreg: -: line 7: bad value data\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"First", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // A text without a header line, and one whose only section is [-HKEY_CURRENT_USER], are both
    // refused with exit code 3.
    EXPECT_EQ(Zreg(dev, {"import", "-"}, "[HKEY_CURRENT_USER\\X]\n").exitCode, 3);
    EXPECT_EQ(Zreg(dev, {"import", "-"}, "REGEDIT4\n[-HKEY_CURRENT_USER]\n").exitCode, 3);

    // Version 5 files in UTF-16, deletions, continued hex lines, comments.
    PutText(HKEY_CURRENT_USER, u"Old\\Sub", u"v", REG_SZ, u"x");
    PutText(HKEY_CURRENT_USER, u"Keep", u"gone", REG_SZ, u"x");
    std::u16string wide = u"\xfeffWindows Registry Editor Version 5.00\r\n\r\n"
                          u"; a comment\r\n[-HKEY_CURRENT_USER\\Old]\r\n\r\n"
                          u"[HKEY_CURRENT_USER\\Keep]\r\n\"gone\"=-\r\n"
                          u"\"bin\"=hex:01,02,\\\r\n  03\r\n\"name\"=\"\u00e4\"\r\n";
    std::string bytes;
    // Each UTF-16 unit is written low byte first, so with the leading U+FEFF the input starts with
    // the bytes FF FE.
    for (char16_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    run = Zreg(dev, {"import", "-"}, bytes);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Old", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // Old is gone, the value "gone" is deleted, the continued hex line gave three bytes, and ä is
    // printed in UTF-8.
    EXPECT_EQ(Zreg(dev, {"query", "HKCU\\Keep"}).out, "HKEY_CURRENT_USER\\Keep\n"
                                                      "    bin    REG_BINARY    01 02 03\n"
                                                      "    name    REG_SZ    \xC3\xA4\n");
}

// A registry file cut in half: every command that uses the registry names
// the damaged file with exit code 4, check finds it, recover keeps it beside
// the rebuilt one, and nothing ever writes to it.
TEST(Zreg, NamesADamagedRegistryChecksAndRecoversIt) {
    TestDevice dev;
    std::string text = "REGEDIT4\n\n";
    // Three hundred keys make the database large enough that halving it keeps some pages and loses
    // others.
    for (int i = 0; i < 300; ++i)
        text += "[HKEY_LOCAL_MACHINE\\Software\\Filler\\Key" + std::to_string(i) +
                "]\n\"n\"=dword:00000001\n\n";
    ASSERT_EQ(Zreg(dev, {"import", "-"}, text).exitCode, 0);
    const fs::path file = dev.folder() / "registry.db";
    EXPECT_EQ(Zreg(dev, {"check"}).exitCode, 0);
    // Halving the file damages it; damaged keeps its bytes so each command below can be shown to
    // leave it unchanged.
    fs::resize_file(file, fs::file_size(file) / 2);
    const std::string damaged = ReadFile(file);

    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"query", "HKLM\\Software\\Morquill\\Zestaro"},
          {"set", "HKLM\\Software\\X", "v", "dword", "1"},
          {"export", "-"},
          {"check"}}) {
        SCOPED_TRACE(command[0]);
        ToolRun run = Zreg(dev, command);
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_NE(run.err.find("registry database " + file.string() + " is damaged"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(file), damaged);
    }

    ToolRun recover = Zreg(dev, {"recover"});
    ASSERT_EQ(recover.exitCode, 0) << recover.err;
    std::vector<fs::path> kept;
    // Only the kept copy is counted: names starting with registry.db.damaged- are skipped if they
    // contain -wal or -shm.
    for (const auto& entry : fs::directory_iterator(dev.folder()))
        if (entry.path().filename().string().rfind("registry.db.damaged-", 0) == 0 &&
            entry.path().filename().string().find("-wal") == std::string::npos &&
            entry.path().filename().string().find("-shm") == std::string::npos)
            kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), damaged);
    EXPECT_NE(recover.out.find(kept[0].string()), std::string::npos) << recover.out;
    // After recover the database checks sound, early keys are readable, writes work, and a second
    // recover exits with 0.
    EXPECT_EQ(Zreg(dev, {"check"}).exitCode, 0);
    // The first keys lie in the pages that are left.
    EXPECT_EQ(Zreg(dev, {"query", "HKLM\\Software\\Filler\\Key0"}).exitCode, 0) << recover.out;
    EXPECT_EQ(Zreg(dev, {"set", "HKLM\\Software\\X", "v", "dword", "1"}).exitCode, 0);
    EXPECT_EQ(Zreg(dev, {"recover"}).exitCode, 0); // sound: nothing to do
}

} // namespace
