// The one route to the device's files.
//
// Every device file is reached from a descriptor of the device's root/ that
// the process holds, and every lookup below it is made by the kernel with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS): a ".." or a symbolic link
// that would lead out of root/ (an absolute link target included) is refused
// at the moment of use, so a link swapped in between a check and a use gains
// nothing. Links that stay inside root/ are followed as before.
//
// What the route guarantees:
// - Names are matched as on the device: the exact name when it exists, else
//   the first entry of the folder that matches without regard to case.
//   Doubled backslashes and forward slashes are accepted.
// - A file the route creates is created exclusively and without following a
//   link (O_CREAT | O_EXCL, the last name never followed); an existing file
//   is then opened as usual, beneath root/. ReplaceFile writes a whole file
//   beside its final name and renames it into place.
// - Programs are started from the descriptor that was checked (execveat), so
//   the file that runs is the file that was found.
// - A kernel without openat2 gets no access at all (ENOSYS): the route fails
//   closed rather than falling back to host paths.
//
// Errors come back as false or -1 with errno set: EXDEV for a path that is
// refused because it would leave the device (a ".." component, a link out of
// root/), ENAMETOOLONG for an over-long path, EINVAL for an empty one, and
// the kernel's own errno otherwise.
//
// Code outside the device layer (common/, tasks/, the tools) reaches device
// files through this header or the platform's file API (winbase.h), which is
// built on it; device::HostPath names a file for messages and tests only.
#pragma once

#include "wintypes.h"

#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace device {

// Owns one descriptor; closed when the object goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// The device path as a path relative to root/ with its names matched (see
// above); "" stands for root/ itself. Nothing is opened for good: the result
// is only ever used relative to the root descriptor.
bool RelativePath(const WCHAR* devicePath, std::string* relative);

// Opens a path relative to root/ (from RelativePath) with open(2) flags;
// O_CLOEXEC is always added. O_CREAT without O_EXCL first tries to create
// the file exclusively and opens an existing one only when that fails.
// Returns the descriptor or -1.
int OpenRelative(const std::string& relative, int flags, mode_t mode = 0);

// RelativePath and OpenRelative in one.
int OpenFile(const WCHAR* devicePath, int flags, mode_t mode = 0);

// The folder that holds a device path's last name, opened beneath root/
// (O_PATH | O_DIRECTORY: good for the *at calls), and that last name as
// matched. Root itself has no folder: refused with EXDEV.
bool OpenFolderOf(const WCHAR* devicePath, UniqueFd* folder, std::string* name);

// stat(2) of a device path, following links only beneath root/.
bool StatFile(const WCHAR* devicePath, struct stat* status);

// Writes a whole file: a new file created exclusively beside the final name
// (a link or stale file at that temporary name is removed, never written
// through), the data, fsync, rename over the final name, fsync of the folder.
// A reader sees the old file or the new one, never a part. False (errno set)
// when any step fails; the old file is then left as it was.
bool ReplaceFile(const WCHAR* devicePath, const void* data, size_t size, mode_t mode = 0644);

// Creates a device folder and the folders above it that are missing
// (mkdirat beneath root/, one level at a time). True when it exists after.
bool CreateFolders(const WCHAR* devicePath);

// Reads a whole device file of at most `limit` bytes into `data`; false when
// it cannot be opened or read, is not a plain file or is larger.
bool ReadWholeFile(const WCHAR* devicePath, std::vector<unsigned char>* data, size_t limit);

// One entry of a device folder, described by what it is (a link inside
// root/ by what it points at; a link leading out is left out).
struct FolderEntry {
    std::string name;
    struct stat status;
};
// The entries of a device folder, without "." and "..".
bool ListFolder(const WCHAR* devicePath, std::vector<FolderEntry>* entries);

// Working inside one device folder, relative to its descriptor: the folder
// is found through the route once, and every name below it is one entry of
// an open folder, never a path looked up again. Links are seen as
// themselves and never followed, so nothing done here leaves the folder.

// Opens a device folder through the route, for the calls below.
bool OpenFolder(const WCHAR* devicePath, UniqueFd* folder);

// Opens the folder `name` that lies directly inside `folder`. A link by that
// name is refused (ELOOP or ENOTDIR), whatever it points at.
bool OpenSubFolder(const UniqueFd& folder, const std::string& name, UniqueFd* sub);

// The entries directly inside an open folder, without "." and "..", each
// described as itself: a link by the link (S_ISLNK), not by its target.
bool ListEntriesAt(const UniqueFd& folder, std::vector<FolderEntry>* entries);

// Deletes the file `name` directly inside `folder`; a link goes as a link.
// A folder is refused (EISDIR), and so is a read-only file (EACCES), as the
// platform's DeleteFile refuses them.
bool DeleteFileAt(const UniqueFd& folder, const std::string& name);

// The same entries as ListEntriesAt, each handed to `visit` as the folder is
// read, with nothing kept between them: `visit` may delete the entry it is
// given or enter it. False when the folder cannot be read.
bool VisitEntriesAt(const UniqueFd& folder,
                    const std::function<void(const char* name, const struct stat& status)>& visit);

// DeleteFileAt for an entry as VisitEntriesAt has just described it, without
// looking it up again: a folder (EISDIR) or a read-only file (EACCES) as
// described is refused, and whatever has taken the name since goes as itself
// (a folder not at all: unlinkat refuses it).
bool DeleteVisitedFileAt(const UniqueFd& folder, const char* name, const struct stat& status);

// Starting a device program.
struct ProgramLaunch {
    // The device path of the program; a bare name ("iexplore.exe" or
    // "iexplore") is a program of \Windows.
    std::u16string program;
    std::vector<std::string> args; // after argv[0], as data, no shell
    // DISPLAY for the program; empty keeps this process's environment.
    std::string display;
    bool quiet = false;      // stdout and stderr to /dev/null (stdin always)
    bool newSession = false; // a session of its own (setsid)
    bool reap = true;        // a small thread waits for it (no zombie left)
};

enum class LaunchResult {
    Started,
    Refused,    // the path would leave the device or is malformed
    NotFound,   // no such file
    NotProgram, // a folder, not a plain file, or not executable
    NoMemory,
    Failed, // the exec failed for another reason
};

// The device path a program name stands for: a bare name is looked up in
// \Windows ("iexplore" becomes "\Windows\iexplore.exe" unless a file
// "\Windows\iexplore" exists); a path is returned as it is.
std::u16string ProgramDevicePath(const std::u16string& program);

// Finds the program through the route and starts it from the checked
// descriptor, with ZESTARO_DEVICE set to this device and root/ as working
// folder. Returns the pid (and Started) once the exec succeeded, else -1,
// the result and a one-line reason in `error` (may be null).
pid_t StartProgram(const ProgramLaunch& launch, LaunchResult* result, std::string* error);

} // namespace device
