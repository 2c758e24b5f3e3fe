// Speed and cost of the task model and the monitor on a fresh device:
//   MonitorRefreshInTurn  one "Zestaro Refresh" round trip to a running
//                     monitor with 50 windowed processes and 10 stored tasks,
//                     in turn with the kernel's listing of every thread's
//                     nice value, as ps reads it
//   TaskListRefresh   the same refresh done in this process with the library
//   CpuUsageHalfCore  GetProcessCpuUsage of a process that keeps half a core
//                     busy (the counter "usage" should be near 50)
//   IdleMonitor       a monitor left alone for 60 s with its 20 s timer: CPU
//                     time, wake-ups (moments it ran at all), those off its
//                     ticks, context switches per tick and resident memory
//   StartToApplied    a stored program started while the monitor runs, until
//                     its threads are at the stored level
#include "protocol.h"
#include "support.h"
#include "tasks.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include "in_turn.h"
#include "plain_work.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The window system keeps one display connection per process: every
// benchmark here runs on the same display, each on a fresh device.
const TestDisplay& SharedDisplay() {
    static TestDisplay display(240, 320);
    return display;
}

const int kWindowedProcesses = 50;
const int kStoredTasks = 10;

std::string RecordBytes(const std::string& exe, int16_t priority) {
    std::string bytes(602, '\0');
    for (size_t i = 0; i < exe.size() && i < 20; i++)
        bytes[2 * i] = bytes[40 + 2 * i] = exe[i];
    bytes[600] = static_cast<char>(priority & 0xFF);
    return bytes;
}

// A device with its display, the monitor installed and 50 windowed client
// processes "app0.exe".."app49.exe", of which the first 10 are stored.
class Device {
  public:
    explicit Device(int storedLevel) {
        SharedDisplay();
        monitor_ = device_.Host("\\Program Files\\Zestaro\\ZestaroMonitor.exe");
        fs::create_directories(monitor_.parent_path());
        fs::copy_file(BuildPath("monitor/ZestaroMonitor"), monitor_);
        fs::create_directories(device_.Host("\\Apps"));
        std::string settings{static_cast<char>(kStoredTasks), 0};
        for (int i = 0; i < kWindowedProcesses; i++) {
            std::string name = "app" + std::to_string(i) + ".exe";
            fs::path program = device_.Host("\\Apps\\" + name);
            fs::copy_file(BuildPath("tests/programs/tasks_client"), program);
            std::string title = "App " + std::to_string(i);
            clients_.push_back(
                Spawn(program.string(), {"--window", "App", title, "--thread", "0"}));
            if (i < kStoredTasks)
                settings += RecordBytes(name, static_cast<int16_t>(storedLevel));
        }
        std::ofstream(monitor_.parent_path() / "Settings.db", std::ios::binary) << settings;
        WaitFor([&] { return FindWindow(u"App", u"App 49") != nullptr; }, 20000);
    }
    ~Device() {
        for (pid_t pid : clients_)
            kill(pid, SIGKILL);
        for (pid_t pid : clients_)
            WaitExit(pid, 3000);
    }
    pid_t StartMonitor() {
        pid_t pid = Spawn(monitor_.string(), {});
        WaitFor(
            [] { return FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle) != nullptr; },
            10000);
        // Let the monitor finish making its window before anything is sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return pid;
    }
    const TestDevice& device() const { return device_; }

  private:
    TestDevice device_;
    fs::path monitor_;
    std::vector<pid_t> clients_;
};

void StopMonitor(pid_t pid) {
    DestroyWindow(FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle));
    WaitExit(pid, 10000);
}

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

struct ProcessCost {
    double cpuSeconds = 0;
    long switches = 0;
    long residentKb = 0;
};

ProcessCost ReadCost(pid_t pid) {
    ProcessCost cost;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string v; fields >> v;)
        values.push_back(v);
    if (values.size() > 12)
        cost.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / sysconf(_SC_CLK_TCK);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string entry; std::getline(status, entry);)
        if (entry.rfind("VmRSS:", 0) == 0)
            cost.residentKb = std::stol(entry.substr(entry.find(':') + 1));
    // Switches are counted per thread: the event thread's wake-ups count too.
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream threadStatus(task.path() / "status");
        for (std::string entry; std::getline(threadStatus, entry);)
            if (entry.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                entry.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                cost.switches += std::stol(entry.substr(entry.find(':') + 1));
    }
    return cost;
}

// The refresh and its anchor, the listing of every thread, taken in turn,
// four of each a pair: one preemption on a shared machine is longer than a
// refresh.
void MonitorRefreshInTurn(benchmark::State& state) {
    Device device(3);
    pid_t monitor = device.StartMonitor();
    HWND window = FindWindow(protocol::kMonitorClass, protocol::kMonitorTitle);
    UINT refresh = RegisterWindowMessage(protocol::kRefreshMessage);
    SendMessage(window, refresh, 0, 0);
    bench::InTurn pairs;
    for (auto _ : state) {
        bool listed = pairs.Take(
            state, 4,
            [&] {
                SendMessage(window, refresh, 0, 0);
                return true;
            },
            bench::ListThreadsNice);
        if (!listed) {
            state.SkipWithError("/proc could not be read");
            break;
        }
    }
    pairs.Report(state, 1e3);
    StopMonitor(monitor);
}
BENCHMARK(MonitorRefreshInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void TaskListRefresh(benchmark::State& state) {
    Device device(3);
    auto list = std::make_unique<TaskList>();
    for (int i = 0; i < kStoredTasks; i++) {
        std::string record = RecordBytes("app" + std::to_string(i) + ".exe", 3);
        std::memcpy(&list->database.records[i], record.data(), sizeof(DatabaseRecord));
    }
    list->database.count = kStoredTasks;
    for (auto _ : state) {
        BuildTaskList(list.get(), TRUE, TRUE, FALSE);
        for (int k = 0; k < list->database.count; k++)
            for (LONG j = 0; j < list->count; j++)
                if (list->records[j].running &&
                    IsSameTask(list->database.records[k].exeName, list->records[j].exeName)) {
                    int level = 3;
                    GetProcessPriority(list->records[j].processId, &level);
                }
    }
    state.counters["tasks"] = list->count;
}
BENCHMARK(TaskListRefresh)->Unit(benchmark::kMillisecond)->Iterations(200);

void CpuUsageHalfCore(benchmark::State& state) {
    TestDevice device;
    SharedDisplay();
    pid_t burner = Spawn(BuildPath("tests/programs/tasks_client").string(),
                         {"--window", "Burn", "Burn", "--burn", "50"});
    WaitFor([] { return FindWindow(u"Burn", u"Burn") != nullptr; }, 10000);
    auto list = std::make_unique<TaskList>();
    // On a busy machine the burner gets less than its half core; "error" is
    // the sampler's distance from what the process really used meanwhile.
    double sum = 0, worst = 0, worstError = 0;
    int samples = 0;
    for (auto _ : state) {
        double runBefore = RunSeconds(burner);
        auto start = std::chrono::steady_clock::now();
        double usage = GetProcessCpuUsage(DWORD(burner));
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        double used = (RunSeconds(burner) - runBefore) * 100.0 / elapsed.count();
        sum += usage;
        worst = std::max(worst, std::fabs(usage - 50.0));
        worstError = std::max(worstError, std::fabs(usage - used));
        samples++;
    }
    state.counters["usage"] = sum / samples;
    state.counters["worst_off_50"] = worst;
    state.counters["worst_error"] = worstError;
    kill(burner, SIGKILL);
    WaitExit(burner, 3000);
}
BENCHMARK(CpuUsageHalfCore)->Unit(benchmark::kMillisecond)->Iterations(20);

void IdleMonitor(benchmark::State& state) {
    Device device(5);
    pid_t monitor = device.StartMonitor();
    for (auto _ : state) {
        ProcessCost before = ReadCost(monitor);
        // A wake-up is a 20 ms slot in which the monitor was switched in at
        // all; a burst is a run of such slots. The three 20 s ticks are
        // three bursts: any other burst is a wake-up off the ticks.
        int wakeups = 0;
        int bursts = 0;
        bool inBurst = false;
        long lastSwitches = before.switches;
        auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            long switches = ReadCost(monitor).switches;
            bool woke = switches != lastSwitches;
            wakeups += woke;
            bursts += woke && !inBurst;
            inBurst = woke;
            lastSwitches = switches;
        }
        const int kTicks = 3;
        ProcessCost after = ReadCost(monitor);
        state.SetIterationTime(60);
        state.counters["cpu_ms"] = (after.cpuSeconds - before.cpuSeconds) * 1000;
        state.counters["wakeups"] = wakeups;
        state.counters["switches"] = after.switches - before.switches;
        state.counters["rss_kb"] = after.residentKb;
        state.counters["offtick_wakeups"] = std::max(0, bursts - kTicks);
        state.counters["switches_per_tick"] = double(after.switches - before.switches) / kTicks;
    }
    StopMonitor(monitor);
}
BENCHMARK(IdleMonitor)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

bool AllThreadsAtNice(pid_t pid, int nice) {
    std::error_code ec;
    int threads = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            return false;
        std::istringstream fields(line.substr(close + 2));
        std::string value;
        // After ") ": state(3) ... nice(19).
        for (int field = 3; field <= 19 && fields >> value; field++) {
        }
        if (value != std::to_string(nice))
            return false;
        threads++;
    }
    return threads > 0;
}

// From the start of a stored program (another instance of "app0.exe", with a
// window) until all its threads run at the stored level, the monitor's timer
// being 20 s.
void StartToApplied(benchmark::State& state) {
    Device device(5);
    pid_t monitor = device.StartMonitor();
    fs::path program = device.device().Host("\\Apps\\app0.exe");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t app = Spawn(program.string(), {"--window", "App", "Started", "--thread", "0"});
        bool applied = WaitFor([&] { return AllThreadsAtNice(app, 10); }, 25000);
        auto took = std::chrono::steady_clock::now() - start;
        kill(app, SIGKILL);
        WaitExit(app, 3000);
        if (!applied) {
            state.SkipWithError("never applied");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    StopMonitor(monitor);
}
BENCHMARK(StartToApplied)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
