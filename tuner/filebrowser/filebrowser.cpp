// The file browser dialog. One process-wide record holds the open dialog, so
// only one can be open at a time. The tree is lazy: a folder is read when it
// is expanded and its items are dropped when it is collapsed, so expanding
// again shows what the folder holds by then.
#include "filebrowser/filebrowser.h"

#include "device_services.h"
#include "metrics.h"
#include "screen.h"
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The one record behind the dialog, zeroed at the start of every BrowseForFile call, so each
// handle starts null and each flag zero; the window procedure and tree handlers read and write it
// directly.
struct BrowserState {
    HINSTANCE instance;
    HWND owner;
    HBITMAP treeBitmap;
    HIMAGELIST imageList;
    HWND window;
    HWND tree;
    HWND pathLine;
    HWND argumentLine;
    HWND menuBar;
    HFONT treeFont;
    // A GetTickCount value; unsigned subtraction in NM_RETURN still gives the right gap when the
    // tick counter wraps.
    DWORD lastEnterTick;
    bool enterPressed; // lastEnterTick holds a press of this opening
    // 1 only when TakeSelection accepted the current item; Save does nothing while it is 0.
    BYTE selectable;
    // Set by Save or Cancel; the message loop stops on it, and an ending without it clears both
    // results as a cancel.
    BYTE done;
    // Filled from the argument line only when Save succeeds, then copied out to the caller.
    WCHAR arguments[MAX_PATH];
    WCHAR selectedPath[MAX_PATH];
    // The caller's filter, cut to MAX_PATH - 1 characters.
    WCHAR filter[MAX_PATH];
    // Built in CreateBrowserWindow from "browsefile", the tick count and rand().
    WCHAR className[256]; // unregistered when the dialog ends
};

BrowserState Browser;

// Neither key has an image; each sends its identifier as WM_COMMAND, handled in BrowserWndProc.
const SHMENUBARBUTTON BrowserButtons[] = {
    {I_IMAGENONE, IDC_BROWSER_SAVE, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, TEXT("Save"), NOMENU},
    {I_IMAGENONE, IDC_BROWSER_CANCEL, TBSTATE_ENABLED, TBSTYLE_AUTOSIZE, TEXT("Cancel"), NOMENU},
};
// The 2 is the number of entries in BrowserButtons and must follow it.
const SHMENUBARRESOURCE BrowserMenuBar = {
    IDM_BROWSER_MENU, IDM_BROWSER_MENU, BrowserButtons, 2, nullptr, 0};

// The item's text; false when it cannot be read.
bool ItemText(HWND tree, HTREEITEM item, WCHAR* text) {
    // The text is cleared first, so a failed read leaves an empty string; the buffer must hold
    // MAX_PATH characters.
    TVITEM tv = {};
    tv.mask = TVIF_TEXT | TVIF_HANDLE;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    text[0] = 0;
    return TreeView_GetItem(tree, &tv) != FALSE;
}

// -1 on failure never equals BROWSER_IMAGE_FILE, so an unreadable item counts as a folder.
int ItemImage(HWND tree, HTREEITEM item) {
    TVITEM tv = {};
    tv.mask = TVIF_IMAGE | TVIF_HANDLE;
    tv.hItem = item;
    return TreeView_GetItem(tree, &tv) ? tv.iImage : -1;
}

// Normal and selected images are set together so the item looks the same when selected.
void SetItemImage(HWND tree, HTREEITEM item, int image) {
    TVITEM tv = {};
    tv.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    tv.hItem = item;
    tv.iImage = image;
    tv.iSelectedImage = image;
    TreeView_SetItem(tree, &tv);
}

// The item's device path: the texts from the root down, joined by
// backslashes, the root's own "\" giving the leading one. False when a text
// cannot be read or the path is longer than MAX_PATH - 1 characters (a cut
// path would name another file).
bool ItemFullPath(HWND tree, HTREEITEM item, std::u16string* path) {
    // "App.exe" under "Windows" under the root: start "App.exe", then "Windows\App.exe", then the
    // root's "\" is prefixed bare, giving "\Windows\App.exe".
    WCHAR text[MAX_PATH];
    if (!ItemText(tree, item, text))
        return false;
    std::u16string result = text;
    for (HTREEITEM parent = TreeView_GetParent(tree, item); parent;
         parent = TreeView_GetParent(tree, parent)) {
        if (!ItemText(tree, parent, text))
            return false;
        if (wcscmp(text, TEXT("\\")) == 0)
            result = text + result;
        else
            result = std::u16string(text) + u"\\" + result;
        // Stops the walk as soon as the path is too long.
        if (result.size() >= MAX_PATH)
            return false;
    }
    *path = result;
    // Covers an item with no parent, where the loop's check never runs.
    return result.size() < MAX_PATH;
}

// What a selection does: the filter decides whether Save may finish, and the
// item's path becomes the selected path.
void TakeSelection(HTREEITEM item, bool showPath) {
    WCHAR name[MAX_PATH];
    std::u16string path;
    // Cleared first so every early return leaves Save refusing and no path chosen.
    Browser.selectable = 0;
    Browser.selectedPath[0] = 0;
    if (!ItemText(Browser.tree, item, name) || !ItemFullPath(Browser.tree, item, &path)) {
        if (showPath)
            SetWindowText(Browser.pathLine, TEXT(""));
        return;
    }
    // A folder is never a program: only "*." lets folders be chosen.
    bool isFolder = ItemImage(Browser.tree, item) != BROWSER_IMAGE_FILE;
    bool everything = wcscmp(Browser.filter, TEXT("*.")) == 0;
    // With "exe.|knl.", "app.exe" ends in "exe." reversed and is a file, so it is selectable; the
    // folder "Windows" fails the filter; with "*." the folder passes both tests.
    Browser.selectable = PassesFilter(Browser.filter, name) && (!isFolder || everything) ? 1 : 0;
    // ItemFullPath kept the path under MAX_PATH characters, so it is copied whole.
    StringCchCopy(Browser.selectedPath, MAX_PATH, path.c_str());
    if (showPath)
        SetWindowText(Browser.pathLine, Browser.selectedPath);
}

// Same layout as CreateControls: the path line takes the top 20 design pixels, the argument line
// the bottom 20, and the tree the height between.
void PlaceControls(HWND hwnd) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(hwnd, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    int line = DevicePixels(20);
    if (Browser.tree)
        MoveWindow(Browser.tree, 0, line, width, height - DevicePixels(40), TRUE);
    if (Browser.pathLine)
        MoveWindow(Browser.pathLine, 0, 0, width, line, TRUE);
    if (Browser.argumentLine)
        MoveWindow(Browser.argumentLine, 0, height - line, width, line, TRUE);
}

LRESULT OnTreeNotify(HWND hwnd, NMHDR* header) {
    switch (header->code) {
    // Returning 0 lets the expand or collapse go ahead; an expanding folder is read afresh each
    // time because the collapse below removed its children.
    case TVN_ITEMEXPANDING: {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(header);
        HTREEITEM item = nm->itemNew.hItem;
        if (nm->action & TVE_COLLAPSE) {
            SetItemImage(Browser.tree, item, BROWSER_IMAGE_FOLDER);
        } else if (nm->action & TVE_EXPAND) {
            SetItemImage(Browser.tree, item, BROWSER_IMAGE_OPEN);
            WCHAR pattern[MAX_PATH];
            if (BuildItemPath(Browser.tree, item, pattern)) {
                WaitCursor wait;
                FillFolderItems(Browser.tree, pattern, item);
            }
        }
        return 0;
    }
    // Every child is deleted so the next expand rereads the folder; the item keeps its button
    // because InsertTreeItem gave it cChildren 1. Without the break, a child that cannot be
    // deleted would be returned again forever.
    case TVN_ITEMEXPANDED: {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(header);
        if (nm->action == TVE_COLLAPSE) {
            HTREEITEM item = nm->itemNew.hItem;
            while (HTREEITEM child = TreeView_GetChild(Browser.tree, item))
                if (!TreeView_DeleteItem(Browser.tree, child))
                    break;
        }
        return 0;
    }
    case TVN_SELCHANGED: {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(header);
        // An Enter on the item left behind never pairs with one on this item.
        Browser.enterPressed = false;
        // The path line shows the new item's path, or is emptied when it cannot be built.
        TakeSelection(nm->itemNew.hItem, true);
        return 0;
    }
    // The notification carries no point, so the cursor position of the current message is
    // hit-tested in tree coordinates; the hit item may not be the selected one, hence
    // TakeSelection before Save, and Save still needs selectable.
    case NM_DBLCLK: {
        DWORD pos = GetMessagePos();
        TVHITTESTINFO hit = {};
        hit.pt.x = GET_X_LPARAM(pos);
        hit.pt.y = GET_Y_LPARAM(pos);
        ScreenToClient(Browser.tree, &hit.pt);
        HTREEITEM item = TreeView_HitTest(Browser.tree, &hit);
        if (item && ItemImage(Browser.tree, item) == BROWSER_IMAGE_FILE) {
            TakeSelection(item, false);
            SendMessage(hwnd, WM_COMMAND, IDC_BROWSER_SAVE, 0);
        }
        return 0;
    }
    // Presses at 1000 and 2500 ms are 1500 apart, under 2000, so Save is sent; at 1000 and 3500
    // the gap is 2500 and the second press starts a new pair.
    case NM_RETURN: {
        DWORD now = GetTickCount();
        // The press that completes a pair uses it up, so a third press (or
        // the first on the next item) starts a new pair instead of choosing.
        if (Browser.enterPressed && now - Browser.lastEnterTick < BROWSER_DOUBLE_ENTER_MS) {
            Browser.enterPressed = false;
            SendMessage(hwnd, WM_COMMAND, IDC_BROWSER_SAVE, 0);
            return 0;
        }
        Browser.lastEnterTick = now;
        Browser.enterPressed = true;
        return 0;
    }
    default:
        return 0;
    }
}

LRESULT CALLBACK BrowserWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // Runs inside CreateWindowEx, so Browser.menuBar is set before CreateBrowserWindow measures
    // the bar.
    case WM_CREATE: {
        SHMENUBARINFO bar;
        memset(&bar, 0, sizeof(bar));
        bar.cbSize = sizeof(bar);
        bar.hwndParent = hwnd;
        bar.nToolBarId = IDM_BROWSER_MENU;
        bar.hInstRes = Browser.instance;
        Browser.menuBar = SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;
        return 0;
    }
    case WM_DESTROY:
        if (Browser.menuBar)
            DestroyWindow(Browser.menuBar);
        Browser.menuBar = nullptr;
        return 0;
    // Nothing is drawn and erasing is refused; the path line, tree and argument line together fill
    // the client area.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_SETTINGCHANGE:
        PlaceControls(hwnd);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        // Read only here; the line's limit of MAX_PATH - 1 makes the text fit. done is set before
        // WM_CLOSE so the loop sees a choice.
        case IDC_BROWSER_SAVE:
            if (Browser.selectable) {
                Browser.arguments[0] = 0;
                if (Browser.argumentLine)
                    GetWindowText(Browser.argumentLine, Browser.arguments, MAX_PATH);
                Browser.done = 1;
                SendMessage(hwnd, WM_CLOSE, 0, 0);
            }
            break;
        case IDC_BROWSER_CANCEL:
            // Cancel empties both results, which the caller then sees as empty strings.
            Browser.selectedPath[0] = 0;
            Browser.arguments[0] = 0;
            Browser.done = 1;
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // Only the tree's notifications are handled; any others return 0.
        if (header && Browser.tree && header->hwndFrom == Browser.tree)
            return OnTreeNotify(hwnd, header);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// False when a window with the same class and title already exists (it is brought forward), when
// the class cannot be registered, or when the window cannot be made.
bool CreateBrowserWindow(const WCHAR* title) {
    WCHAR* className = Browser.className;
    StringCchPrintf(className, 256, TEXT("%s:%X:%X"), TEXT("browsefile"), GetTickCount(),
                    unsigned(rand()));
    if (HWND existing = FindWindow(className, title)) {
        SetForegroundWindow(existing);
        return false;
    }
    WNDCLASS wc;
    // The class is registered only when this instance has none by that name.
    if (!GetClassInfo(Browser.instance, className, &wc)) {
        memset(&wc, 0, sizeof(wc));
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = BrowserWndProc;
        wc.hInstance = Browser.instance;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = className;
        if (!RegisterClass(&wc))
            return false;
    }
    Browser.window =
        CreateWindowEx(0, className, title, WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                       GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, Browser.instance, nullptr);
    if (!Browser.window) {
        // The class is dropped again so a failed open leaves nothing registered.
        UnregisterClass(className, Browser.instance);
        return false;
    }
    // The window first covers the whole screen; then its height loses the menu bar's height, so
    // the bar at the bottom stays visible.
    SHFullScreen(Browser.window, SHFS_HIDETASKBAR | SHFS_HIDESTARTICON);
    SHFullScreen(Browser.window, SHFS_HIDESTARTICON);
    if (Browser.menuBar) {
        RECT window = {0, 0, 0, 0};
        RECT bar = {0, 0, 0, 0};
        GetWindowRect(Browser.window, &window);
        GetWindowRect(Browser.menuBar, &bar);
        MoveWindow(Browser.window, window.left, window.top, window.right - window.left,
                   window.bottom - window.top - (bar.bottom - bar.top), FALSE);
    }
    ShowWindow(Browser.window, SW_SHOW);
    UpdateWindow(Browser.window);
    // After showing, the bar is raised above the window without taking activation.
    if (Browser.menuBar)
        SetWindowPos(Browser.menuBar, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

void CreateControls() {
    HWND hwnd = Browser.window;
    RECT client = {0, 0, 0, 0};
    GetClientRect(hwnd, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    int line = DevicePixels(20);

    LOGFONT font;
    memset(&font, 0, sizeof(font));
    // 14 design pixels high at weight 200, lighter than the normal 400.
    font.lfHeight = DevicePixels(14);
    font.lfWeight = 200;
    StringCchCopy(font.lfFaceName, LF_FACESIZE, TEXT("verdana"));
    Browser.treeFont = CreateFontIndirect(&font);

    Browser.tree =
        CreateWindowEx(0, TEXT("SysTreeView32"), TEXT("TreeView"),
                       WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0,
                       line, width, height - DevicePixels(40), hwnd,
                       reinterpret_cast<HMENU>(IDC_BROWSER_TREE), Browser.instance, nullptr);
    if (Browser.tree) {
        SendMessage(Browser.tree, WM_SETFONT, reinterpret_cast<WPARAM>(Browser.treeFont), TRUE);
        // Focus starts in the tree so Enter and the arrow keys reach it at once.
        SetFocus(Browser.tree);
    }
    Browser.pathLine = CreateWindowEx(
        0, TEXT("edit"), TEXT(""), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL,
        0, 0, width, line, hwnd, reinterpret_cast<HMENU>(IDC_BROWSER_PATH), Browser.instance,
        nullptr);
    Browser.argumentLine = CreateWindowEx(
        0, TEXT("edit"), TEXT(""), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0,
        height - line, width, line, hwnd, reinterpret_cast<HMENU>(IDC_BROWSER_ARGUMENTS),
        Browser.instance, nullptr);
    // Save keeps MAX_PATH - 1 characters: the line takes no more than that.
    if (Browser.argumentLine)
        SendMessage(Browser.argumentLine, EM_LIMITTEXT, MAX_PATH - 1, 0);

    // The strip must give at least three 22-pixel images, with pure green masked out; otherwise
    // the list is dropped, and the tree with it, since its items use images 0 to 2.
    Browser.imageList = ImageList_Create(ScaleX(22), ScaleY(22), ILC_MASK, 3, 0);
    if (Browser.imageList &&
        (ImageList_AddMasked(Browser.imageList, Browser.treeBitmap, RGB(0, 255, 0)) < 0 ||
         ImageList_GetImageCount(Browser.imageList) < 3)) {
        ImageList_Destroy(Browser.imageList);
        Browser.imageList = nullptr;
    }
    if (!Browser.tree)
        return;
    if (!Browser.imageList) {
        DestroyWindow(Browser.tree);
        Browser.tree = nullptr;
        return;
    }
    TreeView_SetImageList(Browser.tree, Browser.imageList, TVSIL_NORMAL);
    // Only the root "\" is inserted, as a folder; its contents are read when it is first expanded.
    InsertTreeItem(Browser.tree, TEXT("\\"), nullptr, true);
}

} // namespace

// A density of 2 turns 20 into 40.
int DevicePixels(int n) {
    return n * platform::Density();
}

// "notes.lnk" has 9 characters; its last four, read backwards, give "knl.", found in "exe.|knl.",
// so it passes.
bool PassesFilter(const WCHAR* filter, const WCHAR* name) {
    if (!filter || !name)
        return false;
    if (wcscmp(filter, TEXT("*.")) == 0)
        return true;
    // The filter holds four-character endings; a shorter name has none.
    size_t length = wcsnlen(name, MAX_PATH);
    // wcsnlen caps the count at MAX_PATH for a name without a terminator in range.
    if (length < 4)
        return false;
    WCHAR reversed[5];
    for (size_t i = 0; i < 4; ++i)
        reversed[i] = name[length - 1 - i];
    reversed[4] = 0;
    return wcsstr(filter, reversed) != nullptr;
}

// Folders skip the filter; cChildren 1 gives a folder its expand button before it has been read.
HTREEITEM InsertTreeItem(HWND tree, const WCHAR* name, HTREEITEM parent, bool isFolder) {
    if (!name || !name[0])
        return nullptr;
    if (!isFolder && !PassesFilter(Browser.filter, name))
        return nullptr;
    if (wcscmp(name, TEXT(".")) == 0 || wcscmp(name, TEXT("..")) == 0)
        return nullptr;
    TVINSERTSTRUCT insert;
    memset(&insert, 0, sizeof(insert));
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_SORT;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    insert.item.pszText = const_cast<WCHAR*>(name);
    insert.item.iImage = isFolder ? BROWSER_IMAGE_FOLDER : BROWSER_IMAGE_FILE;
    insert.item.iSelectedImage = insert.item.iImage;
    insert.item.cChildren = isFolder ? 1 : 0;
    return TreeView_InsertItem(tree, &insert);
}

bool BuildItemPath(HWND tree, HTREEITEM item, WCHAR* pattern) {
    pattern[0] = 0;
    std::u16string path;
    if (!ItemFullPath(tree, item, &path))
        return false;
    path += path == u"\\" ? u"*.*" : u"\\*.*";
    // Checked after the ending is added, since "\*.*" can push a fitting path past MAX_PATH.
    if (path.size() >= MAX_PATH)
        return false;
    StringCchCopy(pattern, MAX_PATH, path.c_str());
    return true;
}

// Entries are passed through InsertTreeItem, which drops refused files, "." and ".."; FindClose
// runs only for a valid handle.
void FillFolderItems(HWND tree, const WCHAR* pattern, HTREEITEM parent) {
    WIN32_FIND_DATA found;
    HANDLE find = FindFirstFile(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        InsertTreeItem(tree, found.cFileName, parent,
                       (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFile(find, &found));
    FindClose(find);
}

void BrowseForFile(HINSTANCE instance, HWND owner, const WCHAR* title, const WCHAR* filter,
                   WCHAR* path, WCHAR* arguments, const WCHAR* titleImage) {
    DebugLog(1, TEXT("+BrowseForFile call."));
    // The zeroing removes anything left from an earlier call; the caller's outputs are emptied so
    // every early return leaves them empty.
    memset(&Browser, 0, sizeof(Browser));
    if (path)
        path[0] = 0;
    if (arguments)
        arguments[0] = 0;
    StringCchCopyN(Browser.filter, MAX_PATH, filter ? filter : TEXT(""), MAX_PATH - 1);
    Browser.instance = instance;
    Browser.owner = owner;
    Browser.treeBitmap = titleImage ? SHLoadImageFile(titleImage) : nullptr;
    // Comes before CreateBrowserWindow, whose WM_CREATE asks for the IDM_BROWSER_MENU bar.
    SHAddMenuBarResource(instance, &BrowserMenuBar);

    // When no window opens, the loaded bitmap is freed and no loop runs.
    if (!CreateBrowserWindow(title ? title : TEXT(""))) {
        if (Browser.treeBitmap)
            DeleteObject(Browser.treeBitmap);
        Browser.treeBitmap = nullptr;
        DebugLog(1, TEXT("-BrowseForFile done."));
        return;
    }
    CreateControls();

    MSG msg;
    for (;;) {
        BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: its own loop must see the quit too.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        // GetMessage gives -1 on error; the loop ends without a choice.
        if (got < 0)
            break;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        // Checked after each dispatch, since Save, Cancel or a close may have ended the dialog.
        if (Browser.done || !IsWindow(Browser.window))
            break;
    }
    if (!Browser.done) {
        // Closed some other way: as if cancelled.
        Browser.selectedPath[0] = 0;
        Browser.arguments[0] = 0;
    }
    if (Browser.tree)
        DestroyWindow(Browser.tree);
    if (Browser.window)
        DestroyWindow(Browser.window);
    // Only after the window is destroyed, since a class cannot be unregistered while a window of
    // it exists.
    UnregisterClass(Browser.className, Browser.instance);

    // Copied only when non-empty; otherwise the caller keeps the empty strings set at the start.
    if (Browser.arguments[0] && arguments)
        StringCchCopy(arguments, MAX_PATH, Browser.arguments);
    if (Browser.selectedPath[0] && path)
        StringCchCopy(path, MAX_PATH, Browser.selectedPath);

    if (owner) {
        // The marked handle brings the owner's menu bar forward with it.
        SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(owner) | 1));
        SetFocus(owner);
    }
    // The image list, bitmap and font are freed only now that the tree using them is gone.
    if (Browser.imageList)
        ImageList_Destroy(Browser.imageList);
    if (Browser.treeBitmap)
        DeleteObject(Browser.treeBitmap);
    if (Browser.treeFont)
        DeleteObject(Browser.treeFont);
    Browser.imageList = nullptr;
    Browser.treeBitmap = nullptr;
    Browser.treeFont = nullptr;
    DebugLog(1, TEXT("-BrowseForFile done."));
}
