// Benchmark: measures the device with twelve timed tests, turns the times
// into four category scores, keeps the last result in benchmark.dat, shows
// it as bar charts beside reference devices (bmcompare.dat) and saves
// snapshots of the screen as JPEG files.
//
// The program's state lives in the process-wide tables below. The user-
// interface thread owns the windows; one worker thread per page change runs
// the tests or loads the result file (see PageWorker).
#pragma once

#include "windows.h"

#include <atomic>
#include <cstdint>

// --- Window identities, commands and controls ---
enum BenchmarkCommand {
    IDC_RESULTS_LIST = 1001,
    IDC_SHOW_RESULTS = 1002,
    IDC_SHOW_COMPARE = 1003,
    IDC_PREVIOUS = 1004,
    IDC_NEXT = 1005,
    IDC_SNAPSHOT = 1006,
    IDC_RESULTS_FOCUS = 1007,
    IDC_LOGO = 1008,
    IDM_OK = 40000,
};

// Menu-bar resource of the single "OK" soft key.
inline constexpr UINT IDR_MENUBAR = 102;

// Product web page opened by the link of pages 1 and 2.
inline constexpr WCHAR ProductWebAddress[] = u"http://www.morquill.com/zestaro";
inline constexpr WCHAR ProductLabel[] = u"Zestaro 1.0\nwww.morquill.com";
inline constexpr WCHAR MakerLine[] = u"Morquill Software - www.morquill.com/zestaro";

constexpr int kControlSlots = 10;

struct GButtonControl {
    HWND window;
    HBITMAP image; // two faces side by side: normal left, pressed right
    HINSTANCE instance;
    UINT command; // its low 16 bits are sent
    BYTE pressed;
    BYTE focused;
    int x, y, width, height;
    WCHAR caption[MAX_PATH];
};

struct PictureBoxControl {
    HWND window;
    HBITMAP image;
    HINSTANCE instance;
    UINT command;
    int x, y, width, height;
    BYTE pressed;
    BYTE focused;
};

// --- Process-wide state (Part of the program shell) ---

extern HINSTANCE BenchmarkInstance;
extern HWND MainWindow;
extern HWND MenuBarWindow;
extern std::atomic<int> CurrentBenchmarkPage;
extern int PortraitFlag;
// Child-window slots; slot 0 is the run page's list box.
extern HWND ChildWindows[kControlSlots];
inline HWND& ResultsList = ChildWindows[0];
extern GButtonControl Buttons[kControlSlots];
extern PictureBoxControl Picture;

// The page that a command line chooses: "-run" 0, "-view" 1, "-compare" 2,
// compared ignoring case, the whole text and nothing else; anything else 0.
int PageFromCommandLine(const WCHAR* commandLine);

// The program: entry point, window procedure and pages.
int BenchmarkMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
LRESULT CALLBACK BenchmarkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
int ParentReady(HWND hwnd);
int ShowPage(HWND hwnd, int page);
// Moves the focus between sibling child windows on the release of an arrow
// key; returns true when the focus moved.
bool MoveFocusOnKeyUp(const MSG& msg);

// One page of the program, a row of the page table: every step is optional.
struct PageSteps {
    void (*create)(HWND hwnd);             // its controls, once the old page's are gone
    void (*layOut)(int width);             // places them in a client area this wide
    void (*work)();                        // the page's worker thread
    void (*paint)(HDC dc);                 // over the background, into the paint's memory context
    RECT (*link)(LONG width, LONG height); // the web link's rectangle (PtInRect)
};
// The row of a page; none for a number outside the table.
const PageSteps* PageStepsOf(int page);
void AddListLine(HWND list, const WCHAR* format, ...);
// Whether a page worker is running (the program leaves without waiting).
extern std::atomic<int> RunningWorkers;
// Waits up to timeoutMs for the page workers to end; true when none runs.
bool WaitForWorkers(DWORD timeoutMs);

// --- Test suite ---

constexpr int kTestCount = 12;

// The four categories that the twelve tests are scored in, in test order:
// each one's short name and the tests (counted from 0) whose times make its
// time. Benchmark, bmresults and the scripts that read runs (through
// bmresults categories) group the tests by this table alone.
struct TestCategory {
    WCHAR shortName[4];
    int firstTest;
    int testCount;
};
constexpr int kCategoryCount = 4;
inline constexpr TestCategory Categories[kCategoryCount] = {
    {u"CPU", 0, 4},
    {u"RAM", 4, 1},
    {u"STO", 5, 3},
    {u"VID", 8, 4},
};
static_assert(Categories[kCategoryCount - 1].firstTest + Categories[kCategoryCount - 1].testCount ==
              kTestCount);
extern const uint32_t WorkloadCounts[kTestCount];
extern double TestTimes[kTestCount]; // milliseconds, with fractions

// Each test runs kWarmUpTakes + kTimedTakes times with its one workload, and
// the lowest of the timed takes is its time. A single take of a test that
// lasts a fraction of a millisecond moves by whole points with one
// preemption, a page fault of first touch or the display's work, and all of
// them only ever add time. The warm-up take meets the cold caches, the first
// touch of pages and the lazy set-up of a test (the image decoder, the
// temporary file's first blocks) and is not counted.
//
// The takes go in rounds: each round takes the twelve tests once, in order.
// A disturbance that lasts a few hundred milliseconds (the device's own work
// around a program that has just started or ended, a neighbour's burst) then
// costs each test a few of its takes, where taking one test's takes together
// could lose all of them. Ten runs in a row on the 2-core build server, each
// category's highest minus lowest score: seven takes per test, one test
// after another, 1.0, 1.1, 2.1, 2.5; twenty takes in rounds 0.2, 0.6, 0.5,
// 0.5. A run's twenty-one rounds take about 0.7 s.
constexpr int kWarmUpTakes = 1;
constexpr int kTimedTakes = 20;
// The counter just before and just after each take of the last run, the
// warm-up first: the test's own interval lies within, and no paint of the
// window may fall inside one.
struct TakeSpan {
    LONGLONG begin, end;
};
extern TakeSpan TakeSpans[kTestCount][kWarmUpTakes + kTimedTakes];
// The test's time from its timed takes: the lowest; 0 for none.
double TypicalTake(const double* takes, int count);

// The high-resolution counter now, and the milliseconds between two readings
// at `frequency` counts per second (the counter's own when 0).
LONGLONG CounterNow();
double CounterMilliseconds(LONGLONG first, LONGLONG second, LONGLONG frequency = 0);

bool ComputeFft(unsigned n, bool inverse, const double* realIn, const double* imagIn,
                double* realOut, double* imagOut);
uint32_t EuclidGcd(uint32_t a, uint32_t b);
void RunTests(HWND list);

double TestFft();
double TestGcd();
double TestTrig();
double TestJpegDecode(const WCHAR* path);
double TestMalloc();
double TestWrite1K(const WCHAR* path);
double TestWrite128K(const WCHAR* path);
double TestCreateFile(const WCHAR* path);
double TestBitBlt(const WCHAR* path);
double TestStretchBlt(const WCHAR* path);
double TestDrawText();
double TestFillRect();

// --- Results and scoring ---

constexpr int kDeviceNameUnits = 260;
constexpr int kCompareNameUnits = 512;
constexpr int kMaxCompareEntries = 99;

struct BenchmarkRecord {
    WCHAR deviceName[kDeviceNameUnits];
    double cpu, ram, sto, vid;
    SYSTEMTIME time;
};
static_assert(sizeof(BenchmarkRecord) == 568, "benchmark.dat holds one 568-byte record");

struct CompareRecord {
    WCHAR deviceName[kCompareNameUnits];
    double cpu, ram, sto, vid;
};
static_assert(sizeof(CompareRecord) == 1056, "bmcompare.dat holds 1056-byte records");

struct ViewState {
    BenchmarkRecord record;
    std::atomic<bool> loaded;
};

struct CompareTable {
    CompareRecord entries[kMaxCompareEntries + 1]; // the last slot is a read buffer
    uint32_t count;
    uint32_t index;
};

extern BenchmarkRecord RunRecord;
extern ViewState ViewRecord;
extern CompareTable Comparisons;
extern const double ReferenceTimes[kCategoryCount];

// The category times, each the mean of its tests' times, kept with their
// fractions: with whole milliseconds a test of a few milliseconds could only
// score in coarse steps.
inline void CategoryTimes(const double times[kTestCount], double out[kCategoryCount]) {
    for (int c = 0; c < kCategoryCount; ++c) {
        double sum = 0;
        for (int k = 0; k < Categories[c].testCount; ++k)
            sum += times[Categories[c].firstTest + k];
        out[c] = sum / Categories[c].testCount;
    }
}
double CategoryScore(double time, double reference);
// Scores the run of TestTimes, writes benchmark.dat and the results log line.
void SaveRunResults();
void LoadViewResults();
void LoadCompareResults();
// Reads bmcompare.dat into Comparisons (InitGUI).
void LoadCompareFile();

// Result file layouts, shared with the results tool: read one record,
// false when the file is missing or not exactly one record (a damaged file).
enum class ResultFile { Ok, Missing, Damaged };
ResultFile ReadBenchmarkFile(const WCHAR* path, BenchmarkRecord* record);
bool WriteBenchmarkFile(const WCHAR* path, const BenchmarkRecord& record);

// --- Views and controls ---

extern HBITMAP ImageSlots[kControlSlots];
inline HBITMAP& ButtonImage = ImageSlots[0];
inline HBITMAP& LogoImage = ImageSlots[1];
extern HFONT ListFont;

int InitGUI();
int DeinitGUI();
int ComputeGUI(HWND hwnd);
bool IsPortrait();
bool CreateGButton(GButtonControl* control, int x, int y, int width, int height, HWND parent,
                   UINT command, HINSTANCE instance);
bool CreatePictureBox(PictureBoxControl* control, int x, int y, int width, int height, HWND parent,
                      UINT command, HINSTANCE instance);
bool SetControlImage(GButtonControl* control, HBITMAP image);
bool SetControlImage(PictureBoxControl* control, HBITMAP image);
bool MoveControl(GButtonControl* control, int x, int y, int width, int height);
bool MoveControl(PictureBoxControl* control, int x, int y, int width, int height);
void DestroyControl(GButtonControl* control);
void DestroyControl(PictureBoxControl* control);
LRESULT CALLBACK GButtonWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK PictureBoxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The top of the bar that DrawScoreBar draws for `value` in `box`.
int ScoreBarTop(const RECT& box, double value);
void DrawScoreBar(HDC dc, const RECT& box, double value, const WCHAR* label, COLORREF barColour,
                  COLORREF textColour);
// The slot width of a chart area of `width` pixels with `count` bars.
int ChartSlotWidth(int width, int count);
void DrawScoreChart(HDC dc, const RECT& area, const WCHAR* title, const WCHAR* const* labels,
                    const double* scores, double maximum, int count);
void PaintResultsPage(HDC dc);
void PaintComparePage(HDC dc);

// --- Snapshots ---

class DibImage {
  public:
    DibImage() = default;
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;
    virtual ~DibImage();

    bool Create(int width, int height);
    void CopyFrom(HBITMAP source);

    int width = 0;
    int height = 0;
    int stride = 0; // pixels per row: the width rounded up to a multiple of 4
    BYTE* bits = nullptr;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ oldObject = nullptr;
};

void Snapshot(HWND hwnd);
bool SaveDibAsJpeg(const WCHAR* path, int quality, HBITMAP bitmap);
bool WriteJpegFile(const WCHAR* path, int width, int height, int quality, const BYTE* rgb);
// The first free "<folder>\<n>.jpg", n from 1; false when none is left
// below the largest number or the longest name.
bool NextSnapshotName(const WCHAR* folder, WCHAR* name, size_t capacity);
