// Reading the kernel's /proc files inside the device layer.
#pragma once

#include <string>

namespace platform {

// The whole of a small file. /proc files report their size as 0, so this
// reads until the end instead of asking for the size first.
bool ReadSmallFile(const std::string& path, std::string* out);
// A /proc file the kernel makes whole on the first read (a stat line): one
// read when it fits in 4 KB, which saves the read that only finds the end.
bool ReadProcRecord(const std::string& path, std::string* out);

// A process's or thread's /proc folder held open. The kernel ties the
// descriptor to the one it named at opening, not to the id: files read
// through it are that one's, and once it has ended reads fail, even when
// its id has gone to a newer process or thread meanwhile.
class ProcFolder {
  public:
    explicit ProcFolder(const std::string& path);
    ~ProcFolder();
    ProcFolder(const ProcFolder&) = delete;
    ProcFolder& operator=(const ProcFolder&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The whole of a file of the folder; false once its owner has ended.
    bool Read(const char* name, std::string* out) const;

  private:
    int fd_;
};

} // namespace platform
