// Plain work that stands beside a figure as its anchor: what the figure
// waits for, done with the system's own calls and nothing of ours.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

// Reads what `ps -eLo pid,tid,ni` reads, the kernel's own listing of every
// thread's nice value (/proc/<pid>/task/<tid>/stat), in this process: ps
// itself spent most of its time starting up, and how long a program takes
// to start moved from one run to the next with the machine, apart from the
// refresh. Returns false when /proc could not be read.
inline bool ListThreadsNice() {
    DIR* processes = opendir("/proc");
    if (!processes)
        return false;
    size_t threads = 0;
    char path[600];
    char stat[1024];
    while (dirent* process = readdir(processes)) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9')
            continue;
        std::snprintf(path, sizeof path, "/proc/%s/task", process->d_name);
        DIR* tasks = opendir(path);
        if (!tasks)
            continue; // ended meanwhile
        while (dirent* task = readdir(tasks)) {
            if (task->d_name[0] < '1' || task->d_name[0] > '9')
                continue;
            std::snprintf(path, sizeof path, "/proc/%s/task/%s/stat", process->d_name,
                          task->d_name);
            int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            ssize_t n = read(fd, stat, sizeof stat - 1);
            close(fd);
            if (n > 0)
                threads++;
        }
        closedir(tasks);
    }
    closedir(processes);
    benchmark::DoNotOptimize(threads);
    return threads > 0;
}

// Writes `bytes` bytes beside `path`, flushes them to the disk and renames
// the file into place: how a settings file is replaced so that no reader
// meets a part of it. False when any step failed.
inline bool ReplaceFlushed(const std::string& path, size_t bytes) {
    std::string beside = path + ".new";
    int fd = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string data(bytes, 'x');
    bool ok = write(fd, data.data(), data.size()) == ssize_t(data.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    return ok && rename(beside.c_str(), path.c_str()) == 0;
}

} // namespace bench
