// Adding a program to Zestaro's task page through the file browser, on a
// headless device, as a person does it with the device tool alone: a tap on
// Add, keys through the tree (the tree's items live in Zestaro's process, so
// the person goes by what the folders hold), typed arguments and the Save
// soft key. The program lands in Settings.db.
#include "pages/page.h"
#include "shell/app.h"

#include "device.h"
#include "metrics.h"
#include "support.h"
#include "tasks.h"

#include "run_tool.h"
#include "test_device.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The task page's Add button, as the page lays it out.
const int AddButton = 4;

// One Settings.db record: title, executable name, path, level.
std::string Record(const std::u16string& title, const std::u16string& exe,
                   const std::u16string& path, int16_t level) {
    std::string bytes(602, '\0');
    auto put = [&](size_t at, const std::u16string& text) {
        for (size_t i = 0; i < text.size(); i++) {
            bytes[at + 2 * i] = static_cast<char>(text[i] & 0xFF);
            bytes[at + 2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
    };
    put(0, title);
    put(40, exe);
    put(80, path);
    bytes[600] = static_cast<char>(level & 0xFF);
    bytes[601] = static_cast<char>(level >> 8);
    return bytes;
}

struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // Pixels of exactly this colour.
    size_t Count(unsigned char r, unsigned char g, unsigned char b) const {
        size_t n = 0;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            n += rgb[i] == r && rgb[i + 1] == g && rgb[i + 2] == b;
        return n;
    }
};

bool ReadPng(const fs::path& file, Shot* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out->width = int(image.width);
    out->height = int(image.height);
    out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

struct Screen {
    int width, height;
};

class AddThroughBrowser : public ::testing::TestWithParam<Screen> {
  protected:
    void SetUp() override {
        std::ofstream(dev.folder() / "profile.ini")
            << "screen=" << GetParam().width << "x" << GetParam().height << "\n";
        ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
        ASSERT_EQ(installed.status, 0) << installed.err;
        DWORD one = 1;
        WriteMachineValue(ProductKey, TEXT("EnableDebug"), REG_DWORD, &one, sizeof(one));
        ASSERT_EQ(Tool({"start", "--headless"}).status, 0);
        running = true;
        std::string display;
        std::ifstream(dev.folder() / "display") >> display;
        ASSERT_FALSE(display.empty());
        setenv("DISPLAY", display.c_str(), 1);
        // The program to add, alone in a folder of its own, beside files the
        // filter leaves out.
        fs::create_directories(dev.root() / "Apps");
        fs::copy_file(BuildPath("tools/fixture/zfixture"), dev.root() / "Apps" / "fixture.exe");
        std::ofstream(dev.root() / "Apps" / "readme.txt") << "x";
    }
    void TearDown() override {
        if (running)
            Tool({"stop"});
        if (zestaro > 0 && WaitExit(zestaro, 5000) < 0)
            ADD_FAILURE() << "Zestaro did not end with the device";
    }
    ToolResult Tool(std::vector<std::string> args) { return RunDeviceTool(dev, std::move(args)); }
    void Do(std::vector<std::string> args) {
        ToolResult r = Tool(args);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    void Tap(int x, int y) { Do({"tap", std::to_string(x), std::to_string(y)}); }
    void TapSlot(int page, int slot) {
        const RECT& r = Pages[page].slots[slot].rect;
        Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2 + TaskbarHeight);
    }
    std::string Log() { return ReadFile(dev.root() / "ZT.gui.txt"); }
    bool WaitLog(const std::string& line, int timeoutMs = 10000) {
        return WaitFor([&] { return Log().find(line) != std::string::npos; }, timeoutMs);
    }
    // The page geometry Zestaro computes, computed here the same way.
    void LoadLayout(int taskbar) {
        // Each screen size of this program has a device of its own: the
        // sizes come from the test, not from a display once connected to.
        ScreenWidth = GetParam().width;
        ScreenHeight = GetParam().height;
        ScaleFactorX = ScaleFactorY = GetParam().width >= 480 ? 2 : 1;
        TaskbarHeight = taskbar;
        for (int k = 0; k < SKIN_IMAGE_COUNT; k++) {
            WCHAR path[MAX_PATH];
            StringCchPrintf(path, MAX_PATH, TEXT("\\Program Files\\Zestaro\\Images\\%s"),
                            SkinImageFiles[k]);
            memset(&SkinImages[k].header, 0, sizeof(BITMAP));
            if (HBITMAP bitmap = SHLoadImageFile(path)) {
                GetObject(bitmap, sizeof(BITMAP), &SkinImages[k].header);
                DeleteObject(bitmap);
            }
        }
        CurrentPage = PAGE_MAIN;
        InitPageContent(PAGE_MAIN);
        LayoutPage(PAGE_MAIN, FALSE);
    }
    void LayOutTaskPage() {
        std::string log = Log();
        size_t at = log.rfind("GetProcessList All Tasks (running+db) = ");
        ASSERT_NE(at, std::string::npos);
        TheTaskList.count = std::stoi(log.substr(at + 40));
        CurrentPage = PAGE_TASKS;
        InitPageContent(PAGE_TASKS);
        LayoutPage(PAGE_TASKS, FALSE);
    }
    // Where "Apps" stands among the root's items: folders and the files the
    // filter lets through, sorted without regard to case.
    int RootIndexOf(const std::string& name) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dev.root())) {
            std::string n = entry.path().filename().string();
            auto ends = [&](const std::string& e) {
                return n.size() >= 4 && n.compare(n.size() - 4, 4, e) == 0;
            };
            if (entry.is_directory() || ends(".exe") || ends(".lnk"))
                names.push_back(n);
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return _wcsicmp(WideFromUtf8(a).c_str(), WideFromUtf8(b).c_str()) < 0;
        });
        auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : int(it - names.begin());
    }
    // Asked through the device tool: this program may have connected to
    // another test's display before.
    bool DialogShown() {
        return Tool({"windows"}).out.find("\tAdd Shortcut or Program\n") != std::string::npos;
    }
    Shot Screenshot(const std::string& name) {
        fs::path file = dev.folder() / (name + ".png");
        Shot shot;
        EXPECT_EQ(Tool({"screenshot", file.string()}).status, 0);
        EXPECT_TRUE(ReadPng(file, &shot));
        // For a look by eye: ZESTARO_SHOTS names a folder to keep them in.
        if (const char* keep = getenv("ZESTARO_SHOTS"))
            fs::copy_file(file, fs::path(keep) / (name + ".png"),
                          fs::copy_options::overwrite_existing);
        return shot;
    }

    TestDevice dev;
    bool running = false;
    pid_t zestaro = -1;
};

TEST_P(AddThroughBrowser, ChosenProgramIsStoredOnTheTaskPage) {
    const std::string size =
        std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    zestaro = Spawn(dev.Host("\\Program Files\\Zestaro\\Zestaro.exe").string(), {});
    ASSERT_GT(zestaro, 0);
    ASSERT_TRUE(WaitLog("Window [ZESTARO][Zestaro]", 20000)) << Log();
    std::string log = Log();
    LoadLayout(std::stoi(log.substr(log.find("height = ") + 9)));
    TapSlot(PAGE_MAIN, FirstRowSlot(Pages[PAGE_MAIN]));
    ASSERT_TRUE(WaitLog("-GetProcessList done"));
    LayOutTaskPage();

    TapSlot(PAGE_TASKS, AddButton);
    ASSERT_TRUE(WaitLog("+BrowseForFile call."));
    ASSERT_TRUE(WaitFor([&] { return DialogShown(); }, 10000));

    // Down selects the root, Right opens it; down to "Apps", open it, and
    // its first item is the program.
    int apps = RootIndexOf("Apps");
    ASSERT_GE(apps, 0);
    Do({"key", "Down", "Right"});
    std::vector<std::string> keys = {"key"};
    for (int i = 0; i <= apps; ++i)
        keys.push_back("Down");
    keys.push_back("Right");
    keys.push_back("Down");
    Do(keys);
    // The argument line at the bottom of the dialog, right above the soft
    // keys' bar (as high as the taskbar).
    Tap(GetParam().width / 2, GetParam().height - TaskbarHeight - 4);
    Do({"type", "-x 1"});
    Shot open = Screenshot("browser-" + size);
    // The tree's white ground covers the skinned page.
    EXPECT_GT(open.Count(255, 255, 255), size_t(open.width * open.height / 3));

    // Save, on the left soft key.
    Tap(GetParam().width / 4, GetParam().height - 4);
    ASSERT_TRUE(WaitLog("AddShortcutOrProgram [\\Apps\\fixture.exe]", 10000)) << Log();
    const std::string stored = Record(u"fixture", u"fixture.exe", u"\\Apps\\fixture.exe", 3);
    fs::path settings = dev.root() / "Program Files" / "Zestaro" / "Settings.db";
    EXPECT_TRUE(WaitFor(
        [&] {
            std::string bytes = ReadFile(settings);
            return bytes.size() >= 2 + 602 && bytes.substr(bytes.size() - 602) == stored;
        },
        10000))
        << Log();
    EXPECT_FALSE(DialogShown());
}

INSTANTIATE_TEST_SUITE_P(Screens, AddThroughBrowser,
                         ::testing::Values(Screen{240, 320}, Screen{480, 640}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
