// The registry on SQLite: names, types and bytes, size rules, keys and their
// removal, enumeration, switching devices, several processes at once.
#include "device.h"
#include "support.h"
#include "winreg.h"
#include "wstr.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::WaitExit;
namespace fs = std::filesystem;

namespace {

// Copies size raw bytes from data, so tests can compare stored values byte for byte.
std::vector<BYTE> Bytes(const void* data, size_t size) {
    auto* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// Includes the terminator: 60 characters give (60 + 1) * 2 = 122 bytes with two-byte WCHARs.
std::vector<BYTE> TextBytes(const std::u16string& text) {
    return Bytes(text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

// Creates the key, or opens it if it already exists, then writes one value and closes the handle;
// returns the first error it meets.
LONG SetValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD type,
              const std::vector<BYTE>& bytes) {
    HKEY handle = nullptr;
    LONG rc = RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueEx(handle, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(handle);
    return rc;
}

// Reads a value whole: its type and bytes, or the error.
LONG GetValue(HKEY root, const WCHAR* key, const WCHAR* name, DWORD* type,
              std::vector<BYTE>* bytes) {
    // Two calls: the first, with no buffer, learns the size; the second fills a vector of that
    // size. On any error the vector is left as it was.
    HKEY handle = nullptr;
    LONG rc = RegOpenKeyEx(root, key, 0, KEY_READ, &handle);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD size = 0;
    rc = RegQueryValueEx(handle, name, nullptr, type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        bytes->assign(size, 0);
        rc = RegQueryValueEx(handle, name, nullptr, type, bytes->data(), &size);
    }
    RegCloseKey(handle);
    return rc;
}

TEST(Registry, NamesCompareWithoutCaseAndPathsMayEndWithBackslash) {
    TestDevice dev;
    DWORD one = 1;
    // The path used to create the key ends with a backslash; the reads below must find it without
    // one.
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"Software\\Morquill\\Zestaro\\", u"EnableDebug",
                       REG_DWORD, Bytes(&one, 4)),
              ERROR_SUCCESS);

    // The third spelling doubles the backslashes, so the lookup must also accept empty path parts.
    const WCHAR* spellings[] = {u"Software\\Morquill\\Zestaro", u"SOFTWARE\\morquill\\ZESTARO\\",
                                u"software\\\\Morquill\\zestaro\\\\"};
    for (const WCHAR* path : spellings) {
        DWORD type = 0;
        std::vector<BYTE> bytes;
        EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, path, u"ENABLEdebug", &type, &bytes), ERROR_SUCCESS)
            << Utf8FromWide(path);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(bytes, Bytes(&one, 4));
    }
    // Same name in another case replaces the value; the key keeps the name
    // it was created with.
    DWORD two = 2;
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"software\\morquill\\zestaro", u"ENABLEDEBUG",
                       REG_DWORD, Bytes(&two, 4)),
              ERROR_SUCCESS);
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
    WCHAR name[64];
    DWORD nameSize = 64;
    // On this fresh device Software has only one subkey, so index 0 must be it, spelled as it was
    // first created.
    ASSERT_EQ(RegEnumKeyEx(software, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Morquill");
    RegCloseKey(software);
    HKEY key = nullptr;
    // Access mask 0 is still enough for the value enumeration below.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Morquill\\Zestaro", 0, 0, &key),
              ERROR_SUCCESS);
    nameSize = 64;
    DWORD value = 0, size = 4;
    // The value keeps its first spelling, EnableDebug, while holding the 2 written under
    // ENABLEDEBUG.
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr,
                           reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"EnableDebug");
    EXPECT_EQ(value, 2u);
    nameSize = 64;
    // Index 1 being past the end shows that the rewrite replaced the value rather than adding a
    // second one.
    EXPECT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);

    // The roots are separate trees.
    DWORD type = 0;
    std::vector<BYTE> bytes;
    EXPECT_EQ(
        GetValue(HKEY_CURRENT_USER, u"Software\\Morquill\\Zestaro", u"EnableDebug", &type, &bytes),
        ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ValuesKeepTheirTypeAndRawBytes) {
    TestDevice dev;
    DWORD dword = 0xDEADBEEF;
    // The length is given explicitly because the literal's embedded nulls would otherwise end the
    // string early; the 9 characters give 18 bytes.
    std::u16string multi(u"one\0two\0\0", 9);
    struct Case {
        const WCHAR* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } cases[] = {
        {u"Text", REG_SZ, TextBytes(u"wceload.exe \"%1\" /nodelete")},
        {u"Expand", REG_EXPAND_SZ, TextBytes(u"%windir%\\x")},
        {u"Number", REG_DWORD, Bytes(&dword, 4)},
        {u"Blob", REG_BINARY, {0, 1, 0, 255, 0}},
        {u"Multi", REG_MULTI_SZ, Bytes(multi.data(), multi.size() * 2)},
        {u"Empty", REG_BINARY, {}},
        {u"Unterminated", REG_SZ, {'a', 0, 'b', 0}},
        {u"OddType", 0x1234, {7}},
        {u"Umlaut\u00e4\u4e2d", REG_SZ, TextBytes(u"\u00c4\u00d6\u00dc \u4e2d")},
    };
    // All cases are written first and read back afterwards, so one value cannot clobber another
    // unnoticed.
    for (const auto& c : cases)
        ASSERT_EQ(SetValue(HKEY_CURRENT_USER, u"Types", c.name, c.type, c.bytes), ERROR_SUCCESS);
    for (const auto& c : cases) {
        DWORD type = 0;
        std::vector<BYTE> bytes;
        ASSERT_EQ(GetValue(HKEY_CURRENT_USER, u"Types", c.name, &type, &bytes), ERROR_SUCCESS)
            << Utf8FromWide(c.name);
        EXPECT_EQ(type, c.type) << Utf8FromWide(c.name);
        EXPECT_EQ(bytes, c.bytes) << Utf8FromWide(c.name);
    }

    // The default value: a null name and an empty name are the same value.
    ASSERT_EQ(SetValue(HKEY_CLASSES_ROOT, u"cabfile\\Shell\\open\\command", nullptr, REG_SZ,
                       TextBytes(u"wceload.exe \"%1\"")),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> bytes;
    // The read uses another case, a trailing backslash and an empty name, and still finds the
    // value stored under a null name.
    ASSERT_EQ(GetValue(HKEY_CLASSES_ROOT, u"CABFILE\\shell\\Open\\Command\\", u"", &type, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, TextBytes(u"wceload.exe \"%1\""));
}

TEST(Registry, QueryReportsSizeAndNeverOverfillsTheBuffer) {
    TestDevice dev;
    std::u16string text(60, u'x');
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"K", u"Text", REG_SZ, TextBytes(text)), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"K", 0, KEY_READ, &key), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // 60 characters plus the terminator at two bytes each: (60 + 1) * 2 = 122.
    EXPECT_EQ(size, 122u);

    // Too small: ERROR_MORE_DATA, the size needed, the buffer untouched.
    BYTE buffer[64];
    // Filling the buffer with a marker byte makes any partial write visible to the loop below.
    std::memset(buffer, 0xAB, sizeof buffer);
    size = 60;
    type = 0;
    EXPECT_EQ(RegQueryValueEx(key, u"Text", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 122u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    for (BYTE b : buffer)
        ASSERT_EQ(b, 0xAB);

    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, u"Missing", nullptr, &type, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    // A buffer without a size pointer is refused, not read blindly.
    EXPECT_EQ(RegQueryValueEx(key, u"Text", nullptr, &type, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // After close the handle no longer works, and closing it a second time fails as well.
    EXPECT_EQ(RegQueryValueEx(key, u"Text", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST(Registry, KeysAreCreatedOpenedAndRemovedWithTheirSubKeys) {
    TestDevice dev;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Comm\\AsyncMac1\\Parms", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves the output handle null.
    EXPECT_EQ(key, nullptr);

    DWORD disposition = 0;
    // One call with a trailing backslash creates all three levels at once.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Comm\\AsyncMac1\\Parms\\", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // The lower-case spelling opens the key just created instead of making a new one.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"comm\\asyncmac1\\parms", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // Relative opens from an open key, and a value on it.
    HKEY comm = nullptr, parms = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Comm", 0, KEY_READ, &comm), ERROR_SUCCESS);
    // Paths are resolved relative to an open key, not only from a root.
    ASSERT_EQ(RegOpenKeyEx(comm, u"AsyncMac1\\Parms", 0, KEY_READ, &parms), ERROR_SUCCESS);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueEx(parms, u"DisablePowerManagement", 0, REG_DWORD,
                            reinterpret_cast<BYTE*>(&one), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"Comm\\Irsir1\\Parms", u"X", REG_DWORD, Bytes(&one, 4)),
              ERROR_SUCCESS);
    // CommOther shares the string prefix "Comm", so the delete below must match whole path parts,
    // not a prefix.
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"CommOther", u"X", REG_DWORD, Bytes(&one, 4)),
              ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteValue(parms, u"disablepowermanagement"), ERROR_SUCCESS);
    // A second delete of the same value reports it missing.
    EXPECT_EQ(RegDeleteValue(parms, u"DisablePowerManagement"), ERROR_FILE_NOT_FOUND);

    // Removing "Comm" takes its whole tree, and only that tree.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u"COMM\\"), ERROR_SUCCESS);
    // A second delete reports the key missing.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u"Comm"), ERROR_FILE_NOT_FOUND);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Comm\\Irsir1\\Parms", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    DWORD type = 0;
    std::vector<BYTE> bytes;
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"CommOther", u"X", &type, &bytes), ERROR_SUCCESS);
    // An empty subkey would name the root itself, which may not be removed.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);

    // A handle to a removed key writes nothing, also after the path returns.
    ASSERT_EQ(
        SetValue(HKEY_LOCAL_MACHINE, u"Comm\\AsyncMac1\\Parms", u"Y", REG_DWORD, Bytes(&one, 4)),
        ERROR_SUCCESS);
    // parms still refers to the removed key even though its path now exists again; writes through
    // it fail, and the new key never gets Z.
    EXPECT_EQ(RegSetValueEx(parms, u"Z", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_KEY_DELETED);
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Comm\\AsyncMac1\\Parms", u"Z", &type, &bytes),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(parms);
    RegCloseKey(comm);
    RegCloseKey(key);

    // Names longer than the platform allows are refused, not cut.
    std::u16string longName(256, u'k');
    // A 256-character key name is refused outright.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    std::u16string longValue(16384, u'v');
    // A 16384-character value name is refused the same way.
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"K", longValue.c_str(), REG_DWORD, Bytes(&one, 4)),
              ERROR_INVALID_PARAMETER);
}

TEST(Registry, EnumeratesInNameOrderAndReportsShortBuffers) {
    TestDevice dev;
    DWORD one = 1;
    // gamma is made only as the parent of deep; enumeration lists direct children only, so deep
    // never appears.
    for (const WCHAR* sub : {u"Root\\beta", u"Root\\Alpha", u"Root\\gamma\\deep"})
        ASSERT_EQ(SetValue(HKEY_CURRENT_USER, sub, u"v", REG_DWORD, Bytes(&one, 4)), ERROR_SUCCESS);
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Root", 0, KEY_READ, &root), ERROR_SUCCESS);
    std::vector<std::u16string> names;
    WCHAR name[16];
    for (DWORD i = 0;; ++i) {
        DWORD size = 16;
        LONG rc = RegEnumKeyEx(root, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        // The size returned counts the characters without the terminator.
        EXPECT_EQ(size, wcslen(name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
    DWORD small = 5; // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyEx(root, 0, name, &small, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    RegCloseKey(root);
}

// The registry belongs to the current device: another device has its own file, and handles do not
// cross between them.
TEST(Registry, FollowsTheProcessToAnotherDevice) {
    DWORD one = 1, type = 0;
    std::vector<BYTE> bytes;
    TestDevice first;
    ASSERT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Where", REG_DWORD, Bytes(&one, 4)),
              ERROR_SUCCESS);
    HKEY firstKey = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, KEY_READ, &firstKey),
              ERROR_SUCCESS);
    // The first write creates registry.db in the device folder.
    EXPECT_TRUE(std::filesystem::exists(first.folder() / "registry.db"));
    {
        TestDevice second;
        EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Where", &type, &bytes),
                  ERROR_FILE_NOT_FOUND);
        // A key opened on the other device is no longer valid here.
        DWORD size = 4;
        // The handle from the first device is refused rather than read against the second one's
        // data.
        EXPECT_EQ(RegQueryValueEx(firstKey, u"Where", nullptr, &type, nullptr, &size),
                  ERROR_INVALID_HANDLE);
    }
    // Once second is gone the folder is set back, and the value written earlier is read from the
    // first device's file.
    device::SetFolder(first.folder());
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Where", &type, &bytes),
              ERROR_SUCCESS);
}

// --- Several processes at once ---

constexpr int kWriters = 4;
// 4 writers of 150 writes each must leave 600 distinct values.
constexpr int kWritesEach = 150;

// Child mode: many single-value writes, each read back at once, into a key
// that all writers create together. Exit code 0 when every call worked.
int RunWriter(int index) {
    // The exit codes 10 to 14 name the step that failed. Writer 2 at step 7 writes "w2_7" =
    // 200007.
    for (int i = 0; i < kWritesEach; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Shared\\Key", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return 10;
        std::u16string name = WideFromUtf8("w" + std::to_string(index) + "_" + std::to_string(i));
        DWORD value = static_cast<DWORD>(index * 100000 + i);
        if (RegSetValueEx(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) !=
            ERROR_SUCCESS)
            return 11;
        DWORD back = 0, size = 4, type = 0;
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&back),
                            &size) != ERROR_SUCCESS ||
            back != value)
            return 12;
        // Everybody also rewrites one shared value.
        if (RegSetValueEx(key, u"Last", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) !=
            ERROR_SUCCESS)
            return 13;
        RegCloseKey(key);
    }
    // The flush comes after the last write so everything is in the file before the process exits.
    return RegFlushKey(HKEY_LOCAL_MACHINE) == ERROR_SUCCESS ? 0 : 14;
}

TEST(Registry, SeveralProcessesWritingAtOnceLoseNothing) {
    TestDevice dev; // children find it through ZESTARO_DEVICE; the file does not exist yet
    // The children are this same test binary; main sends them to RunWriter through
    // --registry-writer.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i)
        children.push_back(Spawn(self, {"--registry-writer", std::to_string(i)}));
    for (pid_t child : children) {
        ASSERT_GT(child, 0);
        // Each child has to exit 0, meaning every create, write and read-back worked.
        EXPECT_EQ(WaitExit(child, 120000), 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Shared\\Key", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    int found = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kWritesEach; ++i) {
            std::u16string name = WideFromUtf8("w" + std::to_string(w) + "_" + std::to_string(i));
            DWORD value = 0, size = 4;
            if (RegQueryValueEx(key, name.c_str(), nullptr, nullptr,
                                reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                value == static_cast<DWORD>(w * 100000 + i))
                ++found;
        }
    }
    // Every value of every writer must be present with its own number.
    EXPECT_EQ(found, kWriters * kWritesEach);
    DWORD last = 0, size = 4;
    EXPECT_EQ(
        RegQueryValueEx(key, u"Last", nullptr, nullptr, reinterpret_cast<BYTE*>(&last), &size),
        ERROR_SUCCESS);
    // Each writer's last write to Last has i = 149, so whichever writer wrote last, the value mod
    // 100000 is 149, e.g. 300149 for writer 3.
    EXPECT_EQ(last % 100000, static_cast<DWORD>(kWritesEach - 1));
    RegCloseKey(key);
}

// Fills a registry with enough keys to span many database pages, lets the
// connection go (so the file is complete on its own) and cuts it in half.
// Returns the bytes of the damaged file.
std::string DamageRegistry(const TestDevice& damaged, const TestDevice& other) {
    // All 300 keys go into the damaged device's registry.
    device::SetFolder(damaged.folder());
    for (int i = 0; i < 300; ++i) {
        std::u16string path = u"Software\\Filler\\Key" + WideFromUtf8(std::to_string(i));
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        DWORD value = static_cast<DWORD>(i);
        RegSetValueEx(key, u"n", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    device::SetFolder(other.folder());
    HKEY probe = nullptr;
    // Using the registry on the other device moves the connection off the damaged file; the check
    // below then confirms that no write-ahead log remains, so every write is in the main file.
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software", 0, nullptr, 0, 0, nullptr, &probe, nullptr);
    RegCloseKey(probe);
    fs::path file = damaged.folder() / "registry.db";
    EXPECT_FALSE(fs::exists(damaged.folder() / "registry.db-wal"));
    // Cutting the file to half its size removes the later pages; the bytes are returned so the
    // caller can prove nothing touched the file afterwards.
    fs::resize_file(file, fs::file_size(file) / 2);
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A registry file cut in half is named as damaged by every call and is
// never written to or made anew.
TEST(RegistryDamage, IsRefusedWithItsOwnErrorAndLeftAsItIs) {
    TestDevice other, damaged;
    std::string bytes = DamageRegistry(damaged, other);
    device::SetFolder(damaged.folder());
    HKEY key = nullptr;
    // Open, create and set all fail with ERROR_BADDB rather than building a fresh registry.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, 0, nullptr, &key,
                             nullptr),
              ERROR_BADDB);
    DWORD value = 1;
    EXPECT_EQ(RegSetValueEx(HKEY_LOCAL_MACHINE, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value),
                            sizeof value),
              ERROR_BADDB);
    std::string file;
    // The damage is reported together with the path of the file.
    EXPECT_TRUE(platform::RegistryDamaged(&file));
    EXPECT_EQ(file, (damaged.folder() / "registry.db").string());
    // The file's bytes are unchanged from the moment it was cut.
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              bytes);

    // The programs log it whatever the debug switch (it cannot be read).
    DebugEnabled = 0;
    WCHAR named[MAX_PATH];
    // Even with DebugEnabled at 0, LogRegistryDamage writes the message to ZT.mon.txt under the
    // device root and returns the file's path in named.
    EXPECT_TRUE(LogRegistryDamage(LOG_MONITOR, named));
    EXPECT_EQ(Utf8FromWide(named), file);
    std::ifstream log(damaged.root() / "ZT.mon.txt");
    std::string line;
    EXPECT_TRUE(std::getline(log, line));
    EXPECT_EQ(line, "Registry database damaged [" + file + "]: settings are not read or saved.");

    // A sound registry elsewhere is not affected.
    device::SetFolder(other.folder());
    // With the other device current, no damage is reported and nothing is logged.
    EXPECT_FALSE(platform::RegistryDamaged(nullptr));
    EXPECT_FALSE(LogRegistryDamage(LOG_MONITOR, named));
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// Recovery keeps the damaged file beside a new one built from what SQLite
// could still read; the new one is sound and the registry opens it.
TEST(RegistryDamage, RecoveryKeepsTheDamagedFileAndWhatCanBeRead) {
    TestDevice other, damaged;
    std::string bytes = DamageRegistry(damaged, other);
    const std::string file = (damaged.folder() / "registry.db").string();
    std::string findings;
    // The damaged file is found damaged and the check gives findings explaining why.
    EXPECT_EQ(platform::CheckRegistryFile(file.c_str(), &findings, true),
              platform::RegistryState::Damaged);
    EXPECT_FALSE(findings.empty());

    platform::RegistryRecovery recovery;
    std::string error;
    // The original bytes are kept under keptAs in the same folder, and the rebuilt file takes its
    // place under the old name.
    ASSERT_TRUE(platform::RecoverRegistryFile(file.c_str(), &recovery, &error)) << error;
    std::ifstream kept(recovery.keptAs, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()),
              bytes);
    EXPECT_EQ(fs::path(recovery.keptAs).parent_path(), damaged.folder());
    EXPECT_EQ(platform::CheckRegistryFile(file.c_str(), &findings, true),
              platform::RegistryState::Sound)
        << findings;
    EXPECT_GT(recovery.keys, 0);
    // The damaged registry held 302 keys (Software, Filler and 300 Key entries), so a count below
    // that shows only part could be read back.
    EXPECT_LT(recovery.keys, 302); // half the pages are gone

    device::SetFolder(damaged.folder());
    EXPECT_FALSE(platform::RegistryDamaged(nullptr));
    HKEY key = nullptr;
    // The rebuilt file accepts new keys.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\After", 0, nullptr, 0, 0, nullptr,
                             &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    device::SetFolder(other.folder());
}

// A registry file is its owner's to write, and programs with more rights
// than that owner read it. Each file here has a trigger added to its schema
// that fires on the next value stored and would leave its mark if it ran:
// the write is refused, the mark never made, and what the file held still
// reads.
TEST(RegistryFile, RunsNothingAHostileSchemaAdds) {
    // Each case adds an object to the schema and a trigger on the vals table; mark counts what the
    // trigger would have left behind.
    const struct {
        const char* what;
        const char* schema;
        const char* mark;
    } cases[] = {
        {"reads what the connection may see (a schema not trusted)",
         "CREATE TABLE leak(file TEXT);"
         "CREATE TRIGGER spy AFTER INSERT ON vals BEGIN"
         " INSERT INTO leak SELECT file FROM pragma_database_list; END;",
         "SELECT count(*) FROM leak"},
        {"writes a search index's own table (a defensive connection)",
         "CREATE VIRTUAL TABLE words USING fts5(x);"
         "CREATE TRIGGER spoil AFTER INSERT ON vals BEGIN"
         " INSERT INTO words_data VALUES(99, x'00'); END;",
         "SELECT count(*) FROM words_data WHERE id = 99"},
    };
    DWORD one = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device for each case, so the schema added by one case never affects the next.
        TestDevice dev;
        ASSERT_EQ(
            SetValue(HKEY_LOCAL_MACHINE, u"Software\\Before", u"v", REG_DWORD, Bytes(&one, 4)),
            ERROR_SUCCESS);
        const std::string file = (dev.folder() / "registry.db").string();
        sqlite3* db = nullptr;
        // A second connection, opened directly on the registry's own file, adds the hostile
        // schema.
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.schema, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);

        // The registry refuses the write once the schema holds these additions.
        EXPECT_NE(SetValue(HKEY_LOCAL_MACHINE, u"Software\\After", u"v", REG_DWORD, Bytes(&one, 4)),
                  ERROR_SUCCESS);
        sqlite3_stmt* count = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, c.mark, -1, &count, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
        // A non-zero count would mean the trigger ran on the registry's connection.
        EXPECT_EQ(sqlite3_column_int(count, 0), 0) << "the trigger ran";
        sqlite3_finalize(count);
        sqlite3_close(db);
        DWORD type = 0;
        std::vector<BYTE> bytes;
        // The value stored before the schema was changed still reads.
        EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Before", u"v", &type, &bytes),
                  ERROR_SUCCESS);
    }
    // A file without such additions takes the same write.
    TestDevice sound;
    // The same write succeeds on a device whose file has nothing added, so the refusal above comes
    // from the added schema.
    EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"Software\\After", u"v", REG_DWORD, Bytes(&one, 4)),
              ERROR_SUCCESS);
}

} // namespace

int main(int argc, char** argv) {
    // Child mode only when exactly a flag and an index are given; anything else runs the tests.
    if (argc == 3 && std::string(argv[1]) == "--registry-writer")
        return RunWriter(std::stoi(argv[2]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
