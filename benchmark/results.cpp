// Results and scoring: the twelve test times become four category scores
// from 0 to 10; the last run is kept in benchmark.dat (one 568-byte record)
// and the reference devices come from bmcompare.dat (1056-byte records).
// Both files are read in whole records only: a file of the wrong size is
// damaged and is reported, never half-read.
#include "benchmark.h"

#include "protocol.h"
#include "stringtable.h"
#include "support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

BenchmarkRecord RunRecord;
ViewState ViewRecord;
CompareTable Comparisons;

// The category time (ms) at which a score reaches 0, for CPU, RAM, STO and
// VID. Rule: twice the median category time of ten Release-build runs in a
// row on the build server (2 shared x86-64 cores, headless 240 x 320 device:
// scripts/benchmark_runs.sh build-o2 10 with REFERENCE=1), rounded to a whole
// millisecond. Such a machine scores about 5 in every category, a device
// twice as fast 10 and one twice as slow 0. Whole numbers, because a time
// past the reference is clamped to the reference's whole part: a fractional
// one would leave every slower device a remainder above 0. Ten runs with each
// test's lowest of twenty takes in rounds (load average about 1.2) had
// median category times of 2.006, 2.567, 1.139 and 0.466 ms.
const double ReferenceTimes[kCategoryCount] = {4.0, 5.0, 2.0, 1.0};

double CategoryScore(double time, double reference) {
    double t = time;
    if (t > reference)
        t = std::trunc(reference);
    return 10.0 - (t / reference) * 10.0;
}

ResultFile ReadBenchmarkFile(const WCHAR* path, BenchmarkRecord* record) {
    std::memset(record, 0, sizeof *record);
    FILE* file = _wfopen(path, u"rb");
    if (!file)
        return ResultFile::Missing;
    // One byte more than a record tells a longer file from a whole one.
    unsigned char buffer[sizeof(BenchmarkRecord) + 1];
    size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    if (got != sizeof(BenchmarkRecord))
        return ResultFile::Damaged;
    std::memcpy(record, buffer, sizeof *record);
    record->deviceName[kDeviceNameUnits - 1] = 0; // a name without terminator is cut
    return ResultFile::Ok;
}

bool WriteBenchmarkFile(const WCHAR* path, const BenchmarkRecord& record) {
    FILE* file = _wfopen(path, u"wb");
    if (!file)
        return false;
    bool written = std::fwrite(&record, sizeof record, 1, file) == 1;
    written = std::fclose(file) == 0 && written;
    return written;
}

void SaveRunResults() {
    double category[kCategoryCount];
    CategoryTimes(TestTimes, category);
    RunRecord.cpu = CategoryScore(category[0], ReferenceTimes[0]);
    RunRecord.ram = CategoryScore(category[1], ReferenceTimes[1]);
    RunRecord.sto = CategoryScore(category[2], ReferenceTimes[2]);
    RunRecord.vid = CategoryScore(category[3], ReferenceTimes[3]);
    GetLocalTime(&RunRecord.time);
    std::memset(RunRecord.deviceName, 0, sizeof RunRecord.deviceName);
    SystemParametersInfo(SPI_GETOEMINFO, sizeof RunRecord.deviceName, RunRecord.deviceName, 0);
    RunRecord.deviceName[kDeviceNameUnits - 1] = 0;
    if (!WriteBenchmarkFile(MakeModulePath(u"", u"benchmark.dat"), RunRecord))
        DebugLog(LOG_BENCHMARK, u"benchmark.dat not written.");

    // Each time in milliseconds with three decimals (microseconds).
    WCHAR line[MAX_PATH] = u"Results: ";
    for (int k = 0; k < kTestCount; ++k) {
        WCHAR next[MAX_PATH];
        StringCchPrintf(next, MAX_PATH, u"%s%.3f,", line, TestTimes[k]);
        StringCchCopy(line, MAX_PATH, next);
    }
    DebugLog(LOG_BENCHMARK, u"%s | %f %f %f %f", line, RunRecord.cpu, RunRecord.ram, RunRecord.sto,
             RunRecord.vid);
}

namespace {

// Pages 1 and 2: read the result or, when there is none (or it is damaged),
// tell the user and end the program.
void LoadResults(const WCHAR* messageKey) {
    BenchmarkRecord record;
    ResultFile state = ReadBenchmarkFile(MakeModulePath(u"", u"benchmark.dat"), &record);
    if (state == ResultFile::Ok) {
        ViewRecord.record = record;
        ViewRecord.loaded = true; // after the record is complete
        InvalidateRect(MainWindow, nullptr, FALSE);
        return;
    }
    if (state == ResultFile::Damaged)
        DebugLog(LOG_BENCHMARK, u"benchmark.dat is damaged (not one %d-byte record).",
                 int(sizeof(BenchmarkRecord)));
    WCHAR text[256];
    StringCchCopy(text, 256, GetString(messageKey, 255));
    MessageBox(MainWindow, text, protocol::kZestaroTitle, MB_OK | MB_ICONINFORMATION);
    // The window belongs to the user-interface thread: ask it to close.
    PostMessage(MainWindow, WM_CLOSE, 0, 0);
}

} // namespace

void LoadViewResults() {
    LoadResults(u"String7BenchMark");
}

void LoadCompareResults() {
    LoadResults(u"String8BenchMark");
}

void LoadCompareFile() {
    Comparisons.count = 0;
    FILE* file = _wfopen(MakeModulePath(u"", u"bmcompare.dat"), u"rb");
    if (!file)
        return;
    for (;;) {
        CompareRecord& slot = Comparisons.entries[Comparisons.count];
        size_t got = std::fread(&slot, 1, sizeof slot, file);
        if (got == 0)
            break;
        if (got < sizeof slot) {
            // A cut-off last record is left out rather than shown half-read.
            DebugLog(LOG_BENCHMARK, u"Compare data: %d bytes after the last record ignored",
                     int(got));
            std::memset(&slot, 0, sizeof slot);
            break;
        }
        slot.deviceName[kCompareNameUnits - 1] = 0;
        if (slot.deviceName[0] != 0 && Comparisons.count < kMaxCompareEntries) {
            DebugLog(LOG_BENCHMARK, u"Compare data [%d] %s | %d bytes", Comparisons.count,
                     slot.deviceName, int(sizeof slot));
            ++Comparisons.count;
        }
    }
    std::fclose(file);
}
