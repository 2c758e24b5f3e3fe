// Zestaro on a headless device, driven as a person drives it: taps and keys
// through the device tool, screenshots, and the program's debug log.
#include "pages/page.h"
#include "shell/app.h"

#include "device.h"
#include "metrics.h"
#include "support.h"

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using testing_support::BuildPath;
using testing_support::Png;
using testing_support::ReadPng;
using testing_support::RunTool;
using testing_support::Spawn;
using testing_support::TestDevice;
using testing_support::ToolResult;
using testing_support::WaitExit;
using testing_support::WaitFor;

namespace {

const unsigned PageGrey = 0xC9C7C7;

class ZestaroOnDevice : public ::testing::Test {
  protected:
    void StartDevice(int width, int height) {
        device::Profile profile;
        device::ReadProfile(device::ProfileFile(), &profile);
        profile.screenWidth = width;
        profile.screenHeight = height;
        ASSERT_TRUE(device::WriteProfile(device::ProfileFile(), profile));
        device::ReloadProfile();
        ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
        ASSERT_EQ(installed.status, 0) << installed.err;
        DWORD one = 1;
        WriteMachineValue(ProductKey, TEXT("EnableDebug"), REG_DWORD, &one, sizeof(one));
        ToolResult started = Tool({"start", "--headless"});
        ASSERT_EQ(started.status, 0) << started.err;
        std::string display;
        std::ifstream(dev.folder() / "display") >> display;
        ASSERT_FALSE(display.empty());
        setenv("DISPLAY", display.c_str(), 1);
        running = true;
    }

    void TearDown() override {
        if (running)
            Tool({"stop"}); // ends Zestaro too
        if (zestaro > 0)
            WaitExit(zestaro, 5000);
    }

    // True while the child runs; never kills it.
    static bool Alive(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }

    ToolResult Tool(std::vector<std::string> args) { return RunDeviceTool(dev, std::move(args)); }

    pid_t Launch() {
        return Spawn((dev.root() / "Program Files" / "Zestaro" / "Zestaro.exe").string(), {});
    }

    // Starts Zestaro and waits for its first paint; reads the taskbar height.
    void StartZestaro() {
        zestaro = Launch();
        ASSERT_GT(zestaro, 0);
        ASSERT_TRUE(WaitLog("Window [ZESTARO][Zestaro]", 20000)) << Log();
        std::string log = Log();
        size_t at = log.find("height = ");
        ASSERT_NE(at, std::string::npos);
        taskbar = std::stoi(log.substr(at + 9));
        LoadLayout();
        Shot(); // the first paint is done
    }

    std::string Log() {
        std::ifstream in(dev.root() / "ZT.gui.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    size_t Count(const std::string& line) {
        std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            n++;
        return n;
    }

    bool WaitLog(const std::string& line, int timeoutMs = 5000, size_t times = 1) {
        return WaitFor([&] { return Count(line) >= times; }, timeoutMs);
    }

    // The page geometry the program uses, computed here from the installed skin.
    void LoadLayout() {
        device::ReloadProfile();
        LONG w = 0, h = 0;
        GetScreenSize(&w, &h);
        ScreenWidth = w;
        ScreenHeight = h;
        TaskbarHeight = taskbar;
        for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
            WCHAR path[MAX_PATH];
            StringCchPrintf(path, MAX_PATH, TEXT("\\Program Files\\Zestaro\\Images\\%s"),
                            SkinImageFiles[k]);
            HBITMAP bitmap = SHLoadImageFile(path);
            memset(&SkinImages[k].header, 0, sizeof(BITMAP));
            if (bitmap) {
                GetObject(bitmap, sizeof(BITMAP), &SkinImages[k].header);
                DeleteObject(bitmap);
            }
        }
        CurrentPage = PAGE_MAIN;
        for (int page : {PAGE_MAIN, PAGE_STORAGE}) {
            InitPageContent(page);
            LayoutPage(page, FALSE);
        }
    }

    // Taps the centre of a slot of a page (client coordinates below the taskbar).
    void TapSlot(int page, int slot) {
        const RECT& r = Pages[page].slots[slot].rect;
        Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2 + taskbar);
    }
    void Tap(int x, int y) {
        ASSERT_EQ(Tool({"tap", std::to_string(x), std::to_string(y)}).status, 0);
    }
    void Key(const std::string& name) { ASSERT_EQ(Tool({"key", name}).status, 0); }
    void SoftOk() { Tap(ScreenWidth / 8, ScreenHeight - 8); }
    bool HasMessageBox() {
        return Tool({"windows"}).out.find("\tMessageBox\t") != std::string::npos;
    }
    // Waits for a question box and answers it with the Back key.
    void AnswerNo() {
        EXPECT_TRUE(WaitFor([&] { return HasMessageBox(); }, 20000));
        Key("Back");
    }
    void SoftMenu() { Tap(ScreenWidth - ScreenWidth / 8, ScreenHeight - 8); }

    // The screen once Zestaro has stopped drawing: screenshots until two in
    // a row are the same.
    Png Shot() {
        fs::path file = dev.folder() / "shot.png";
        Png png, last;
        bool settled = WaitFor(
            [&] {
                if (Tool({"screenshot", file.string()}).status != 0 || !ReadPng(file, &png))
                    return false;
                bool same = !last.rgb.empty() && png == last;
                last = png;
                return same;
            },
            10000);
        EXPECT_TRUE(settled) << "the screen kept changing";
        return png;
    }
    // Whether a top-level window of the class is on the device.
    bool HasWindow(const std::string& className) {
        return Tool({"windows"}).out.find("\t" + className + "\t") != std::string::npos;
    }
    // The rows of the screen that Zestaro's window covers.
    bool SamePage(const Png& a, const Png& b) {
        return a.SameRows(b, taskbar, ScreenHeight - 2 * taskbar + taskbar);
    }

    TestDevice dev;
    bool running = false;
    pid_t zestaro = -1;
    int taskbar = 0;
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
    SoftMenu();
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
    SoftMenu();
    Tap(ScreenWidth - ScreenWidth / 8, ScreenHeight - taskbar - 10);
    EXPECT_TRUE(SamePage(Shot(), about));
    SoftOk();
    EXPECT_TRUE(SamePage(Shot(), page));
    EXPECT_TRUE(Alive(zestaro));
}

TEST_F(ZestaroOnDevice, SecondInstanceHandsOverAndEnds) {
    StartDevice(240, 320);
    StartZestaro();
    pid_t second = Launch();
    EXPECT_EQ(WaitExit(second, 15000), 0);
    EXPECT_TRUE(WaitLog("Duplicate instance found, set focus on first and exit. "));
    EXPECT_EQ(Count("Window [ZESTARO]"), 1u);
    EXPECT_TRUE(Alive(zestaro)) << "the first instance still runs";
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
