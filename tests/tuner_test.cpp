// Zestaro on a headless device, driven as a person drives it: taps and keys
// through the device tool, screenshots, and the program's debug log.
#include "pages/page.h"
#include "shell/app.h"

#include "device.h"
#include "metrics.h"
#include "support.h"

#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using testing_support::Png;
using testing_support::WaitFor;

namespace {

const unsigned PageGrey = 0xC9C7C7;

class ZestaroOnDevice : public ::testing::Test, protected testing_support::ZestaroPagesOnDevice {
  protected:
    void TearDown() override { Stop(); }

    // Starts Zestaro and waits for its first paint; lays out the pages the
    // tests tap.
    void StartZestaro() {
        ZestaroDevice::StartZestaro();
        ASSERT_FALSE(HasFatalFailure());
        LoadLayout(240, 320, {PAGE_MAIN, PAGE_STORAGE});
        Shot(); // the first paint is done
    }
    pid_t Launch() { return StartProgram("\\Program Files\\Zestaro\\Zestaro.exe"); }

    // Waits for a question box and answers it with the Back key.
    void AnswerNo() {
        EXPECT_TRUE(WaitFor([&] { return HasMessageBox(); }, 20000));
        Key("Back");
    }
    bool HasMessageBox() { return HasWindow("MessageBox"); }
    Png Shot() { return SettledShot(); }
    // The rows of the screen that Zestaro's window covers.
    bool SamePage(const Png& a, const Png& b) {
        return a.SameRows(b, taskbar, ScreenHeight - 2 * taskbar + taskbar);
    }
};

// Every page by tap and by keys, "OK" back to the main menu each time, and
// "OK" on the main menu ends the program.
TEST_F(ZestaroOnDevice, PagesByTapAndByKeys) {
    StartDevice(240, 320);
    StartZestaro();
    const Page& menu = Pages[PAGE_MAIN];
    ASSERT_TRUE(menu.list.scrollable);
    int F = FirstRowSlot(menu);
    Png home = Shot();
    for (int page = 1; page <= 6; page++) {
        std::string opened = "currp " + std::to_string(page);
        int row = page - 1;
        if (row >= ShownRows(menu)) {
            TapSlot(PAGE_MAIN, F - 1); // scroll down
            row = ShownRows(menu) - 1;
        }
        TapSlot(PAGE_MAIN, F + row);
        EXPECT_TRUE(WaitLog(opened)) << page;
        SoftOk();
        EXPECT_TRUE(SamePage(Shot(), home)) << "back from page " << page;
    }
    for (int page = 1; page <= 6; page++) {
        for (int i = 1; i < page; i++)
            Key("Down");
        Key("Return");
        EXPECT_TRUE(WaitLog("currp " + std::to_string(page), 5000, 2)) << page;
        SoftOk();
    }
    EXPECT_TRUE(SamePage(Shot(), home));
    SoftOk();
    EXPECT_EQ(WaitExit(zestaro, 10000), 0);
    zestaro = -1;
    EXPECT_TRUE(WaitLog("App terminating."));
}

// Both scroll buttons, past both ends, on the main menu (plain) and on the
// storage page (rows laid out again).
TEST_F(ZestaroOnDevice, ScrollingPastBothEnds) {
    StartDevice(240, 320);
    StartZestaro();
    int pages[] = {PAGE_MAIN, PAGE_STORAGE};
    for (int page : pages) {
        SCOPED_TRACE(page);
        if (page == PAGE_STORAGE) {
            for (int i = 0; i < 3; i++)
                Key("Down");
            Key("Return");
            ASSERT_TRUE(WaitLog("currp 4"));
        }
        const Page& p = Pages[page];
        ASSERT_TRUE(p.list.scrollable);
        int upSlot = FirstRowSlot(p) - 2;
        int steps = p.list.itemCount - ShownRows(p);
        Png top = Shot();
        for (int i = 0; i < steps; i++)
            TapSlot(page, upSlot + 1);
        Png end = Shot();
        EXPECT_FALSE(SamePage(top, end));
        TapSlot(page, upSlot + 1); // past the end: nothing moves
        EXPECT_TRUE(SamePage(Shot(), end));
        for (int i = 0; i < steps; i++)
            TapSlot(page, upSlot);
        Png back = Shot();
        TapSlot(page, upSlot); // past the top
        EXPECT_TRUE(SamePage(Shot(), back));
        EXPECT_FALSE(SamePage(back, end));
    }
}

// The focus walks the main menu with the keys, scrolling at the end; the
// last item asks the restore question, and leaving then asks for a reset.
TEST_F(ZestaroOnDevice, KeyWalkToTheRestoreQuestionAndOut) {
    StartDevice(240, 320);
    StartZestaro();
    for (int i = 0; i < 5; i++)
        Key("Down");
    Key("Return"); // item 5, reached by scrolling: the benchmark page
    EXPECT_TRUE(WaitLog("currp 6"));
    SoftOk();
    for (int i = 0; i < 8; i++) // the seventh and eighth stay on the last item
        Key("Down");
    Key("Return"); // restore question
    ASSERT_TRUE(WaitFor([&] { return HasMessageBox(); }, 20000));
    Png question = Shot();
    Key("Back"); // "No"
    ASSERT_TRUE(WaitFor([&] { return !HasMessageBox(); }, 20000));
    EXPECT_FALSE(SamePage(question, Shot()));
    EXPECT_EQ(Count("+RevertToDefaultRegistryKeys call."), 0u);
    SoftOk(); // leaving asks for the reset; No ends the program all the same
    AnswerNo();
    EXPECT_EQ(WaitExit(zestaro, 10000), 0);
    zestaro = -1;
    EXPECT_EQ(Count("Done, going for reset."), 0u);
}

TEST_F(ZestaroOnDevice, AboutScreen) {
    StartDevice(240, 320);
    StartZestaro();
    Png page = Shot();
    // The popup is opened by the program's message loop, which may still be
    // busy with the rest of its start: a tap sent before the popup shows
    // lands on the page behind it.
    auto openMenu = [&] {
        SoftMenu();
        return WaitFor(
            [&] {
                return Tool({"windows"}).out.find("\tvisible\tmenu_popup\t") != std::string::npos;
            },
            20000);
    };
    ASSERT_TRUE(openMenu());
    // "About" is the lower of the two items just above the right soft key.
    Tap(ScreenWidth - ScreenWidth / 8, ScreenHeight - taskbar - 10);
    Png about = Shot();
    EXPECT_EQ(about.At(5, taskbar + 5), PageGrey);
    int purple = 0;
    for (int y = taskbar; y < taskbar + 60; y++)
        for (int x = 0; x < about.width; x++)
            purple += about.At(x, y) == 0x5C0386;
    EXPECT_GT(purple, 20);
    // Taps and keys are ignored meanwhile.
    TapSlot(PAGE_MAIN, FirstRowSlot(Pages[PAGE_MAIN]));
    Key("Return");
    EXPECT_TRUE(SamePage(Shot(), about));
    EXPECT_EQ(Count("currp"), 0u);
    // "About" again changes nothing; one "OK" closes the screen.
    ASSERT_TRUE(openMenu());
    Tap(ScreenWidth - ScreenWidth / 8, ScreenHeight - taskbar - 10);
    EXPECT_TRUE(SamePage(Shot(), about));
    SoftOk();
    EXPECT_TRUE(SamePage(Shot(), page));
    EXPECT_TRUE(testing_support::ProcessRunning(zestaro));
}

TEST_F(ZestaroOnDevice, SecondInstanceHandsOverAndEnds) {
    StartDevice(240, 320);
    StartZestaro();
    pid_t second = Launch();
    EXPECT_EQ(WaitExit(second, 15000), 0);
    EXPECT_TRUE(WaitLog("Duplicate instance found, set focus on first and exit. "));
    EXPECT_EQ(Count("Window [ZESTARO]"), 1u);
    EXPECT_TRUE(testing_support::ProcessRunning(zestaro)) << "the first instance still runs";
}

TEST_F(ZestaroOnDevice, RotationLaysThePageOutAgain) {
    StartDevice(240, 320);
    StartZestaro();
    ASSERT_EQ(Tool({"rotate"}).status, 0);
    Png turned;
    WaitFor(
        [&] {
            turned = Shot();
            return turned.width == 320 && turned.At(300, turned.height - taskbar - 12) == PageGrey;
        },
        20000);
    ASSERT_EQ(turned.width, 320);
    ASSERT_EQ(turned.height, 240);
    // The page now spans the wider screen: grey beyond the old width, and
    // three rows of the main menu with the scroll track at the right edge.
    EXPECT_EQ(turned.At(300, turned.height - taskbar - 12), PageGrey);
    for (int i = 0; i < 3; i++)
        Key("Down");
    Key("Return"); // the fourth item after scrolling by one: the storage page
    EXPECT_TRUE(WaitLog("currp 4"));
}

// Without skin images and string files the program still starts, walks its
// pages and ends: elements of zero size, empty texts.
TEST_F(ZestaroOnDevice, RunsWithoutSkinAndStrings) {
    StartDevice(240, 320);
    fs::path install = dev.root() / "Program Files" / "Zestaro";
    fs::remove_all(install / "Images");
    fs::remove_all(install / "strings");
    std::ofstream(install / "Images") << "not a folder";
    // The benchmark page's rows start Benchmark, whose own window and message
    // box would take the keys and taps meant for Zestaro here.
    fs::remove(install / "Benchmark.exe");
    StartZestaro();
    for (int page = 1; page <= 6; page++) {
        for (int i = 1; i < page; i++)
            Key("Down");
        Key("Return");
        EXPECT_TRUE(WaitLog("currp " + std::to_string(page))) << page;
        Key("Down");
        Key("Right");
        Key("Return");
        if (page == PAGE_MEMORY) // "Free memory" asks first: No
            AnswerNo();
        SoftOk();
    }
    Png blank = Shot();
    EXPECT_EQ(blank.At(ScreenWidth / 2, taskbar + 100), PageGrey);
    SoftOk();
    AnswerNo(); // the tweaks made on the way ask for a reset
    EXPECT_EQ(WaitExit(zestaro, 10000), 0);
    zestaro = -1;
}

} // namespace
