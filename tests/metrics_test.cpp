#include "device.h"
#include "device_services.h"
#include "metrics.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::TestDevice;
using testing_support::TestDisplay;

namespace {

class MetricsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The profile decides unless a display of the device is open.
        unsetenv("DISPLAY");
        ResetFactors();
    }
    void TearDown() override { ResetFactors(); }

    static void ResetFactors() {
        ScaleFactorX = 0;
        ScaleFactorY = 0;
    }
    static void SetProfile(int width, int height, const char16_t* platform = u"PocketPC") {
        device::Profile profile;
        profile.screenWidth = width;
        profile.screenHeight = height;
        profile.platformType = platform;
        ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
        device::ReloadProfile();
    }

    TestDevice dev;
};

TEST_F(MetricsTest, FactorsFollowTheScreenSize) {
    struct Case {
        int width, height;
        LONG x, y;
    } cases[] = {
        {240, 320, 1, 1},
        {320, 240, 1, 1},
        {240, 400, 1, 1},
        {240, 240, 1, 1},
        {320, 320, 1, 1},
        {480, 640, 2, 2},
        {640, 480, 2, 2},
        {480, 800, 2, 2},
        {800, 480, 2, 2},
        {480, 480, 2, 2},
        {480, 854, 2, 2},
        {320, 480, 1, 2},
        // A length outside the design's lists: the display's density on
        // both axes, 2 from a short side of 480 up.
        {176, 220, 1, 1},
        {128, 160, 1, 1},
        {360, 640, 1, 1},
        {640, 360, 1, 1},
        {600, 1024, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        SetProfile(c.width, c.height);
        LONG width = 0, height = 0;
        GetScreenSize(&width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);

        ResetFactors();
        ComputeScaleFactors();
        EXPECT_EQ(ScaleFactorX, c.x);
        EXPECT_EQ(ScaleFactorY, c.y);
    }
}

TEST_F(MetricsTest, ScalingComputesOnceOnFirstUse) {
    SetProfile(480, 640);
    EXPECT_EQ(ScaleY(41), 82);
    EXPECT_EQ(ScaleX(-3), -6);
    // A later change of screen (a rotation, say) keeps the factors.
    SetProfile(240, 320);
    EXPECT_EQ(ScaleY(41), 82);
    EXPECT_EQ(ScaleX(10), 20);

    ResetFactors();
    EXPECT_EQ(ScaleX(161 / 2), 80); // a 161-pixel skin image on a factor-1 screen
    EXPECT_EQ(ScaleY(0), 0);

    // A screen outside the lists still gets a factor: the layout divides by it.
    ResetFactors();
    SetProfile(176, 220);
    EXPECT_EQ(ScaleY(40), 40);
    EXPECT_EQ(ScaleX(40), 40);
}

// The programs' factors and the device layer's fonts, taskbar, system metrics
// and shell pieces agree on every screen.
TEST_F(MetricsTest, OneDensityForPagesFontsTaskbarAndShell) {
    struct Case {
        int width, height;
        int density;
    } cases[] = {
        {240, 320, 1}, {320, 240, 1}, {480, 640, 2}, {640, 480, 2}, {360, 640, 1}, {800, 480, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        SetProfile(c.width, c.height);
        ResetFactors();
        ComputeScaleFactors();
        EXPECT_EQ(ScaleFactorX, c.density);
        EXPECT_EQ(ScaleFactorY, c.density);
        EXPECT_EQ(platform::DensityFor(c.width, c.height), c.density);
        EXPECT_EQ(platform::Density(), c.density);
        EXPECT_EQ(shellui::Scale(), c.density);
        EXPECT_EQ(platform::TaskbarHeight(), 26 * c.density); // no taskbar window here
        EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 26 * c.density);
        HDC dc = CreateCompatibleDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96 * c.density);
        DeleteDC(dc);
    }
}

TEST_F(MetricsTest, PlatformType) {
    struct Case {
        const char16_t* platform;
        bool pocketPC;
    } cases[] = {{u"PocketPC", true},
                 {u"SmartPhone", false},
                 {u"pocketpc", false},
                 {u"PocketPC 2003", false},
                 {u"", false}};
    for (const Case& c : cases) {
        SetProfile(240, 320, c.platform);
        EXPECT_EQ(IsPocketPCPlatform(), c.pocketPC);
    }
}

TEST_F(MetricsTest, OpenDisplayDecidesOverTheProfile) {
    SetProfile(240, 320);
    TestDisplay display(480, 640, &dev);
    ASSERT_TRUE(display.ok());
    LONG width = 0, height = 0;
    GetScreenSize(&width, &height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 640);
    EXPECT_EQ(ScaleY(41), 82);
    EXPECT_EQ(ScaleFactorX, 2);
}

} // namespace
