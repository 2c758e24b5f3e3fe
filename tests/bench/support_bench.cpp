// Speed of the support library: one registry value read, one log line.
#include "support.h"

#include "test_device.h"

#include <benchmark/benchmark.h>

namespace {

// ReadMachineValue of a DWORD with the database warm (open and cached).
void BM_ReadMachineValueDword(benchmark::State& state) {
    testing_support::TestDevice dev;
    DWORD one = 1;
    WriteMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &one, 4);
    for (auto _ : state) {
        DWORD value = 0;
        benchmark::DoNotOptimize(
            ReadMachineValue(ProductKey, u"EnableDebug", REG_DWORD, &value, 4, 4));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ReadMachineValueDword);

void BM_DebugLogOff(benchmark::State& state) {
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
    testing_support::TestDevice dev;
    DebugEnabled = 1;
    int i = 0;
    for (auto _ : state) {
        DebugLog(1, u"GetProcessList [%d][%s][running=%d][inDB=%d]", i, u"Zestaro.exe", 1, 0);
        ++i;
    }
    DebugEnabled = 0;
}
BENCHMARK(BM_DebugLogOn);

} // namespace

BENCHMARK_MAIN();
