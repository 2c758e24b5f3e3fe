// The full-screen file browser through which a program or shortcut is chosen:
// a tree of the device's folders read as they are opened, a read-only line
// with the chosen path, a line for arguments, and the soft keys Save and
// Cancel. It runs modally on the caller's thread.
#pragma once

#include "windows.h"

// Identifiers of the dialog's pieces.
#define IDM_BROWSER_MENU 109
#define IDC_BROWSER_SAVE 30001
#define IDC_BROWSER_CANCEL 30002
#define IDC_BROWSER_TREE 701
#define IDC_BROWSER_PATH 501
#define IDC_BROWSER_ARGUMENTS 502

// Tree images: open folder, closed folder, file.
#define BROWSER_IMAGE_OPEN 0
#define BROWSER_IMAGE_FOLDER 1
#define BROWSER_IMAGE_FILE 2

// Two Enter presses in the tree within this time choose the selected item.
#define BROWSER_DOUBLE_ENTER_MS 2000

// Returns when the user chose Save or Cancel; on Cancel both outputs are
// empty. Each output holds MAX_PATH characters. `filter` holds reversed
// four-character endings ("exe.|knl." lets ".exe" and ".lnk" through) or is
// "*." for every file; `titleImage` is the tree's picture strip (open
// folder, closed folder, file, with pure green as the transparent colour).
void BrowseForFile(HINSTANCE instance, HWND owner, const WCHAR* title, const WCHAR* filter,
                   WCHAR* path, WCHAR* arguments, const WCHAR* titleImage);

// n design pixels in device pixels: n times the display's density.
int DevicePixels(int n);

// Whether a file name passes the filter.
bool PassesFilter(const WCHAR* filter, const WCHAR* name);

// Adds one folder entry under `parent` (the top level when NULL) in sorted
// order; a file the filter refuses and the names "." and ".." are left out.
// The current filter is the one BrowseForFile was given.
HTREEITEM InsertTreeItem(HWND tree, const WCHAR* name, HTREEITEM parent, bool isFolder);

// The search pattern of a folder item: "\*.*" for the root "\",
// "\Windows\*.*" for its folder "Windows". False when an item's text cannot
// be read or the pattern would not fit MAX_PATH characters.
bool BuildItemPath(HWND tree, HTREEITEM item, WCHAR* pattern);

// Inserts every entry that the pattern finds under `parent`; a folder that
// cannot be read adds nothing.
void FillFolderItems(HWND tree, const WCHAR* pattern, HTREEITEM parent);
