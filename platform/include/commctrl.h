// The device platform: common controls.
#pragma once

#include "wintypes.h"
#include "winuser.h"

// --- Tree view, edit control and image lists ---

// The controls are registered when the first window is created.

// Notifications common to the controls (WM_NOTIFY's NMHDR.code).
#define NM_FIRST 0U
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)

// Image lists: pictures of one size, drawn with a key colour left out.
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLOR32 0x0020
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
// NULL when the size is not positive.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Cuts the bitmap into pictures of the list's size, left to right; pixels of
// `mask` colour (and those a lossy picture format left near it) become
// transparent. Returns the index of the first picture added, -1 on failure.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);

// Tree view, class "SysTreeView32".
#define WC_TREEVIEW u"SysTreeView32"
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_SHOWSELALWAYS 0x0020

struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

#define TVIS_SELECTED 0x0002
#define TVIS_EXPANDED 0x0020

typedef struct tagTVITEM {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren; // 1: the item shows a button before its children are known
    LPARAM lParam;
} TVITEM, *LPTVITEM;

typedef struct tagTVINSERTSTRUCT {
    HTREEITEM hParent;      // TVI_ROOT or NULL for the top level
    HTREEITEM hInsertAfter; // TVI_FIRST, TVI_LAST, TVI_SORT or a sibling
    TVITEM item;
} TVINSERTSTRUCT, *LPTVINSERTSTRUCT;

typedef struct tagTVHITTESTINFO {
    POINT pt; // client coordinates of the tree
    UINT flags;
    HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL)

#define TV_FIRST 0x1100
#define TVM_INSERTITEM (TV_FIRST + 50)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)      // wParam TVE_*, lParam the item; sends no notification
#define TVM_GETITEMRECT (TV_FIRST + 4) // lParam: RECT* holding the item on entry
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_GETITEM (TV_FIRST + 62)
#define TVM_SETITEM (TV_FIRST + 63)

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
#define TVSIL_NORMAL 0

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_CARET 0x0009

// Notifications to the parent; with TVN_ITEMEXPANDING a nonzero answer
// keeps the item as it is.
#define TVN_FIRST (0U - 400U)
#define TVN_SELCHANGED (TVN_FIRST - 51)
#define TVN_ITEMEXPANDING (TVN_FIRST - 54)
#define TVN_ITEMEXPANDED (TVN_FIRST - 55)
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

typedef struct tagNMTREEVIEW {
    NMHDR hdr;
    UINT action; // TVE_* for expansion, TVC_* for selection
    TVITEM itemOld;
    TVITEM itemNew; // handle, state, parameter, images
    POINT ptDrag;
} NMTREEVIEW, *LPNMTREEVIEW;

inline HTREEITEM TreeView_InsertItem(HWND tree, const TVINSERTSTRUCT* insert) {
    return (HTREEITEM)SendMessage(tree, TVM_INSERTITEM, 0, (LPARAM)insert);
}
inline BOOL TreeView_DeleteItem(HWND tree, HTREEITEM item) {
    return (BOOL)SendMessage(tree, TVM_DELETEITEM, 0, (LPARAM)item);
}
inline BOOL TreeView_DeleteAllItems(HWND tree) {
    return TreeView_DeleteItem(tree, TVI_ROOT);
}
inline BOOL TreeView_Expand(HWND tree, HTREEITEM item, UINT action) {
    return (BOOL)SendMessage(tree, TVM_EXPAND, action, (LPARAM)item);
}
inline BOOL TreeView_GetItem(HWND tree, TVITEM* item) {
    return (BOOL)SendMessage(tree, TVM_GETITEM, 0, (LPARAM)item);
}
inline BOOL TreeView_SetItem(HWND tree, const TVITEM* item) {
    return (BOOL)SendMessage(tree, TVM_SETITEM, 0, (LPARAM)item);
}
inline HTREEITEM TreeView_GetNextItem(HWND tree, HTREEITEM item, UINT code) {
    return (HTREEITEM)SendMessage(tree, TVM_GETNEXTITEM, code, (LPARAM)item);
}
inline HTREEITEM TreeView_GetRoot(HWND tree) {
    return TreeView_GetNextItem(tree, nullptr, TVGN_ROOT);
}
inline HTREEITEM TreeView_GetChild(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_CHILD);
}
inline HTREEITEM TreeView_GetNextSibling(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetParent(HWND tree, HTREEITEM item) {
    return TreeView_GetNextItem(tree, item, TVGN_PARENT);
}
inline HTREEITEM TreeView_GetSelection(HWND tree) {
    return TreeView_GetNextItem(tree, nullptr, TVGN_CARET);
}
inline BOOL TreeView_SelectItem(HWND tree, HTREEITEM item) {
    return (BOOL)SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)item);
}
inline HTREEITEM TreeView_HitTest(HWND tree, TVHITTESTINFO* info) {
    return (HTREEITEM)SendMessage(tree, TVM_HITTEST, 0, (LPARAM)info);
}
inline HIMAGELIST TreeView_SetImageList(HWND tree, HIMAGELIST list, int which) {
    return (HIMAGELIST)SendMessage(tree, TVM_SETIMAGELIST, which, (LPARAM)list);
}
inline UINT TreeView_GetCount(HWND tree) {
    return (UINT)SendMessage(tree, TVM_GETCOUNT, 0, 0);
}
// The item's rectangle in the tree's client area: the whole row, or only
// its text with textOnly; FALSE when the item is not shown.
inline BOOL TreeView_GetItemRect(HWND tree, HTREEITEM item, RECT* rect, BOOL textOnly) {
    *(HTREEITEM*)rect = item;
    return (BOOL)SendMessage(tree, TVM_GETITEMRECT, textOnly, (LPARAM)rect);
}

// Edit control, class "edit": one line of text.
#define ES_LEFT 0x0000
#define ES_AUTOHSCROLL 0x0080
#define ES_READONLY 0x0800
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1 // the caret goes to lParam (-1: the end)
#define EM_LIMITTEXT 0x00C5
#define EM_SETREADONLY 0x00CF
// WM_COMMAND notifications to the parent (high half of the first parameter).
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
