// Memory and object-store status: the host's memory from /proc/meminfo, the
// object store from the device's files and the free space beside them.
//
// The store is measured through the device's file route: its root folder is
// opened beneath the device and walked one name at a time from descriptors,
// never following a link, so a link swapped in anywhere (the root included)
// cannot make the walk count or stat host files.
#include "device.h"
#include "device_files.h"
#include "toolhelp.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Address space of a 64-bit Linux process: 128 TiB.
constexpr SIZE_T kUserAddressSpace = SIZE_T(1) << 47;

// Bytes of a "Name:  N kB" line of a /proc file, or 0 when it is missing.
SIZE_T KilobyteLine(const char* file, const char* name) {
    FILE* in = std::fopen(file, "re");
    if (in == nullptr)
        return 0;
    char line[256];
    size_t nameLength = std::strlen(name);
    SIZE_T bytes = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            unsigned long long kilobytes = 0;
            if (std::sscanf(line + nameLength + 1, "%llu", &kilobytes) == 1)
                bytes = static_cast<SIZE_T>(kilobytes) * 1024;
            break;
        }
    }
    std::fclose(in);
    return bytes;
}

} // namespace

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
    if (status == nullptr)
        return;
    status->dwLength = sizeof(MEMORYSTATUS);
    status->dwTotalPhys = KilobyteLine("/proc/meminfo", "MemTotal");
    status->dwAvailPhys = KilobyteLine("/proc/meminfo", "MemAvailable");
    if (status->dwAvailPhys == 0) // kernels before 3.14
        status->dwAvailPhys = KilobyteLine("/proc/meminfo", "MemFree");
    if (status->dwAvailPhys > status->dwTotalPhys)
        status->dwAvailPhys = status->dwTotalPhys;
    status->dwTotalPageFile = KilobyteLine("/proc/meminfo", "SwapTotal");
    status->dwAvailPageFile = KilobyteLine("/proc/meminfo", "SwapFree");
    status->dwTotalVirtual = kUserAddressSpace;
    SIZE_T used = KilobyteLine("/proc/self/status", "VmSize");
    status->dwAvailVirtual = used < kUserAddressSpace ? kUserAddressSpace - used : 0;
    status->dwMemoryLoad = status->dwTotalPhys == 0
                               ? 0
                               : static_cast<DWORD>((status->dwTotalPhys - status->dwAvailPhys) *
                                                    100 / status->dwTotalPhys);
}

namespace {

// Folders deeper than this are not walked (a store is never that deep; the
// limit keeps the descriptors in use bounded).
constexpr int kMaxDepth = 64;

// Bytes of the plain files below an open folder, links not followed. Takes
// over the descriptor.
ULONGLONG FolderBytes(int folderFd, int depth) {
    DIR* folder = ::fdopendir(folderFd);
    if (folder == nullptr) {
        ::close(folderFd);
        return 0;
    }
    ULONGLONG total = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(status.st_mode)) {
            total += static_cast<ULONGLONG>(status.st_size);
        } else if (S_ISDIR(status.st_mode) && depth < kMaxDepth) {
            // One name, not followed if it became a link since the stat.
            int sub =
                ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                total += FolderBytes(sub, depth + 1);
        }
    }
    ::closedir(folder);
    return total;
}

} // namespace

BOOL GetStoreInformation(LPSTORE_INFORMATION info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The free space of the file system that holds the device's root; the
    // route refuses a root that is not the device's own folder.
    device::UniqueFd root(device::OpenRelative("", O_RDONLY | O_DIRECTORY));
    struct statvfs fs {};
    if (!root.valid() || ::fstatvfs(root.get(), &fs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The store holds the device's files and may grow into the host's free
    // space; the rest of the host disk belongs to other things.
    info->dwFreeSize = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
    info->dwStoreSize = info->dwFreeSize + FolderBytes(root.release(), 0);
    return TRUE;
}
