// A program's log read as it grows, for the figures that end when the
// program writes a line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace bench {

// The program's log as it grows: each look reads only what was written
// since the last one, so that a wait which looks at every line written does
// not read the whole file again for each (while the measured programs need
// the cores).
class LogTail {
  public:
    explicit LogTail(std::filesystem::path file) : file_(std::move(file)) {}

    // Forgets what was read: for a log that was removed.
    void Restart() {
        seen_.clear();
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool Has(const std::string& what) {
        Read();
        return seen_.find(what) != std::string::npos;
    }
    const std::string& Text() {
        Read();
        return seen_;
    }
    ~LogTail() { Restart(); }

  private:
    void Read() {
        if (fd_ < 0)
            fd_ = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        char chunk[16384];
        ssize_t got = 0;
        while (fd_ >= 0 && (got = read(fd_, chunk, sizeof(chunk))) > 0)
            seen_.append(chunk, size_t(got));
    }
    std::filesystem::path file_;
    int fd_ = -1;
    std::string seen_;
};

} // namespace bench
