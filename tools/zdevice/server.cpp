#include "server.h"

#include "programs.h"

#include "display_authority.h"
#include "whole_io.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace devicectl {

bool DesktopReachable() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

namespace {

// Display numbers the device takes are looked for from here on; :0 is left
// to a desktop that may start later.
constexpr int kFirstDisplay = 1;
constexpr int kLastDisplay = 9999;
// Devices started side by side all found the same lowest free number, and
// all but one of their servers lost it, round after round: thirty starts
// ran thirty rounds of servers that ended at once, and some ran out of
// tries. Each start looks from a number of its own among these instead.
constexpr int kStartSpread = 500;
// Starts lost to another server taking the same number meanwhile.
constexpr int kStartTries = 8;

// The number in `text` between `prefix` and `suffix` ("/tmp/.X12-lock"),
// or -1.
int NumberBetween(std::string_view text, std::string_view prefix, std::string_view suffix) {
    if (text.size() <= prefix.size() + suffix.size() || !text.starts_with(prefix) ||
        !text.ends_with(suffix))
        return -1;
    std::string_view digits =
        text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    return std::stoi(std::string(digits));
}

// Display numbers some server holds, as X servers themselves tell: a lock
// file, a socket file, or a listening socket (an abstract one leaves no file).
std::set<int> TakenDisplays() {
    std::set<int> taken;
    std::error_code ec;
    for (fs::directory_iterator it("/tmp", ec), end; !ec && it != end; it.increment(ec))
        taken.insert(NumberBetween(it->path().filename().string(), ".X", "-lock"));
    for (fs::directory_iterator it("/tmp/.X11-unix", ec), end; !ec && it != end; it.increment(ec))
        taken.insert(NumberBetween(it->path().filename().string(), "X", ""));
    std::ifstream sockets("/proc/net/unix");
    for (std::string line; std::getline(sockets, line);) {
        std::string_view path(line);
        path.remove_prefix(std::min(path.size(), path.rfind(' ') + 1));
        if (path.starts_with("@"))
            path.remove_prefix(1);
        taken.insert(NumberBetween(path, "/tmp/.X11-unix/X", ""));
    }
    return taken;
}

// This process's environment without its X connection, for a server that
// must reach no display but the one it is given.
std::vector<std::string> ServerEnvironment(const ServerStart& start) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("XAUTHORITY="))
            out.emplace_back(entry);
    }
    if (!start.headless) {
        out.push_back("DISPLAY=" + start.desktop);
        if (!start.desktopAuthority.empty())
            out.push_back("XAUTHORITY=" + start.desktopAuthority);
    }
    return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

enum class Outcome { Ready, Ended, NotRun, Silent };

// Runs the server on display `number` and waits until it reports it takes
// clients (-displayfd), it ends, or 20 s pass.
Outcome TryServer(std::vector<std::string> args, std::vector<std::string>& environment,
                  const std::string& number, pid_t* pid) {
    int ready[2];
    if (pipe(ready) != 0)
        return Outcome::NotRun;
    args.insert(args.begin() + 1, {":" + number, "-displayfd", std::to_string(ready[1])});
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(environment);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        close(ready[0]);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ready[1]);
    if (child < 0) {
        close(ready[0]);
        return Outcome::NotRun;
    }
    std::string reported;
    bool ended = false, done = false;
    pollfd pfd{ready[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c;
        size_t n = 0;
        ended = !device::ReadFull(ready[0], &c, 1, &n) || n == 0;
        if (ended || c == '\n')
            done = true;
        else
            reported.push_back(c);
    }
    close(ready[0]);
    if (done && !ended && reported == number) {
        *pid = child;
        return Outcome::Ready;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ended)
        return Outcome::Silent;
    return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? Outcome::NotRun : Outcome::Ended;
}

} // namespace

bool StartServer(const ServerStart& start, std::string* name, pid_t* pid, std::string* error) {
    std::vector<std::string> args;
    if (start.headless) {
        int side = std::max(start.width, start.height);
        std::string screen = std::to_string(side) + "x" + std::to_string(side) + "x24";
        args = {"Xvfb", "-screen", "0", screen};
    } else {
        std::string screen = std::to_string(start.width) + "x" + std::to_string(start.height);
        args = {"Xephyr",
                "-screen",
                screen,
                "-resizeable",
                "-no-host-grab",
                "-title",
                start.title.empty() ? "Zestaro device" : start.title};
    }
    // Without -noreset the server would go back to its first screen size
    // whenever its last client leaves.
    for (const char* a : {"-nolisten", "tcp", "-noreset"})
        args.push_back(a);
    // With an authority file only clients that show its cookie get in.
    if (!start.authority.empty()) {
        args.push_back("-auth");
        args.push_back(start.authority);
    }
    std::vector<std::string> environment = ServerEnvironment(start);

    const std::string notStarted = std::string("the display server ") + args[0] + " did not start";
    int candidate = kFirstDisplay + static_cast<int>(getpid() % kStartSpread);
    for (int tries = 0; tries < kStartTries; ++tries) {
        std::set<int> taken = TakenDisplays();
        while (taken.count(candidate) != 0)
            ++candidate;
        if (candidate > kLastDisplay)
            break;
        std::string number = std::to_string(candidate);
        // Written before the server runs: it reads the file at its first
        // client, and with none there it would let in any local client.
        if (!start.authority.empty() &&
            !device::WriteAuthorityFile(start.authority, start.cookie, number)) {
            *error = "cannot write " + start.authority + ": " + std::strerror(errno);
            return false;
        }
        switch (TryServer(args, environment, number, pid)) {
        case Outcome::Ready:
            *name = ":" + number;
            return true;
        case Outcome::Ended: // most likely another server took the number
            ++candidate;
            continue;
        case Outcome::NotRun:
        case Outcome::Silent:
            *error = notStarted;
            return false;
        }
    }
    *error = notStarted;
    return false;
}

bool IsDisplayServer(pid_t pid) {
    if (pid <= 0 || ProcessEnded(pid))
        return false;
    std::error_code ec;
    std::filesystem::path exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return false;
    std::string file = exe.filename().string();
    return file == "Xvfb" || file == "Xephyr";
}

bool StopServer(pid_t pid) {
    if (!IsDisplayServer(pid))
        return true;
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 3000; waited += 20) {
        waitpid(pid, nullptr, WNOHANG); // ours when started by this process
        if (ProcessEnded(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    for (int waited = 0; waited < 2000; waited += 20) {
        waitpid(pid, nullptr, WNOHANG);
        if (ProcessEnded(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace devicectl
