// Symbolic links seen as themselves, and the device's own processes: the
// calls that let the suite delete inside a folder without ever following a
// link out of it, and close only the device's programs.
#include "device_links.h"

#include "device.h"
#include "wstr.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Splits a device path into its folder and its last component.
bool SplitPath(LPCWSTR path, std::u16string* folder, std::string* name) {
    if (path == nullptr)
        return false;
    std::u16string whole(path);
    while (whole.size() > 1 && (whole.back() == u'\\' || whole.back() == u'/'))
        whole.pop_back();
    size_t cut = whole.find_last_of(u"\\/");
    *folder = cut == std::u16string::npos ? u"\\" : whole.substr(0, cut + 1);
    *name = Utf8FromWide(cut == std::u16string::npos ? whole : whole.substr(cut + 1));
    return !name->empty() && *name != "." && *name != "..";
}

// A folder's descriptor, the folder reached through device::HostPath.
class FolderHandle {
  public:
    explicit FolderHandle(LPCWSTR devicePath) {
        fs::path host;
        if (devicePath != nullptr && device::HostPath(devicePath, &host))
            fd_ = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~FolderHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

} // namespace

BOOL IsSymbolicLink(LPCWSTR path) {
    std::u16string folder;
    std::string name;
    if (!SplitPath(path, &folder, &name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FolderHandle dir(folder.c_str());
    if (dir.fd() < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    struct stat st {};
    return ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int RemoveFolderLinks(LPCWSTR folder) {
    FolderHandle dir(folder);
    if (dir.fd() < 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    int fd = dir.fd();
    // The listing needs its own descriptor: fdopendir takes it over.
    int listFd = ::dup(fd);
    DIR* list = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (list == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    int removed = 0;
    while (struct dirent* entry = ::readdir(list)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
            continue;
        if (::unlinkat(fd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(list);
    return removed;
}

BOOL IsDeviceProcess(DWORD processId) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(processId) + "/exe", ec);
    if (ec || exe.empty())
        return FALSE;
    std::string text = exe.string();
    const std::string deleted = " (deleted)";
    if (text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    std::string root = fs::weakly_canonical(device::RootFolder(), ec).string();
    if (ec || root.empty())
        return FALSE;
    return text.size() > root.size() && text.starts_with(root) && text[root.size()] == '/';
}
