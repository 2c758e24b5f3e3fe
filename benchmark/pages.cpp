// Benchmark's three pages as one table: what each page creates when it is
// shown, how it lays its controls out, what its worker does, what it paints
// over the background and where its web link lies. ShowPage, ComputeGUI,
// the paint, the tap and the worker dispatch through it.
#include "benchmark.h"

#include "metrics.h"
#include "stringtable.h"
#include "support.h"

namespace {

// A button of one page: its record, face, caption and the window disabled
// when asked.
void MakeButton(int slot, UINT command, const WCHAR* captionKey, bool disabled) {
    GButtonControl* button = &Buttons[slot];
    CreateGButton(button, 0, 0, 0, 0, MainWindow, command, BenchmarkInstance);
    SetControlImage(button, ButtonImage);
    if (disabled && button->window)
        EnableWindow(button->window, FALSE);
    if (button->window) {
        WCHAR caption[256];
        StringCchCopy(caption, 256, GetString(captionKey, 255));
        SetWindowText(button->window, caption);
    }
}

// --- Page 0: the run ---

void CreateRunPage(HWND hwnd) {
    ResultsList = CreateWindowEx(0, u"listbox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_BORDER,
                                 0, 0, 0, 0, hwnd, reinterpret_cast<HMENU>(IDC_RESULTS_LIST),
                                 BenchmarkInstance, nullptr);
    DebugLog(LOG_BENCHMARK, u"lb created: %x", HandleValue(ResultsList));
    if (ResultsList)
        SendMessage(ResultsList, WM_SETFONT, reinterpret_cast<WPARAM>(ListFont), TRUE);
    WCHAR first[256];
    StringCchCopy(first, 256, GetString(u"String3BenchMark", 255));
    AddListLine(ResultsList, u"%s", first);
    MakeButton(0, IDC_SHOW_RESULTS, u"String1BenchMark", true);
    MakeButton(1, IDC_SHOW_COMPARE, u"String2BenchMark", true);
    CreatePictureBox(&Picture, 0, 0, 0, 0, hwnd, IDC_LOGO, BenchmarkInstance);
    SetControlImage(&Picture, LogoImage);
    if (ResultsList)
        SetFocus(ResultsList);
}

void LayOutRunPage(int w) {
    if (ResultsList) {
        MoveWindow(ResultsList, ScaleX(5), ScaleY(5), w - ScaleX(10), ScaleY(140), FALSE);
        UpdateWindow(ResultsList);
    }
    MoveControl(&Buttons[0], ScaleX(5), ScaleY(142), w / 2 - ScaleX(7), ScaleY(40));
    MoveControl(&Buttons[1], ScaleX(2) + w / 2, ScaleY(142), w / 2 - ScaleX(7), ScaleY(40));
    if (PortraitFlag)
        MoveControl(&Picture, (w - ScaleX(150)) / 2, ScaleY(210), ScaleX(150), ScaleY(50));
    if (Buttons[0].window)
        SetFocus(Buttons[0].window);
}

void RunPageWork() {
    RunTests(ResultsList);
    EnableWindow(Buttons[0].window, TRUE);
    EnableWindow(Buttons[1].window, TRUE);
    // The video tests drew over the page and its controls: show them again.
    InvalidateRect(MainWindow, nullptr, FALSE);
}

// --- Page 1: the results ---

void CreateResultsPage(HWND) {
    // Never laid out, so never seen: it only holds the focus.
    MakeButton(5, IDC_RESULTS_FOCUS, u"String13BenchMark", false);
    if (Buttons[5].window)
        SetFocus(Buttons[5].window);
}

// The footer line with the maker's web page.
RECT ResultsLink(LONG w, LONG h) {
    return RECT{ScaleX(10), h - ScaleY(20), w + 1, h + 1};
}

// --- Page 2: the comparison ---

void CreateComparePage(HWND) {
    MakeButton(2, IDC_PREVIOUS, u"String9BenchMark", false);
    MakeButton(3, IDC_NEXT, u"String10BenchMark", false);
    MakeButton(4, IDC_SNAPSHOT, u"String11BenchMark", false);
    if (Buttons[3].window)
        SetFocus(Buttons[3].window);
}

void LayOutComparePage(int) {
    MoveControl(&Buttons[2], ScaleX(5), ScaleY(5), ScaleX(40), ScaleY(20));
    MoveControl(&Buttons[3], ScaleX(50), ScaleY(5), ScaleX(40), ScaleY(20));
    MoveControl(&Buttons[4], ScaleX(95), ScaleY(5), ScaleX(40), ScaleY(20));
}

// The product label at the top right.
RECT CompareLink(LONG w, LONG) {
    return RECT{w - ScaleX(100), ScaleY(5), w + 1, ScaleY(30) + 1};
}

// The link rectangles hold their right and bottom edges too (one pixel more
// than what PtInRect counts), like the footer and label they stand for.
const PageSteps kPages[] = {
    {CreateRunPage, LayOutRunPage, RunPageWork, nullptr, nullptr},
    {CreateResultsPage, nullptr, LoadViewResults, PaintResultsPage, ResultsLink},
    {CreateComparePage, LayOutComparePage, LoadCompareResults, PaintComparePage, CompareLink},
};

} // namespace

const PageSteps* PageStepsOf(int page) {
    if (page < 0 || page >= int(std::size(kPages)))
        return nullptr;
    return &kPages[page];
}
