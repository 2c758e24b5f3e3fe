#include "device.h"
#include "winbase.h"
#include "wstr.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::TestDevice;

namespace {

TEST(DevicePaths, MapBelowRoot) {
    TestDevice dev;
    fs::path host;
    ASSERT_TRUE(device::HostPath(u"\\Program Files\\Zestaro\\Settings.db", &host));
    EXPECT_EQ(host, dev.root() / "Program Files" / "Zestaro" / "Settings.db");
    ASSERT_TRUE(device::HostPath(u"\\Program Files\\Zestaro\\\\Settings.db", &host));
    EXPECT_EQ(host, dev.root() / "Program Files" / "Zestaro" / "Settings.db");
    // Names match without regard to case when the exact one does not exist.
    ASSERT_TRUE(device::HostPath(u"\\windows\\startup\\x.lnk", &host));
    EXPECT_EQ(host, dev.root() / "Windows" / "StartUp" / "x.lnk");
    ASSERT_TRUE(device::HostPath(u"\\", &host));
    EXPECT_EQ(host, dev.root());

    std::u16string back;
    ASSERT_TRUE(device::DevicePath(dev.root() / "Windows" / "StartUp", &back));
    EXPECT_EQ(back, u"\\Windows\\StartUp");
    EXPECT_FALSE(device::DevicePath(dev.folder() / "registry.db", &back));
}

TEST(DevicePaths, RefuseLeavingRoot) {
    TestDevice dev;
    fs::create_symlink("/etc", dev.root() / "escape");
    fs::create_symlink(dev.root() / "Windows", dev.root() / "inside");
    fs::path host;
    const WCHAR* refused[] = {u"\\..\\registry.db",
                              u"\\Windows\\..\\..\\x",
                              u"..",
                              u"\\escape\\passwd",
                              u"\\escape",
                              u""};
    for (const WCHAR* path : refused)
        EXPECT_FALSE(device::HostPath(path, &host)) << Utf8FromWide(path);
    EXPECT_TRUE(device::HostPath(u"\\inside\\StartUp", &host));
    std::u16string huge(5000, u'a');
    EXPECT_FALSE(device::HostPath(huge.c_str(), &host));
}

TEST(DeviceProfile, ReadByTheLayer) {
    TestDevice dev;
    {
        std::ofstream out(dev.folder() / "profile.ini");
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
    WCHAR oem[5];
    ASSERT_TRUE(SystemParametersInfo(SPI_GETOEMINFO, sizeof(oem), oem, 0));
    EXPECT_EQ(std::u16string(oem), u"Test");
    EXPECT_FALSE(SystemParametersInfo(12345, sizeof(text), text, 0));
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = 276;
    ASSERT_TRUE(GetVersionEx(&version));
    EXPECT_EQ(version.dwMajorVersion, 5u);
    EXPECT_EQ(version.dwMinorVersion, 1u);
}

TEST(DeviceProfile, MissingFileGivesDefaults) {
    TestDevice dev;
    fs::remove(dev.folder() / "profile.ini");
    device::ReloadProfile();
    EXPECT_EQ(device::GetProfile().screenWidth, 240);
    EXPECT_EQ(device::GetProfile().platformType, u"PocketPC");
}

} // namespace
