#include "procfs.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads the open file to its end and closes it.
bool ReadToEnd(int fd, std::string* out) {
    out->clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            return n == 0;
        }
        out->append(buffer, static_cast<size_t>(n));
    }
}

} // namespace

bool ReadSmallFile(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadToEnd(fd, out);
}

bool ReadProcRecord(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t n;
    do {
        n = read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0)
        return false;
    if (size_t(n) == sizeof buffer) // longer than a record: read it all
        return ReadSmallFile(path, out);
    out->assign(buffer, static_cast<size_t>(n));
    return true;
}

ProcFolder::ProcFolder(const std::string& path)
    : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ProcFolder::~ProcFolder() {
    if (fd_ >= 0)
        close(fd_);
}

bool ProcFolder::Read(const char* name, std::string* out) const {
    if (fd_ < 0)
        return false;
    int fd = openat(fd_, name, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadToEnd(fd, out);
}

} // namespace platform
