#include "procfs.h"

#include "whole_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Reads the open file to its end and closes it.
bool ReadToEndAndClose(int fd, std::string* out) {
    bool read = device::ReadToEnd(fd, out);
    close(fd);
    return read;
}

} // namespace

bool ReadSmallFile(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ReadToEndAndClose(fd, out);
}

bool ReadProcRecord(const std::string& path, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    // Longer than a record, or a read that failed or was interrupted: the
    // whole file again, read to its end.
    if (n < 0 || size_t(n) == sizeof buffer)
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
    return fd >= 0 && ReadToEndAndClose(fd, out);
}

} // namespace platform
