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

#include "zestaro_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The task page's Add button, as the page lays it out.
const int AddButton = tasks_page::SLOT_ADD;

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

// Pixels of exactly this colour (0xRRGGBB).
size_t CountColour(const Png& shot, unsigned colour) {
    size_t n = 0;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            n += shot.At(x, y) == colour;
    return n;
}

struct Screen {
    int width, height;
};

class AddThroughBrowser : public ::testing::TestWithParam<Screen>, protected ZestaroPagesOnDevice {
  protected:
    void SetUp() override {
        StartDevice(GetParam().width, GetParam().height);
        ASSERT_FALSE(HasFatalFailure());
        // The program to add, alone in a folder of its own, beside files the
        // filter leaves out.
        fs::create_directories(dev.root() / "Apps");
        fs::copy_file(BuildPath("tools/fixture/zfixture"), dev.root() / "Apps" / "fixture.exe");
        std::ofstream(dev.root() / "Apps" / "readme.txt") << "x";
    }
    void TearDown() override { Stop(); }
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
    // Zestaro started on the task page, laid out for this screen.
    void OpenTaskPage() {
        StartZestaro();
        ASSERT_FALSE(HasFatalFailure());
        LoadLayout(GetParam().width, GetParam().height, {PAGE_MAIN});
        TapSlot(PAGE_MAIN, FirstRowSlot(Pages[PAGE_MAIN]));
        ASSERT_TRUE(WaitLog("-GetProcessList done"));
        LayOutTaskPage();
    }
    // The Add button's browser opened, and item `item` of the root folder
    // `folder` selected with keys: Down selects the root, Right opens it.
    void SelectInBrowser(const std::string& folder, int item) {
        TapSlot(PAGE_TASKS, AddButton);
        ASSERT_TRUE(WaitFor([&] { return DialogShown(); }, 10000));
        int at = RootIndexOf(folder);
        ASSERT_GE(at, 0);
        Do({"key", "Down", "Right"});
        std::vector<std::string> keys = {"key"};
        for (int i = 0; i <= at; ++i)
            keys.push_back("Down");
        keys.push_back("Right");
        for (int i = 0; i <= item; ++i)
            keys.push_back("Down");
        Do(keys);
    }
    // Save, on the left soft key.
    void Save() { Tap(GetParam().width / 4, GetParam().height - 4); }
};

TEST_P(AddThroughBrowser, ChosenProgramIsStoredOnTheTaskPage) {
    const std::string size =
        std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);
    OpenTaskPage();
    ASSERT_FALSE(HasFatalFailure());
    // The program is the first item of "Apps".
    SelectInBrowser("Apps", 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitLog("+BrowseForFile call."));
    // The argument line at the bottom of the dialog, right above the soft
    // keys' bar (as high as the taskbar).
    Tap(GetParam().width / 2, GetParam().height - TaskbarHeight - 4);
    Do({"type", "-x 1"});
    Png open = Screenshot("browser-" + size);
    // The tree's white ground covers the skinned page.
    EXPECT_GT(CountColour(open, 0xFFFFFF), size_t(open.width * open.height / 3));

    Save();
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

// A shortcut file as the device writes it: "<length>#<target>", UTF-8.
void WriteShortcut(const fs::path& file, const std::u16string& target) {
    std::ofstream(file, std::ios::binary) << target.size() << "#" << Utf8FromWide(target);
}

class AddShortcut : public AddThroughBrowser {};

// A chosen shortcut is told by where it leads: to a program that is not
// there (on a storage card taken out) or to a file that is no program, each
// with its own warning and nothing stored; to a program that is there, the
// program is added.
TEST_P(AddShortcut, WarnsOfAMissingProgramApartFromNoProgram) {
    fs::path links = dev.root() / "Links";
    fs::create_directories(links);
    WriteShortcut(links / "card.lnk", u"\"\\Storage Card\\Tools\\tool.exe\" -q");
    WriteShortcut(links / "notes.lnk", u"\\Apps\\readme.txt");
    WriteShortcut(links / "tool.lnk", u"\\Apps\\fixture.exe -x");
    const struct {
        const char* shortcut; // the item of \Links, in the browser's order
        const char* warning;  // none: the program is stored
    } cases[] = {
        {"card.lnk", "Warning: The shortcut's program is missing: it may be on a storage card"},
        {"notes.lnk", "Warning: The shortcut does not point to a program (.exe)."},
        {"tool.lnk", nullptr},
    };
    OpenTaskPage();
    ASSERT_FALSE(HasFatalFailure());
    fs::path settings = dev.root() / "Program Files" / "Zestaro" / "Settings.db";
    const std::string before = ReadFile(settings);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].shortcut);
        SelectInBrowser("Links", i);
        ASSERT_FALSE(HasFatalFailure());
        Save();
        ASSERT_TRUE(WaitLog(
            std::string("AddShortcutOrProgram [\\Links\\") + cases[i].shortcut + "]", 10000))
            << Log();
        if (!cases[i].warning)
            break;
        ASSERT_TRUE(WaitFor([&] { return HasWindow("MessageBox"); }, 10000));
        EXPECT_TRUE(WaitLog(cases[i].warning, 5000)) << Log();
        Do({"key", "Return"});
        ASSERT_TRUE(WaitFor([&] { return !HasWindow("MessageBox"); }, 5000));
        EXPECT_EQ(ReadFile(settings), before);
    }
    // The record count leads the file.
    const size_t size = std::max<size_t>(before.size(), 2) + 602;
    EXPECT_TRUE(WaitFor([&] { return ReadFile(settings).size() == size; }, 10000)) << Log();
    EXPECT_EQ(ReadFile(settings).substr(size - 602),
              Record(u"fixture", u"fixture.exe", u"\\Apps\\fixture.exe", 3));
}

INSTANTIATE_TEST_SUITE_P(Screen, AddShortcut, ::testing::Values(Screen{240, 320}),
                         [](const ::testing::TestParamInfo<Screen>&) { return "240x320"; });

INSTANTIATE_TEST_SUITE_P(Screens, AddThroughBrowser,
                         ::testing::Values(Screen{240, 320}, Screen{480, 640}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
