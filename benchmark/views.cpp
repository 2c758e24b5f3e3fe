// What the program shows besides the run page's list: the images and font
// loaded at start, the layout of each page's controls, the image push button
// "GButton", the picture control "PictureBox", and the results and
// comparison pages drawn as bar charts into the paint's memory context.
#include "benchmark.h"

#include "drawtext.h"
#include "metrics.h"
#include "support.h"

#include <cmath>
#include <cstring>

// Loads the button and logo images and the list font at start, frees the image slots, controls and
// font at the end, and has the current page lay out its controls. The two owner-drawn child
// controls keep their state in a record whose address becomes the child identifier at creation, so
// each window procedure reads the record back from GWL_ID and paints, presses and releases through
// it. A release sends WM_COMMAND with the record's command to the parent. The results and
// comparison pages draw bar charts on a 0 to 10 scale, each with an extra "Score" bar that
// averages the category scores.
HBITMAP ImageSlots[kControlSlots];
HFONT ListFont;

namespace {

const WCHAR kButtonClass[] = u"GButton";
const WCHAR kPictureClass[] = u"PictureBox";
const WCHAR kFace[] = u"Tahoma";

const COLORREF kGridColour = RGB(150, 150, 150);
const COLORREF kScoreColour = RGB(255, 140, 140);
const COLORREF kBarColour = RGB(255, 255, 255);
const COLORREF kTextColour = RGB(0, 0, 0);
const COLORREF kLinkColour = RGB(0, 0, 255);

// This is the same bit as WS_DISABLED in the window style; a press on a control that has it set
// only beeps.
constexpr DWORD kDisabledBit = 0x08000000;

bool RegisterControlClass(const WCHAR* name, WNDPROC proc, HINSTANCE instance) {
    WNDCLASS wc{};
    // GetClassInfo succeeds once the class is registered for this instance, so the second control
    // of a class reuses the class and reports success.
    if (GetClassInfo(instance, name, &wc))
        return true;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    // The dark grey brush fills what the control's own paint leaves uncovered.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    wc.lpszClassName = name;
    return RegisterClass(&wc) != 0;
}

// Both controls: store, register the class once, create the window with the
// record's address as its child identifier.
template <typename Control>
bool CreateControl(Control* control, const WCHAR* className, WNDPROC proc, int x, int y, int width,
                   int height, HWND parent, UINT command, HINSTANCE instance) {
    control->instance = instance;
    control->command = command;
    control->x = x;
    control->y = y;
    control->width = width;
    control->height = height;
    if (!RegisterControlClass(className, proc, instance))
        return false;
    // The record's address is passed as the child identifier, which RecordOf reads back through
    // GWL_ID, so the record must outlive the window.
    control->window = CreateWindowEx(0, className, u"", WS_CHILD | WS_VISIBLE, x, y, width, height,
                                     parent, reinterpret_cast<HMENU>(control), instance, nullptr);
    return control->window != nullptr;
}

template <typename Control> Control* RecordOf(HWND hwnd) {
    // Both window procedures fall back to DefWindowProc when this returns null.
    return reinterpret_cast<Control*>(GetWindowLong(hwnd, GWL_ID));
}

// The image stretched over the client area from the source rectangle.
void PaintImage(HDC dc, const RECT& client, HBITMAP image, int sx, int sy, int sw, int sh) {
    if (!image)
        return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image);
    StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory, sx, sy, sw,
               sh, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}

// WM_PAINT of both controls: face `face` of the `faces` images side by side
// in the bitmap, stretched over the client area; the raised edge of the
// focus; the caption, when there is one.
void PaintControl(HWND hwnd, HBITMAP image, int faces, int face, bool focused,
                  const WCHAR* caption) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (!dc)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    if (image) {
        BITMAP info{};
        GetObject(image, sizeof info, &info);
        // The bitmap holds `faces` equal images side by side: a 200-pixel-wide bitmap with 2 faces
        // gives width 100, and face 1 starts at x 100.
        int width = info.bmWidth / faces;
        PaintImage(dc, client, image, face * width, 0, width, info.bmHeight);
    }
    // The edge and the caption are drawn after the image so that they lie on top of it.
    if (focused)
        DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
    if (caption && caption[0]) {
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, caption, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    EndPaint(hwnd, &paint);
}

// Image, place and window of both controls.
template <typename Control> bool SetImageOf(Control* control, HBITMAP image) {
    control->image = image;
    // FALSE keeps the background from being erased before the repaint; the image is stored even
    // when it is null, and only the return value reports that.
    if (control->window)
        InvalidateRect(control->window, nullptr, FALSE);
    return image != nullptr;
}

template <typename Control> bool MoveOf(Control* control, int x, int y, int width, int height) {
    control->x = x;
    control->y = y;
    control->width = width;
    control->height = height;
    // The stored place changes even without a window; the result is false in that case.
    return control->window && MoveWindow(control->window, x, y, width, height, TRUE);
}

template <typename Control> void DestroyOf(Control* control) {
    if (control->window)
        DestroyWindow(control->window);
    // Clearing the handle makes a second call skip DestroyWindow.
    control->window = nullptr;
}

// Press, release, focus and keys, the same for both controls. `takeFocusFirst`
// is the picture's order: focus before capture.
template <typename Control>
LRESULT ControlInput(Control* control, HWND hwnd, UINT message, WPARAM wParam,
                     bool takeFocusFirst) {
    switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Focus only changes whether the raised edge is drawn, so gaining or losing it just
        // repaints.
        control->focused = message == WM_SETFOCUS;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KEYDOWN:
        // Enter acts as a press and its release as a release, through the fallthroughs below.
        if (wParam != VK_RETURN)
            return 0;
        [[fallthrough]];
    case WM_LBUTTONDOWN:
        if (GetWindowLong(hwnd, GWL_STYLE) & kDisabledBit) {
            MessageBeep(0);
            return 0;
        }
        if (takeFocusFirst)
            SetFocus(hwnd);
        SetCapture(hwnd);
        control->pressed = 1;
        if (!takeFocusFirst)
            SetFocus(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_KEYUP:
        if (wParam != VK_RETURN)
            return 0;
        [[fallthrough]];
    case WM_LBUTTONUP:
        // The release counts wherever the pointer is.
        if (control->pressed) {
            ReleaseCapture();
            control->pressed = 0;
            InvalidateRect(hwnd, nullptr, FALSE);
            // The high word of wParam is 0 and lParam is the control's window, so the parent can
            // tell which control sent it.
            SendMessage(GetParent(hwnd), WM_COMMAND, LOWORD(control->command),
                        reinterpret_cast<LPARAM>(hwnd));
        }
        return 0;
    }
    // Every other message is answered with 0 here rather than passed to DefWindowProc.
    return 0;
}

void FormatRunTime(const SYSTEMTIME& t, WCHAR* date, WCHAR* time) {
    // The device's own short date and time forms; a damaged time in the
    // record leaves both empty rather than showing made-up figures.
    if (!GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, 255))
        date[0] = 0;
    if (!GetTimeFormat(LOCALE_USER_DEFAULT, 0, &t, nullptr, time, 255))
        time[0] = 0;
}

} // namespace

int InitGUI() {
    DebugLog(LOG_BENCHMARK, u"InitGUI() call.");
    // Both images come from the Images folder beside the module; a failed load leaves a null
    // handle, which the log shows.
    ButtonImage = SHLoadImageFile(MakeModulePath(u"Images", u"item-dual.png"));
    LogoImage = SHLoadImageFile(MakeModulePath(u"Images", u"logo.png"));
    DebugLog(LOG_BENCHMARK, u"Images: 0x%X 0x%X", HandleValue(ButtonImage), HandleValue(LogoImage));
    LOGFONT font;
    std::memset(&font, 0, sizeof font);
    StringCchCopy(font.lfFaceName, LF_FACESIZE, u"tahoma");
    // The font height is scaled to the screen and weight 100 gives a thin face; the function
    // returns 1 whatever loaded.
    font.lfHeight = ScaleY(12);
    font.lfWeight = 100;
    ListFont = CreateFontIndirect(&font);
    DebugLog(LOG_BENCHMARK, u"Font: 0x%X", HandleValue(ListFont));
    LoadCompareFile();
    DebugLog(LOG_BENCHMARK, u"InitGUI() done.");
    return 1;
}

int DeinitGUI() {
    DebugLog(LOG_BENCHMARK, u"DeinitGUI() call.");
    // Each slot is reset to null so that a later call deletes nothing twice.
    for (HBITMAP& image : ImageSlots) {
        if (image)
            DeleteObject(image);
        image = nullptr;
    }
    DebugLog(LOG_BENCHMARK, u"Images released.");
    for (GButtonControl& button : Buttons)
        DestroyControl(&button);
    DestroyControl(&Picture);
    if (ListFont)
        DeleteObject(ListFont);
    ListFont = nullptr;
    return 1;
}

bool IsPortrait() {
    LONG width = 0, height = 0;
    GetScreenSize(&width, &height);
    // A square screen counts as portrait.
    return width <= height;
}

int ComputeGUI(HWND hwnd) {
    int page = CurrentBenchmarkPage;
    DebugLog(LOG_BENCHMARK, u"ComputeGUI() call [page:%d].", page);
    RECT client;
    GetClientRect(hwnd, &client);
    int w = client.right - client.left;
    // The flag is set before the page's layOut step, so the layout sees the current orientation; a
    // page without steps or without layOut leaves its controls where they are.
    PortraitFlag = IsPortrait() ? 1 : 0;
    if (const PageSteps* steps = PageStepsOf(page); steps && steps->layOut)
        steps->layOut(w);
    DebugLog(LOG_BENCHMARK, u"ComputeGUI() done.");
    return 1;
}

bool CreateGButton(GButtonControl* control, int x, int y, int width, int height, HWND parent,
                   UINT command, HINSTANCE instance) {
    // An empty caption means no text is drawn until WM_SETTEXT supplies one.
    control->caption[0] = 0;
    control->pressed = control->focused = 0;
    return CreateControl(control, kButtonClass, GButtonWndProc, x, y, width, height, parent,
                         command, instance);
}

bool CreatePictureBox(PictureBoxControl* control, int x, int y, int width, int height, HWND parent,
                      UINT command, HINSTANCE instance) {
    control->pressed = control->focused = 0;
    return CreateControl(control, kPictureClass, PictureBoxWndProc, x, y, width, height, parent,
                         command, instance);
}

bool SetControlImage(GButtonControl* control, HBITMAP image) {
    return SetImageOf(control, image);
}

bool SetControlImage(PictureBoxControl* control, HBITMAP image) {
    return SetImageOf(control, image);
}

bool MoveControl(GButtonControl* control, int x, int y, int width, int height) {
    return MoveOf(control, x, y, width, height);
}

bool MoveControl(PictureBoxControl* control, int x, int y, int width, int height) {
    return MoveOf(control, x, y, width, height);
}

void DestroyControl(GButtonControl* control) {
    DestroyOf(control);
}

void DestroyControl(PictureBoxControl* control) {
    DestroyOf(control);
}

LRESULT CALLBACK GButtonWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    GButtonControl* control = RecordOf<GButtonControl>(hwnd);
    if (!control)
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        // The pressed flag, 0 or 1, picks the left or right face of the two-face image.
        PaintControl(hwnd, control->image, 2, control->pressed, control->focused, control->caption);
        return 0;
    case WM_SETTEXT: {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(lParam);
        // The caption is copied into the control's own buffer, cut to MAX_PATH units; a null text
        // empties it.
        StringCchCopy(control->caption, MAX_PATH, text ? text : u"");
        return 0;
    }
    default:
        return ControlInput(control, hwnd, message, wParam, false);
    }
}

LRESULT CALLBACK PictureBoxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    PictureBoxControl* control = RecordOf<PictureBoxControl>(hwnd);
    if (!control)
        return DefWindowProc(hwnd, message, wParam, lParam);
    if (message == WM_PAINT) {
        // The picture has a single face and no caption, so pressing it shows no change beyond the
        // focus edge.
        PaintControl(hwnd, control->image, 1, 0, control->focused, nullptr);
        return 0;
    }
    return ControlInput(control, hwnd, message, wParam, true);
}

int ScoreBarTop(const RECT& box, double value) {
    // A damaged score (not a number, or outside the scale) draws as the
    // nearest end of the scale.
    if (!std::isfinite(value))
        value = 0.0;
    // Example: a box from top 100 to bottom 300 gives h 200; a value of 7.5 gives 200 minus 150,
    // so the bar's top is at 150. A value of 12 is capped at 10 and reaches the top, 100;
    // not-a-number draws as 0, a bar of no height at 300.
    value = std::fmin(std::fmax(value, 0.0), 10.0);
    double h = double(box.bottom - box.top);
    return box.top + int(std::trunc(h - (h * value) * 0.1));
}

void DrawScoreBar(HDC dc, const RECT& box, double value, const WCHAR* label, COLORREF barColour,
                  COLORREF textColour) {
    int top = ScoreBarTop(box, value);
    HBRUSH brush = CreateSolidBrush(barColour);
    HGDIOBJ old = SelectObject(dc, brush);
    Rectangle(dc, box.left, top, box.right, box.bottom);
    SelectObject(dc, old);
    DeleteObject(brush);

    // The value's text reaches 15 scaled pixels beyond each side of the bar, so that it is not cut
    // to the bar's width.
    int left = box.left - ScaleX(15);
    int right = box.right + ScaleX(15);
    WCHAR text[32];
    // The printed value is not clamped: a score of 12 shows as 12.00 above a bar capped at 10, and
    // not-a-number shows as 0.00.
    StringCchPrintf(text, 32, u"%2.2f", std::isfinite(value) ? value : 0.0);
    RECT valueRect = {left, top, right, box.bottom};
    DrawTextWithFont(kFace, ScaleY(14) - ScaleY(3), 100, textColour, dc, text, &valueRect,
                     DT_CENTER);
    // A label keeps to its bar's slot, twice the bar's width, so that a long
    // name ("Storage") never runs into its neighbour's.
    const WCHAR* shown = label ? label : u"";
    // Example: a bar 40 pixels wide gives a label slot of 80 less two scaled pixels, within which
    // FitTextHeight picks the label's font height.
    int slot = 2 * (box.right - box.left) - ScaleX(2);
    int labelHeight = FitTextHeight(dc, kFace, ScaleY(14) - ScaleY(1), 600, shown, slot);
    RECT labelRect = {left, box.bottom, right, box.bottom + ScaleY(20)};
    DrawTextWithFont(kFace, labelHeight, 600, textColour, dc, shown, &labelRect,
                     DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

int ChartSlotWidth(int width, int count) {
    // The chart has 2 × count + 3 equal slots: the scale numbers, the Score bar, a gap, then each
    // bar followed by a gap. Four bars in 550 pixels give 550 / 11 = 50 per slot.
    return width / (2 * count + 3);
}

void DrawScoreChart(HDC dc, const RECT& area, const WCHAR* title, const WCHAR* const* labels,
                    const double* scores, double maximum, int count) {
    // This guard also keeps `unit` and the average below from dividing by zero; a maximum that is
    // not a number fails the test too.
    if (count <= 0 || !(maximum > 0.0))
        return;
    RECT r = {area.left, area.top + ScaleY(10), area.right, area.bottom - ScaleY(20)};
    int h = r.bottom - r.top;
    int s = ChartSlotWidth(r.right - r.left, count);
    double unit = double(h) / maximum;

    HPEN pen = CreatePen(PS_SOLID, 1, kGridColour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // A maximum of 10 gives 11 lines, from the top at i 0 to the bottom at i 10; the band below
    // line i is numbered 10 − i, so "10" is at the top and "1" lowest.
    int lines = int(std::trunc(maximum + 1.0));
    for (int i = 0; i < lines; ++i) {
        int y = int(std::trunc(i * unit));
        MoveToEx(dc, r.left, r.top + y, nullptr);
        LineTo(dc, r.right, r.top + y);
        if (i < maximum) {
            WCHAR number[16];
            StringCchPrintf(number, 16, u"%d", int(std::trunc(maximum - i)));
            RECT band = {r.left, r.top + y, r.left + s, r.top + int(std::trunc((i + 1) * unit))};
            DrawTextWithFont(kFace, ScaleY(14) - ScaleY(3), 100, kTextColour, dc, number, &band,
                             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);

    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += scores[i];
    RECT overall = {r.left + s, r.top, r.left + 2 * s, r.bottom};
    // The Score bar is the plain average, for example 6, 4, 8 and 2 give 5.
    DrawScoreBar(dc, overall, sum / count, u"Score", kScoreColour, kTextColour);

    // The title fills the 10 scaled pixels left above the chart's top.
    RECT titleRect = {r.left + s, r.top - ScaleY(10), r.right, r.top};
    DrawTextWithFont(kFace, ScaleY(14) - ScaleY(3), 600, kTextColour, dc, title ? title : u"",
                     &titleRect, DT_BOTTOM);
    for (int i = 0; i < count; ++i) {
        // Bar i spans slots 2i+3 to 2i+4, so with four bars the last one ends at slot 10, the
        // right edge.
        RECT bar = {r.left + (2 * i + 3) * s, r.top, r.left + (2 * i + 4) * s, r.bottom};
        DrawScoreBar(dc, bar, scores[i], labels[i], kBarColour, kTextColour);
    }
}

void PaintResultsPage(HDC dc) {
    // Nothing is painted until a record has been loaded.
    if (!ViewRecord.loaded)
        return;
    const BenchmarkRecord& record = ViewRecord.record;
    RECT client;
    GetClientRect(MainWindow, &client);
    int w = client.right, h = client.bottom;

    WCHAR date[256], time[256], header[MAX_PATH * 2];
    FormatRunTime(record.time, date, time);
    StringCchPrintf(header, MAX_PATH * 2, u"%s, %s %s", record.deviceName, date, time);
    RECT headerRect = {ScaleX(10), 0, w, ScaleY(30)};
    // The header's font height is chosen by FitTextHeight against the header's width, starting
    // from 14 scaled pixels.
    int headerHeight =
        FitTextHeight(dc, kFace, ScaleY(14), 600, header, headerRect.right - headerRect.left);
    DrawTextWithFont(kFace, headerHeight, 600, kTextColour, dc, header, &headerRect,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE);

    const WCHAR* labels[4] = {u"CPU", u"RAM", u"Storage", u"Video"};
    double scores[4] = {record.cpu, record.ram, record.sto, record.vid};
    RECT chart = {0, ScaleY(30), w, h - ScaleY(20)};
    DrawScoreChart(dc, chart, u"", labels, scores, 10.0, 4);

    RECT footer = {ScaleX(10), h - ScaleY(20), w, h};
    DrawTextWithFont(kFace, ScaleY(14) - ScaleY(3), 100, kLinkColour, dc, MakerLine, &footer,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void PaintComparePage(HDC dc) {
    if (!ViewRecord.loaded)
        return;
    const BenchmarkRecord& record = ViewRecord.record;
    RECT client;
    GetClientRect(MainWindow, &client);
    int w = client.right, h = client.bottom;

    RECT label = {w - ScaleX(100), ScaleY(5), w, ScaleY(30)};
    DrawTextWithFont(kFace, ScaleY(14) - ScaleY(2), 100, kLinkColour, dc, ProductLabel, &label,
                     DT_CENTER | DT_WORDBREAK);

    const WCHAR* labels[kCategoryCount];
    for (int c = 0; c < kCategoryCount; ++c)
        labels[c] = Categories[c].shortName;
    double own[4] = {record.cpu, record.ram, record.sto, record.vid};
    // With no entries the index stays 0 and slot 0 is empty: an empty name
    // and zero scores.
    const CompareRecord& entry = Comparisons.entries[Comparisons.index];
    double other[4] = {entry.cpu, entry.ram, entry.sto, entry.vid};
    WCHAR ownTitle[MAX_PATH + 32], otherTitle[kCompareNameUnits + 32];
    // The position is shown from 1: index 2 of 5 entries reads ", 3/5".
    StringCchPrintf(otherTitle, kCompareNameUnits + 32, u"%s, %d/%d", entry.deviceName,
                    int(Comparisons.index + 1), int(Comparisons.count));
    // In portrait the two charts are stacked in the top and bottom halves; in landscape they stand
    // side by side with a 10-pixel scaled gap in the middle.
    if (IsPortrait()) {
        StringCchPrintf(ownTitle, MAX_PATH + 32, u"%s, your device", record.deviceName);
        RECT top = {0, ScaleY(30), w, ScaleY(10) + h / 2};
        RECT bottom = {0, ScaleY(20) + h / 2, w, h};
        DrawScoreChart(dc, top, ownTitle, labels, own, 10.0, 4);
        DrawScoreChart(dc, bottom, otherTitle, labels, other, 10.0, 4);
    } else {
        StringCchPrintf(ownTitle, MAX_PATH + 32, u"%s, your device.", record.deviceName);
        RECT left = {0, ScaleY(30), w / 2 - ScaleX(5), h};
        RECT right = {ScaleX(5) + w / 2, ScaleY(30), w, h};
        DrawScoreChart(dc, left, ownTitle, labels, own, 10.0, 4);
        DrawScoreChart(dc, right, otherTitle, labels, other, 10.0, 4);
    }
}
