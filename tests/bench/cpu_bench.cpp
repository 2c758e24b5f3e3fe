// The CPU figure of the task page against the kernel's own accounting: a
// program that keeps half of one core busy is sampled with
// GetProcessCpuUsage while the scheduler's run time of all its threads
// (/proc/PID/task/*/schedstat) is read around the same call. Both are the
// share of the whole machine (the run time divided by the elapsed time and
// by the online cores), so on a busy machine both drop alike.
//   usage        the mean figure of GetProcessCpuUsage
//   kernel       the mean figure of the scheduler over the same calls
//   worst_error  the largest distance between the two in one call
#include "tasks.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// CPU time all threads of the process have run, from the scheduler, in seconds.
double RunSeconds(pid_t pid) {
    double nanoseconds = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double value = 0;
        in >> value;
        nanoseconds += value;
    }
    return nanoseconds / 1e9;
}

void BM_CpuFigureHalfCore(benchmark::State& state) {
    TestDevice device;
    TestDisplay display(240, 320, &device);
    pid_t burner = Spawn(BuildPath("tests/programs/tasks_client").string(),
                         {"--window", "Burn", "Burn", "--burn", "50"});
    double cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    // Running once its burning thread has taken some time.
    double started = RunSeconds(burner);
    if (!WaitFor([&] { return RunSeconds(burner) > started + 0.05; }, 10000)) {
        state.SkipWithError("the burner did not run");
        kill(burner, SIGKILL);
        WaitExit(burner, 3000);
        return;
    }
    auto list = std::make_unique<TaskList>();
    double usageSum = 0, kernelSum = 0, worstError = 0;
    for (auto _ : state) {
        double runBefore = RunSeconds(burner);
        auto start = std::chrono::steady_clock::now();
        double usage = GetProcessCpuUsage(DWORD(burner));
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        double kernel = (RunSeconds(burner) - runBefore) * 100.0 / elapsed.count() / cores;
        usageSum += usage;
        kernelSum += kernel;
        worstError = std::max(worstError, std::fabs(usage - kernel));
    }
    double n = std::max<double>(1, double(state.iterations()));
    state.counters["usage"] = usageSum / n;
    state.counters["kernel"] = kernelSum / n;
    state.counters["worst_error"] = worstError;
    state.counters["cores"] = cores;
    kill(burner, SIGKILL);
    WaitExit(burner, 3000);
}
BENCHMARK(BM_CpuFigureHalfCore)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
