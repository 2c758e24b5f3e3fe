#include "server.h"

#include "programs.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

bool StartServer(const ServerStart& start, std::string* name, pid_t* pid, std::string* error) {
    int ready[2];
    if (pipe(ready) != 0) {
        *error = std::string("cannot start the display: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> args;
    std::string fd = std::to_string(ready[1]);
    if (start.headless) {
        int side = std::max(start.width, start.height);
        std::string screen = std::to_string(side) + "x" + std::to_string(side) + "x24";
        args = {"Xvfb", "-displayfd", fd, "-screen", "0", screen};
    } else {
        std::string screen = std::to_string(start.width) + "x" + std::to_string(start.height);
        args = {
            "Xephyr",        "-displayfd", fd,
            "-screen",       screen,       "-resizeable",
            "-no-host-grab", "-title",     start.title.empty() ? "Zestaro device" : start.title};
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
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        setsid();
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(ready[1]);
    if (child < 0) {
        close(ready[0]);
        *error = std::string("cannot start the display: ") + std::strerror(errno);
        return false;
    }
    // The server writes its display number once it takes clients.
    std::string number;
    pollfd pfd{ready[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c;
        ssize_t n = read(ready[0], &c, 1);
        if (n <= 0 || c == '\n')
            done = true;
        else
            number.push_back(c);
    }
    close(ready[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        *error = std::string("the display server ") + args[0] + " did not start";
        return false;
    }
    *name = ":" + number;
    *pid = child;
    return true;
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
