// The file browser dialog, driven as a person drives it: taps, keys and typed
// text through the device tool on the device display, while the dialog runs
// its own loop on the test's main thread. A second thread plays the person
// and reads the dialog's controls to know where to tap.
#include "filebrowser/filebrowser.h"

#include "run_tool.h"
#include "test_device.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Both pointers are created once by BrowserEnvironment before any test and shared by every test,
// the Person thread and the Touch helper. They stay valid until the environment's TearDown.
TestDevice* gDevice = nullptr;
TestDisplay* gDisplay = nullptr;

// A gtest global environment: SetUp runs once before the first test and TearDown once after the
// last one. Every test therefore shares one 240 by 320 display and the files the installer put on
// the device.
class BrowserEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The device is made first because the display is built on it.
        gDevice = new TestDevice;
        gDisplay = new TestDisplay(240, 320, gDevice);
        ASSERT_TRUE(gDisplay->ok());
        // The suite's files, for the tree's picture strip.
        ToolResult installed = RunTool(BuildPath("tools/install/zinstall").string(), {});
        // A failed install stops the setup and reports the tool's error output. Without the
        // installed picture the dialog shows no tree, as
        // WithoutItsPictureTheDialogHasNoTreeButCancels shows.
        ASSERT_EQ(installed.status, 0) << installed.err;
    }
    void TearDown() override {
        // Deleted in the reverse order of creation, so the display never outlives the device it
        // was given.
        delete gDisplay;
        delete gDevice;
    }
};
// Registration happens during static initialisation, before gtest runs any test, and gtest takes
// ownership of the environment object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new BrowserEnvironment);

// Serves both as the title passed to BrowseForFile and as the text FindWindow searches for, so the
// two must stay identical.
const char16_t kTitle[] = u"Add Shortcut or Program";
// The device path of the dialog's picture; a path that does not exist gives a dialog without its
// tree.
const char16_t kImage[] = u"\\Program Files\\Zestaro\\Images\\tvf_f1.jpg";
// Entries are separated by '|' and each is a four-character ending written backwards, so "exe."
// passes names ending ".exe". The match is case-sensitive, as the FileBrowserFilter cases show.
const char16_t kFilter[] = u"exe.|knl.";

// Writes a one-byte file at the host location of a device path, creating missing parent folders
// and overwriting any existing file.
void Touch(const std::string& devicePath) {
    fs::path host = gDevice->Host(devicePath);
    fs::create_directories(host.parent_path());
    std::ofstream(host) << "x";
}

// The person: finds the dialog's pieces on the screen and uses them.
class Person {
  public:
    // Polls with a limit of 20000 until a window with the dialog's title exists, has its tree
    // control and is visible. Each poll finds the handles again and stores them in browser_ and
    // tree_, which every other method reads.
    bool WaitForDialog() {
        return WaitFor(
            [&] {
                browser_ = FindWindow(nullptr, kTitle);
                tree_ = browser_ ? GetDlgItem(browser_, IDC_BROWSER_TREE) : nullptr;
                return tree_ != nullptr && IsWindowVisible(browser_);
            },
            20000);
    }
    HWND browser() const { return browser_; }
    HWND tree() const { return tree_; }

    // Runs one device-tool command in which args[0] names the action, so args must not be empty. A
    // failure is reported non-fatally with that name and the tool's error output, and the steps
    // carry on.
    void Tool(std::vector<std::string> args) {
        ToolResult r = RunDeviceTool(*gDevice, args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    // Coordinates are screen coordinates, which is why callers convert client points before
    // tapping.
    void TapScreen(POINT p) { Tool({"tap", std::to_string(p.x), std::to_string(p.y)}); }
    void Key(const std::string& name) { Tool({"key", name}); }
    void Type(const std::string& text) { Tool({"type", text}); }

    // Reads an item's label, up to MAX_PATH characters. A failed query, such as for an item that
    // no longer exists, reads as an empty string.
    std::u16string Text(HTREEITEM item) {
        WCHAR buffer[MAX_PATH] = {};
        TVITEM tv = {};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = MAX_PATH;
        return TreeView_GetItem(tree_, &tv) ? buffer : u"";
    }
    // Scans only the direct children, in tree order, and returns the first exact, case-sensitive
    // match. It returns nullptr when no child matches or the folder has no children loaded.
    HTREEITEM Child(HTREEITEM parent, const std::u16string& name) {
        for (HTREEITEM i = TreeView_GetChild(tree_, parent); i;
             i = TreeView_GetNextSibling(tree_, i))
            if (Text(i) == name)
                return i;
        return nullptr;
    }
    // Keeps the tree's own order, so tests comparing this vector also check the order in which the
    // dialog sorts its items.
    std::vector<std::u16string> Children(HTREEITEM parent) {
        std::vector<std::u16string> names;
        for (HTREEITEM i = TreeView_GetChild(tree_, parent); i;
             i = TreeView_GetNextSibling(tree_, i))
            names.push_back(Text(i));
        return names;
    }
    HTREEITEM Root() { return TreeView_GetRoot(tree_); }

    // Taps the middle of an item's text, scrolling it into view first.
    void TapItem(HTREEITEM item) {
        // TreeView_GetItemRect fails for an item scrolled out of view, so the item is scrolled
        // into view before its rectangle is read.
        SendMessage(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
        RECT r = {};
        ASSERT_TRUE(TreeView_GetItemRect(tree_, item, &r, TRUE));
        // Takes the centre of the text rectangle in client coordinates, e.g. left 20, right 80,
        // top 40, bottom 56 gives (50, 48). The point is then made screen-relative for the tap
        // tool.
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tree_, &p);
        TapScreen(p);
    }
    // Selects by a tap and waits until the tree has it.
    void Select(HTREEITEM item) {
        TapItem(item);
        // The tap reaches the dialog through the device tool and the dialog's own loop, so the
        // selection is polled rather than read at once.
        EXPECT_TRUE(WaitFor([&] { return TreeView_GetSelection(tree_) == item; }, 10000));
    }
    // Opens a folder with the Right key and waits for it to be open.
    void Open(HTREEITEM folder) {
        Select(folder);
        // Relies on Right expanding the selected folder; the expansion is polled for the same
        // reason as the selection.
        Key("Right");
        EXPECT_TRUE(WaitFor([&] { return Expanded(folder); }, 10000));
    }
    void Close(HTREEITEM folder) {
        Select(folder);
        // Left collapses the selected folder, and the wait ends once the expanded flag is clear.
        Key("Left");
        EXPECT_TRUE(WaitFor([&] { return !Expanded(folder); }, 10000));
    }
    bool Expanded(HTREEITEM item) {
        TVITEM tv = {};
        tv.mask = TVIF_STATE;
        tv.hItem = item;
        // False both when the item is collapsed and when the state query fails.
        return TreeView_GetItem(tree_, &tv) && (tv.state & TVIS_EXPANDED);
    }
    std::u16string Line(int id) {
        WCHAR buffer[MAX_PATH] = {};
        // Reads the text of the dialog control with that id, truncated to MAX_PATH - 1 characters.
        GetWindowText(GetDlgItem(browser_, id), buffer, MAX_PATH);
        return buffer;
    }
    void TapLine(int id) {
        RECT r = {};
        // GetWindowRect already gives screen coordinates, so no conversion is needed before
        // tapping the control's centre.
        GetWindowRect(GetDlgItem(browser_, id), &r);
        TapScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // The soft keys: Save on the left half of the bar, Cancel on the right.
    void SoftKey(bool left) {
        RECT r = {};
        GetWindowRect(SHFindMenuBar(browser_), &r);
        int width = r.right - r.left;
        // For a bar at left 0 and 240 wide, Save is tapped at x 60 and Cancel at x 180.
        TapScreen(POINT{r.left + (left ? width / 4 : width * 3 / 4), (r.top + r.bottom) / 2});
    }
    bool DialogGone() {
        // Once the dialog is destroyed its handle is no longer a window; this waits for that with
        // a limit of 10000.
        return WaitFor([&] { return !IsWindow(browser_); }, 10000);
    }

  private:
    // Both are null until WaitForDialog finds the dialog.
    HWND browser_ = nullptr;
    HWND tree_ = nullptr;
};

// Copies of the two output buffers, taken after the dialog has returned.
struct Result {
    std::u16string path;
    std::u16string arguments;
};

// Runs the dialog on this thread while `steps` plays the person.
Result Browse(const std::function<void(Person&)>& steps, const char16_t* filter = kFilter,
              const char16_t* image = kImage) {
    WCHAR path[MAX_PATH];
    WCHAR arguments[MAX_PATH];
    // Filled with '?' rather than zeros, so an empty result can only come from the dialog writing
    // to the buffer.
    std::fill(std::begin(path), std::end(path), u'?');
    std::fill(std::begin(arguments), std::end(arguments), u'?');
    // The person thread is started before BrowseForFile, because BrowseForFile runs the dialog's
    // loop on this thread and does not return until the dialog ends.
    std::thread person([&] {
        Person p;
        if (!p.WaitForDialog()) {
            ADD_FAILURE() << "no dialog";
            return;
        }
        // A failed ASSERT inside steps returns only from steps, so the cancel below still runs.
        steps(p);
        if (IsWindow(p.browser())) {
            // Whatever the steps left open is cancelled, so the dialog ends.
            PostMessage(p.browser(), WM_COMMAND, IDC_BROWSER_CANCEL, 0);
        }
    });
    // Blocks until the dialog is closed by Save, a double choice, a double tap or the cancel
    // posted by the person thread.
    BrowseForFile(nullptr, nullptr, kTitle, filter, path, arguments, image);
    // Joined only after BrowseForFile returns; by then the person thread has finished its steps or
    // posted the cancel.
    person.join();
    return Result{path, arguments};
}

class FileBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both folders are rebuilt for each test, because tests add files such as later.exe and
        // the crowded \Odd\Many. Of the four files, only calc.exe and Go.lnk pass kFilter.
        fs::remove_all(gDevice->Host("\\Windows"));
        fs::remove_all(gDevice->Host("\\Odd"));
        Touch("\\Windows\\calc.exe");
        Touch("\\Windows\\Setup.EXE");
        Touch("\\Windows\\notes.txt");
        Touch("\\Windows\\Go.lnk");
        fs::create_directories(gDevice->Host("\\Windows\\StartUp"));
    }
};

TEST_F(FileBrowserTest, ChosenFileReturnsItsDevicePathAndTheTypedArguments) {
    Result r = Browse([](Person& p) {
        // The root must be opened before its top-level folders are listed in the tree.
        p.Open(p.Root());
        HTREEITEM windows = p.Child(p.Root(), u"Windows");
        ASSERT_NE(windows, nullptr);
        p.Open(windows);
        // Folders and the files that pass the filter; the test is case-sensitive.
        EXPECT_EQ(p.Children(windows),
                  (std::vector<std::u16string>{u"calc.exe", u"Go.lnk", u"StartUp"}));
        HTREEITEM calc = p.Child(windows, u"calc.exe");
        p.Select(calc);
        EXPECT_TRUE(
            WaitFor([&] { return p.Line(IDC_BROWSER_PATH) == u"\\Windows\\calc.exe"; }, 10000));
        // The arguments line is tapped first so that the typed text lands there.
        p.TapLine(IDC_BROWSER_ARGUMENTS);
        // Quotes, a space and a semicolon must come back exactly as typed.
        p.Type("-q \"a b\";x");
        EXPECT_TRUE(
            WaitFor([&] { return p.Line(IDC_BROWSER_ARGUMENTS) == u"-q \"a b\";x"; }, 10000));
        p.SoftKey(true);
        EXPECT_TRUE(p.DialogGone());
    });
    EXPECT_EQ(r.path, u"\\Windows\\calc.exe");
    EXPECT_EQ(r.arguments, u"-q \"a b\";x");
}

TEST_F(FileBrowserTest, OneEnterDoesNothingAndASecondWithinTwoSecondsChooses) {
    Result r = Browse([](Person& p) {
        p.Open(p.Root());
        HTREEITEM windows = p.Child(p.Root(), u"Windows");
        // A folder never passes: two Enters and Save leave the dialog open.
        p.Select(windows);
        // Both Enters are sent in one tool call, so they arrive well within the two seconds, yet a
        // folder is not chosen. The Save tap after them must not choose it either.
        p.Tool({"key", "Return", "Return"});
        p.SoftKey(true);
        p.Open(windows);
        // The dialog is still open after the Enters and the Save on the folder.
        EXPECT_TRUE(IsWindow(p.browser()));

        HTREEITEM calc = p.Child(windows, u"calc.exe");
        p.Select(calc);
        p.Key("Return");
        // Keys are handled in order: once the Down after it has moved the
        // selection, the single Enter is known to have done nothing.
        p.Key("Down");
        EXPECT_TRUE(WaitFor([&] { return TreeView_GetSelection(p.tree()) != calc; }, 10000));
        EXPECT_TRUE(IsWindow(p.browser()));
        p.Key("Up");
        EXPECT_TRUE(WaitFor([&] { return TreeView_GetSelection(p.tree()) == calc; }, 10000));
        // Enters on two different items are no pair.
        p.Tool({"key", "Return", "Down", "Return"});
        p.Key("Up");
        EXPECT_TRUE(WaitFor([&] { return TreeView_GetSelection(p.tree()) == calc; }, 10000));
        EXPECT_TRUE(IsWindow(p.browser()));
        // Two Enters on the same file, sent in one call, choose it without Save.
        p.Tool({"key", "Return", "Return"});
        EXPECT_TRUE(p.DialogGone());
    });
    EXPECT_EQ(r.path, u"\\Windows\\calc.exe");
    // Nothing was typed into the arguments line, so the arguments come back empty.
    EXPECT_EQ(r.arguments, u"");
}

TEST_F(FileBrowserTest, CollapseAndExpandShowsAFileCreatedMeanwhile) {
    Result r = Browse([](Person& p) {
        p.Open(p.Root());
        HTREEITEM windows = p.Child(p.Root(), u"Windows");
        p.Open(windows);
        // The file does not exist yet when the folder is first listed.
        EXPECT_EQ(p.Child(windows, u"later.exe"), nullptr);
        // The file is created on the host while the folder is shown open.
        Touch("\\Windows\\later.exe");
        p.Close(windows);
        // Closing drops the children, and opening reads the folder again from the device.
        EXPECT_TRUE(p.Children(windows).empty()); // forgotten while closed
        p.Open(windows);
        EXPECT_NE(p.Child(windows, u"later.exe"), nullptr);
        // Cancel is tapped, so no path is returned even though the tree changed.
        p.SoftKey(false);
        EXPECT_TRUE(p.DialogGone());
    });
    EXPECT_EQ(r.path, u"");
}

TEST_F(FileBrowserTest, DoubleTapOnAShortcutChoosesIt) {
    Result r = Browse([](Person& p) {
        p.Open(p.Root());
        HTREEITEM windows = p.Child(p.Root(), u"Windows");
        p.Open(windows);
        HTREEITEM link = p.Child(windows, u"Go.lnk");
        ASSERT_NE(link, nullptr);
        // These are the same steps as TapItem, but the point goes to the tool's doubletap action,
        // which chooses the item without Save.
        SendMessage(p.tree(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(link));
        RECT r = {};
        ASSERT_TRUE(TreeView_GetItemRect(p.tree(), link, &r, TRUE));
        POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(p.tree(), &at);
        p.Tool({"doubletap", std::to_string(at.x), std::to_string(at.y)});
        EXPECT_TRUE(p.DialogGone());
    });
    EXPECT_EQ(r.path, u"\\Windows\\Go.lnk");
}

TEST_F(FileBrowserTest, CancelAfterSelectingReturnsNothing) {
    Result r = Browse([](Person& p) {
        p.Open(p.Root());
        HTREEITEM windows = p.Child(p.Root(), u"Windows");
        p.Open(windows);
        p.Select(p.Child(windows, u"calc.exe"));
        p.TapLine(IDC_BROWSER_ARGUMENTS);
        p.Type("abc");
        // The wait confirms the typed arguments are really in the line before Cancel is pressed.
        EXPECT_TRUE(WaitFor([&] { return p.Line(IDC_BROWSER_ARGUMENTS) == u"abc"; }, 10000));
        p.SoftKey(false);
        EXPECT_TRUE(p.DialogGone());
    });
    EXPECT_EQ(r.path, u"");
    // Cancel empties both outputs, including arguments typed before it.
    EXPECT_EQ(r.arguments, u"");
}

TEST_F(FileBrowserTest, EveryFilePassesTheStarFilter) {
    Result r = Browse(
        [](Person& p) {
            p.Open(p.Root());
            HTREEITEM windows = p.Child(p.Root(), u"Windows");
            p.Open(windows);
            // The expected order sorts names without regard to case and places the StartUp folder
            // among the files by name.
            EXPECT_EQ(p.Children(windows),
                      (std::vector<std::u16string>{u"calc.exe", u"Go.lnk", u"notes.txt",
                                                   u"Setup.EXE", u"StartUp"}));
            p.Select(p.Child(windows, u"notes.txt"));
            p.SoftKey(true);
            EXPECT_TRUE(p.DialogGone());
        },
        u"*.");
    EXPECT_EQ(r.path, u"\\Windows\\notes.txt");
}

TEST_F(FileBrowserTest, OddNamesUnreadableFoldersAndCrowdedFolders) {
    // A file name containing quotes, a space and a semicolon must be listed and returned
    // unchanged.
    const std::string odd = "My \"Prog\"; 1.exe";
    const std::string cyrillic = "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3.exe"; // Прог.exe
    Touch("\\Odd\\" + odd);
    Touch("\\Odd\\" + cyrillic);
    fs::create_directories(gDevice->Host("\\Odd\\Locked"));
    Touch("\\Odd\\Locked\\hidden.exe");
    // The file makes \Odd\Gone exist when \Odd is listed, so Gone appears as a folder.
    Touch("\\Odd\\Gone\\was.exe");
    // Mode 0 removes every permission, so a process that is not root cannot list the folder.
    chmod(gDevice->Host("\\Odd\\Locked").c_str(), 0);
    // A crowded folder.
    fs::path crowded = gDevice->Host("\\Odd\\Many");
    fs::create_directories(crowded);
    // 2000 files, all of which must be listed when the folder opens.
    for (int i = 0; i < 2000; ++i)
        std::ofstream(crowded / ("prog" + std::to_string(i) + ".exe")) << "x";

    Result r = Browse([&](Person& p) {
        p.Open(p.Root());
        HTREEITEM folder = p.Child(p.Root(), u"Odd");
        ASSERT_NE(folder, nullptr);
        p.Open(folder);
        HTREEITEM locked = p.Child(folder, u"Locked");
        p.Open(locked);
        if (geteuid() != 0) { // root reads every folder
            EXPECT_TRUE(p.Children(locked).empty());
        }
        // A folder gone since it was listed opens empty.
        HTREEITEM gone = p.Child(folder, u"Gone");
        ASSERT_NE(gone, nullptr);
        // The folder is removed after it was listed but before it is opened.
        fs::remove_all(gDevice->Host("\\Odd\\Gone"));
        p.Open(gone);
        EXPECT_TRUE(p.Children(gone).empty());
        HTREEITEM many = p.Child(folder, u"Many");
        p.Open(many);
        EXPECT_EQ(p.Children(many).size(), 2000u);
        p.Close(many);
        // Labels are wide strings, so the UTF-8 host names are converted before comparing.
        HTREEITEM named = p.Child(folder, WideFromUtf8(odd));
        EXPECT_NE(p.Child(folder, WideFromUtf8(cyrillic)), nullptr);
        ASSERT_NE(named, nullptr);
        p.Select(named);
        p.SoftKey(true);
        EXPECT_TRUE(p.DialogGone());
    });
    // Permissions are restored so that the fixture's remove_all of \Odd can delete Locked in later
    // tests.
    chmod(gDevice->Host("\\Odd\\Locked").c_str(), 0755);
    EXPECT_EQ(r.path, u"\\Odd\\" + WideFromUtf8(odd));
}

TEST_F(FileBrowserTest, WithoutItsPictureTheDialogHasNoTreeButCancels) {
    // Written on the person thread and read here only after the join.
    std::atomic<bool> sawLines{false};
    std::thread person([&] {
        HWND browser = nullptr;
        ASSERT_TRUE(WaitFor(
            [&] {
                browser = FindWindow(nullptr, kTitle);
                // Waits for the arguments line rather than the tree, because without its picture
                // the dialog has no tree.
                return browser && GetDlgItem(browser, IDC_BROWSER_ARGUMENTS);
            },
            20000));
        sawLines = GetDlgItem(browser, IDC_BROWSER_TREE) == nullptr &&
                   GetDlgItem(browser, IDC_BROWSER_PATH) != nullptr;
        // Posted messages are handled in order: the Save finds nothing selected and leaves the
        // dialog open, then the Cancel ends it.
        PostMessage(browser, WM_COMMAND, IDC_BROWSER_SAVE, 0); // nothing selectable
        PostMessage(browser, WM_COMMAND, IDC_BROWSER_CANCEL, 0);
    });
    // Filled with "x" and "y" so the empty strings checked below can only come from the cancel
    // writing them.
    WCHAR path[MAX_PATH] = u"x";
    WCHAR arguments[MAX_PATH] = u"y";
    BrowseForFile(nullptr, nullptr, kTitle, kFilter, path, arguments, u"\\missing.jpg");
    person.join();
    EXPECT_TRUE(sawLines);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(std::u16string(arguments), u"");
}

// The pieces the dialog is made of, on a tree of its own.
class BrowserPiecesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASS wc = {};
        // The window class is registered once per process; later fixtures find it already
        // registered and reuse it.
        if (!GetClassInfo(nullptr, u"PiecesParent", &wc)) {
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = u"PiecesParent";
            ASSERT_NE(RegisterClass(&wc), 0);
        }
        parent_ = CreateWindow(u"PiecesParent", u"pieces", 0, 0, 0, 240, 320, nullptr, nullptr,
                               nullptr, nullptr);
        // A hidden child tree of the parent, on which the dialog's helpers are driven directly
        // without the dialog.
        tree_ = CreateWindow(WC_TREEVIEW, u"", WS_CHILD, 0, 0, 240, 300, parent_, nullptr, nullptr,
                             nullptr);
        ASSERT_NE(tree_, nullptr);
    }
    // Destroying the parent also destroys its child tree.
    void TearDown() override { DestroyWindow(parent_); }
    HWND parent_ = nullptr;
    HWND tree_ = nullptr;
};

// Each filter entry is a four-character ending written backwards. A name shorter than the ending,
// or differing only in case, fails; "*." passes any name, while "*.*" does not pass notes.txt.
TEST(FileBrowserFilter, ReversedFourCharacterEndings) {
    struct Case {
        const char16_t* filter;
        const char16_t* name;
        bool passes;
    } cases[] = {
        {u"exe.|knl.", u"calc.exe", true},
        {u"exe.|knl.", u"Go.lnk", true},
        {u"exe.|knl.", u"Setup.EXE", false},
        {u"exe.|knl.", u"notes.txt", false},
        {u"exe.|knl.", u"exe", false}, // too short to end in ".exe"
        {u"exe.|knl.", u"", false},
        {u"*.", u"notes.txt", true},
        {u"*.", u"a", true},
        {u"*.*", u"notes.txt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassesFilter(c.filter, c.name), c.passes)
            << Utf8FromWide(c.filter) << " " << Utf8FromWide(c.name);
}

TEST_F(BrowserPiecesTest, PatternsFromTheRootDownAndNoneWhenTooLong) {
    // The root is labelled "\\", and BuildItemPath must not double that separator.
    HTREEITEM root = InsertTreeItem(tree_, u"\\", nullptr, true);
    HTREEITEM windows = InsertTreeItem(tree_, u"Windows", root, true);
    // Items named "." or ".." are refused, and nullptr is returned.
    EXPECT_EQ(InsertTreeItem(tree_, u".", windows, true), nullptr);
    EXPECT_EQ(InsertTreeItem(tree_, u"..", windows, true), nullptr);
    WCHAR pattern[MAX_PATH];
    // Joins the labels from the root down with '\\' separators and appends "*.*", so the root
    // gives "\\*.*".
    ASSERT_TRUE(BuildItemPath(tree_, root, pattern));
    EXPECT_EQ(std::u16string(pattern), u"\\*.*");
    ASSERT_TRUE(BuildItemPath(tree_, windows, pattern));
    EXPECT_EQ(std::u16string(pattern), u"\\Windows\\*.*");

    // Five folders of 60 characters make a path past MAX_PATH: no pattern,
    // rather than a cut one naming another folder.
    HTREEITEM deep = windows;
    // "\\Windows" is 8 characters, plus five times 61 for a separator and 60 letters, plus
    // "\\*.*", which is 317 characters and more than MAX_PATH.
    std::u16string name(60, u'd');
    for (int i = 0; i < 5; ++i)
        deep = InsertTreeItem(tree_, name.c_str(), deep, true);
    ASSERT_NE(deep, nullptr);
    EXPECT_FALSE(BuildItemPath(tree_, deep, pattern));
    // On failure the pattern is left as an empty string, not as a truncated path.
    EXPECT_EQ(pattern[0], 0);
    // A handle the tree never gave out also makes BuildItemPath fail.
    EXPECT_FALSE(BuildItemPath(tree_, reinterpret_cast<HTREEITEM>(0x10), pattern));
}

// The browser's lengths follow the fonts: 96 dpi per density step.
TEST(FileBrowserMetrics, DevicePixelsRoundsDesignLengthsToTheScreen) {
    HDC screen = GetDC(nullptr);
    // The vertical pixels per inch of the screen.
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_GT(dpi, 0);
    // The expected value rounds to the nearest pixel: at 120 dpi, 14 gives (1680 + 48) / 96 = 18,
    // and at 96 dpi every length stays the same.
    for (int n : {0, 1, 14, 20, 40})
        EXPECT_EQ(DevicePixels(n), (dpi * n + 48) / 96);
}

} // namespace
