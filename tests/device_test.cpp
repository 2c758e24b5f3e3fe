/*
 * Tests for the device layer. They cover mapping rooted, backslash-separated device paths onto
 * host paths below the test device's root and back again, and refusing any path that would leave
 * that root. They also cover reading profile.ini and answering the Windows-style calls
 * SystemParametersInfo, the language IDs and GetVersionEx from it, and writing, reading and
 * matching the X display authority file. Each test builds a fresh TestDevice: root() is the
 * device's file system and folder() is the device folder holding it. After profile.ini changes,
 * ReloadProfile must run before GetProfile reflects it.
 */
#include "device.h"
#include "display_authority.h"
#include "winbase.h"
#include "wstr.h"

#include "run_tool.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

TEST(DevicePaths, MapBelowRoot) {
    TestDevice dev;
    fs::path host;
    ASSERT_TRUE(device::HostPath(u"\\Program Files\\Zestaro\\Settings.db", &host));
    EXPECT_EQ(host, dev.root() / "Program Files" / "Zestaro" / "Settings.db");
    // An empty component between doubled backslashes is skipped, so the result equals the
    // single-separator mapping above.
    ASSERT_TRUE(device::HostPath(u"\\Program Files\\Zestaro\\\\Settings.db", &host));
    EXPECT_EQ(host, dev.root() / "Program Files" / "Zestaro" / "Settings.db");
    // Names match without regard to case when the exact one does not exist.
    ASSERT_TRUE(device::HostPath(u"\\windows\\startup\\x.lnk", &host));
    EXPECT_EQ(host, dev.root() / "Windows" / "StartUp" / "x.lnk");
    // A lone backslash maps to the root folder itself, not to a child of it.
    ASSERT_TRUE(device::HostPath(u"\\", &host));
    EXPECT_EQ(host, dev.root());

    std::u16string back;
    ASSERT_TRUE(device::DevicePath(dev.root() / "Windows" / "StartUp", &back));
    EXPECT_EQ(back, u"\\Windows\\StartUp");
    // registry.db lies in the device folder beside the root, not below it, so it has no device
    // path.
    EXPECT_FALSE(device::DevicePath(dev.folder() / "registry.db", &back));
}

TEST(DevicePaths, RefuseLeavingRoot) {
    TestDevice dev;
    // One link points outside the root and one points back into it: the first is refused even
    // though the device path's text stays inside, and the second is followed (checked below).
    fs::create_symlink("/etc", dev.root() / "escape");
    fs::create_symlink(dev.root() / "Windows", dev.root() / "inside");
    fs::path host;
    // Each is refused: climbing above the root, a relative path, a link leading out (with or
    // without a component after it), and an empty path.
    const WCHAR* refused[] = {u"\\..\\registry.db",
                              u"\\Windows\\..\\..\\x",
                              u"..",
                              u"\\escape\\passwd",
                              u"\\escape",
                              u""};
    for (const WCHAR* path : refused)
        EXPECT_FALSE(device::HostPath(path, &host)) << Utf8FromWide(path);
    EXPECT_TRUE(device::HostPath(u"\\inside\\StartUp", &host));
    // A 5000-character path is refused rather than mapped.
    std::u16string huge(5000, u'a');
    EXPECT_FALSE(device::HostPath(huge.c_str(), &host));
}

TEST(DeviceProfile, ReadByTheLayer) {
    TestDevice dev;
    {
        std::ofstream out(dev.folder() / "profile.ini");
        // Later and malformed lines do not win: "bogus line" is skipped, and the second screen=0x0
        // leaves 480x640 in place. Of the two cards, "../evil" is dropped and only "SD Card" is
        // kept.
        out << "screen=480x640\nplatform=SmartPhone\noem=Test Phone 9\nlanguage=0x0407\n"
               "os=5.1\ncards=SD Card;../evil\nbogus line\nscreen=0x0\n";
    }
    device::ReloadProfile();
    const device::Profile& p = device::GetProfile();
    EXPECT_EQ(p.screenWidth, 480);
    EXPECT_EQ(p.screenHeight, 640);
    ASSERT_EQ(p.storageCards.size(), 1u);
    EXPECT_EQ(p.storageCards[0], u"SD Card");

    WCHAR text[64] = {};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETPLATFORMTYPE, sizeof(text), text, 0));
    EXPECT_EQ(std::u16string(text), u"SmartPhone");
    // sizeof gives 10 bytes, which is five WCHARs, so "Test Phone 9" is cut to four characters
    // plus the terminator: "Test".
    WCHAR oem[5];
    ASSERT_TRUE(SystemParametersInfo(SPI_GETOEMINFO, sizeof(oem), oem, 0));
    EXPECT_EQ(std::u16string(oem), u"Test");
    // An action the layer does not know fails instead of filling the buffer.
    EXPECT_FALSE(SystemParametersInfo(12345, sizeof(text), text, 0));
    // One profile language value answers both the system and the user query.
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    OSVERSIONINFO version{};
    // 276 bytes is the size of the wide OSVERSIONINFO: five 4-byte fields and a 128-WCHAR buffer.
    version.dwOSVersionInfoSize = 276;
    ASSERT_TRUE(GetVersionEx(&version));
    EXPECT_EQ(version.dwMajorVersion, 5u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
}

TEST(DeviceProfile, MissingFileGivesDefaults) {
    TestDevice dev;
    fs::remove(dev.folder() / "profile.ini");
    device::ReloadProfile();
    // Without profile.ini the defaults are a 240-pixel-wide PocketPC.
    EXPECT_EQ(device::GetProfile().screenWidth, 240);
    EXPECT_EQ(device::GetProfile().platformType, u"PocketPC");
}

// The display's authority file: what the device tool writes the stock xauth
// tool reads as an entry for one local display, only the owner may read it,
// and a link planted at its name is replaced, never followed.
TEST(DisplayAuthority, WrittenForTheOwnerAndOneLocalDisplay) {
    TestDevice dev;
    std::string cookie;
    ASSERT_TRUE(device::NewDisplayCookie(&cookie));
    ASSERT_EQ(cookie.size(), device::kCookieBytes);
    std::string other;
    ASSERT_TRUE(device::NewDisplayCookie(&other));
    // Two calls in a row must differ, so the cookie is not fixed or derived from the device.
    EXPECT_NE(cookie, other) << "a fresh cookie each time";

    fs::path file = device::AuthorityFile();
    EXPECT_EQ(file, dev.folder() / "xauthority");
    fs::path victim = dev.folder() / "victim";
    std::ofstream(victim) << "keep";
    // A link planted at the authority file's name must be replaced by a regular file, leaving the
    // file it pointed to untouched.
    fs::create_symlink(victim, file);
    ASSERT_TRUE(device::WriteAuthorityFile(file, cookie, "12"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(testing_support::ReadFile(victim), "keep");
    struct stat status {};
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The folder's entry count is fixed at four, so a temporary file left over from the write
    // would raise it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dev.folder()), fs::directory_iterator()), 4)
        << "no temporary file left beside it";

    std::string hex;
    // Two lowercase hex digits per byte, the way xauth list prints the cookie.
    for (unsigned char c : cookie) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    // "host/unix:12" is xauth's way of saying FamilyLocal, this host, :12.
    testing_support::ToolResult listed =
        testing_support::RunTool("/usr/bin/xauth", {"-f", file.string(), "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, device::LocalHostName() + "/unix:12  MIT-MAGIC-COOKIE-1  " + hex + "\n");
    // Unlike "12", each of these is refused as a display number and writes nothing.
    for (const char* bad : {"", "x1", ":12", "123456"})
        EXPECT_FALSE(device::WriteAuthorityFile(file, cookie, bad)) << "number " << bad;

    // Only the recorded display is the device's, and only reached locally:
    // another display name keeps its own authority.
    std::string read;
    // The recorded display name decides which display the cookie belongs to: ":12" matches, while
    // ":13" and ":0" get nothing.
    std::ofstream(dev.folder() / "display") << ":12\n";
    EXPECT_TRUE(device::DeviceDisplayCookie(":12", &read));
    EXPECT_EQ(read, cookie);
    EXPECT_EQ(device::DeviceAuthorityFor(":12"), file);
    EXPECT_FALSE(device::DeviceDisplayCookie(":13", &read));
    EXPECT_TRUE(device::DeviceAuthorityFor(":0").empty());
    // A host-qualified name is refused even when its number matches.
    std::ofstream(dev.folder() / "display") << "elsewhere:12\n";
    EXPECT_FALSE(device::DeviceDisplayCookie("elsewhere:12", &read)) << "over the network";
    // A display the suite did not start has no authority file beside it.
    std::ofstream(dev.folder() / "display") << ":12\n";
    // With the display still recorded but its file gone, neither the cookie nor the file path is
    // given.
    fs::remove(file);
    EXPECT_FALSE(device::DeviceDisplayCookie(":12", &read));
    EXPECT_TRUE(device::DeviceAuthorityFor(":12").empty());
}

// The cookie for display :7 comes only from the entry naming this host's
// local display 7; any entry a client of another display could also match
// is passed over.
TEST(DisplayAuthority, EntriesAreMatchedByHostAndDisplayAndBadFilesRefused) {
    TestDevice dev;
    // Builds one authority record: a 16-bit big-endian family, then address, number, name and
    // data, each prefixed by a 16-bit big-endian length; "7" becomes 00 01 '7'.
    auto entry = [](uint16_t family, const std::string& address, const std::string& number,
                    const std::string& name, const std::string& data) {
        std::string out;
        auto counted = [&](const std::string& text) {
            out.push_back(static_cast<char>(text.size() >> 8));
            out.push_back(static_cast<char>(text.size() & 0xFF));
            out += text;
        };
        out.push_back(static_cast<char>(family >> 8));
        out.push_back(static_cast<char>(family & 0xFF));
        counted(address);
        counted(number);
        counted(name);
        counted(data);
        return out;
    };
    const std::string host = device::LocalHostName();
    ASSERT_FALSE(host.empty());
    // These are the X authority families FamilyLocal, FamilyWild and FamilyInternet.
    const uint16_t local = 256, wild = 0xFFFF, internet = 0;
    const std::string cookie = "MIT-MAGIC-COOKIE-1";
    const std::string seven = entry(local, host, "7", cookie, "cookie-of-seven!");
    const struct {
        const char* what;
        std::string entry;
    } passedOver[] = {
        {"a wildcard", entry(wild, "", "", cookie, "wildcard-cookie!")},
        {"a wildcard for the number", entry(wild, "", "7", cookie, "wild-seven-cook!")},
        {"any number of this host", entry(local, host, "", cookie, "any-number-cook!")},
        {"another number", entry(local, host, "8", cookie, "cookie-of-eight!")},
        {"another host", entry(local, host + "x", "7", cookie, "other-host-cook!")},
        {"over the network",
         entry(internet, std::string("\x7f\0\0\1", 4), "7", cookie, "network-cookie!!")},
        {"another protocol", entry(local, host, "7", "XDM-AUTHORIZATION-1", "not-a-cookie")},
    };
    fs::path file = dev.folder() / "authority";
    std::string read, all;
    // Each entry alone is refused; the same entries are then gathered to sit in front of the
    // matching one.
    for (const auto& c : passedOver) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.entry;
        EXPECT_FALSE(device::ReadAuthorityCookie(file, "7", &read)) << c.what << ": " << read;
        all += c.entry;
    }
    // The match comes after seven non-matching entries, so reading has to step over whole records
    // rather than stop at the first.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << all << seven;
    EXPECT_TRUE(device::ReadAuthorityCookie(file, "7", &read));
    EXPECT_EQ(read, "cookie-of-seven!");

    // Cut anywhere, the entry is refused, never read past its end.
    for (size_t length = 0; length < seven.size(); ++length) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << seven.substr(0, length);
        EXPECT_FALSE(device::ReadAuthorityCookie(file, "7", &read)) << length;
    }
    fs::remove(file);
    EXPECT_FALSE(device::ReadAuthorityCookie(file, "7", &read)) << "missing";
    // A folder at the path is refused just like a missing file.
    fs::create_directory(file);
    EXPECT_FALSE(device::ReadAuthorityCookie(file, "7", &read)) << "a folder";

    EXPECT_EQ(device::DisplayNumber(":12"), "12");
    // The host prefix and the ".1" screen part are dropped; a name without a colon gives an empty
    // number.
    EXPECT_EQ(device::DisplayNumber("host:3.1"), "3");
    EXPECT_EQ(device::DisplayNumber("wayland-0"), "");
}

TEST(DisplayAuthority, ANewDeviceFolderIsTheOwnersAlone) {
    TestDevice dev;
    fs::path made = dev.folder() / "new" / "device";
    ASSERT_TRUE(device::Create(made));
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    // Masked to all permission bits, the mode must be exactly 0700, with no group or other access.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

} // namespace
