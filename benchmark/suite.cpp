// The twelve timed tests of a run: four for the processor, one for memory,
// three for storage and four for the display. Each measures only its loop
// with the high-resolution counter, to fractions of a millisecond (most
// tests last a few milliseconds on today's devices, where the tick count
// would give mostly chance); set-up and clean-up stay outside the interval.
// Each test is taken several times with the same workload, in rounds of all
// twelve, and keeps its lowest take (see kTimedTakes); between takes the
// window's waiting drawing is shown, so the display's frame never lands
// inside a take. A test's progress line shows as its warm-up take starts,
// its time once the rounds are over.
#include "benchmark.h"

#include "metrics.h"
#include "screen.h"
#include "stringtable.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const uint32_t WorkloadCounts[kTestCount] = {8192, 65536, 65536, 1,  49152, 1024,
                                             5,    10,    25,    20, 100,   300};
double TestTimes[kTestCount];

LONGLONG CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double CounterMilliseconds(LONGLONG first, LONGLONG second, LONGLONG frequency) {
    if (frequency <= 0) {
        LARGE_INTEGER own{};
        QueryPerformanceFrequency(&own);
        frequency = own.QuadPart > 0 ? own.QuadPart : 1;
    }
    return double(second - first) * 1000.0 / double(frequency);
}

namespace {

constexpr unsigned kFftPoints = 8192 / 2;

// Static so that the measured interval of the FFT holds no allocation.
double FftRealIn[kFftPoints];
double FftRealOut[8192];
double FftImagOut[8192];

void Seed() {
    std::srand(GetTickCount() & 0xFF);
}

// VID #1 and #2: the test image drawn `count` times by `draw`, then the
// screen-sized rectangle painted white.
template <typename Draw> double ImageTest(const WCHAR* path, uint32_t count, Draw draw) {
    LONG screenWidth = 0, screenHeight = 0;
    GetScreenSize(&screenWidth, &screenHeight);
    HBITMAP image = SHLoadImageFile(path);
    HDC window = GetDC(MainWindow);
    HDC memory = CreateCompatibleDC(window);
    HGDIOBJ old = image ? SelectObject(memory, image) : nullptr;
    BITMAP info{};
    if (image)
        GetObject(image, sizeof info, &info);
    LONGLONG start = CounterNow();
    for (uint32_t i = 0; i < count; ++i)
        draw(window, memory, int(i), info.bmWidth, info.bmHeight);
    LONGLONG end = CounterNow();
    BitBlt(window, 0, 0, screenWidth, screenHeight, nullptr, 0, 0, WHITENESS);
    if (old)
        SelectObject(memory, old);
    DeleteDC(memory);
    if (image)
        DeleteObject(image);
    ReleaseDC(MainWindow, window);
    return CounterMilliseconds(start, end);
}

// STO #1 and #2: one block written `count` times at the start of the file.
double WriteTest(const WCHAR* path, size_t blockSize, uint32_t count) {
    void* buffer = std::malloc(blockSize);
    FILE* file = _wfopen(path, u"wb");
    LONGLONG start = CounterNow();
    if (file && buffer) {
        for (uint32_t i = 0; i < count; ++i) {
            std::fseek(file, 0, SEEK_SET);
            std::fwrite(buffer, blockSize, 1, file);
        }
    }
    LONGLONG end = CounterNow();
    if (file)
        std::fclose(file);
    std::free(buffer);
    DeleteFile(path);
    return CounterMilliseconds(start, end);
}

} // namespace

uint32_t EuclidGcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

bool ComputeFft(unsigned n, bool inverse, const double* realIn, const double* imagIn,
                double* realOut, double* imagOut) {
    if (!realIn || !realOut || !imagOut || n < 2 || (n & (n - 1)) != 0)
        return false;
    unsigned bits = 0;
    while ((1u << bits) < n)
        ++bits;
    for (unsigned i = 0; i < n; ++i) {
        unsigned j = 0;
        for (unsigned b = 0, v = i; b < bits; ++b, v >>= 1)
            j = (j << 1) | (v & 1);
        realOut[j] = realIn[i];
        imagOut[j] = imagIn ? imagIn[i] : 0.0;
    }
    double angleNumerator = inverse ? -2.0 * M_PI : 2.0 * M_PI;
    unsigned blockEnd = 1;
    for (unsigned blockSize = 2; blockSize <= n; blockSize <<= 1) {
        double delta = angleNumerator / double(blockSize);
        double sm2 = std::sin(-2 * delta);
        double sm1 = std::sin(-delta);
        double cm2 = std::cos(-2 * delta);
        double cm1 = std::cos(-delta);
        double w = 2 * cm1;
        for (unsigned i = 0; i < n; i += blockSize) {
            double ar2 = cm2, ar1 = cm1, ai2 = sm2, ai1 = sm1;
            for (unsigned m = 0; m < blockEnd; ++m) {
                unsigned j = i + m;
                unsigned k = j + blockEnd;
                double ar0 = w * ar1 - ar2;
                ar2 = ar1;
                ar1 = ar0;
                double ai0 = w * ai1 - ai2;
                ai2 = ai1;
                ai1 = ai0;
                double tr = ar0 * realOut[k] - ai0 * imagOut[k];
                double ti = ar0 * imagOut[k] + ai0 * realOut[k];
                realOut[k] = realOut[j] - tr;
                imagOut[k] = imagOut[j] - ti;
                realOut[j] += tr;
                imagOut[j] += ti;
            }
        }
        blockEnd = blockSize;
    }
    if (inverse) {
        for (unsigned i = 0; i < n; ++i) {
            realOut[i] /= double(n);
            imagOut[i] /= double(n);
        }
    }
    return true;
}

double TestFft() {
    Seed();
    unsigned n = WorkloadCounts[0] / 2;
    for (unsigned i = 0; i < n; ++i)
        FftRealIn[i] = double(std::rand() % 256);
    LONGLONG start = CounterNow();
    ComputeFft(n, false, FftRealIn, nullptr, FftRealOut, FftImagOut);
    LONGLONG end = CounterNow();
    return CounterMilliseconds(start, end);
}

double TestGcd() {
    Seed();
    LONGLONG start = CounterNow();
    for (uint32_t i = 0; i < WorkloadCounts[1]; ++i) {
        uint32_t a = uint32_t(std::rand());
        uint32_t b = uint32_t(std::rand());
        volatile uint32_t result = EuclidGcd(b, a);
        (void)result;
    }
    LONGLONG end = CounterNow();
    return CounterMilliseconds(start, end);
}

double TestTrig() {
    Seed();
    LONGLONG start = CounterNow();
    for (uint32_t i = 0; i < WorkloadCounts[2]; ++i) {
        volatile int a = std::rand();
        volatile int b = std::rand();
        (void)a;
        (void)b;
    }
    LONGLONG end = CounterNow();
    return CounterMilliseconds(start, end);
}

double TestJpegDecode(const WCHAR* path) {
    LONGLONG start = CounterNow();
    HBITMAP image = SHLoadImageFile(path);
    LONGLONG end = CounterNow();
    if (image)
        DeleteObject(image);
    return CounterMilliseconds(start, end);
}

double TestMalloc() {
    Seed();
    LONGLONG start = CounterNow();
    for (uint32_t i = 0; i < WorkloadCounts[4]; ++i) {
        void* block = std::malloc(1024);
        if (block) {
            std::memset(block, 0, 1024);
            // Keeps the compiler from leaving the pair out.
            asm volatile("" : : "r"(block) : "memory");
            std::free(block);
        }
    }
    LONGLONG end = CounterNow();
    return CounterMilliseconds(start, end);
}

double TestWrite1K(const WCHAR* path) {
    return WriteTest(path, 1024, WorkloadCounts[5]);
}

double TestWrite128K(const WCHAR* path) {
    return WriteTest(path, 131072, WorkloadCounts[6]);
}

double TestCreateFile(const WCHAR* path) {
    LONGLONG start = CounterNow();
    for (uint32_t i = 0; i < WorkloadCounts[7]; ++i) {
        FILE* file = _wfopen(path, u"wb");
        if (file)
            std::fclose(file);
    }
    LONGLONG end = CounterNow();
    DeleteFile(path);
    return CounterMilliseconds(start, end);
}

double TestBitBlt(const WCHAR* path) {
    return ImageTest(path, WorkloadCounts[8], [](HDC window, HDC memory, int i, int w, int h) {
        BitBlt(window, i, i, w, h, memory, 0, 0, SRCCOPY);
    });
}

double TestStretchBlt(const WCHAR* path) {
    return ImageTest(path, WorkloadCounts[9], [](HDC window, HDC memory, int, int w, int h) {
        StretchBlt(window, 0, 0, ScaleX(200), ScaleY(200), memory, 0, 0, w, h, SRCCOPY);
    });
}

double TestDrawText() {
    LONG width = 0, height = 0;
    GetScreenSize(&width, &height);
    LONG step = height / LONG(WorkloadCounts[10]);
    HDC window = GetDC(MainWindow);
    SetBkMode(window, TRANSPARENT);
    LONG rowHeight = ScaleY(14);
    LONGLONG start = CounterNow();
    LONG y = 0;
    for (uint32_t i = 0; i < WorkloadCounts[10]; ++i) {
        RECT rect = {0, y, width, y + rowHeight};
        DrawText(window, u"Testing the video capabilities!", -1, &rect,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        y += step;
    }
    LONGLONG end = CounterNow();
    ReleaseDC(MainWindow, window);
    return CounterMilliseconds(start, end);
}

double TestFillRect() {
    LONG width = 0, height = 0;
    GetScreenSize(&width, &height);
    HBRUSH brush = CreateSolidBrush(PageBackground);
    HDC window = GetDC(MainWindow);
    RECT rect = {0, 0, width, height};
    LONGLONG start = CounterNow();
    for (uint32_t i = 0; i < WorkloadCounts[11]; ++i)
        FillRect(window, &rect, brush);
    LONGLONG end = CounterNow();
    ReleaseDC(MainWindow, window);
    DeleteObject(brush);
    return CounterMilliseconds(start, end);
}

namespace {

struct TestEntry {
    const WCHAR* progressFormat;
    uint32_t divisor; // the shown figure is count / divisor
    enum { None, Image, Temporary } argument;
    double (*plain)();
    double (*withPath)(const WCHAR*);
};

const TestEntry kTests[kTestCount] = {
    {u"%2d/%d CPU #1: FFT %dK", 2048, TestEntry::None, TestFft, nullptr},
    {u"%2d/%d CPU #2: %dKxEuclid GCD", 1024, TestEntry::None, TestGcd, nullptr},
    {u"%2d/%d CPU #3: %dKxTrig.Test", 1024, TestEntry::None, TestTrig, nullptr},
    {u"%2d/%d CPU #4: %dxJPG decode", 1, TestEntry::Image, nullptr, TestJpegDecode},
    {u"%2d/%d RAM #1: %dKxMALLOC 1K", 1024, TestEntry::None, TestMalloc, nullptr},
    {u"%2d/%d STO #1: %dKxWriteFile 1K", 1024, TestEntry::Temporary, nullptr, TestWrite1K},
    {u"%2d/%d STO #2: %dxWriteFile 128K", 1, TestEntry::Temporary, nullptr, TestWrite128K},
    {u"%2d/%d STO #3: %dxCreateFile", 1, TestEntry::Temporary, nullptr, TestCreateFile},
    {u"%2d/%d VID #1: %dxBitBlt", 1, TestEntry::Image, nullptr, TestBitBlt},
    {u"%2d/%d VID #2: %dxStretchBlt", 1, TestEntry::Image, nullptr, TestStretchBlt},
    {u"%2d/%d VID #3: %dxDrawText", 1, TestEntry::None, TestDrawText, nullptr},
    {u"%2d/%d VID #4: %dxFillRect", 1, TestEntry::None, TestFillRect, nullptr},
};

} // namespace

double TypicalTake(const double* takes, int count) {
    if (count <= 0)
        return 0.0;
    return *std::min_element(takes, takes + count);
}

namespace {

// Lets the user-interface thread finish painting what it was asked to, and
// shows the window's waiting drawing, so that neither lands in
// the next take. The short sleep lets a take start as a thread that has just
// woken: on a busy machine the scheduler then lets it run on, where a thread
// that has run through the takes before is cut short by its neighbours (ten
// runs at load 5.5 on 2 cores: the score's spread fell from 4.5, 0.8, 4.4,
// 1.7 to 2.9, 0.3, 0.7, 0.5).
void Settle() {
    if (MainWindow)
        UpdateWindow(MainWindow);
    GdiFlush();
    Sleep(1);
}

// Test k's progress line, painted before its warm-up take starts. The list
// paints on the user-interface thread, which may have begun that paint on
// its own before UpdateWindow looks: its answer to a message sent after
// comes only once the paint is over.
void ShowProgress(HWND list, int k) {
    const TestEntry& test = kTests[k];
    AddListLine(list, u"------------");
    AddListLine(list, test.progressFormat, k + 1, kTestCount,
                int(WorkloadCounts[k] / test.divisor));
    if (MainWindow) {
        UpdateWindow(MainWindow);
        SendMessage(MainWindow, WM_NULL, 0, 0);
    }
}

// Builds the argument of a test that takes a path, outside every measured
// interval, into `path` (MAX_PATH): the module path buffer is shared.
void TestPath(const TestEntry& test, WCHAR* path) {
    path[0] = 0;
    if (test.argument == TestEntry::Image)
        StringCchCopy(path, MAX_PATH, MakeModulePath(u"Images", u"benchmark.jpg"));
    else if (test.argument == TestEntry::Temporary)
        StringCchCopy(path, MAX_PATH, MakeModulePath(u"", u"benchmark.tmp"));
}

// Every timed take of every test, filled round by round.
double Takes[kTestCount][kTimedTakes];

} // namespace

TakeSpan TakeSpans[kTestCount][kWarmUpTakes + kTimedTakes];

void RunTests(HWND list) {
    WCHAR paths[kTestCount][MAX_PATH];
    bool imageMissing[kTestCount];
    for (int k = 0; k < kTestCount; ++k) {
        TestPath(kTests[k], paths[k]);
        imageMissing[k] = kTests[k].argument == TestEntry::Image &&
                          GetFileAttributes(paths[k]) == INVALID_FILE_ATTRIBUTES;
    }
    for (int take = -kWarmUpTakes; take < kTimedTakes; ++take) {
        for (int k = 0; k < kTestCount; ++k) {
            const TestEntry& test = kTests[k];
            if (take == -kWarmUpTakes)
                ShowProgress(list, k);
            Settle();
            TakeSpan& span = TakeSpans[k][take + kWarmUpTakes];
            span.begin = CounterNow();
            double time = test.argument == TestEntry::None ? test.plain() : test.withPath(paths[k]);
            span.end = CounterNow();
            if (take >= 0)
                Takes[k][take] = time;
        }
    }

    // The times follow once the rounds are over, each under its test's
    // number.
    WCHAR label[MAX_PATH];
    StringCchCopy(label, MAX_PATH, GetString(u"String4BenchMark", 255));
    AddListLine(list, u"------------");
    for (int k = 1; k <= kTestCount; ++k) {
        double time = TypicalTake(Takes[k - 1], kTimedTakes);
        TestTimes[k - 1] = time;
        // Without the test image the test still counts; its line says why
        // it drew nothing.
        if (imageMissing[k - 1])
            AddListLine(list, u"%2d/%d %s: %.3f ms (no benchmark.jpg)", k, kTestCount, label, time);
        else
            AddListLine(list, u"%2d/%d %s: %.3f ms", k, kTestCount, label, time);
    }
    SaveRunResults();

    for (int i = 0; i < 12; ++i)
        AddListLine(list, u"");
    AddListLine(list, u"             ****************");
    WCHAR text[MAX_PATH];
    StringCchCopy(text, MAX_PATH, GetString(u"String5BenchMark", 255));
    AddListLine(list, u"               %s  ", text);
    AddListLine(list, u"             ****************");
    AddListLine(list, u"");
    StringCchCopy(text, MAX_PATH, GetString(u"String6BenchMark", 255));
    AddListLine(list, u"      %s", text);
    AddListLine(list, u"");
    AddListLine(list, u"");
    AddListLine(list, u"Zestaro Benchmark by Morquill Software");
}
