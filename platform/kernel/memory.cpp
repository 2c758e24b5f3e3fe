// Memory and object-store status: the host's memory from /proc/meminfo, the
// object store from the device's files and the free space beside them.
#include "device.h"
#include "toolhelp.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/statvfs.h>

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

// Bytes held by the device's own files: the store in use.
ULONGLONG DeviceFileBytes() {
    namespace fs = std::filesystem;
    std::error_code ec;
    ULONGLONG total = 0;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(device::RootFolder(), options, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
            uintmax_t size = it->file_size(sizeError);
            if (!sizeError)
                total += size;
        }
    }
    return total;
}

BOOL GetStoreInformation(LPSTORE_INFORMATION info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct statvfs fs {};
    if (statvfs(device::RootFolder().c_str(), &fs) != 0 &&
        statvfs(device::Folder().c_str(), &fs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The store holds the device's files and may grow into the host's free
    // space; the rest of the host disk belongs to other things.
    info->dwFreeSize = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
    info->dwStoreSize = info->dwFreeSize + DeviceFileBytes();
    return TRUE;
}
