#include "programs.h"

#include "device.h"
#include "device_files.h"
#include "priority_right.h"
#include "wstr.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace devicectl {
namespace {

// True when `path` lies inside `base` (both canonical).
bool IsWithin(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty())
            continue;
        if (p == path.end() || *p != *b)
            return false;
    }
    return p != path.end();
}

// The executable of a process; empty when it cannot be read (gone, a zombie,
// another user's). A replaced file reads as "... (deleted)": that suffix goes.
fs::path ExecutableOf(pid_t pid) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return {};
    std::string text = exe.string();
    const std::string deleted = " (deleted)";
    if (text.size() > deleted.size() &&
        text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
        text.resize(text.size() - deleted.size());
    return text;
}

fs::path CanonicalRoot() {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(device::RootFolder(), ec);
    return ec ? fs::path() : root;
}

bool IsDeviceProcessIn(pid_t pid, const fs::path& root) {
    if (root.empty())
        return false;
    fs::path exe = ExecutableOf(pid);
    return !exe.empty() && IsWithin(exe, root);
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Polls until every process ended or `ms` passed.
bool WaitEnded(const std::vector<pid_t>& pids, int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool all = true;
        for (pid_t pid : pids)
            all = all && ProcessEnded(pid);
        if (all)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        SleepMs(20);
    }
}

// Signals the processes still running that are still the device's, or the
// installed monitor a device's monitor handed over to (a pid reused by
// another program in the meantime is left alone).
void SignalRemaining(const std::vector<pid_t>& pids, int signal) {
    fs::path root = CanonicalRoot();
    for (pid_t pid : pids)
        if (!ProcessEnded(pid) &&
            (IsDeviceProcessIn(pid, root) || device::IsInstalledMonitorProcess(pid)))
            kill(pid, signal);
}

} // namespace

pid_t StartProgram(const ProgramStart& start, std::string* error) {
    // The one way device programs start, shared with ShellExecuteEx.
    device::ProgramLaunch launch;
    launch.program = start.program;
    launch.args = start.args;
    launch.display = start.display;
    launch.quiet = start.quiet;
    launch.newSession = true;
    launch.reap = false; // the caller watches it (ProcessEnded) or ends first
    return device::StartProgram(launch, nullptr, error);
}

bool IsDeviceProcess(pid_t pid) {
    return IsDeviceProcessIn(pid, CanonicalRoot());
}

std::vector<pid_t> DeviceProcesses(pid_t except) {
    std::vector<pid_t> found;
    fs::path root = CanonicalRoot();
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != except && IsDeviceProcessIn(pid, root))
            found.push_back(pid);
    }
    return found;
}

bool ProcessEnded(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // "pid (name) S ...": the state follows the last parenthesis.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    char state = text[close + 2];
    return state == 'Z' || state == 'X';
}

bool EndProcesses(const std::vector<pid_t>& pids, const std::function<bool(pid_t)>& askToClose,
                  int politeMs, int termMs) {
    std::vector<pid_t> asked, unasked;
    for (pid_t pid : pids) {
        if (askToClose && askToClose(pid))
            asked.push_back(pid);
        else
            unasked.push_back(pid);
    }
    SignalRemaining(unasked, SIGTERM);
    if (!asked.empty() && WaitEnded(pids, politeMs))
        return true;
    SignalRemaining(pids, SIGTERM);
    if (WaitEnded(pids, termMs))
        return true;
    SignalRemaining(pids, SIGKILL);
    return WaitEnded(pids, 2000);
}

} // namespace devicectl
