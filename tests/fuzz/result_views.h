// What Benchmark's result pages do with the scores and names of a result
// file: the chart of four scores (each bar from a score that may be any
// double) and the titles made from the names, drawn into a bitmap of their
// own. Shared by the benchmark.dat and bmcompare.dat targets.
#pragma once

#include "benchmark.h"
#include "windows.h"

#include <cstdlib>
#include <cstring>

namespace fuzzing {

// A name field read from a file is always terminated within its field.
inline void CheckName(const WCHAR* name, size_t units) {
    if (wcsnlen(name, units) >= units)
        std::abort();
}

inline void DrawScores(const WCHAR* name, double cpu, double ram, double sto, double vid) {
    static HDC dc = [] {
        HDC memory = CreateCompatibleDC(nullptr);
        SelectObject(memory, CreateCompatibleBitmap(memory, 240, 320));
        // The fonts are found and cached by the first drawing: done here so
        // that the cache is not taken for a leak of the first input.
        const WCHAR* labels[4] = {u"CPU", u"RAM", u"STO", u"VID"};
        double scores[4] = {1, 2, 3, 4};
        RECT chart = {0, 30, 240, 300};
        DrawScoreChart(memory, chart, u"Warm-up", labels, scores, 10.0, 4);
        return memory;
    }();
    WCHAR title[kCompareNameUnits + 32];
    StringCchPrintf(title, kCompareNameUnits + 32, u"%s, your device", name);
    const WCHAR* labels[4] = {u"CPU", u"RAM", u"STO", u"VID"};
    double scores[4] = {cpu, ram, sto, vid};
    RECT chart = {0, 30, 240, 300};
    DrawScoreChart(dc, chart, title, labels, scores, 10.0, 4);
}

} // namespace fuzzing
