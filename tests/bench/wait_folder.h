// Waiting for a file's change without polling, for the figures that end
// when a program writes a line.
#pragma once

#include "test_device.h"

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace bench {

// Waits until `condition` holds, looking again each time an entry of
// `folder` is created, written or renamed into it: a start's end is seen the
// moment its file changes, where polling would round every time up to the
// polling period (as long as a bare client's whole start) and spend the
// cores the measured programs need.
//
// `changedAt`, when given, receives the moment this process woke to the
// change that met the condition (or the moment of the first look, when it
// held at once): reading the file comes after it, and on a shared core the
// program that wrote the line may take the core back in the middle of that
// read, for as long as its next work lasts.
template <typename Condition>
bool WaitForFolder(const std::filesystem::path& folder, Condition condition, int timeoutMs,
                   std::chrono::steady_clock::time_point* changedAt = nullptr) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0)
        return testing_support::WaitFor(condition, timeoutMs);
    bool ok = inotify_add_watch(watch, folder.c_str(),
                                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO) >= 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool met = false;
    auto looked = std::chrono::steady_clock::now();
    while (ok && !(met = condition())) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, int(left.count())) < 0 && errno != EINTR)
            break;
        looked = std::chrono::steady_clock::now();
        char events[4096];
        while (read(watch, events, sizeof(events)) > 0) {
        }
    }
    close(watch);
    if (!ok) {
        met = testing_support::WaitFor(condition, timeoutMs);
        looked = std::chrono::steady_clock::now();
    }
    if (changedAt)
        *changedAt = looked;
    return met;
}

} // namespace bench
