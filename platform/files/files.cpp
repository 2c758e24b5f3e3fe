// The file functions of the device: device paths reached through the one
// route beneath the device's root/ (device_files.h), carried out with the
// POSIX *at calls on descriptors below it.
#include "winbase.h"

#include "device.h"
#include "device_files.h"
#include "handles.h"
#include "whole_io.h"
#include "wstr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using device::OpenRelative;
using device::UniqueFd;

namespace {

// Maps a device path to its path beneath root/; a refused path sets
// ERROR_BAD_PATHNAME.
bool MapPath(LPCWSTR devicePath, std::string* relative) {
    // A null path is caught here, before the route sees it, so callers can pass their argument
    // straight through.
    if (devicePath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!device::RelativePath(devicePath, relative)) {
        // RelativePath answers ENOENT when root/ itself cannot be opened, and that becomes
        // ERROR_PATH_NOT_FOUND; its other refusals (an empty or overlong path, or a ".." name)
        // become ERROR_BAD_PATHNAME.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_BAD_PATHNAME);
        return false;
    }
    // A name that leads out of the device (a link to a host file) is refused
    // as a whole, also for the calls that work on the name itself: deleting
    // or renaming such a link is no business of the device's programs.
    UniqueFd probe(OpenRelative(*relative, O_PATH));
    // Only the two escape errors refuse the name. Any other failure of the probe, such as ENOENT
    // for a file that is about to be created, leaves the mapped path to the caller, whose own call
    // reports it.
    if (!probe.valid() && (errno == EXDEV || errno == ELOOP)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    return true;
}

// The folder part of a root-relative path: "a/b/c" gives "a/b", and "c" gives the empty string,
// which the route opens as root/ itself.
std::string ParentOf(const std::string& relative) {
    size_t cut = relative.rfind('/');
    return cut == std::string::npos ? std::string() : relative.substr(0, cut);
}

// The last name of a root-relative path: "a/b/c" gives "c", and a name without a slash comes back
// whole.
std::string NameOf(const std::string& relative) {
    size_t cut = relative.rfind('/');
    return cut == std::string::npos ? relative : relative.substr(cut + 1);
}

// It is opened with O_PATH | O_DIRECTORY, so a file or a missing name gives false; the empty
// string tests root/.
bool FolderExists(const std::string& relative) {
    UniqueFd fd(OpenRelative(relative, O_PATH | O_DIRECTORY));
    return fd.valid();
}

// The folder that holds `relative`, opened beneath root, for the *at calls.
bool OpenParent(const std::string& relative, UniqueFd* folder) {
    *folder = UniqueFd(OpenRelative(ParentOf(relative), O_PATH | O_DIRECTORY));
    // On failure errno is left as OpenRelative set it, for the caller's Fail.
    return folder->valid();
}

// stat of a path beneath root, following links only beneath it.
bool StatRelative(const std::string& relative, struct stat* st) {
    // O_PATH needs no read permission on the file, so the attributes of an unreadable file can
    // still be reported.
    UniqueFd fd(OpenRelative(relative, O_PATH));
    return fd.valid() && ::fstat(fd.get(), st) == 0;
}

// The platform's error code for an errno about `relative`.
DWORD ErrorFromErrno(int error, const std::string& relative) {
    switch (error) {
    case ENOENT:
        // ENOENT is split by whether the folder above exists: for "a/b.txt", an existing "a" gives
        // ERROR_FILE_NOT_FOUND and a missing "a" gives ERROR_PATH_NOT_FOUND. An empty relative
        // path checks root/.
        return FolderExists(ParentOf(relative)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    // EISDIR lands here, which is how DeleteFile's refusal of the root reaches the caller as
    // ERROR_ACCESS_DENIED.
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
    case EXDEV: // the kernel refused a way out of the device
    case ELOOP:
        return ERROR_BAD_PATHNAME;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        // Any errno not listed, zero included, falls back to a general failure.
        return ERROR_GEN_FAILURE;
    }
}

// Always returns false, so a function can report an errno and return in one statement.
bool Fail(int error, const std::string& relative) {
    SetLastError(ErrorFromErrno(error, relative));
    return false;
}

bool IsReadOnly(const struct stat& st) {
    // Only the owner's write bit decides; the group and other bits are not read.
    return (st.st_mode & S_IWUSR) == 0;
}

FILETIME FileTimeFrom(const struct timespec& t) {
    // 100-nanosecond intervals since 1601-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    // Seconds since 1970 are shifted by the seconds between 1601 and 1970 and scaled to 100 ns
    // ticks, and tv_nsec adds the remainder. At t = {0, 0} ticks is 116444736000000000, that is
    // 0x019DB1DED53E8000, which splits into low 0xD53E8000 and high 0x019DB1DE.
    uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ULL +
                     static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD AttributesOf(const struct stat& st, const std::string& name) {
    // Every non-folder carries the archive bit, and a folder is never marked read-only, even
    // without its write bit.
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnly(st) && !S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    // A leading dot stands for hidden; the empty name that GetFileAttributes passes for root/
    // never sets it.
    if (!name.empty() && name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// Wildcard match without regard to case: * any run, ? one character.
bool Matches(const WCHAR* pattern, const WCHAR* name) {
    // star keeps the last '*' seen in the pattern, and resume keeps the place in name where that
    // star began to match. A failed literal can then back up and let the star take one more
    // character.
    const WCHAR* star = nullptr;
    const WCHAR* resume = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == u'?' || (*pattern && towlower(*pattern) == towlower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "abc*" matches "abc".
    while (*pattern == u'*')
        ++pattern;
    return *pattern == 0;
}

bool MatchesFilePattern(const std::u16string& pattern, const std::u16string& name) {
    // For example, "readme.*" matches "readme": the plain match fails for want of a dot, and the
    // pattern without ".*" is then tried on the name.
    if (Matches(pattern.c_str(), name.c_str()))
        return true;
    // As on the device, "x.*" also matches a name without any extension.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0 &&
        name.find(u'.') == std::u16string::npos)
        return Matches(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

struct FindObject : platform::KernelObject {
    // A snapshot of the matching entries, taken and sorted when the search begins; later changes
    // in the folder are not seen.
    std::vector<WIN32_FIND_DATA> entries;
    // The index of the entry the next FindNextFile returns; FindFirstFile hands out entry 0 and
    // sets this to 1.
    size_t next = 0;
};

struct FileObject : platform::KernelObject {
    explicit FileObject(int descriptor) : fd(descriptor) {}
    // The descriptor belongs to the object and is closed when the object is destroyed.
    ~FileObject() override { ::close(fd); }
    int fd;
};

int FileDescriptor(HANDLE handle) {
    // Any handle that does not resolve to a FileObject, a search handle included, is refused as
    // invalid.
    auto* file = platform::LookupHandleAs<FileObject>(handle);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return file->fd;
}

// Copies one open file into another; false with errno set.
bool CopyContents(int from, int to) {
    unsigned char buffer[64 * 1024];
    for (;;) {
        size_t got = 0;
        if (!device::ReadFull(from, buffer, sizeof buffer, &got) ||
            !device::WriteFull(to, buffer, got))
            return false;
        // A read shorter than the buffer is taken as end of file. A 70 KiB file copies as 64 KiB
        // and then 6 KiB; a file of exactly 64 KiB needs one more pass, which reads nothing.
        if (got < sizeof buffer)
            return true;
    }
}

} // namespace

HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data) {
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string whole(pattern);
    size_t cut = whole.find_last_of(u"\\/");
    // "\\Docs\\*.txt" splits into the folder "\\Docs\\" and the pattern "*.txt"; a pattern without
    // a separator is searched in the device's root.
    std::u16string folder = cut == std::u16string::npos ? u"\\" : whole.substr(0, cut + 1);
    std::u16string namePattern = cut == std::u16string::npos ? whole : whole.substr(cut + 1);

    // A plain name is refused like a path given to the other calls.
    std::string relative;
    // A name without '*' or '?' is itself a path. Mapping it first refuses a link that leads out
    // of the device, as the other calls would, instead of listing it.
    bool plainName =
        !namePattern.empty() && namePattern.find_first_of(u"*?") == std::u16string::npos;
    if (plainName && !MapPath(whole.c_str(), &relative))
        return INVALID_HANDLE_VALUE;
    if (!MapPath(folder.c_str(), &relative))
        return INVALID_HANDLE_VALUE;
    std::vector<device::FolderEntry> listing;
    if (!device::ListFolder(folder.c_str(), &listing)) {
        // ListFolder reports escapes from root/ as EXDEV or ELOOP. Every other failure, such as a
        // missing folder or a file where a folder should be, becomes ERROR_PATH_NOT_FOUND.
        SetLastError(errno == EXDEV || errno == ELOOP ? ERROR_BAD_PATHNAME : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto find = std::make_unique<FindObject>();
    for (const device::FolderEntry& item : listing) {
        std::u16string name = WideFromUtf8(item.name);
        // Names that do not fit cFileName are left out rather than cut, so each listed name can be
        // used again as written.
        if (name.size() >= MAX_PATH || !MatchesFilePattern(namePattern, name))
            continue;
        const struct stat& st = item.status;
        WIN32_FIND_DATA entry{};
        // AttributesOf gets the host name in UTF-8; only its first byte is looked at.
        entry.dwFileAttributes = AttributesOf(st, item.name);
        entry.ftCreationTime = FileTimeFrom(st.st_ctim);
        entry.ftLastAccessTime = FileTimeFrom(st.st_atim);
        entry.ftLastWriteTime = FileTimeFrom(st.st_mtim);
        // A folder's size is reported as zero, whatever its size on the host.
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        entry.nFileSizeLow = static_cast<DWORD>(size);
        StringCchCopy(entry.cFileName, MAX_PATH, name.c_str());
        find->entries.push_back(entry);
    }
    // A search that matches nothing gives no handle, so the caller has nothing to close.
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(find->entries.begin(), find->entries.end(),
              [](const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
                  int order = _wcsicmp(a.cFileName, b.cFileName);
                  // Names that are equal without regard to case (possible on the host) are ordered
                  // by exact comparison, so the order never depends on the host's directory order.
                  return order != 0 ? order < 0 : wcscmp(a.cFileName, b.cFileName) < 0;
              });
    *data = find->entries[0];
    find->next = 1;
    // The handle table takes ownership, and the entries live until FindClose.
    return platform::AddHandle(std::move(find));
}

BOOL FindNextFile(HANDLE handle, LPWIN32_FIND_DATA data) {
    auto* find = platform::LookupHandleAs<FindObject>(handle);
    if (find == nullptr || data == nullptr) {
        // A bad handle is reported before a missing output buffer.
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Once the entries are used up, each further call keeps returning ERROR_NO_MORE_FILES.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    // The type check keeps a file handle from being removed through FindClose.
    if (platform::LookupHandleAs<FindObject>(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::RemoveHandle(handle);
    return TRUE;
}

BOOL DeleteFile(LPCWSTR path) {
    std::string relative;
    UniqueFd folder;
    if (!MapPath(path, &relative))
        return FALSE;
    // The root maps to the empty path and has no parent; EISDIR turns it into ERROR_ACCESS_DENIED.
    if (relative.empty() || !OpenParent(relative, &folder))
        return Fail(relative.empty() ? EISDIR : errno, relative);
    std::string name = NameOf(relative);
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW looks at the name itself, so a link is judged and removed as a link, not
    // by its target.
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno, relative);
    // A read-only file is refused even where the host would allow the unlink, and a link's own
    // mode is never taken as read-only.
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnly(st))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0 ? TRUE : Fail(errno, relative);
}

BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES /*attributes*/) {
    std::string relative;
    UniqueFd folder;
    if (!MapPath(path, &relative))
        return FALSE;
    if (relative.empty()) {
        // The root always exists, so creating it reports ERROR_ALREADY_EXISTS.
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    // A missing parent is passed on as ENOTDIR, so it gives ERROR_PATH_NOT_FOUND without
    // ErrorFromErrno's look at the folder above.
    if (!OpenParent(relative, &folder))
        return Fail(errno == ENOENT ? ENOTDIR : errno, relative);
    // Only the last name is created; missing folders above it fail through OpenParent.
    return ::mkdirat(folder.get(), NameOf(relative).c_str(), 0755) == 0 ? TRUE
                                                                        : Fail(errno, relative);
}

BOOL RemoveDirectory(LPCWSTR path) {
    std::string relative;
    UniqueFd folder;
    if (!MapPath(path, &relative))
        return FALSE;
    // The device's root cannot go.
    if (relative.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!OpenParent(relative, &folder))
        return Fail(errno, relative);
    if (::unlinkat(folder.get(), NameOf(relative).c_str(), AT_REMOVEDIR) == 0)
        return TRUE;
    // POSIX lets rmdir report a non-empty folder as EEXIST as well as ENOTEMPTY; both become
    // ERROR_DIR_NOT_EMPTY.
    return Fail(errno == EEXIST ? ENOTEMPTY : errno, relative);
}

BOOL MoveFile(LPCWSTR from, LPCWSTR to) {
    std::string source, target;
    if (!MapPath(from, &source) || !MapPath(to, &target))
        return FALSE;
    UniqueFd sourceFolder, targetFolder;
    // Moving root/ gives ERROR_ACCESS_DENIED, a move onto root/ gives ERROR_ALREADY_EXISTS, and a
    // target whose folder is missing gives ERROR_PATH_NOT_FOUND.
    if (source.empty() || !OpenParent(source, &sourceFolder))
        return Fail(source.empty() ? EACCES : errno, source);
    if (target.empty() || !OpenParent(target, &targetFolder))
        return Fail(target.empty() ? EEXIST : errno == ENOENT ? ENOTDIR : errno, target);
    std::string sourceName = NameOf(source), targetName = NameOf(target);
    struct stat st {};
    // The source is read without following a link, so the type tested below is that of the name
    // being moved.
    if (::fstatat(sourceFolder.get(), sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno, source);
    // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being overwritten.
    if (::renameat2(sourceFolder.get(), sourceName.c_str(), targetFolder.get(), targetName.c_str(),
                    RENAME_NOREPLACE) == 0)
        return TRUE;
    // Only a regular file falls back to copying. EEXIST is reported against the target and every
    // other errno against the source, so a folder or link crossing file systems fails with EXDEV
    // as ERROR_BAD_PATHNAME.
    if (errno != EXDEV || !S_ISREG(st.st_mode))
        return Fail(errno, errno == EEXIST ? target : source);
    // Another file system below root/ (a mounted card): copy, then delete.
    if (!CopyFile(from, to, TRUE))
        return FALSE;
    // The source is removed only after a complete copy; if the unlink fails, the copy stays at the
    // target and the call still fails.
    return ::unlinkat(sourceFolder.get(), sourceName.c_str(), 0) == 0 ? TRUE : Fail(errno, source);
}

BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    std::string source, target;
    if (!MapPath(from, &source) || !MapPath(to, &target))
        return FALSE;
    // Opening for reading follows links beneath root/, so copying a link copies its target's
    // contents.
    UniqueFd in(OpenRelative(source, O_RDONLY));
    if (!in.valid())
        return Fail(errno, source);
    struct stat st {};
    // Only regular files are copied; anything else gives ERROR_ACCESS_DENIED.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat existing {};
    // An existing target decides the error before anything is opened: with failIfExists it is
    // ERROR_FILE_EXISTS, and otherwise a folder or read-only target gives ERROR_ACCESS_DENIED.
    if (StatRelative(target, &existing)) {
        DWORD error = failIfExists                                          ? ERROR_FILE_EXISTS
                      : (S_ISDIR(existing.st_mode) || IsReadOnly(existing)) ? ERROR_ACCESS_DENIED
                                                                            : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return FALSE;
        }
    }
    // O_EXCL keeps failIfExists in force even if the target appears between the check and the
    // open.
    int flags = O_WRONLY | O_CREAT | O_TRUNC | (failIfExists ? O_EXCL : 0);
    // The new file takes the source's permission bits, and OpenRelative creates it without
    // following a link at the last name.
    UniqueFd out(OpenRelative(target, flags, st.st_mode & 0777));
    if (!out.valid()) {
        int error = errno;
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, target));
        return FALSE;
    }
    bool copied = CopyContents(in.get(), out.get());
    // errno is saved before fchmod and close can change it. fchmod sets the source's bits again
    // because a creation mode passes through the umask, and an existing target keeps its old mode
    // until then.
    int error = errno;
    ::fchmod(out.get(), st.st_mode & 0777);
    // A failed close counts only when the copy itself succeeded, so the first error is the one
    // reported.
    if (::close(out.release()) != 0 && copied) {
        copied = false;
        error = errno;
    }
    return copied ? TRUE : Fail(error, target);
}

DWORD GetFileAttributes(LPCWSTR path) {
    std::string relative;
    if (!MapPath(path, &relative))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    // Links are followed beneath root/, so a link reports its target's attributes.
    if (!StatRelative(relative, &st)) {
        Fail(errno, relative);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, NameOf(relative));
}

BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) {
    std::string relative;
    if (!MapPath(path, &relative))
        return FALSE;
    UniqueFd fd(OpenRelative(relative, O_PATH));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return Fail(errno, relative);
    // Folders have no read-only state here, and the call succeeds without a change.
    if (S_ISDIR(st.st_mode))
        return TRUE;
    // Example: a 0644 file set read-only becomes 0444, with every write bit cleared; clearing
    // read-only on 0444 gives 0644, which restores the owner's bit only.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // fchmod takes no O_PATH descriptor; its /proc name changes the file
    // that descriptor holds, the one found beneath root.
    std::string holder = "/proc/self/fd/" + std::to_string(fd.get());
    // Errors are mapped against the requested path, not the /proc name.
    return ::chmod(holder.c_str(), mode) == 0 ? TRUE : Fail(errno, relative);
}

HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                  DWORD creation, DWORD flags, HANDLE /*templateFile*/) {
    std::string relative;
    if (!MapPath(path, &relative))
        return INVALID_HANDLE_VALUE;
    bool reading = (access & GENERIC_READ) != 0;
    bool writing = (access & GENERIC_WRITE) != 0;
    // An access without GENERIC_WRITE opens read-only, and that includes an access of zero.
    int openFlags = writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (creation) {
    case CREATE_NEW:
        openFlags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        openFlags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        openFlags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        openFlags |= O_TRUNC;
        break;
    // Any other disposition is refused before the file system is touched.
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // O_DSYNC makes each write reach storage before it returns.
    if (flags & FILE_FLAG_WRITE_THROUGH)
        openFlags |= O_DSYNC;

    struct stat st {};
    // The state before the open decides the refusals below and the ERROR_ALREADY_EXISTS report at
    // the end.
    bool existed = StatRelative(relative, &st);
    if (existed) {
        // CREATE_NEW fails early on an existing name, and O_EXCL still catches a name that appears
        // after this check.
        if (creation == CREATE_NEW) {
            SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // Folders are not files; a read-only file is not changed (also not
        // for a process that the host would let through).
        bool changes = writing || creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
        if (S_ISDIR(st.st_mode) || (changes && IsReadOnly(st))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
    }
    int fd = OpenRelative(relative, openFlags, 0644);
    if (fd < 0) {
        int error = errno;
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, relative));
        return INVALID_HANDLE_VALUE;
    }
    // A folder opened read-only passes the open itself, so it is refused here, as is a folder that
    // took the name after the check.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = platform::AddHandle(std::make_unique<FileObject>(fd));
    // Only the two dispositions that may open an existing file report it; every other path sets
    // ERROR_SUCCESS, so an earlier error is not seen.
    bool reportsExisting = creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* /*overlapped*/) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    // A null buffer is allowed only with a count of zero.
    if (buffer == nullptr && toRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done = 0;
    bool ok = device::ReadFull(fd, buffer, toRead, &done);
    // The count is stored even when the read fails, so the caller sees how much arrived before the
    // error.
    if (read)
        *read = static_cast<DWORD>(done);
    // The error is mapped without a path, so an ENOENT here tests root/ to choose between the two
    // not-found codes.
    return ok ? TRUE : Fail(errno, std::string());
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* /*overlapped*/) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    if (buffer == nullptr && toWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t done = 0;
    // As with reading, the count written before a failure is still handed back.
    bool ok = device::WriteFull(fd, buffer, toWrite, &done);
    if (written)
        *written = static_cast<DWORD>(done);
    return ok ? TRUE : Fail(errno, std::string());
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return INVALID_SET_FILE_POINTER;
    // Without a high part the distance is a signed 32-bit value.
    int64_t offset = distance;
    if (distanceHigh) {
        uint64_t high = static_cast<uint32_t>(*distanceHigh);
        // With a high part the two halves form one 64-bit value: high 1 and low 0 give 4294967296,
        // and high -1 and low -1 give -1.
        offset = static_cast<int64_t>((high << 32) | static_cast<uint32_t>(distance));
    }
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    // A method above FILE_END is refused before the seek is made.
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        // lseek returns EINVAL for a position before the start, which is reported as
        // ERROR_NEGATIVE_SEEK.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno, std::string()));
        return INVALID_SET_FILE_POINTER;
    }
    // The high half of the new position is handed back only when the caller gave somewhere to put
    // it.
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    // Success clears the error, so a caller can tell a low part equal to INVALID_SET_FILE_POINTER
    // from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return INVALID_FILE_SIZE;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(errno, std::string());
        return INVALID_FILE_SIZE;
    }
    // Example: a 5 GiB file (5368709120 bytes) gives high 1 and low 1073741824.
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    // ERROR_SUCCESS lets a caller tell a low part equal to INVALID_FILE_SIZE from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    return ::fsync(fd) == 0 ? TRUE : Fail(errno, std::string());
}

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
    if (mode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The text/binary letters make no difference here. The file is opened
    // through the route and handed to a stream; "e" is implied (O_CLOEXEC)
    // and keeps it from leaking into programs this one starts.
    std::string narrow;
    // Example: "rb" becomes "r", and "w+t" becomes "w+".
    for (const WCHAR* m = mode; *m; ++m) {
        if (*m == u't' || *m == u'b')
            continue;
        // Any letter outside ASCII, or a comma that starts an encoding option, refuses the whole
        // mode.
        if (*m > 0x7F || *m == u',') { // no encoding options
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        narrow.push_back(static_cast<char>(*m));
    }
    int flags;
    bool update = narrow.find('+') != std::string::npos;
    // Only the first letter chooses the open flags, and an empty mode is refused.
    switch (narrow.empty() ? 0 : narrow[0]) {
    case 'r':
        flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An 'x' anywhere adds O_EXCL, so "wx" fails on an existing file.
    if (narrow.find('x') != std::string::npos)
        flags |= O_EXCL;
    std::string relative;
    if (!MapPath(path, &relative))
        return nullptr;
    struct stat st {};
    // A mode that may write ('w', 'a' or '+') is refused on an existing read-only file before the
    // open; a folder is left for the open to reject.
    bool changes = narrow.find_first_of("wa+") != std::string::npos;
    if (changes && StatRelative(relative, &st) && !S_ISDIR(st.st_mode) && IsReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int fd = OpenRelative(relative, flags, 0644);
    if (fd < 0) {
        Fail(errno, relative);
        return nullptr;
    }
    // The stream mode is rebuilt from the first letter and '+' alone, so letters such as 'x' do
    // not reach fdopen.
    std::string streamMode(1, narrow[0]);
    if (update)
        streamMode += '+';
    FILE* file = ::fdopen(fd, streamMode.c_str());
    if (file == nullptr) {
        // errno is saved before close can change it; file stays null and is returned as null.
        int error = errno;
        ::close(fd);
        Fail(error, relative);
    }
    return file;
}
