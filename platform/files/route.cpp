// The route to the device's files (device_files.h): one descriptor of root/
// held by the process, every lookup below it made by openat2 with
// RESOLVE_BENEATH, files created exclusively, programs started from the
// descriptor that was checked.
#include "device_files.h"

#include "device.h"
#include "display_authority.h"
#include "whole_io.h"
#include "wstr.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace device {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

namespace {

constexpr size_t kMaxDevicePath = 4096;
constexpr int kCreateTries = 8;
constexpr int kMaxSubstitutions = 40; // links followed by name, as the kernel's own limit //
                                      // exclusive create raced by a delete, then give up

int OpenAt2(int dirFd, const char* path, int flags, mode_t mode) {
    struct open_how how {};
    how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, dirFd, path, &how, sizeof how));
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    return fd;
}

// The root descriptor, opened for the current device folder and opened again
// when the folder changes (another device, or root/ made anew).
struct RootState {
    std::mutex mutex;
    std::string folder;
    dev_t device = 0;
    ino_t inode = 0;
    std::string canonical; // root/ with its links resolved, for absolute links into it
    std::shared_ptr<UniqueFd> fd;
};

RootState& TheRoot() {
    static RootState state;
    return state;
}

std::shared_ptr<UniqueFd> RootDescriptor(std::string* canonical = nullptr) {
    std::string folder = RootFolder().string();
    struct stat now {};
    if (::stat(folder.c_str(), &now) != 0 || !S_ISDIR(now.st_mode))
        return nullptr;
    RootState& s = TheRoot();
    std::lock_guard lock(s.mutex);
    if (s.fd && s.folder == folder && s.device == now.st_dev && s.inode == now.st_ino) {
        if (canonical != nullptr)
            *canonical = s.canonical;
        return s.fd;
    }
    auto fd = std::make_shared<UniqueFd>(
        ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd->valid())
        return nullptr;
    struct stat opened {};
    if (::fstat(fd->get(), &opened) != 0)
        return nullptr;
    // Fail closed on a kernel without openat2: no route, no files.
    UniqueFd probe(OpenAt2(fd->get(), ".", O_PATH | O_DIRECTORY, 0));
    if (!probe.valid())
        return nullptr;
    char resolved[PATH_MAX];
    s.canonical = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    s.folder = folder;
    s.device = opened.st_dev;
    s.inode = opened.st_ino;
    s.fd = fd;
    if (canonical != nullptr)
        *canonical = s.canonical;
    return fd;
}

// Splits a device path into its names; false (errno set) for a refused one.
bool SplitDevicePath(const WCHAR* devicePath, std::vector<std::string>* names) {
    if (devicePath == nullptr) {
        errno = EINVAL;
        return false;
    }
    size_t length = wcsnlen(devicePath, kMaxDevicePath);
    if (length == 0) {
        errno = EINVAL;
        return false;
    }
    if (length >= kMaxDevicePath) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string utf8 = Utf8FromWide(std::u16string_view(devicePath, length));
    if (utf8.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    size_t pos = 0;
    while (pos <= utf8.size()) {
        size_t next = utf8.find_first_of("\\/", pos);
        if (next == std::string::npos)
            next = utf8.size();
        std::string part = utf8.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            errno = EXDEV;
            return false;
        }
        if (part.size() > NAME_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        names->push_back(part);
    }
    return true;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The entry of `folder` (relative to root) that `name` stands for: the exact
// name when it exists, else the first that matches without regard to case,
// else `name` itself (a new file).
std::string MatchName(int root, const std::string& folder, const std::string& name) {
    UniqueFd dir(OpenAt2(root, folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY, 0));
    if (!dir.valid())
        return name;
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return name;
    DIR* listing = ::fdopendir(dir.get());
    if (listing == nullptr)
        return name;
    dir.release();
    std::u16string wanted = WideFromUtf8(name);
    std::string found = name;
    while (dirent* entry = ::readdir(listing)) {
        if (_wcsicmp(WideFromUtf8(entry->d_name).c_str(), wanted.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Whether `relative` is a link whose absolute target lies inside root/ (at
// its canonical host path); `inside` gets the target relative to root/.
bool AbsoluteLinkInside(int root, const std::string& canonical, const std::string& relative,
                        std::string* inside) {
    size_t cut = relative.rfind('/');
    std::string folder = cut == std::string::npos ? "." : relative.substr(0, cut);
    std::string name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    UniqueFd parent(OpenAt2(root, folder.c_str(), O_PATH | O_DIRECTORY, 0));
    if (!parent.valid())
        return false;
    char target[PATH_MAX];
    ssize_t length = ::readlinkat(parent.get(), name.c_str(), target, sizeof target - 1);
    if (length <= 0 || target[0] != '/')
        return false;
    std::string text(target, static_cast<size_t>(length));
    if (text == canonical) {
        inside->clear();
        return true;
    }
    if (text.size() <= canonical.size() || text.compare(0, canonical.size(), canonical) != 0 ||
        text[canonical.size()] != '/')
        return false;
    *inside = text.substr(canonical.size() + 1);
    return true;
}

struct stat StatusOf(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return st;
}

} // namespace

namespace {

// Name by name: case matched, and a link that names a place inside root/ by
// its absolute host path taken as that place (the kernel refuses absolute
// links beneath root). The result is still opened beneath root, so what a
// link says here decides nothing on its own.
std::string MatchNames(int root, const std::string& canonical, std::vector<std::string> names) {
    std::string matched;
    int substitutions = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = MatchName(root, matched, names[i]);
        std::string inside;
        if (substitutions < kMaxSubstitutions &&
            AbsoluteLinkInside(root, canonical, Join(matched, name), &inside)) {
            ++substitutions;
            std::vector<std::string> rest(names.begin() + static_cast<long>(i) + 1, names.end());
            names.clear();
            std::string part;
            for (size_t from = 0; from <= inside.size(); ++from) {
                if (from == inside.size() || inside[from] == '/') {
                    if (!part.empty())
                        names.push_back(part);
                    part.clear();
                } else {
                    part.push_back(inside[from]);
                }
            }
            names.insert(names.end(), rest.begin(), rest.end());
            matched.clear();
            i = static_cast<size_t>(-1); // from root again
            continue;
        }
        matched = Join(matched, name);
    }
    return matched;
}

} // namespace

bool RelativePath(const WCHAR* devicePath, std::string* relative) {
    std::vector<std::string> names;
    if (!SplitDevicePath(devicePath, &names))
        return false;
    std::string canonical;
    std::shared_ptr<UniqueFd> root = RootDescriptor(&canonical);
    if (!root) {
        errno = ENOENT;
        return false;
    }
    std::string exact;
    for (const auto& name : names)
        exact = Join(exact, name);
    // The common case: the path exists as written.
    if (UniqueFd whole(OpenAt2(root->get(), exact.empty() ? "." : exact.c_str(), O_PATH, 0));
        whole.valid()) {
        *relative = exact;
        return true;
    }
    *relative = MatchNames(root->get(), canonical, names);
    return true;
}

int OpenRelative(const std::string& relative, int flags, mode_t mode) {
    std::shared_ptr<UniqueFd> root = RootDescriptor();
    if (!root) {
        errno = ENOENT;
        return -1;
    }
    const char* path = relative.empty() ? "." : relative.c_str();
    if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0)
        return OpenAt2(root->get(), path, flags, mode);
    // Create without following a link at the last name; open what exists.
    for (int attempt = 0; attempt < kCreateTries; ++attempt) {
        int fd = OpenAt2(root->get(), path, flags | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        fd = OpenAt2(root->get(), path, flags & ~(O_CREAT | O_TRUNC | O_EXCL), 0);
        if (fd >= 0 && (flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
            int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        if (fd >= 0 || errno != ENOENT)
            return fd;
    }
    return -1;
}

int OpenFile(const WCHAR* devicePath, int flags, mode_t mode) {
    std::string relative;
    if (!RelativePath(devicePath, &relative))
        return -1;
    return OpenRelative(relative, flags, mode);
}

bool OpenFolderOf(const WCHAR* devicePath, UniqueFd* folder, std::string* name) {
    std::string relative;
    if (!RelativePath(devicePath, &relative))
        return false;
    if (relative.empty()) {
        errno = EXDEV;
        return false;
    }
    size_t cut = relative.rfind('/');
    std::string parent = cut == std::string::npos ? std::string() : relative.substr(0, cut);
    UniqueFd fd(OpenRelative(parent, O_PATH | O_DIRECTORY));
    if (!fd.valid())
        return false;
    *name = cut == std::string::npos ? relative : relative.substr(cut + 1);
    *folder = std::move(fd);
    return true;
}

bool StatFile(const WCHAR* devicePath, struct stat* status) {
    UniqueFd fd(OpenFile(devicePath, O_PATH));
    if (!fd.valid())
        return false;
    return ::fstat(fd.get(), status) == 0;
}

bool ReplaceFile(const WCHAR* devicePath, const void* data, size_t size, mode_t mode) {
    UniqueFd pathFolder;
    std::string name;
    if (!OpenFolderOf(devicePath, &pathFolder, &name))
        return false;
    // A real descriptor of the folder (fsync does not take an O_PATH one),
    // reached from the one beneath root without another lookup.
    UniqueFd folder(::openat(pathFolder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return false;
    std::string temporary = name + ".new";
    UniqueFd out;
    for (int attempt = 0; attempt < kCreateTries && !out.valid(); ++attempt) {
        out = UniqueFd(::openat(folder.get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out.valid() && errno != EEXIST)
            return false;
        // Left by a crash or planted: the name goes, whatever it points at
        // stays untouched.
        if (!out.valid() && ::unlinkat(folder.get(), temporary.c_str(), 0) != 0 && errno != ENOENT)
            return false;
    }
    if (!out.valid()) {
        errno = EEXIST;
        return false;
    }
    bool written = WriteFull(out.get(), data, size) && ::fsync(out.get()) == 0;
    int error = errno;
    written = ::close(out.release()) == 0 && written;
    if (!written || ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        error = written ? errno : error;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        errno = error;
        return false;
    }
    ::fsync(folder.get());
    return true;
}

bool CreateFolders(const WCHAR* devicePath) {
    std::vector<std::string> names;
    if (!SplitDevicePath(devicePath, &names))
        return false;
    std::u16string path;
    for (const auto& name : names) {
        path += u"\\" + WideFromUtf8(name);
        UniqueFd folder;
        std::string matched;
        if (!OpenFolderOf(path.c_str(), &folder, &matched))
            return false;
        if (::mkdirat(folder.get(), matched.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    UniqueFd made(OpenFile(devicePath, O_PATH | O_DIRECTORY));
    return made.valid();
}

bool ReadWholeFile(const WCHAR* devicePath, std::vector<unsigned char>* data, size_t limit) {
    // O_NONBLOCK: opening a FIFO planted at the name must not wait for a
    // writer; it is refused below as not a plain file.
    UniqueFd fd(OpenFile(devicePath, O_RDONLY | O_NONBLOCK));
    if (!fd.valid())
        return false;
    struct stat st = StatusOf(fd.get());
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > limit) {
        errno = S_ISREG(st.st_mode) ? EFBIG : EISDIR;
        return false;
    }
    // A file that grew past the limit while it was read is refused too.
    return ReadToEnd(fd.get(), data, limit);
}

bool ListFolder(const WCHAR* devicePath, std::vector<FolderEntry>* entries) {
    std::string relative;
    if (!RelativePath(devicePath, &relative))
        return false;
    UniqueFd dir(OpenRelative(relative, O_RDONLY | O_DIRECTORY));
    if (!dir.valid())
        return false;
    int dirFd = dir.get();
    DIR* listing = ::fdopendir(dirFd);
    if (listing == nullptr)
        return false;
    dir.release();
    entries->clear();
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry item{name, {}};
        if (::fstatat(dirFd, name.c_str(), &item.status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(item.status.st_mode)) {
            // Described by its target, reached beneath root like any path.
            std::string canonical;
            std::shared_ptr<UniqueFd> root = RootDescriptor(&canonical);
            std::vector<std::string> names;
            for (size_t from = 0, cut; from <= relative.size(); from = cut + 1) {
                cut = relative.find('/', from);
                if (cut == std::string::npos)
                    cut = relative.size();
                if (cut > from)
                    names.push_back(relative.substr(from, cut - from));
            }
            names.push_back(name);
            UniqueFd target(root ? OpenRelative(MatchNames(root->get(), canonical, names), O_PATH)
                                 : -1);
            if (!target.valid())
                continue;
            item.status = StatusOf(target.get());
        }
        entries->push_back(std::move(item));
    }
    ::closedir(listing);
    return true;
}

namespace {

// One name of a folder's entry: no separator, not "." or "..".
bool IsEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    return true;
}

} // namespace

bool OpenFolder(const WCHAR* devicePath, UniqueFd* folder) {
    std::string relative;
    if (!RelativePath(devicePath, &relative))
        return false;
    UniqueFd fd(OpenRelative(relative, O_RDONLY | O_DIRECTORY));
    if (!fd.valid())
        return false;
    *folder = std::move(fd);
    return true;
}

bool OpenSubFolder(const UniqueFd& folder, const std::string& name, UniqueFd* sub) {
    if (!IsEntryName(name))
        return false;
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, folder.get(), name.c_str(), &how, sizeof how));
    } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
    if (fd < 0)
        return false;
    *sub = UniqueFd(fd);
    return true;
}

bool VisitEntriesAt(const UniqueFd& folder,
                    const std::function<void(const char* name, const struct stat& status)>& visit) {
    // A listing of its own: reading through a duplicate would move the
    // folder descriptor's offset too.
    int listFd = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        int error = errno;
        ::close(listFd);
        errno = error;
        return false;
    }
    while (dirent* entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat status;
        // Gone since it was listed: nothing to describe.
        if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
            visit(entry->d_name, status);
    }
    ::closedir(listing);
    return true;
}

bool ListEntriesAt(const UniqueFd& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    return VisitEntriesAt(folder, [&](const char* name, const struct stat& status) {
        entries->push_back(FolderEntry{name, status});
    });
}

bool DeleteFileAt(const UniqueFd& folder, const std::string& name) {
    if (!IsEntryName(name))
        return false;
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    // Whatever has taken the name since is removed as itself: unlinkat never
    // follows a link.
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

bool DeleteVisitedFileAt(const UniqueFd& folder, const char* name, const struct stat& status) {
    if (!IsEntryName(name))
        return false;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0) {
        errno = EACCES;
        return false;
    }
    return ::unlinkat(folder.get(), name, 0) == 0;
}

std::u16string ProgramDevicePath(const std::u16string& program) {
    if (program.empty() || program.find_first_of(u"\\/") != std::u16string::npos)
        return program;
    std::u16string inWindows = u"\\Windows\\" + program;
    struct stat st {};
    if (program.find(u'.') == std::u16string::npos && !StatFile(inWindows.c_str(), &st))
        inWindows += u".exe";
    return inWindows;
}

namespace {

// Why a program did not start, with a line to show.
struct LaunchFailure {
    LaunchResult why = LaunchResult::Failed;
    std::string text;
};

// Finds the program through the route and checks that it is a plain
// executable file of the device. The descriptor checked here is the file
// that runs.
bool OpenProgram(const std::u16string& requested, std::string* relative, UniqueFd* program,
                 std::string* shown, LaunchFailure* failure) {
    std::u16string path = ProgramDevicePath(requested);
    *shown = Utf8FromWide(path);
    if (!RelativePath(path.c_str(), relative)) {
        *failure = {errno == ENOENT ? LaunchResult::NotFound : LaunchResult::Refused,
                    "refused device path " + Utf8FromWide(requested)};
        return false;
    }
    *program = UniqueFd(OpenRelative(*relative, O_PATH));
    if (!program->valid()) {
        if (errno == ENOENT || errno == ENOTDIR)
            *failure = {LaunchResult::NotFound, "no program " + *shown + " in the device"};
        else
            *failure = {LaunchResult::Refused, "refused device path " + *shown};
        return false;
    }
    struct stat st = StatusOf(program->get());
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        *failure = {LaunchResult::NotProgram, *shown + " is not a program"};
        return false;
    }
    return true;
}

// This process's environment, with the device's own ZESTARO_DEVICE and, for
// the display asked for, DISPLAY and XAUTHORITY.
std::vector<std::string> ProgramEnvironment(const ProgramLaunch& launch) {
    std::vector<std::string> envText;
    const char* inherited = std::getenv("DISPLAY");
    std::filesystem::path authority =
        DeviceAuthorityFor(launch.display.empty() ? (inherited ? inherited : "") : launch.display);
    for (char** e = environ; e && *e; ++e) {
        bool replaced = std::strncmp(*e, "ZESTARO_DEVICE=", 15) == 0 ||
                        (!launch.display.empty() && std::strncmp(*e, "DISPLAY=", 8) == 0) ||
                        (!authority.empty() && std::strncmp(*e, "XAUTHORITY=", 11) == 0);
        if (!replaced)
            envText.push_back(*e);
    }
    if (!launch.display.empty())
        envText.push_back("DISPLAY=" + launch.display);
    // On the device's own display the program (and any X client it starts)
    // finds the device's cookie through XAUTHORITY.
    if (!authority.empty())
        envText.push_back("XAUTHORITY=" + authority.string());
    envText.push_back("ZESTARO_DEVICE=" + Folder().string());
    return envText;
}

// The strings as exec takes them: pointers, then a null one.
std::vector<char*> ExecList(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// The child's side of the start, between fork and exec: async-signal-safe
// calls alone. A failed exec's errno goes back through `status`.
[[noreturn]] void ExecInChild(const ProgramLaunch& launch, int programFd, int rootFd,
                              char* const* argv, char* const* envp, int status) {
    if (launch.newSession)
        ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        ::dup2(devnull, 0);
        if (launch.quiet) {
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
        }
    }
    // Descriptors of the caller (its X connection, files) stay behind.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    if (::fchdir(rootFd) != 0) {
        // The root folder was just opened; carry on in the caller's.
    }
    ::syscall(SYS_execveat, programFd, "", argv, envp, AT_EMPTY_PATH);
    if (errno == ENOENT) {
        // A script: its interpreter opens it again as /dev/fd/N, so the
        // checked descriptor has to outlive the exec for it.
        ::fcntl(programFd, F_SETFD, 0);
        ::syscall(SYS_execveat, programFd, "", argv, envp, AT_EMPTY_PATH);
    }
    int err = errno;
    WriteFull(status, &err, sizeof err);
    ::_exit(127);
}

void Reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child's exec, and reads the child's report from `status`
// (then closes it): the pipe closes when the exec succeeded, and the child
// writes its errno first when it failed (it is then reaped here).
bool ExecSucceeded(pid_t pid, int status, const std::string& shown, LaunchFailure* failure) {
    int childErrno = 0;
    size_t n = 0;
    ReadFull(status, &childErrno, sizeof childErrno, &n);
    ::close(status);
    if (n == 0)
        return true;
    Reap(pid);
    LaunchResult why = childErrno == ENOMEM                            ? LaunchResult::NoMemory
                       : childErrno == EACCES || childErrno == ENOEXEC ? LaunchResult::NotProgram
                                                                       : LaunchResult::Failed;
    *failure = {why, "cannot start " + shown + ": " + std::strerror(childErrno)};
    return false;
}

pid_t Launch(const ProgramLaunch& launch, LaunchFailure* failure) {
    if (launch.program.empty()) {
        *failure = {LaunchResult::NotFound, "no program given"};
        return -1;
    }
    std::string relative, shown;
    UniqueFd program;
    if (!OpenProgram(launch.program, &relative, &program, &shown, failure))
        return -1;
    std::shared_ptr<UniqueFd> root = RootDescriptor();
    if (!root) {
        *failure = {LaunchResult::NotFound, "the device has no root folder"};
        return -1;
    }
    // Everything the child needs is prepared here: after fork only
    // async-signal-safe calls are allowed.
    std::vector<std::string> envText = ProgramEnvironment(launch);
    std::vector<std::string> argText{(RootFolder() / relative).string()};
    argText.insert(argText.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> envp = ExecList(envText);
    std::vector<char*> argv = ExecList(argText);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        *failure = {LaunchResult::Failed, std::string("cannot start: ") + std::strerror(errno)};
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0)
        ExecInChild(launch, program.get(), root->get(), argv.data(), envp.data(), status[1]);
    int forkError = errno;
    ::close(status[1]);
    if (pid < 0) {
        ::close(status[0]);
        *failure = {forkError == ENOMEM ? LaunchResult::NoMemory : LaunchResult::Failed,
                    std::string("cannot start: ") + std::strerror(forkError)};
        return -1;
    }
    if (!ExecSucceeded(pid, status[0], shown, failure))
        return -1;
    if (launch.reap)
        std::thread(Reap, pid).detach();
    return pid;
}

} // namespace

pid_t StartProgram(const ProgramLaunch& launch, LaunchResult* result, std::string* error) {
    LaunchFailure failure;
    pid_t pid = Launch(launch, &failure);
    if (result != nullptr)
        *result = pid > 0 ? LaunchResult::Started : failure.why;
    if (error != nullptr)
        *error = pid > 0 ? std::string() : failure.text;
    return pid;
}

} // namespace device
