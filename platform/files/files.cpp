// The file functions of the device: device paths mapped below the device's
// root/ (device::HostPath), carried out with POSIX calls.
#include "winbase.h"

#include "device.h"
#include "handles.h"
#include "wstr.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Maps a device path; a refused path sets ERROR_BAD_PATHNAME.
bool MapPath(LPCWSTR devicePath, fs::path* host) {
    if (devicePath == nullptr || !device::HostPath(devicePath, host)) {
        SetLastError(devicePath == nullptr ? ERROR_INVALID_PARAMETER : ERROR_BAD_PATHNAME);
        return false;
    }
    return true;
}

bool FolderExists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The platform's error code for an errno about `path`.
DWORD ErrorFromErrno(int error, const fs::path& path) {
    switch (error) {
    case ENOENT:
        return FolderExists(path.parent_path()) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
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
        return ERROR_BAD_PATHNAME;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool Fail(int error, const fs::path& path) {
    SetLastError(ErrorFromErrno(error, path));
    return false;
}

bool IsReadOnly(const struct stat& st) {
    return (st.st_mode & S_IWUSR) == 0;
}

FILETIME FileTimeFrom(const struct timespec& t) {
    // 100-nanosecond intervals since 1601-01-01.
    constexpr uint64_t kEpochDifference = 11644473600ULL;
    uint64_t ticks = (static_cast<uint64_t>(t.tv_sec) + kEpochDifference) * 10000000ULL +
                     static_cast<uint64_t>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

DWORD AttributesOf(const struct stat& st, const std::string& name) {
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnly(st) && !S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// Wildcard match without regard to case: * any run, ? one character.
bool Matches(const WCHAR* pattern, const WCHAR* name) {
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
    while (*pattern == u'*')
        ++pattern;
    return *pattern == 0;
}

bool MatchesFilePattern(const std::u16string& pattern, const std::u16string& name) {
    if (Matches(pattern.c_str(), name.c_str()))
        return true;
    // As on the device, "x.*" also matches a name without any extension.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0 &&
        name.find(u'.') == std::u16string::npos)
        return Matches(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

struct FindObject : platform::KernelObject {
    std::vector<WIN32_FIND_DATA> entries;
    size_t next = 0;
};

struct FileObject : platform::KernelObject {
    explicit FileObject(int descriptor) : fd(descriptor) {}
    ~FileObject() override { ::close(fd); }
    int fd;
};

int FileDescriptor(HANDLE handle) {
    auto* file = platform::LookupHandleAs<FileObject>(handle);
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return file->fd;
}

// Copies one open file into another; false with errno set.
bool CopyContents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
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
    std::u16string folder = cut == std::u16string::npos ? u"\\" : whole.substr(0, cut + 1);
    std::u16string namePattern = cut == std::u16string::npos ? whole : whole.substr(cut + 1);

    // A plain name is refused like a path given to the other calls.
    fs::path host;
    bool plainName =
        !namePattern.empty() && namePattern.find_first_of(u"*?") == std::u16string::npos;
    if (plainName && !MapPath(whole.c_str(), &host))
        return INVALID_HANDLE_VALUE;
    if (!MapPath(folder.c_str(), &host))
        return INVALID_HANDLE_VALUE;
    if (!FolderExists(host)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto find = std::make_unique<FindObject>();
    std::error_code ec;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        std::string utf8 = it->path().filename().string();
        std::u16string name = WideFromUtf8(utf8);
        if (name.size() >= MAX_PATH || !MatchesFilePattern(namePattern, name))
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            continue;
        // A link is described by what it points at, when that lies in root/.
        if (S_ISLNK(st.st_mode)) {
            std::u16string devicePath;
            if (!device::DevicePath(it->path(), &devicePath) ||
                ::stat(it->path().c_str(), &st) != 0)
                continue;
        }
        WIN32_FIND_DATA entry{};
        entry.dwFileAttributes = AttributesOf(st, utf8);
        entry.ftCreationTime = FileTimeFrom(st.st_ctim);
        entry.ftLastAccessTime = FileTimeFrom(st.st_atim);
        entry.ftLastWriteTime = FileTimeFrom(st.st_mtim);
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        entry.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        entry.nFileSizeLow = static_cast<DWORD>(size);
        StringCchCopy(entry.cFileName, MAX_PATH, name.c_str());
        find->entries.push_back(entry);
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    std::sort(find->entries.begin(), find->entries.end(),
              [](const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
                  int order = _wcsicmp(a.cFileName, b.cFileName);
                  return order != 0 ? order < 0 : wcscmp(a.cFileName, b.cFileName) < 0;
              });
    *data = find->entries[0];
    find->next = 1;
    return platform::AddHandle(std::move(find));
}

BOOL FindNextFile(HANDLE handle, LPWIN32_FIND_DATA data) {
    auto* find = platform::LookupHandleAs<FindObject>(handle);
    if (find == nullptr || data == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->entries[find->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    if (platform::LookupHandleAs<FindObject>(handle) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    platform::RemoveHandle(handle);
    return TRUE;
}

BOOL DeleteFile(LPCWSTR path) {
    fs::path host;
    if (!MapPath(path, &host))
        return FALSE;
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0)
        return Fail(errno, host);
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnly(st))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return ::unlink(host.c_str()) == 0 ? TRUE : Fail(errno, host);
}

BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES /*attributes*/) {
    fs::path host;
    if (!MapPath(path, &host))
        return FALSE;
    return ::mkdir(host.c_str(), 0755) == 0 ? TRUE : Fail(errno, host);
}

BOOL RemoveDirectory(LPCWSTR path) {
    fs::path host;
    if (!MapPath(path, &host))
        return FALSE;
    // The device's root cannot go.
    if (fs::path(host).lexically_normal() == device::RootFolder().lexically_normal()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::rmdir(host.c_str()) == 0)
        return TRUE;
    return Fail(errno == EEXIST ? ENOTEMPTY : errno, host);
}

BOOL MoveFile(LPCWSTR from, LPCWSTR to) {
    fs::path source, target;
    if (!MapPath(from, &source) || !MapPath(to, &target))
        return FALSE;
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return Fail(errno, source);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno != EXDEV || !S_ISREG(st.st_mode))
        return Fail(errno, errno == EEXIST ? target : source);
    // Another file system below root/ (a mounted card): copy, then delete.
    if (!CopyFile(from, to, TRUE))
        return FALSE;
    return ::unlink(source.c_str()) == 0 ? TRUE : Fail(errno, source);
}

BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    fs::path source, target;
    if (!MapPath(from, &source) || !MapPath(to, &target))
        return FALSE;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(errno, source);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        DWORD error = failIfExists                                          ? ERROR_FILE_EXISTS
                      : (S_ISDIR(existing.st_mode) || IsReadOnly(existing)) ? ERROR_ACCESS_DENIED
                                                                            : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) {
            ::close(in);
            SetLastError(error);
            return FALSE;
        }
    }
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    int out = ::open(target.c_str(), flags, st.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, target));
        return FALSE;
    }
    bool copied = CopyContents(in, out);
    int error = errno;
    ::fchmod(out, st.st_mode & 0777);
    ::close(in);
    if (::close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    return copied ? TRUE : Fail(error, target);
}

DWORD GetFileAttributes(LPCWSTR path) {
    fs::path host;
    if (!MapPath(path, &host))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        Fail(errno, host);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st, host.filename().string());
}

BOOL SetFileAttributes(LPCWSTR path, DWORD attributes) {
    fs::path host;
    if (!MapPath(path, &host))
        return FALSE;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0)
        return Fail(errno, host);
    if (S_ISDIR(st.st_mode))
        return TRUE;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(host.c_str(), mode) == 0 ? TRUE : Fail(errno, host);
}

HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/,
                  DWORD creation, DWORD flags, HANDLE /*templateFile*/) {
    fs::path host;
    if (!MapPath(path, &host))
        return INVALID_HANDLE_VALUE;
    bool reading = (access & GENERIC_READ) != 0;
    bool writing = (access & GENERIC_WRITE) != 0;
    int openFlags = O_CLOEXEC | (writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY);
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
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (flags & FILE_FLAG_WRITE_THROUGH)
        openFlags |= O_DSYNC;

    struct stat st {};
    bool existed = ::stat(host.c_str(), &st) == 0;
    if (existed) {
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
    int fd = ::open(host.c_str(), openFlags, 0644);
    if (fd < 0) {
        int error = errno;
        SetLastError(error == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(error, host));
        return INVALID_HANDLE_VALUE;
    }
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = platform::AddHandle(std::make_unique<FileObject>(fd));
    bool reportsExisting = creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
    SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* /*overlapped*/) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    if (buffer == nullptr && toRead > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toRead) {
        ssize_t got = ::read(fd, static_cast<char*>(buffer) + done, toRead - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (read)
                *read = done;
            return Fail(errno, fs::path());
        }
        if (got == 0)
            break;
        done += static_cast<DWORD>(got);
    }
    if (read)
        *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* /*overlapped*/) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    if (buffer == nullptr && toWrite > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t put = ::write(fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            if (written)
                *written = done;
            return Fail(errno, fs::path());
        }
        done += static_cast<DWORD>(put);
    }
    if (written)
        *written = done;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return INVALID_SET_FILE_POINTER;
    // Without a high part the distance is a signed 32-bit value.
    int64_t offset = distance;
    if (distanceHigh) {
        uint64_t high = static_cast<uint32_t>(*distanceHigh);
        offset = static_cast<int64_t>((high << 32) | static_cast<uint32_t>(distance));
    }
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    if (method > FILE_END) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(fd, static_cast<off_t>(offset), whence);
    if (position < 0) {
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno, fs::path()));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return INVALID_FILE_SIZE;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(errno, fs::path());
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE file) {
    int fd = FileDescriptor(file);
    if (fd < 0)
        return FALSE;
    return ::fsync(fd) == 0 ? TRUE : Fail(errno, fs::path());
}

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
    if (mode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The text/binary letters make no difference here; "e" keeps the stream
    // from leaking into programs this one starts.
    std::string narrow;
    for (const WCHAR* m = mode; *m; ++m) {
        if (*m == u't')
            continue;
        if (*m > 0x7F || *m == u',') { // no encoding options
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        narrow.push_back(static_cast<char>(*m));
    }
    narrow.push_back('e');
    fs::path host;
    if (!MapPath(path, &host))
        return nullptr;
    struct stat st {};
    bool changes = narrow.find_first_of("wa+") != std::string::npos;
    if (changes && ::stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && IsReadOnly(st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    FILE* file = std::fopen(host.c_str(), narrow.c_str());
    if (file == nullptr)
        Fail(errno, host);
    return file;
}
