// The tree view, class "SysTreeView32": a hierarchy of items with a text and
// an image each, drawn by this process inside its top-level window.
//
// Items are owned by their parent item (the tree owns the top level). An
// HTREEITEM is the item's address; every message checks it against the
// tree's set of live items first, so a stale or foreign handle is refused
// instead of followed. The parent's notification handlers may insert and
// delete items, so no item pointer is kept across a notification: after each
// one the code looks its items up again.
#include "commctrl.h"
#include "winbase.h"
#include "controls.h"
#include "device_services.h"
#include "wingdi.h"
#include "winuser.h"
#include "wstr.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

const COLORREF kBackground = RGB(255, 255, 255);
const COLORREF kText = RGB(0, 0, 0);
const COLORREF kSelected = RGB(49, 106, 197);
const COLORREF kSelectedText = RGB(255, 255, 255);
const COLORREF kLine = RGB(160, 160, 160);
const COLORREF kButton = RGB(96, 96, 96);
const COLORREF kScrollTrack = RGB(224, 224, 224);
const COLORREF kScrollThumb = RGB(140, 140, 140);
// Two taps on one item within this time are a double tap.
const DWORD kDoubleTapMs = 500;

// One node of the tree, owned through its parent's kids (or Tree::top for a top-level item);
// parent is a plain back-pointer, null at the top level.
struct Item {
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    int children = 0; // the caller's mark that the item has (or may have) children
    LPARAM param = 0;
    bool expanded = false;
    Item* parent = nullptr;
    std::vector<std::unique_ptr<Item>> kids;
};

// One visible line in display order; depth is 0 for a top-level item and one more for each
// expanded ancestor.
struct Row {
    Item* item;
    int depth;
};

// The per-window record, created on WM_CREATE and reached through GWL_USERDATA.
struct Tree {
    HWND hwnd = nullptr;
    std::vector<std::unique_ptr<Item>> top;
    // The address of each item inserted and not yet deleted; every handle from a caller is checked
    // here before it is followed.
    std::unordered_set<const Item*> live;
    // Null when nothing is selected; always an item in live.
    Item* selected = nullptr;
    int firstRow = 0; // scroll position in rows
    // The tree does not own the list: no code here destroys it.
    HIMAGELIST images = nullptr;
    // Made by FontOf only when the window has no font; deleted with the record in TreeProc.
    HFONT ownFont = nullptr;
    // The last tap, for double taps.
    const Item* lastTapItem = nullptr;
    // GetTickCount value of the last tap that could start a double tap.
    DWORD lastTapTime = 0;
    bool draggingThumb = false;
    // Distance from the thumb's top to the point pressed, so the thumb keeps the same grip while
    // it is dragged.
    int dragOffset = 0;
    // A notification's handler may destroy the tree (a double tap that
    // closes the dialog): the record then lives on until the outermost
    // message of the tree has returned, and nothing more happens.
    int depth = 0;
    bool destroyed = false;
};

// Null before WM_CREATE has run and after WM_DESTROY has cleared it.
Tree* TreeOf(HWND hwnd) {
    return reinterpret_cast<Tree*>(GetWindowLong(hwnd, GWL_USERDATA));
}

DWORD Style(HWND hwnd) {
    return DWORD(GetWindowLong(hwnd, GWL_STYLE));
}

// Membership in live is tested before the address is used, so a handle of a deleted item or of
// another tree gives null.
Item* Lookup(Tree& tree, HTREEITEM handle) {
    auto* item = reinterpret_cast<Item*>(handle);
    return tree.live.count(item) ? item : nullptr;
}

HTREEITEM Handle(const Item* item) {
    return reinterpret_cast<HTREEITEM>(const_cast<Item*>(item));
}

// A null parent means the top level, whose items live in tree.top.
std::vector<std::unique_ptr<Item>>& Siblings(Tree& tree, Item* parent) {
    return parent ? parent->kids : tree.top;
}

// True when the caller marked children (cChildren nonzero) or real children exist, so an unfilled
// folder can still be opened.
bool HasButton(const Item& item) {
    return item.children != 0 || !item.kids.empty();
}

// Walks the parent chain from item, so it is true for the item itself and false when item is null.
bool IsBelow(const Item* item, const Item* ancestor) {
    for (const Item* p = item; p; p = p->parent)
        if (p == ancestor)
            return true;
    return false;
}

// --- Geometry ---

int Scale() {
    // At least 1, so every size multiplied by it stays nonzero.
    return std::max(1, shellui::Scale());
}

// Asks the window for its font; when it has none, a 13-unit normal-weight font is made once and
// reused.
HFONT FontOf(Tree& tree) {
    HFONT font = reinterpret_cast<HFONT>(SendMessage(tree.hwnd, WM_GETFONT, 0, 0));
    if (font)
        return font;
    if (!tree.ownFont)
        tree.ownFont = shellui::MakeFont(13, FW_NORMAL);
    return tree.ownFont;
}

// Both sizes are 0 without an image list, so the image column then takes no room.
void ImageSize(const Tree& tree, int* cx, int* cy) {
    *cx = *cy = 0;
    if (tree.images)
        ImageList_GetIconSize(tree.images, cx, cy);
}

// The taller of the text and the image plus a margin: a 13-pixel font with 16-pixel images at
// scale 1 gives 16 + 2 = 18.
int RowHeight(Tree& tree) {
    HDC dc = GetDC(tree.hwnd);
    HGDIOBJ old = SelectObject(dc, FontOf(tree));
    TEXTMETRIC tm = {};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(tree.hwnd, dc);
    int cx, cy;
    ImageSize(tree, &cx, &cy);
    return std::max<int>(tm.tmHeight, cy) + 2 * Scale();
}

// One level's width: with 16-pixel images at scale 1 it is max(16, 16 + 3) = 19.
int Indent(Tree& tree) {
    int cx, cy;
    ImageSize(tree, &cx, &cy);
    return std::max(16 * Scale(), cx + 3 * Scale());
}

// Pre-order walk: an item is followed by its children only when it is expanded, so items under a
// closed folder get no row.
void AddRows(std::vector<std::unique_ptr<Item>>& items, int depth, std::vector<Row>* rows) {
    for (auto& item : items) {
        rows->push_back(Row{item.get(), depth});
        if (item->expanded)
            AddRows(item->kids, depth + 1, rows);
    }
}

// Rebuilt on every call; a row's index here is its position from the top of the whole list, not of
// the window.
std::vector<Row> Rows(Tree& tree) {
    std::vector<Row> rows;
    AddRows(tree.top, 0, &rows);
    return rows;
}

// -1 for a null item or one hidden under a collapsed ancestor.
int RowOf(const std::vector<Row>& rows, const Item* item) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].item == item)
            return int(i);
    return -1;
}

// Whole rows that fit, at least 1: a client 180 high with rows of 18 gives 10.
int PageRows(Tree& tree) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(tree.hwnd, &client);
    return std::max(1, int(client.bottom) / RowHeight(tree));
}

int ScrollBarWidth() {
    return 8 * Scale();
}

// True when the rows need more than one page; the scroll bar is shown and pressed only then.
bool Overflows(Tree& tree, size_t rowCount) {
    return int(rowCount) > PageRows(tree);
}

// Keeps the last page full: 40 rows with a page of 10 allow firstRow 0 to 30, and fewer rows pull
// it back.
void ClampScroll(Tree& tree, size_t rowCount) {
    int most = std::max(0, int(rowCount) - PageRows(tree));
    tree.firstRow = std::clamp(tree.firstRow, 0, most);
}

// Scrolls the least needed to bring the item's row into the page; with a null or hidden item it
// only clamps the scroll.
void EnsureVisible(Tree& tree, const Item* item) {
    std::vector<Row> rows = Rows(tree);
    int row = RowOf(rows, item);
    if (row >= 0) {
        int page = PageRows(tree);
        if (row < tree.firstRow)
            tree.firstRow = row;
        else if (row >= tree.firstRow + page)
            tree.firstRow = row - page + 1;
    }
    ClampScroll(tree, rows.size());
}

// Where the parts of a row lie: the level's indent, then the button in the
// middle of the indent before the image, the image and the text.
struct RowParts {
    RECT row;
    RECT button;
    RECT image;
    RECT text;
    int buttonCentreX;
};

// Worked case at scale 1 with indent 19 and a TVS_LINESATROOT style: depth 1 gives level 2, so the
// image starts at x 38, the button centre is at 29 and its 9-pixel box spans 25 to 34.
RowParts PartsOf(Tree& tree, HDC dc, const Row& row, int index) {
    int height = RowHeight(tree);
    int indent = Indent(tree);
    bool rootLines = (Style(tree.hwnd) & TVS_LINESATROOT) != 0;
    int level = row.depth + (rootLines ? 1 : 0);
    RECT client = {0, 0, 0, 0};
    GetClientRect(tree.hwnd, &client);
    RowParts parts{};
    // Relative to the scroll position, so rows above firstRow get a negative top.
    int top = (index - tree.firstRow) * height;
    parts.row = RECT{0, top, client.right, top + height};
    int x = level * indent;
    // For level 0 (a top-level item without TVS_LINESATROOT) this is negative, which the button
    // and line code use to leave the button out.
    parts.buttonCentreX = x - indent / 2;
    int box = 9 * Scale();
    parts.button = RECT{parts.buttonCentreX - box / 2, top + (height - box) / 2,
                        parts.buttonCentreX - box / 2 + box, top + (height - box) / 2 + box};
    int cx, cy;
    ImageSize(tree, &cx, &cy);
    parts.image = RECT{x, top + (height - cy) / 2, x + cx, top + (height - cy) / 2 + cy};
    // The 3-unit gap after the image only exists when there are images.
    int textLeft = x + cx + (cx ? 3 * Scale() : 0);
    SIZE size = {0, 0};
    HGDIOBJ old = SelectObject(dc, FontOf(tree));
    GetTextExtentPoint32(dc, row.item->text.c_str(), int(row.item->text.size()), &size);
    SelectObject(dc, old);
    // The label's width is the measured text plus a margin; it bounds both the selection fill and
    // the label hit area.
    parts.text = RECT{textLeft, top, textLeft + size.cx + 4 * Scale(), top + height};
    return parts;
}

// --- Notifications ---

TVITEM Describe(const Item* item) {
    // A null item gives an all-zero TVITEM, as used for the side of a notification with no item.
    TVITEM tv = {};
    if (!item)
        return tv;
    tv.mask =
        TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
    tv.hItem = Handle(item);
    tv.state = (item->expanded ? TVIS_EXPANDED : 0);
    tv.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
    tv.iImage = item->image;
    tv.iSelectedImage = item->selectedImage;
    // Reports 1 for any item that would show a button, not the caller's exact count.
    tv.cChildren = HasButton(*item) ? 1 : 0;
    tv.lParam = item->param;
    return tv;
}

// Sent synchronously, so the parent's handler has run (and may have inserted, deleted or
// destroyed) before this returns; the parent's answer is returned, 0 when there is no parent.
LRESULT Notify(Tree& tree, UINT code, UINT action, const Item* oldItem, const Item* newItem) {
    HWND parent = GetParent(tree.hwnd);
    if (!parent)
        return 0;
    NMTREEVIEW nm = {};
    nm.hdr.hwndFrom = tree.hwnd;
    nm.hdr.idFrom = UINT_PTR(GetDlgCtrlID(tree.hwnd));
    nm.hdr.code = code;
    nm.action = action;
    nm.itemOld = Describe(oldItem);
    nm.itemNew = Describe(newItem);
    return SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Same as Notify but with only the NMHDR, for codes that carry no items.
LRESULT NotifySimple(Tree& tree, UINT code) {
    HWND parent = GetParent(tree.hwnd);
    if (!parent)
        return 0;
    NMHDR hdr = {tree.hwnd, UINT_PTR(GetDlgCtrlID(tree.hwnd)), code};
    return SendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

// --- Changes ---

void Redraw(Tree& tree) {
    InvalidateRect(tree.hwnd, nullptr, TRUE);
}

// Picking the selected item again only scrolls to it and sends nothing; otherwise the new
// selection is stored and shown before TVN_SELCHANGED, so the parent's handler already sees it.
void Select(Tree& tree, Item* item, UINT action) {
    if (item == tree.selected) {
        if (item)
            EnsureVisible(tree, item);
        return;
    }
    const Item* old = tree.selected;
    tree.selected = item;
    if (item)
        EnsureVisible(tree, item);
    Redraw(tree);
    Notify(tree, TVN_SELCHANGED, action, old, item);
}

void DeleteItem(Tree& tree, Item* item);

// Recursively removes the subtree's addresses from live and clears a pending double tap on them;
// freeing is left to whoever erases the owning pointer.
void Forget(Tree& tree, Item* item) {
    for (auto& kid : item->kids)
        Forget(tree, kid.get());
    tree.live.erase(item);
    if (tree.lastTapItem == item)
        tree.lastTapItem = nullptr;
}

// A selection inside the deleted subtree is cleared without a notification; erasing the unique_ptr
// frees the whole subtree, so item must not be used after this.
void DeleteItem(Tree& tree, Item* item) {
    if (IsBelow(tree.selected, item))
        tree.selected = nullptr;
    Forget(tree, item);
    auto& siblings = Siblings(tree, item->parent);
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [&](const std::unique_ptr<Item>& p) { return p.get() == item; }),
                   siblings.end());
}

// Expands or collapses; `notify` for the user's actions, which the parent
// hears of (and may refuse) before and after.
bool Expand(Tree& tree, Item* item, UINT action, bool notify, UINT cause) {
    // TVE_TOGGLE turns into whichever of collapse or expand changes the item.
    if ((action & TVE_TOGGLE) == TVE_TOGGLE)
        action = item->expanded ? TVE_COLLAPSE : TVE_EXPAND;
    bool expand = action == TVE_EXPAND;
    // Nothing to do when the state already matches, or when expanding an item that shows no
    // button.
    if (expand == item->expanded || (expand && !HasButton(*item)))
        return false;
    HTREEITEM handle = Handle(item);
    // A nonzero answer to TVN_ITEMEXPANDING refuses the change.
    if (notify && Notify(tree, TVN_ITEMEXPANDING, action, nullptr, item))
        return false;
    // The handler may have deleted the item or destroyed the tree, so the item is found again by
    // its handle.
    item = Lookup(tree, handle);
    if (!item || tree.destroyed)
        return false;
    item->expanded = expand;
    // Collapsing over the selected item's ancestors moves the selection to the collapsed item,
    // which sends TVN_SELCHANGED and so needs a fresh lookup after it.
    if (!expand && tree.selected != item && IsBelow(tree.selected, item))
        Select(tree, item, cause);
    item = Lookup(tree, handle);
    if (!item || tree.destroyed)
        return true;
    // Collapsing removes rows, so the scroll position may now be past the end.
    std::vector<Row> rows = Rows(tree);
    ClampScroll(tree, rows.size());
    Redraw(tree);
    if (notify)
        Notify(tree, TVN_ITEMEXPANDED, action, nullptr, item);
    return true;
}

// Returns the new item, or null when hParent names no live item; a null hParent or TVI_ROOT puts
// it at the top level.
Item* Insert(Tree& tree, const TVINSERTSTRUCT& insert) {
    Item* parent = nullptr;
    if (insert.hParent && insert.hParent != TVI_ROOT) {
        parent = Lookup(tree, insert.hParent);
        if (!parent)
            return nullptr;
    }
    auto item = std::make_unique<Item>();
    item->parent = parent;
    const TVITEM& tv = insert.item;
    if ((tv.mask & TVIF_TEXT) && tv.pszText)
        item->text.assign(tv.pszText, wcsnlen(tv.pszText, 32767));
    if (tv.mask & TVIF_IMAGE)
        item->image = tv.iImage;
    if (tv.mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = tv.iSelectedImage;
    if (tv.mask & TVIF_CHILDREN)
        item->children = tv.cChildren;
    if (tv.mask & TVIF_PARAM)
        item->param = tv.lParam;

    auto& siblings = Siblings(tree, parent);
    size_t at = siblings.size();
    // TVI_FIRST inserts at 0; TVI_LAST, null and an hInsertAfter that is not one of these siblings
    // all append.
    if (insert.hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (insert.hInsertAfter == TVI_SORT) {
        // Before the first sibling that sorts after it; names read from a
        // folder mostly come in order, so the end is tried first.
        auto after = [&](const std::unique_ptr<Item>& s) {
            return _wcsicmp(s->text.c_str(), item->text.c_str()) > 0;
        };
        // Siblings "a", "c" and a new "b": the last, "c", sorts after "b", so "b" goes before "c"
        // at 1; a new "d" skips the search and is appended. Case is ignored, and an equal name
        // goes after the existing one.
        if (!siblings.empty() && after(siblings.back()))
            at = size_t(std::find_if(siblings.begin(), siblings.end(), after) - siblings.begin());
    } else if (insert.hInsertAfter && insert.hInsertAfter != TVI_LAST) {
        Item* previous = Lookup(tree, insert.hInsertAfter);
        for (size_t i = 0; previous && i < siblings.size(); ++i)
            if (siblings[i].get() == previous)
                at = i + 1;
    }
    Item* raw = item.get();
    siblings.insert(siblings.begin() + ptrdiff_t(at), std::move(item));
    // Registered in live only after it is in place, so its handle is valid from here on.
    tree.live.insert(raw);
    // Items under a closed folder show nothing new, unless its button
    // appears with the first one.
    if (!parent || parent->expanded || parent->kids.size() == 1)
        Redraw(tree);
    return raw;
}

// Fills only the fields named in mask; asking for text without a usable buffer fails the whole
// call.
BOOL GetItem(Tree& tree, TVITEM* tv) {
    Item* item = tv ? Lookup(tree, tv->hItem) : nullptr;
    if (!item)
        return FALSE;
    if (tv->mask & TVIF_TEXT) {
        if (!tv->pszText || tv->cchTextMax <= 0)
            return FALSE;
        // Text longer than cchTextMax - 1 characters is cut to fit the buffer.
        StringCchCopy(tv->pszText, size_t(tv->cchTextMax), item->text.c_str());
    }
    if (tv->mask & TVIF_IMAGE)
        tv->iImage = item->image;
    if (tv->mask & TVIF_SELECTEDIMAGE)
        tv->iSelectedImage = item->selectedImage;
    if (tv->mask & TVIF_CHILDREN)
        tv->cChildren = HasButton(*item) ? 1 : 0;
    if (tv->mask & TVIF_PARAM)
        tv->lParam = item->param;
    if (tv->mask & TVIF_STATE)
        tv->state =
            (item->expanded ? TVIS_EXPANDED : 0) | (item == tree.selected ? TVIS_SELECTED : 0);
    return TRUE;
}

// The fields named in mask are replaced; a null pszText keeps the old text. The tree is redrawn
// even when nothing changed.
BOOL SetItem(Tree& tree, const TVITEM* tv) {
    Item* item = tv ? Lookup(tree, tv->hItem) : nullptr;
    if (!item)
        return FALSE;
    if ((tv->mask & TVIF_TEXT) && tv->pszText)
        item->text.assign(tv->pszText, wcsnlen(tv->pszText, 32767));
    if (tv->mask & TVIF_IMAGE)
        item->image = tv->iImage;
    if (tv->mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = tv->iSelectedImage;
    if (tv->mask & TVIF_CHILDREN)
        item->children = tv->cChildren;
    if (tv->mask & TVIF_PARAM)
        item->param = tv->lParam;
    Redraw(tree);
    return TRUE;
}

// TVGN_ROOT, TVGN_CARET and TVGN_FIRSTVISIBLE ignore item; the others need it, except TVGN_CHILD
// of no item, which is the first top-level item.
Item* NextItem(Tree& tree, Item* item, UINT code) {
    // Linear search of the item's siblings for its position, then one step forward or back; null
    // at either end.
    auto siblingAt = [&](Item* of, int step) -> Item* {
        auto& siblings = Siblings(tree, of->parent);
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (siblings[i].get() != of)
                continue;
            ptrdiff_t j = ptrdiff_t(i) + step;
            return j >= 0 && size_t(j) < siblings.size() ? siblings[size_t(j)].get() : nullptr;
        }
        return nullptr;
    };
    switch (code) {
    case TVGN_ROOT:
        return tree.top.empty() ? nullptr : tree.top.front().get();
    case TVGN_CARET:
        return tree.selected;
    case TVGN_FIRSTVISIBLE: {
        std::vector<Row> rows = Rows(tree);
        return tree.firstRow < int(rows.size()) ? rows[size_t(tree.firstRow)].item : nullptr;
    }
    default:
        break;
    }
    if (!item)
        return code == TVGN_CHILD && !tree.top.empty() ? tree.top.front().get() : nullptr;
    switch (code) {
    case TVGN_NEXT:
        return siblingAt(item, 1);
    case TVGN_PREVIOUS:
        return siblingAt(item, -1);
    case TVGN_PARENT:
        return item->parent;
    case TVGN_CHILD:
        return item->kids.empty() ? nullptr : item->kids.front().get();
    case TVGN_NEXTVISIBLE:
    // Neighbours in display order, so they cross levels; a hidden item has no row and gives null.
    case TVGN_PREVIOUSVISIBLE: {
        std::vector<Row> rows = Rows(tree);
        int row = RowOf(rows, item);
        int next = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
        return row >= 0 && next >= 0 && next < int(rows.size()) ? rows[size_t(next)].item : nullptr;
    }
    default:
        return nullptr;
    }
}

// What lies at a point of the client area.
Item* HitTest(Tree& tree, POINT pt, UINT* flags) {
    *flags = TVHT_NOWHERE;
    RECT client = {0, 0, 0, 0};
    GetClientRect(tree.hwnd, &client);
    // Points outside the client area hit nothing, including the area below the last row.
    if (pt.x < 0 || pt.y < 0 || pt.x >= client.right || pt.y >= client.bottom)
        return nullptr;
    std::vector<Row> rows = Rows(tree);
    // With rows of 18 and firstRow 5, y 40 falls on row 5 + 2 = 7.
    int index = tree.firstRow + pt.y / RowHeight(tree);
    if (index < 0 || index >= int(rows.size()))
        return nullptr;
    HDC dc = GetDC(tree.hwnd);
    RowParts parts = PartsOf(tree, dc, rows[size_t(index)], index);
    ReleaseDC(tree.hwnd, dc);
    Item* item = rows[size_t(index)].item;
    bool buttons = (Style(tree.hwnd) & TVS_HASBUTTONS) != 0;
    // Same test Paint uses for drawing the button, so a tap only finds a button that is drawn.
    bool buttonShown = buttons && HasButton(*item) && parts.buttonCentreX > 0;
    // The button takes the whole indent step before the image: a fingertip
    // is less exact than a mouse.
    if (buttonShown && pt.x >= parts.image.left - Indent(tree) && pt.x < parts.image.left)
        *flags = TVHT_ONITEMBUTTON;
    else if (pt.x < parts.image.left)
        *flags = TVHT_ONITEMINDENT;
    else if (pt.x < parts.image.right)
        *flags = TVHT_ONITEMICON;
    else if (pt.x < parts.text.right)
        *flags = TVHT_ONITEMLABEL;
    else
        *flags = TVHT_ONITEMRIGHT;
    return item;
}

// --- Painting ---

void DrawLine(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// True unless the item is the last of its siblings; used to carry the vertical line on down.
bool HasNextSibling(Tree& tree, const Item* item) {
    auto& siblings = Siblings(tree, item->parent);
    return !siblings.empty() && siblings.back().get() != item;
}

// Draws the background, then each visible row's lines, button, image and label, then the scroll
// bar over the right edge.
void Paint(Tree& tree) {
    shellui::PaintBuffer paint(tree.hwnd);
    HDC dc = paint.dc();
    RECT client = paint.client();
    shellui::Fill(dc, client, kBackground);
    std::vector<Row> rows = Rows(tree);
    // Items may have gone since the last scroll, so the position is clamped before any row is
    // indexed.
    ClampScroll(tree, rows.size());
    DWORD style = Style(tree.hwnd);
    bool lines = (style & TVS_HASLINES) != 0;
    bool buttons = (style & TVS_HASBUTTONS) != 0;
    bool rootLines = (style & TVS_LINESATROOT) != 0;
    int height = RowHeight(tree);
    int indent = Indent(tree);
    bool focused = GetFocus() == tree.hwnd;
    HPEN linePen = CreatePen(PS_SOLID, 1, kLine);
    HPEN buttonPen = CreatePen(PS_SOLID, 1, kButton);
    HGDIOBJ oldPen = SelectObject(dc, linePen);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(tree));
    SetBkMode(dc, TRANSPARENT);
    // Covers a partly shown last row: a 180-high client with rows of 18 and firstRow 0 draws rows
    // 0 to 11, stopping earlier at the end of the list.
    int last = std::min<int>(int(rows.size()), tree.firstRow + client.bottom / height + 2);
    for (int i = tree.firstRow; i < last; ++i) {
        const Row& row = rows[size_t(i)];
        const Item* item = row.item;
        RowParts parts = PartsOf(tree, dc, row, i);
        int midY = (parts.row.top + parts.row.bottom) / 2;
        if (lines) {
            SelectObject(dc, linePen);
            // Lines of the ancestors that have siblings still to come.
            int level = row.depth + (rootLines ? 1 : 0);
            const Item* a = item->parent;
            // For each ancestor, from the nearest outward, a vertical line runs through this row
            // in that ancestor's column when the ancestor has siblings after it; without
            // TVS_LINESATROOT top-level ancestors have no column and are skipped.
            for (int l = level - 1; a && l >= 1; --l, a = a->parent)
                if (HasNextSibling(tree, a) && (rootLines || a->parent))
                    DrawLine(dc, l * indent - indent / 2, parts.row.top, l * indent - indent / 2,
                             parts.row.bottom);
            if (level > 0) {
                int x = parts.buttonCentreX;
                // The very first item has nothing above it, so its line starts at the row's
                // middle; a last sibling's line stops at the middle, forming an L.
                bool first = !item->parent && tree.top.front().get() == item;
                DrawLine(dc, x, first ? midY : parts.row.top, x,
                         HasNextSibling(tree, item) ? parts.row.bottom : midY + 1);
                DrawLine(dc, x, midY, parts.image.left - Scale(), midY);
            }
        }
        // The box is filled first so the tree lines do not show through it; a horizontal bar is
        // always drawn and the vertical bar only while collapsed, giving minus or plus.
        if (buttons && HasButton(*item) && parts.buttonCentreX > 0) {
            SelectObject(dc, buttonPen);
            RECT b = parts.button;
            shellui::Fill(dc, b, kBackground);
            SelectObject(dc, GetStockObject(NULL_BRUSH));
            Rectangle(dc, b.left, b.top, b.right, b.bottom);
            int cx = (b.left + b.right) / 2;
            int cy = (b.top + b.bottom) / 2;
            // At scale 1 the 9-pixel box gives arm 4 - 2 = 2, so each bar is 5 pixels long through
            // the centre.
            int arm = (b.right - b.left) / 2 - 2 * Scale();
            shellui::Fill(
                dc, RECT{cx - arm, cy - Scale() / 2, cx + arm + 1, cy - Scale() / 2 + Scale()},
                kButton);
            if (!item->expanded)
                shellui::Fill(
                    dc, RECT{cx - Scale() / 2, cy - arm, cx - Scale() / 2 + Scale(), cy + arm + 1},
                    kButton);
        }
        bool isSelected = item == tree.selected;
        // The selected item uses selectedImage instead of image.
        if (tree.images)
            ImageList_Draw(tree.images, isSelected ? item->selectedImage : item->image, dc,
                           parts.image.left, parts.image.top, ILD_TRANSPARENT);
        COLORREF color = kText;
        if (isSelected) {
            // Kept visible in grey while another control has the focus.
            shellui::Fill(dc, parts.text, focused ? kSelected : RGB(192, 192, 192));
            color = focused ? kSelectedText : kText;
        }
        SetTextColor(dc, color);
        RECT textRect = parts.text;
        textRect.left += 2 * Scale();
        DrawText(dc, item->text.c_str(), int(item->text.size()), &textRect,
                 DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    // The track and thumb use the same formulas as ScrollBarPress and DragThumb; a change to one
    // must be made in all three.
    if (Overflows(tree, rows.size())) {
        RECT track = {client.right - ScrollBarWidth(), 0, client.right, client.bottom};
        shellui::Fill(dc, track, kScrollTrack);
        int page = PageRows(tree);
        int total = int(rows.size());
        // A 180-high client showing 10 of 40 rows: thumb max(8, 45) = 45 high, range 30, and at
        // firstRow 15 its top is 135 * 15 / 30 = 67.
        int thumbHeight = std::max<int>(8 * Scale(), int(client.bottom) * page / total);
        int range = std::max(1, total - page);
        int thumbTop = (int(client.bottom) - thumbHeight) * tree.firstRow / range;
        shellui::Fill(
            dc, RECT{track.left + Scale(), thumbTop, track.right - Scale(), thumbTop + thumbHeight},
            kScrollThumb);
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(linePen);
    DeleteObject(buttonPen);
}

// --- Input ---

// A tap on the scroll bar pages up or down; a press on the thumb drags it.
bool ScrollBarPress(Tree& tree, POINT pt) {
    // Returns true when the press was on the scroll bar strip, so Tap does not also treat it as a
    // press on a row.
    RECT client = {0, 0, 0, 0};
    GetClientRect(tree.hwnd, &client);
    std::vector<Row> rows = Rows(tree);
    if (!Overflows(tree, rows.size()) || pt.x < client.right - ScrollBarWidth())
        return false;
    int page = PageRows(tree);
    int total = int(rows.size());
    int thumbHeight = std::max<int>(8 * Scale(), int(client.bottom) * page / total);
    int range = std::max(1, total - page);
    int thumbTop = (int(client.bottom) - thumbHeight) * tree.firstRow / range;
    if (pt.y < thumbTop) {
        tree.firstRow -= page;
    } else if (pt.y >= thumbTop + thumbHeight) {
        tree.firstRow += page;
    } else {
        tree.draggingThumb = true;
        tree.dragOffset = pt.y - thumbTop;
        // Captures the pointer so moves and the release still reach the tree when the finger
        // leaves the control.
        SetCapture(tree.hwnd);
    }
    ClampScroll(tree, rows.size());
    Redraw(tree);
    return true;
}

void DragThumb(Tree& tree, POINT pt) {
    RECT client = {0, 0, 0, 0};
    GetClientRect(tree.hwnd, &client);
    std::vector<Row> rows = Rows(tree);
    int page = PageRows(tree);
    int total = int(rows.size());
    int thumbHeight = std::max<int>(8 * Scale(), int(client.bottom) * page / total);
    int span = std::max(1, int(client.bottom) - thumbHeight);
    // Maps the thumb's top back to a row: with span 135 and 30 rows of range, a thumb top at 67
    // gives 67 * 30 / 135 = 14, and the clamp keeps the result in range.
    tree.firstRow = (pt.y - tree.dragOffset) * std::max(0, total - page) / span;
    ClampScroll(tree, rows.size());
    Redraw(tree);
}

void Tap(Tree& tree, POINT pt) {
    // Focus first, so the selection paints in the focused colour.
    SetFocus(tree.hwnd);
    if (ScrollBarPress(tree, pt))
        return;
    UINT flags = 0;
    Item* item = HitTest(tree, pt, &flags);
    if (!item)
        return;
    HTREEITEM handle = Handle(item);
    // A tap on the button toggles the item and never counts toward a double tap.
    if (flags & TVHT_ONITEMBUTTON) {
        tree.lastTapItem = nullptr;
        Expand(tree, item, TVE_TOGGLE, true, TVC_BYMOUSE);
        return;
    }
    DWORD now = GetTickCount();
    // Unsigned subtraction keeps the interval right when the tick count wraps between the two
    // taps.
    bool doubleTap = tree.lastTapItem == item && now - tree.lastTapTime < kDoubleTapMs;
    // A completed double tap clears the mark, so a third tap starts a new pair.
    tree.lastTapItem = doubleTap ? nullptr : item;
    tree.lastTapTime = now;
    Select(tree, item, TVC_BYMOUSE);
    // The selection notification may have closed the window, and then nothing more may touch the
    // tree.
    if (!doubleTap || tree.destroyed)
        return;
    // The parent may take the double tap for itself (a nonzero answer);
    // otherwise it opens or closes the item.
    if (NotifySimple(tree, NM_DBLCLK) || tree.destroyed)
        return;
    // The handlers may have deleted the tapped item, so it is looked up again by handle before
    // toggling.
    if (Item* again = Lookup(tree, handle))
        Expand(tree, again, TVE_TOGGLE, true, TVC_BYMOUSE);
}

void KeyDown(Tree& tree, UINT key) {
    if (key == VK_RETURN) {
        NotifySimple(tree, NM_RETURN);
        return;
    }
    std::vector<Row> rows = Rows(tree);
    if (rows.empty())
        return;
    int row = RowOf(rows, tree.selected);
    Item* item = row >= 0 ? rows[size_t(row)].item : nullptr;
    int page = PageRows(tree);
    // Clamps any row number to the list, so paging past either end lands on the first or last row.
    auto rowItem = [&](int r) { return rows[size_t(std::clamp(r, 0, int(rows.size()) - 1))].item; };
    switch (key) {
    case VK_UP:
        // With no selection, up and down both select the first row.
        Select(tree, row < 0 ? rowItem(0) : rowItem(row - 1), TVC_BYKEYBOARD);
        break;
    case VK_DOWN:
        Select(tree, row < 0 ? rowItem(0) : rowItem(row + 1), TVC_BYKEYBOARD);
        break;
    case VK_PRIOR:
        // With no selection row is -1, so both page keys start from before the first row and the
        // clamp settles the result.
        Select(tree, rowItem(row - page), TVC_BYKEYBOARD);
        break;
    case VK_NEXT:
        Select(tree, rowItem(row + page), TVC_BYKEYBOARD);
        break;
    case VK_HOME:
        Select(tree, rowItem(0), TVC_BYKEYBOARD);
        break;
    case VK_END:
        Select(tree, rowItem(int(rows.size()) - 1), TVC_BYKEYBOARD);
        break;
    case VK_LEFT:
        if (!item)
            break;
        // Left collapses an open item, otherwise moves to its parent; a closed top-level item
        // stays.
        if (item->expanded)
            Expand(tree, item, TVE_COLLAPSE, true, TVC_BYKEYBOARD);
        else if (item->parent)
            Select(tree, item->parent, TVC_BYKEYBOARD);
        break;
    case VK_RIGHT:
        if (!item)
            break;
        // Right opens a closed item that shows a button, or moves into an open one's first child.
        if (!item->expanded && HasButton(*item)) {
            Expand(tree, item, TVE_EXPAND, true, TVC_BYKEYBOARD);
        } else if (item->expanded && !item->kids.empty()) {
            Select(tree, item->kids.front().get(), TVC_BYKEYBOARD);
        }
        break;
    default:
        break;
    }
}

LRESULT TreeMessage(HWND hwnd, Tree* tree, UINT msg, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK TreeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The record exists from WM_CREATE on; messages before it go to DefWindowProc.
    if (msg == WM_CREATE) {
        auto* tree = new Tree;
        tree->hwnd = hwnd;
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(tree));
        return 0;
    }
    Tree* tree = TreeOf(hwnd);
    if (!tree)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    // Counts nested messages, so a record whose window is destroyed inside a notification is freed
    // only when the outermost message returns.
    ++tree->depth;
    LRESULT result = TreeMessage(hwnd, tree, msg, wParam, lParam);
    if (--tree->depth == 0 && tree->destroyed) {
        if (tree->ownFont)
            DeleteObject(tree->ownFont);
        delete tree;
    }
    return result;
}

LRESULT TreeMessage(HWND hwnd, Tree* tree, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DESTROY:
        // Clearing the pointer sends later messages to DefWindowProc; the record itself is freed
        // in TreeProc once depth is back to 0.
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        tree->destroyed = true;
        return 0;
    case WM_PAINT:
        Paint(*tree);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the paint covers everything
    case WM_SETFONT:
        // The font is kept by the default handling and read back through WM_GETFONT in FontOf.
        DefWindowProc(hwnd, msg, wParam, lParam);
        Redraw(*tree);
        return 0;
    case WM_SIZE:
        // A new size changes the page, so the selection is brought back into view and the scroll
        // re-clamped.
        EnsureVisible(*tree, tree->selected);
        Redraw(*tree);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Redraw(*tree);
        return 0;
    case WM_GETDLGCODE:
        return 0x0001 | 0x0004; // the arrow keys and Enter are the tree's
    case WM_LBUTTONDOWN:
        Tap(*tree, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEMOVE:
        if (tree->draggingThumb)
            DragThumb(*tree, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_LBUTTONUP:
        if (tree->draggingThumb) {
            tree->draggingThumb = false;
            ReleaseCapture();
        }
        return 0;
    case WM_KEYDOWN:
        KeyDown(*tree, UINT(wParam));
        return 0;
    // Returns the new item's handle, or 0 when the insert failed.
    case TVM_INSERTITEM: {
        auto* insert = reinterpret_cast<const TVINSERTSTRUCT*>(lParam);
        return insert ? reinterpret_cast<LRESULT>(Insert(*tree, *insert)) : 0;
    }
    case TVM_DELETEITEM: {
        auto handle = reinterpret_cast<HTREEITEM>(lParam);
        // A null handle or TVI_ROOT deletes every item, clears the selection without a
        // notification and scrolls to the top.
        if (!handle || handle == TVI_ROOT) {
            for (auto& item : tree->top)
                Forget(*tree, item.get());
            tree->top.clear();
            tree->selected = nullptr;
            tree->firstRow = 0;
        } else {
            Item* item = Lookup(*tree, handle);
            if (!item)
                return FALSE;
            DeleteItem(*tree, item);
        }
        ClampScroll(*tree, Rows(*tree).size());
        Redraw(*tree);
        return TRUE;
    }
    case TVM_EXPAND: {
        Item* item = Lookup(*tree, reinterpret_cast<HTREEITEM>(lParam));
        // Expansion asked for by the caller sends no notifications.
        return item && Expand(*tree, item, UINT(wParam), false, TVC_UNKNOWN) ? TRUE : FALSE;
    }
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return FALSE;
        // The item's handle comes in the first bytes of the RECT, which is then overwritten with
        // the result.
        Item* item = Lookup(*tree, *reinterpret_cast<HTREEITEM*>(rect));
        std::vector<Row> rows = Rows(*tree);
        int row = RowOf(rows, item);
        if (row < 0)
            return FALSE;
        HDC dc = GetDC(hwnd);
        RowParts parts = PartsOf(*tree, dc, rows[size_t(row)], row);
        ReleaseDC(hwnd, dc);
        *rect = wParam ? parts.text : parts.row;
        return TRUE;
    }
    case TVM_GETCOUNT:
        // Counts every item, including those under collapsed folders.
        return LRESULT(tree->live.size());
    case TVM_SETIMAGELIST: {
        // The old list is handed back to the caller, who keeps ownership of both.
        HIMAGELIST old = tree->images;
        tree->images = reinterpret_cast<HIMAGELIST>(lParam);
        Redraw(*tree);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(tree->images);
    case TVM_GETNEXTITEM: {
        auto handle = reinterpret_cast<HTREEITEM>(lParam);
        // A null handle or TVI_ROOT means no item; any other handle must be live.
        Item* item = handle && handle != TVI_ROOT ? Lookup(*tree, handle) : nullptr;
        if (handle && handle != TVI_ROOT && !item)
            return 0;
        return reinterpret_cast<LRESULT>(NextItem(*tree, item, UINT(wParam)));
    }
    case TVM_SELECTITEM: {
        Item* item = Lookup(*tree, reinterpret_cast<HTREEITEM>(lParam));
        // An lParam of 0 clears the selection; an unknown handle fails.
        if (lParam && !item)
            return FALSE;
        if (wParam == TVGN_FIRSTVISIBLE && item) {
            // Scrolls so the item is the top row; a hidden item has row -1, which the clamp turns
            // into 0.
            tree->firstRow = RowOf(Rows(*tree), item);
            ClampScroll(*tree, Rows(*tree).size());
            Redraw(*tree);
            return TRUE;
        }
        Select(*tree, item, TVC_UNKNOWN);
        return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
        Item* item = Lookup(*tree, reinterpret_cast<HTREEITEM>(lParam));
        if (!item)
            return FALSE;
        EnsureVisible(*tree, item);
        Redraw(*tree);
        return TRUE;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        // A point on no item gives a null handle, which is also the result.
        info->hItem = Handle(HitTest(*tree, info->pt, &info->flags));
        return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_GETITEM:
        return GetItem(*tree, reinterpret_cast<TVITEM*>(lParam));
    case TVM_SETITEM:
        return SetItem(*tree, reinterpret_cast<const TVITEM*>(lParam));
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace platform::controls {

bool RegisterTreeView() {
    WNDCLASS wc = {};
    // Already registered counts as success; registration otherwise happens once here.
    if (GetClassInfo(nullptr, WC_TREEVIEW, &wc))
        return true;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TreeProc;
    wc.lpszClassName = WC_TREEVIEW;
    return RegisterClass(&wc) != 0;
}

} // namespace platform::controls
