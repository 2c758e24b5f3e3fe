// The tree view: sorted inserts, item data, expansion by button, double tap
// and keys with the parent's notifications, selection, hit tests and
// scrolling of a long list, and handles that are no (longer) items.
#include "test_device.h"
#include "test_windows.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Has static storage, so it is built once, before any test here runs, and every test in this file
// shares it.
SharedDisplay sharedDisplay;

// One record per WM_NOTIFY the parent receives. action and item are filled only for
// TVN_ITEMEXPANDING, TVN_ITEMEXPANDED and TVN_SELCHANGED; every other code keeps 0 and nullptr.
struct Note {
    UINT code;
    UINT action;
    HTREEITEM item;
};
// State shared between ParentProc and the tests. SetUp resets it, so each test starts with no
// notes, expansion allowed and a double tap answered with 0.
std::vector<Note> gNotes;
bool gRefuseExpand = false;
LRESULT gDoubleTapAnswer = 0;

// Records every tree notification in the order it arrives. Returning TRUE to TVN_ITEMEXPANDING
// while gRefuseExpand is set keeps the item closed. A nonzero answer to NM_DBLCLK stops the tree
// from toggling the item itself.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        Note note = {header->code, 0, nullptr};
        if (header->code == TVN_ITEMEXPANDING || header->code == TVN_ITEMEXPANDED ||
            header->code == TVN_SELCHANGED) {
            // Only these three codes are read as NMTREEVIEW. For other codes the data behind
            // lParam is only known to start with an NMHDR.
            auto* nm = reinterpret_cast<NMTREEVIEW*>(lParam);
            note.action = nm->action;
            note.item = nm->itemNew.hItem;
        }
        gNotes.push_back(note);
        if (header->code == TVN_ITEMEXPANDING && gRefuseExpand)
            return TRUE;
        if (header->code == NM_DBLCLK)
            return gDoubleTapAnswer;
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class TreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gNotes.clear();
        gRefuseExpand = false;
        gDoubleTapAnswer = 0;
        // The parent must exist first, because the tree is created as its child. A failed ASSERT
        // here ends the test before the body runs.
        parent_ = CreateParentWindow(u"TreeTestParent", ParentProc, u"tree test");
        ASSERT_NE(parent_, nullptr);
        // The tree sits at (0, 20) and is 240 by 200 pixels. TVS_LINESATROOT puts buttons on root
        // items too, which is why the tests can hit a root folder's button at x = 8.
        tree_ =
            CreateWindow(WC_TREEVIEW, u"TreeView",
                         WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0,
                         20, 240, 200, parent_, reinterpret_cast<HMENU>(701), nullptr, nullptr);
        ASSERT_NE(tree_, nullptr);
    }
    void TearDown() override {
        // Destroying the parent also destroys the tree. Pumping afterwards drains whatever that
        // posted, so it cannot reach the next test.
        DestroyWindow(parent_);
        PumpMessages();
    }

    // By default TVI_SORT places the item among its siblings by text. A folder gets image 1 and
    // cChildren 1, so it shows a button before it has any children; a file gets image 2 and 0.
    // Returns nullptr when the insert is refused, for example under a stale parent.
    HTREEITEM Add(const char16_t* text, HTREEITEM parent = nullptr, bool folder = false,
                  HTREEITEM after = TVI_SORT) {
        TVINSERTSTRUCT insert = {};
        insert.hParent = parent ? parent : TVI_ROOT;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
        insert.item.pszText = const_cast<WCHAR*>(text);
        insert.item.iImage = insert.item.iSelectedImage = folder ? 1 : 2;
        insert.item.cChildren = folder ? 1 : 0;
        return TreeView_InsertItem(tree_, &insert);
    }
    std::u16string Text(HTREEITEM item) {
        WCHAR buffer[MAX_PATH] = {};
        TVITEM tv = {};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = MAX_PATH;
        return TreeView_GetItem(tree_, &tv) ? buffer : u"<none>";
    }
    std::vector<std::u16string> Children(HTREEITEM parent) {
        std::vector<std::u16string> names;
        // With a null parent this walks the root level; otherwise it walks the parent's children.
        // Either way the names come back in sibling order.
        for (HTREEITEM i = parent ? TreeView_GetChild(tree_, parent) : TreeView_GetRoot(tree_); i;
             i = TreeView_GetNextSibling(tree_, i))
            names.push_back(Text(i));
        return names;
    }
    bool Expanded(HTREEITEM item) {
        TVITEM tv = {};
        tv.mask = TVIF_STATE;
        tv.hItem = item;
        // The result is not checked. If the lookup fails, tv.state stays 0 and the item reads as
        // collapsed.
        TreeView_GetItem(tree_, &tv);
        return (tv.state & TVIS_EXPANDED) != 0;
    }
    RECT Rect(HTREEITEM item, bool textOnly) {
        RECT r = {};
        // A failure is recorded, but the zeroed rectangle is still returned.
        EXPECT_TRUE(TreeView_GetItemRect(tree_, item, &r, textOnly));
        return r;
    }
    void TapAt(int x, int y) {
        // Both messages are sent synchronously, so the tree has handled the whole tap before this
        // returns.
        SendMessage(tree_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessage(tree_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    void TapText(HTREEITEM item) {
        RECT r = Rect(item, true);
        TapAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // An lParam of 1 is a repeat count of one key press.
    void Key(UINT vk) { SendMessage(tree_, WM_KEYDOWN, vk, 1); }
    std::vector<UINT> Codes() {
        std::vector<UINT> codes;
        for (const Note& n : gNotes)
            codes.push_back(n.code);
        return codes;
    }

    HWND parent_ = nullptr;
    HWND tree_ = nullptr;
};

TEST_F(TreeTest, SortedInsertWithoutRegardToCaseAndExplicitPlaces) {
    // Sorting ignores case: "charlie" lands between "Bravo" and "delta.exe".
    for (const char16_t* name : {u"delta.exe", u"Alpha", u"charlie", u"Bravo", u"echo"})
        Add(name);
    EXPECT_EQ(Children(nullptr),
              (std::vector<std::u16string>{u"Alpha", u"Bravo", u"charlie", u"delta.exe", u"echo"}));
    Add(u"zulu", nullptr, false, TVI_FIRST);
    // Once "zulu" is forced to the front, Alpha is the second root item.
    HTREEITEM alpha = TreeView_GetNextSibling(tree_, TreeView_GetRoot(tree_));
    Add(u"after-alpha", nullptr, false, alpha);
    // An explicit place wins over sort order: "aaa" goes last.
    Add(u"aaa", nullptr, false, TVI_LAST);
    EXPECT_EQ(Children(nullptr),
              (std::vector<std::u16string>{u"zulu", u"Alpha", u"after-alpha", u"Bravo", u"charlie",
                                           u"delta.exe", u"echo", u"aaa"}));
    EXPECT_EQ(TreeView_GetCount(tree_), 8u);
}

TEST_F(TreeTest, ItemDataAndTextCutToTheCallersBuffer) {
    HTREEITEM folder = Add(u"Windows", nullptr, true);
    HTREEITEM file = Add(u"calc.exe", folder);
    EXPECT_EQ(TreeView_GetParent(tree_, file), folder);
    EXPECT_EQ(TreeView_GetParent(tree_, folder), nullptr);
    TVITEM tv = {};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    tv.hItem = folder;
    ASSERT_TRUE(TreeView_GetItem(tree_, &tv));
    EXPECT_EQ(tv.iImage, 1);
    EXPECT_EQ(tv.cChildren, 1);
    tv.hItem = file;
    ASSERT_TRUE(TreeView_GetItem(tree_, &tv));
    EXPECT_EQ(tv.iImage, 2);
    EXPECT_EQ(tv.cChildren, 0);

    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    tv = TVITEM{};
    tv.mask = TVIF_TEXT;
    tv.hItem = file;
    tv.pszText = small;
    // A size of 4 leaves room for 3 characters plus the terminator, which gives "cal". The fifth
    // 'x' shows the size was respected.
    tv.cchTextMax = 4;
    ASSERT_TRUE(TreeView_GetItem(tree_, &tv));
    EXPECT_EQ(std::u16string(small), u"cal");
    EXPECT_EQ(small[4], u'x'); // nothing written past the given size

    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    tv.hItem = folder;
    tv.iImage = tv.iSelectedImage = 0;
    ASSERT_TRUE(TreeView_SetItem(tree_, &tv));
    // The image is set to -1 so that the 0 read back must come from the tree, not from the value
    // left over in tv.
    tv.iImage = -1;
    TreeView_GetItem(tree_, &tv);
    EXPECT_EQ(tv.iImage, 0);
}

TEST_F(TreeTest, StaleAndForeignHandlesAreRefused) {
    HTREEITEM folder = Add(u"Folder", nullptr, true);
    HTREEITEM child = Add(u"inner", folder);
    // Deleting the folder also removes its child, so the count drops to 0.
    ASSERT_TRUE(TreeView_DeleteItem(tree_, folder)); // takes its child along
    EXPECT_EQ(TreeView_GetCount(tree_), 0u);
    EXPECT_EQ(Text(child), u"<none>");
    EXPECT_FALSE(TreeView_DeleteItem(tree_, child));
    EXPECT_EQ(Add(u"orphan", child), nullptr);
    // A handle that no insert ever returned.
    EXPECT_EQ(TreeView_GetChild(tree_, reinterpret_cast<HTREEITEM>(0x1234)), nullptr);
    TVHITTESTINFO hit = {};
    hit.pt = POINT{10, 10};
    // On an empty tree, a point inside the window hits no item.
    EXPECT_EQ(TreeView_HitTest(tree_, &hit), nullptr);
    EXPECT_TRUE(hit.flags & TVHT_NOWHERE);
}

TEST_F(TreeTest, ButtonTapExpandsAndCollapsesWithNotificationsAroundIt) {
    HTREEITEM folder = Add(u"Folder", nullptr, true);
    RECT row = Rect(folder, false);
    RECT text = Rect(folder, true);
    TVHITTESTINFO hit = {};
    hit.pt = POINT{text.left - 30, (row.top + row.bottom) / 2};
    // The button sits in the indent before the image.
    hit.pt.x = 8;
    // x = 8 falls in the indent where the root folder's button is drawn.
    EXPECT_EQ(TreeView_HitTest(tree_, &hit), folder);
    EXPECT_TRUE(hit.flags & TVHT_ONITEMBUTTON);

    TapAt(hit.pt.x, hit.pt.y);
    EXPECT_TRUE(Expanded(folder));
    ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    // With ASSERT_EQ passed, gNotes holds exactly two notes. The first, TVN_ITEMEXPANDING, carries
    // the action and the item.
    EXPECT_EQ(gNotes[0].action, UINT(TVE_EXPAND));
    EXPECT_EQ(gNotes[0].item, folder);

    gNotes.clear();
    TapAt(hit.pt.x, hit.pt.y);
    EXPECT_FALSE(Expanded(folder));
    ASSERT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    // gNotes[1] is the TVN_ITEMEXPANDED note of the collapse.
    EXPECT_EQ(gNotes[1].action, UINT(TVE_COLLAPSE));

    // A parent that answers TRUE keeps the item closed.
    gRefuseExpand = true;
    gNotes.clear();
    TapAt(hit.pt.x, hit.pt.y);
    EXPECT_FALSE(Expanded(folder));
    // Once refused, no TVN_ITEMEXPANDED follows and the state is unchanged.
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING}));
}

TEST_F(TreeTest, ItemsAddedWhileExpandingAppearBelowTheFolder) {
    HTREEITEM folder = Add(u"Folder", nullptr, true);
    Add(u"Zeta");
    // The lazy pattern: the parent fills the folder when it opens.
    gNotes.clear();
    // The folder must be selected for VK_RIGHT to act on it. Since cChildren is 1, it opens even
    // though it has no children yet.
    TreeView_SelectItem(tree_, folder);
    Key(VK_RIGHT);
    ASSERT_TRUE(Expanded(folder));
    Add(u"b.exe", folder);
    Add(u"a.exe", folder);
    // Children inserted into a folder that is already open come straight after it in visible
    // order, sorted: a.exe before b.exe.
    EXPECT_EQ(TreeView_GetNextItem(tree_, folder, TVGN_NEXTVISIBLE),
              TreeView_GetChild(tree_, folder));
    EXPECT_EQ(Children(folder), (std::vector<std::u16string>{u"a.exe", u"b.exe"}));
    Key(VK_RIGHT); // on an open folder: to its first child
    EXPECT_EQ(Text(TreeView_GetSelection(tree_)), u"a.exe");
    Key(VK_LEFT); // on a file: to its parent
    EXPECT_EQ(TreeView_GetSelection(tree_), folder);
    Key(VK_LEFT); // on an open folder: closes it
    EXPECT_FALSE(Expanded(folder));
}

TEST_F(TreeTest, UpDownSelectAndCollapsingMovesTheSelectionUp) {
    HTREEITEM folder = Add(u"Folder", nullptr, true);
    HTREEITEM inner = Add(u"inner.exe", folder);
    HTREEITEM last = Add(u"last.exe");
    TreeView_Expand(tree_, folder, TVE_EXPAND);
    EXPECT_TRUE(gNotes.empty()); // TVM_EXPAND tells nobody
    // Nothing is selected yet, so the first VK_DOWN selects the top row.
    Key(VK_DOWN);
    EXPECT_EQ(TreeView_GetSelection(tree_), folder);
    Key(VK_DOWN);
    EXPECT_EQ(TreeView_GetSelection(tree_), inner);
    Key(VK_DOWN);
    EXPECT_EQ(TreeView_GetSelection(tree_), last);
    Key(VK_DOWN); // stays on the last row
    EXPECT_EQ(TreeView_GetSelection(tree_), last);
    Key(VK_UP);
    EXPECT_EQ(TreeView_GetSelection(tree_), inner);
    gNotes.clear();
    // Closing the folder by its button hides the selection: it moves to the folder.
    RECT row = Rect(folder, false);
    TapAt(8, (row.top + row.bottom) / 2);
    EXPECT_EQ(TreeView_GetSelection(tree_), folder);
    // The selection moves between the two expand notifications, not after them.
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_ITEMEXPANDING, TVN_SELCHANGED, TVN_ITEMEXPANDED}));
    gNotes.clear();
    Key(VK_RETURN);
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_RETURN}));
}

TEST_F(TreeTest, DoubleTapNotifiesThenTogglesUnlessTheParentTookIt) {
    HTREEITEM folder = Add(u"Folder", nullptr, true);
    TapText(folder);
    EXPECT_EQ(TreeView_GetSelection(tree_), folder);
    EXPECT_EQ(Codes(), (std::vector<UINT>{TVN_SELCHANGED}));
    // The first tap on the label selects the item and reports that it came from the mouse.
    EXPECT_EQ(gNotes[0].action, UINT(TVC_BYMOUSE));
    gNotes.clear();
    TapText(folder);
    // A second tap on the same label counts as a double tap. Because the parent answered 0, the
    // tree toggles the folder open.
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_DBLCLK, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));
    EXPECT_TRUE(Expanded(folder));

    gDoubleTapAnswer = 1;
    TapText(folder);
    // Clearing the notes left by the previous tap means only the next tap's notes are checked.
    gNotes.clear();
    TapText(folder);
    // With the parent answering 1, NM_DBLCLK is the only note and the folder stays open.
    EXPECT_EQ(Codes(), (std::vector<UINT>{NM_DBLCLK}));
    EXPECT_TRUE(Expanded(folder));
}

TEST_F(TreeTest, LongListScrollsToKeepTheSelectionInView) {
    for (int i = 0; i < 100; ++i) {
        // Two digits (file00 to file99) keep text order the same as number order. A hundred rows
        // overflow the 200-pixel-high tree.
        std::u16string name =
            u"file" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10) + u".exe";
        Add(name.c_str());
    }
    PumpMessages();
    HTREEITEM first = TreeView_GetRoot(tree_);
    EXPECT_EQ(TreeView_GetNextItem(tree_, nullptr, TVGN_FIRSTVISIBLE), first);
    // VK_END selects the last row, and the tree scrolls until that row lies wholly inside the
    // client area.
    Key(VK_END);
    HTREEITEM last = TreeView_GetSelection(tree_);
    EXPECT_EQ(Text(last), u"file99.exe");
    RECT client;
    GetClientRect(tree_, &client);
    RECT r = Rect(last, false);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.bottom, client.bottom);
    // The list has scrolled, so the root is no longer the first visible item.
    EXPECT_NE(TreeView_GetNextItem(tree_, nullptr, TVGN_FIRSTVISIBLE), first);
    // A tap on the scroll bar above its thumb pages back up.
    for (int i = 0; i < 20; ++i)
        TapAt(client.right - 2, 2);
    // The paging taps brought the list back, so the root is again the first visible item.
    EXPECT_EQ(TreeView_GetNextItem(tree_, nullptr, TVGN_FIRSTVISIBLE), first);
    PumpMessages(); // paints the scrolled list
}

} // namespace
