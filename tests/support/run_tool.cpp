/*
 * Runs programs of the build as child processes, with stdout and stderr on pipes, and checks
 * processes through /proc. RunTool forks and execs without a shell. It then polls both pipes every
 * 20 ms and drains them without blocking, until the child is reaped or the deadline passes and the
 * child is killed. RunDeviceTool and MonitorRefreshSend only assemble arguments for the zdevice
 * tool.
 */
#include "run_tool.h"
#include "test_device.h"

#include "protocol.h"
#include "wstr.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

namespace {

void Drain(int fd, std::string* into) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        into->append(buffer, static_cast<size_t>(n));
}

} // namespace

ToolResult RunDeviceTool(const TestDevice& device, std::vector<std::string> args, int timeoutMs) {
    args.insert(args.begin(), {"--device", device.folder().string()});
    return RunTool(BuildPath("tools/zdevice/zdevice").string(), args, timeoutMs);
}

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   int timeoutMs) {
    ToolResult result;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of other programs the process starts. The copies that dup2
    // makes in the child lack the flag, so only descriptors 1 and 2 survive execv.
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execv(program.c_str(), argv.data());
        // _exit skips the atexit handlers and stdio buffers copied from the parent by fork. Status
        // 127 tells the caller that execv failed.
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    // Non-blocking reads let Drain return as soon as a pipe is empty. A program started by the
    // child that still holds a write end cannot stall the loop.
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool ended = false;
    while (pid > 0 && !ended && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        poll(fds, 2, 20);
        Drain(outPipe[0], &result.out);
        Drain(errPipe[0], &result.err);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    // On timeout the child is killed and reaped, and status stays -1.
    if (pid > 0 && !ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (ended) {
        // Output written just before the child exits may still sit in the pipes, so both are
        // drained once more.
        Drain(outPipe[0], &result.out);
        Drain(errPipe[0], &result.err);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
}

bool ProcessRunning(pid_t pid) {
    // "pid (name) S ...": the state follows the last parenthesis.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (pid <= 0 || !std::getline(stat, text))
        return false;
    // rfind is used because the name itself may contain parentheses. The state letter is two
    // characters after the last one, for example ") Z" for a zombie.
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<std::string> MonitorRefreshSend(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"send"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(),
                {Utf8FromWide(protocol::kMonitorClass), Utf8FromWide(protocol::kMonitorTitle),
                 Utf8FromWide(protocol::kRefreshMessage)});
    return args;
}

} // namespace testing_support
