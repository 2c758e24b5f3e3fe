#include "programs.h"

#include "device.h"
#include "wstr.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

// Signals the processes still running that are still the device's (a pid
// reused by another program in the meantime is left alone).
void SignalRemaining(const std::vector<pid_t>& pids, int signal) {
    fs::path root = CanonicalRoot();
    for (pid_t pid : pids)
        if (!ProcessEnded(pid) && IsDeviceProcessIn(pid, root))
            kill(pid, signal);
}

} // namespace

bool ResolveProgram(const std::u16string& program, fs::path* hostFile, std::string* error) {
    std::u16string path = program;
    if (path.empty()) {
        *error = "no program given";
        return false;
    }
    fs::path host;
    if (path.find_first_of(u"\\/") == std::u16string::npos) {
        path = u"\\Windows\\" + path;
        if (path.find(u'.') == std::u16string::npos &&
            (!device::HostPath(path.c_str(), &host) || !fs::exists(host)))
            path += u".exe";
    }
    if (!device::HostPath(path.c_str(), &host)) {
        *error = "refused device path " + Utf8FromWide(program);
        return false;
    }
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "no program " + Utf8FromWide(path) + " in the device";
        return false;
    }
    if (access(host.c_str(), X_OK) != 0) {
        *error = Utf8FromWide(path) + " is not a program";
        return false;
    }
    *hostFile = host;
    return true;
}

pid_t StartProgram(const ProgramStart& start, std::string* error) {
    fs::path host;
    if (!ResolveProgram(start.program, &host, error))
        return -1;

    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "ZESTARO_DEVICE=", 15) != 0)
            envText.push_back(*e);
    }
    if (!start.display.empty())
        envText.push_back("DISPLAY=" + start.display);
    envText.push_back("ZESTARO_DEVICE=" + device::Folder().string());
    std::vector<char*> envp;
    for (auto& text : envText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string file = host.string();
    std::vector<std::string> argText;
    argText.push_back(file);
    argText.insert(argText.end(), start.args.begin(), start.args.end());
    std::vector<char*> argv;
    for (auto& text : argText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::string root = device::RootFolder().string();

    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        *error = std::string("cannot start: ") + std::strerror(errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGCHLD, SIGPIPE, SIGINT, SIGTERM, SIGHUP})
            signal(sig, SIG_DFL);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            if (start.quiet) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
        }
        // Descriptors of the caller (its X connection, files) stay behind.
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        if (chdir(root.c_str()) != 0) {
            // The root folder exists (the program was found in it); carry on.
        }
        execve(file.c_str(), argv.data(), envp.data());
        int err = errno;
        ssize_t ignored = write(status[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(status[1]);
    if (pid < 0) {
        close(status[0]);
        *error = std::string("cannot start: ") + std::strerror(errno);
        return -1;
    }
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(status[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(status[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        *error = "cannot start " + Utf8FromWide(start.program) + ": " + std::strerror(childErrno);
        return -1;
    }
    return pid;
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
