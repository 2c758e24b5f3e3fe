// Thirty headless devices started side by side, each with Zestaro, beside
// thirty bare Xvfb servers started the same way: all at once, each waited
// for until it is up.
#include "support.h"

#include "device.h"
#include "run_tool.h"
#include "test_device.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "in_turn.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, True, ...) would spoil the headers above.
#include "xdisplay.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDevices = 30;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Waits for every child in `children`; true when each exited with 0.
bool AllExitedWell(const std::vector<pid_t>& children) {
    bool well = true;
    for (pid_t child : children) {
        int status = 0;
        if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            well = false;
    }
    return well;
}

// One device's start as a person makes it, in a process of its own: the
// device started headless, Zestaro run in it, and its window waited for.
// Exits 0 once Zestaro's window is on the device's screen.
[[noreturn]] void StartOneDevice(const std::string& zdevice, const fs::path& folder) {
    auto tool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--device", folder.string()});
        return RunTool(zdevice, args, 60000).status;
    };
    if (tool({"start", "--headless"}) != 0 ||
        tool({"run", "\\Program Files\\Zestaro\\Zestaro.exe"}) != 0)
        _exit(1);
    device::SetFolder(folder); // the display's cookie is the device's
    std::string name;
    std::ifstream(folder / "display") >> name;
    Display* display = devicectl::OpenDisplay(name);
    if (!display)
        _exit(1);
    bool up = WaitFor(
        [&] {
            for (const devicectl::TopWindow& w : devicectl::ListTopWindows(display))
                if (w.className == "ZESTARO" && w.visible)
                    return true;
            return false;
        },
        60000);
    _exit(up ? 0 : 1);
}

// The resident memory of this process's descendants, shared pages counted
// in proportion (Pss), in kilobytes. The devices' processes are ours: this
// process takes the orphans of its children (a subreaper).
long DescendantsPssKb() {
    pid_t self = getpid();
    std::vector<pid_t> family{self};
    bool grew = true;
    std::vector<std::pair<pid_t, pid_t>> parents; // pid, parent
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        char state;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            parents.emplace_back(std::stoi(name), parent);
    }
    while (grew) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (std::find(family.begin(), family.end(), parent) != family.end() &&
                std::find(family.begin(), family.end(), pid) == family.end()) {
                family.push_back(pid);
                grew = true;
            }
    }
    long total = 0;
    for (pid_t pid : family) {
        if (pid == self)
            continue;
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        for (std::string line; std::getline(rollup, line);)
            if (line.rfind("Pss:", 0) == 0)
                total += std::stol(line.substr(4));
    }
    return total;
}

// Thirty bare Xvfb servers of the devices' screen size on free display
// numbers, started at once, each waited for until it reports that it takes clients (-displayfd, as
// zdevice waits for its own), then ended. Seconds, or negative on failure.
double BareServersSeconds(const std::string& screen) {
    struct Server {
        pid_t pid = -1;
        int ready = -1;
        bool up = false;
        std::string report;
    };
    std::vector<Server> servers(kDevices);
    // Numbers of their own, free now, as each device's start finds one.
    std::vector<std::string> numbers;
    for (int n = 5000; numbers.size() < servers.size() && n < 6000; n++)
        if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
            !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            numbers.push_back(":" + std::to_string(n));
    if (numbers.size() < servers.size())
        return -1;
    auto begin = Clock::now();
    for (size_t i = 0; i < servers.size(); i++) {
        Server& s = servers[i];
        int fds[2];
        if (pipe(fds) != 0)
            break;
        s.pid = fork();
        if (s.pid == 0) {
            setsid();
            close(fds[0]);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", numbers[i].c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                   screen.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        s.ready = fds[0];
    }
    int waiting = kDevices;
    auto deadline = begin + std::chrono::seconds(60);
    while (waiting > 0 && Clock::now() < deadline) {
        std::vector<pollfd> fds;
        for (Server& s : servers)
            if (!s.up && s.ready >= 0)
                fds.push_back({s.ready, POLLIN, 0});
        if (fds.empty())
            break; // each one left has ended
        if (poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        for (Server& s : servers) {
            if (s.up || s.ready < 0)
                continue;
            pollfd one{s.ready, POLLIN, 0};
            if (poll(&one, 1, 0) != 1)
                continue;
            char text[32];
            ssize_t n = read(s.ready, text, sizeof text);
            if (n > 0) {
                // The number and its newline may come in pieces.
                s.report.append(text, size_t(n));
                if (s.report.find('\n') != std::string::npos) {
                    s.up = true;
                    waiting--;
                }
            } else {
                close(s.ready); // ended before it was up
                s.ready = -1;
            }
        }
    }
    double took = Seconds(begin, Clock::now());
    if (waiting > 0)
        std::fprintf(stderr, "devices_bench: %d of the bare servers were not up after %.1f s\n",
                     waiting, took);
    for (Server& s : servers) {
        if (s.pid > 0)
            kill(s.pid, SIGTERM);
        if (s.ready >= 0)
            close(s.ready);
    }
    for (Server& s : servers)
        if (s.pid > 0)
            waitpid(s.pid, nullptr, 0);
    return waiting == 0 ? took : -1;
}

// From the moment thirty device starts are set off, each as a person makes
// it (zdevice start --headless, zdevice run Zestaro.exe), until Zestaro's
// window is up on every device's screen. The devices are installed before
// and stopped after; their resident memory is taken while all thirty run.
// The anchor is thirty bare Xvfb servers of the same screen size started
// the same way: what the devices' own servers cost, and the machine's load,
// fall on both.
void BM_ThirtyDevicesStart(benchmark::State& state) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    TestDevice host; // the folder the thirty devices live in
    std::string zdevice = BuildPath("tools/zdevice/zdevice").string();
    std::string zinstall = BuildPath("tools/install/zinstall").string();
    std::vector<fs::path> folders;
    for (int i = 0; i < kDevices; i++) {
        fs::path folder = host.folder() / ("device" + std::to_string(i));
        if (RunTool(zinstall, {"--device", folder.string()}).status != 0) {
            state.SkipWithError("not installed");
            return;
        }
        folders.push_back(folder);
    }
    device::SetFolder(folders[0]);
    device::ReloadProfile();
    int side = std::max(device::GetProfile().screenWidth, device::GetProfile().screenHeight);
    std::string screen = std::to_string(side) + "x" + std::to_string(side) + "x24";

    auto stopAll = [&] {
        std::vector<pid_t> stops;
        for (const fs::path& folder : folders)
            stops.push_back(Spawn(zdevice, {"--device", folder.string(), "stop"}));
        AllExitedWell(stops);
        // What the stops left of the devices' processes, reaped.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    };
    double pssKb = 0;
    int memoryFigures = 0;
    auto ours = [&]() -> double {
        auto begin = Clock::now();
        std::vector<pid_t> starts;
        for (const fs::path& folder : folders) {
            pid_t child = fork();
            if (child == 0)
                StartOneDevice(zdevice, folder);
            starts.push_back(child);
        }
        bool up = AllExitedWell(starts);
        double took = Seconds(begin, Clock::now());
        if (up) {
            pssKb += double(DescendantsPssKb()) / kDevices;
            memoryFigures++;
        }
        stopAll();
        return up ? took : -1;
    };
    auto plain = [&] { return BareServersSeconds(screen); };

    bench::InTurn pairs;
    for (auto _ : state) {
        if (!pairs.TakeTimed(state, ours, plain, "a device did not come up",
                             "a server did not start"))
            break;
    }
    pairs.Report(state, 1e3);
    state.counters["device_pss_mb"] = memoryFigures ? pssKb / memoryFigures / 1024 : 0;
}
BENCHMARK(BM_ThirtyDevicesStart)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
