// Speed of the support library: one registry value read, one log line.
#include "support.h"

#include "in_turn.h"
#include "test_device.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <string>

namespace {

// The registry read and its anchor taken in turn: a batch of reads, then a
// batch of the bare statement on the same file.
void BM_RegistryReadInTurn(benchmark::State& state) {
    // The device provides the folder whose registry.db both the reads and the anchor use.
    testing_support::TestDevice dev;
    DWORD one = 1;
    // Writing the value first ensures that the product key and its value exist in the file.
    WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, 4);
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    // Any failure here skips the benchmark. sqlite3_finalize and sqlite3_close accept null, so
    // cleanup works whichever step failed.
    if (sqlite3_open_v2((dev.folder() / "registry.db").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT root, path FROM keys WHERE path LIKE '%zestaro'", -1, &find,
                           nullptr) != SQLITE_OK ||
        sqlite3_step(find) != SQLITE_ROW) {
        sqlite3_finalize(find);
        sqlite3_close(db);
        state.SkipWithError("no registry file or product key");
        return;
    }
    // The first matching key's root and path are bound into the anchor statement, so both sides
    // look up the same key.
    sqlite3_int64 root = sqlite3_column_int64(find, 0);
    std::string path = reinterpret_cast<const char*>(sqlite3_column_text(find, 1));
    sqlite3_finalize(find);
    sqlite3_stmt* read = nullptr;
    // Prepared once, outside the loop, so the anchor times only binding, stepping and resetting.
    sqlite3_prepare_v3(db,
                       "SELECT v.type, v.data FROM keys AS k LEFT JOIN vals AS v ON v.key = k.id"
                       " AND v.fold = ?3 WHERE k.root = ?1 AND k.path = ?2",
                       -1, SQLITE_PREPARE_PERSISTENT, &read, nullptr);
    bench::InTurn pairs(bench::InTurn::ThreadCpu);
    for (auto _ : state) {
        // 100 calls per side; Add divides by the batch, so the counters are per read, and Report's
        // 1e6 gives microseconds.
        pairs.Take(
            state, 100,
            [&] {
                DWORD value = 0;
                benchmark::DoNotOptimize(
                    ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &value, 4, 4));
                benchmark::DoNotOptimize(value);
                return true;
            },
            [&] {
                sqlite3_bind_int64(read, 1, root);
                sqlite3_bind_text(read, 2, path.c_str(), -1, SQLITE_STATIC);
                // The anchor binds the value name in lower case to the fold column.
                sqlite3_bind_text(read, 3, "enabledebug", -1, SQLITE_STATIC);
                int rc = sqlite3_step(read);
                DWORD value = 0;
                // With the LEFT JOIN, a missing value still yields a row, but its data has 0
                // bytes, so value stays 0.
                if (rc == SQLITE_ROW && sqlite3_column_bytes(read, 1) == 4)
                    memcpy(&value, sqlite3_column_blob(read, 1), 4);
                benchmark::DoNotOptimize(value);
                // Resetting lets the next call step the statement again from the start.
                sqlite3_reset(read);
                return true;
            });
    }
    pairs.Report(state, 1e6);
    sqlite3_finalize(read);
    sqlite3_close(db);
}
BENCHMARK(BM_RegistryReadInTurn)->UseManualTime()->Iterations(600)->Unit(benchmark::kMicrosecond);

void BM_DebugLogOff(benchmark::State& state) {
    // Measures the path taken when debug logging is switched off; ClobberMemory keeps each call
    // from being treated as unused.
    DebugEnabled = 0;
    int i = 0;
    for (auto _ : state) {
        DebugLog(1, u"GetProcessList [%d][%s][running=%d][inDB=%d]", i, u"Zestaro.exe", 1, 0);
        benchmark::ClobberMemory();
        ++i;
    }
}
BENCHMARK(BM_DebugLogOff);

// One formatted line, opened, appended and closed.
void BM_DebugLogOn(benchmark::State& state) {
    // A fresh device gives the log file a folder to be written into.
    testing_support::TestDevice dev;
    DebugEnabled = 1;
    int i = 0;
    for (auto _ : state) {
        DebugLog(1, u"GetProcessList [%d][%s][running=%d][inDB=%d]", i, u"Zestaro.exe", 1, 0);
        ++i;
    }
    // Switched off again, so later benchmarks in the process do not write log lines.
    DebugEnabled = 0;
}
BENCHMARK(BM_DebugLogOn);

} // namespace

BENCHMARK_MAIN();
