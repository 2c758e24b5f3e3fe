// The device platform: the handheld shell: menu bars, image loading, file icons, message boxes.
#pragma once

#include "wintypes.h"

// --- Images ---
// Reads a PNG or JPEG file (device path) into a new bitmap that the caller
// deletes with DeleteObject. NULL when the file is missing, truncated or not
// a picture.
HBITMAP SHLoadImageFile(LPCTSTR fileName);

// --- File icons ---
typedef struct _SHFILEINFO {
    HICON hIcon;
    int iIcon;
    DWORD dwAttributes;
    WCHAR szDisplayName[MAX_PATH];
    WCHAR szTypeName[80];
} SHFILEINFO;

#define SHGFI_LARGEICON 0x0000
#define SHGFI_SMALLICON 0x0001
#define SHGFI_USEFILEATTRIBUTES 0x0010
#define SHGFI_ICON 0x0100
#define SHGFI_DISPLAYNAME 0x0200
#define SHGFI_TYPENAME 0x0400
#define SHGFI_ATTRIBUTES 0x0800

// With SHGFI_ICON: a new icon (the caller destroys it with DestroyIcon): a
// program icon for ".exe", a shortcut icon for ".lnk", a file icon (or a
// folder icon) otherwise. Without SHGFI_USEFILEATTRIBUTES the file must
// exist. Returns nonzero on success.
DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD fileAttributes, SHFILEINFO* info, UINT infoSize,
                        UINT flags);

// --- Soft-key menu bar ---
// A menu bar is described in code (the programs carry no resource files): a
// bar of one or two soft keys and the popup menus they open. The programs
// register their bars once with SHAddMenuBarResource and create them by
// identifier with SHCreateMenuBar, like a menu-bar resource.
typedef struct _SHMENUITEM {
    UINT idCommand; // 0 with a NULL text: a separator
    LPCWSTR pszText;
} SHMENUITEM;

typedef struct _SHMENUPOPUP {
    LPCWSTR pszText;
    const SHMENUITEM* items;
    int itemCount;
} SHMENUPOPUP;

#define TBSTATE_ENABLED 0x04
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define NOMENU 0xFFFF

typedef struct _SHMENUBARBUTTON {
    int iBitmap;     // no images: I_IMAGENONE
    int idCommand;   // sent as WM_COMMAND when the key is pressed
    BYTE fsState;    // TBSTATE_ENABLED
    BYTE fsStyle;    // TBSTYLE_DROPDOWN opens popup iSubMenu
    LPCWSTR pszText; // the key's label
    int iSubMenu;    // index into the bar's popups, or NOMENU
} SHMENUBARBUTTON;
#define I_IMAGENONE (-2)

typedef struct _SHMENUBARRESOURCE {
    UINT nToolBarId; // what SHMENUBARINFO.nToolBarId names
    UINT nMenuId;
    const SHMENUBARBUTTON* buttons; // one or two: left, right
    int buttonCount;
    const SHMENUPOPUP* popups;
    int popupCount;
} SHMENUBARRESOURCE;

// Registers (or replaces) a bar definition for this process. The texts and
// arrays must stay valid while bars made from it exist (static tables).
BOOL SHAddMenuBarResource(HINSTANCE instance, const SHMENUBARRESOURCE* resource);

typedef struct tagSHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB; // out: the menu bar window
    COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

// Creates the soft-key bar of a top-level window: a bar across the bottom of
// the screen, the left key's label at the left, the right key's at the
// right, a popup menu opening above it. Keys and menu items send WM_COMMAND
// with their command identifier to hwndParent.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The menu bar of a top-level window, or NULL.
HWND SHFindMenuBar(HWND hwnd);

// Messages to the menu bar window.
#define SHCMBM_SETSUBMENU (0x0400 + 400)
#define SHCMBM_GETSUBMENU (0x0400 + 401)
#define SHCMBM_GETMENU (0x0400 + 402)
// wParam: the key; lParam: MAKELPARAM(mask, values) of SHMBOF_ flags. With
// SHMBOF_NODEFAULT the shell does not act on the key itself; with
// SHMBOF_NOTIFY the owner gets WM_HOTKEY (high word of lParam = the key).
#define SHCMBM_OVERRIDEKEY (0x0400 + 403)
#define SHMBOF_NODEFAULT 0x00000001
#define SHMBOF_NOTIFY 0x00000002

// --- Activation and settings ---
typedef struct {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);
BOOL SHInitExtraControls();
// Gives the Back key to the focus window (an edit line deletes a character).
BOOL SHSendBackToFocusWindow(UINT message, WPARAM wParam, LPARAM lParam);

#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020
BOOL SHFullScreen(HWND hwnd, DWORD state);

// --- Message boxes, beeps and the wait cursor ---
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_APPLMODAL 0x00000000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

// A modal box owned by `owner` (its caption and text, one or two buttons):
// the owner gets no input until it is answered by a tap on a button or by
// the keys (Return: OK or Yes; Escape: No or Cancel; Left and Right move
// between the buttons). The owner's thread keeps dispatching its other
// messages meanwhile. Returns IDOK, IDYES, IDNO or IDCANCEL; 0 on failure.
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Sounds the bell of the device display; returns at once.
BOOL MessageBeep(UINT type);

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) ((LPWSTR)(ULONG_PTR)((WORD)(i)))
#endif
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)

// The system cursors (instance NULL): IDC_WAIT and IDC_ARROW.
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
// The wait cursor shows in the middle of the screen while it is set and the
// cursor's show count is 0 or more. Both return the previous state.
HCURSOR SetCursor(HCURSOR cursor);
int ShowCursor(BOOL show);
