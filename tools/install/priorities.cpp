// The one right the suite may be granted: ZestaroMonitor.exe of a device gets
// CAP_SYS_NICE as a file capability, so that a person who is not root has
// their stored priorities raised by the monitor. The device layer confines
// the right to the person's own threads.
#include "priorities.h"

#include "device.h"
#include "device_files.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/capability.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace priorities {
namespace {

const char16_t kMonitor[] = u"\\Program Files\\Zestaro\\ZestaroMonitor.exe";
const char kCapabilityName[] = "security.capability";
const char kAlternative[] =
    "the alternative: raise the user's nice limit instead, for example a line\n"
    "  USER - nice -15\n"
    "in /etc/security/limits.d/zestaro.conf (the user logs in again after it)";

// A file capability (version 2): permitted CAP_SYS_NICE, raised into the
// effective set at start, nothing inheritable.
struct FileCapability {
    uint32_t magic = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    struct {
        uint32_t permitted;
        uint32_t inheritable;
    } data[VFS_CAP_U32_2] = {{1u << CAP_SYS_NICE, 0}, {0, 0}};
};

int Fail(const std::string& message) {
    std::cerr << "zinstall: " << message << "\n";
    return 3;
}

std::string MonitorPath() {
    return (device::RootFolder() / "Program Files" / "Zestaro" / "ZestaroMonitor.exe").string();
}

// The installed monitor opened beneath the device's root without following
// a link, and its folder; false with a message when it is not there.
bool OpenMonitor(device::UniqueFd* folder, std::string* name, device::UniqueFd* file) {
    if (device::OpenFolderOf(kMonitor, folder, name)) {
        int fd = openat(folder->get(), name->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status {};
        if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
            *file = device::UniqueFd(fd);
            return true;
        }
        if (fd >= 0)
            close(fd);
    }
    Fail("no monitor is installed in " + device::Folder().string() + " (" + MonitorPath() +
         "): run zinstall first");
    return false;
}

// The kernel ignores file capabilities on a nosuid mount.
bool HonoursCapabilities(int fd) {
    struct statvfs fs {};
    if (fstatvfs(fd, &fs) == 0 && (fs.f_flag & ST_NOSUID) != 0) {
        Fail(device::Folder().string() +
             " lies on a file system mounted nosuid, where the kernel ignores file "
             "capabilities at start; nothing changed. Move the device elsewhere, or take " +
             kAlternative);
        return false;
    }
    return true;
}

bool ReadAll(int fd, std::vector<char>* bytes) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes->insert(bytes->end(), buffer, buffer + got);
    }
}

bool WriteAll(int fd, const std::vector<char>& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return fsync(fd) == 0;
}

// The grant goes onto a fresh copy made by root, owned by root and not
// writable by anyone else, renamed over the installed file: no descriptor
// or mapping the device's owner holds can change the program that carries
// the right (a write would also make the kernel drop it).
int Allow() {
    device::UniqueFd folder, installed;
    std::string name;
    if (!OpenMonitor(&folder, &name, &installed) || !HonoursCapabilities(installed.get()))
        return 3;
    std::vector<char> bytes;
    if (!ReadAll(installed.get(), &bytes))
        return Fail("cannot read " + MonitorPath() + ": " + std::strerror(errno));
    if (bytes.size() < 4 || std::memcmp(bytes.data(),
                                        "\x7f"
                                        "ELF",
                                        4) != 0)
        return Fail(MonitorPath() + " is not a program; nothing changed");
    const std::string temporary = "." + name + ".grant";
    unlinkat(folder.get(), temporary.c_str(), 0);
    int fd = openat(folder.get(), temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return Fail("cannot write beside " + MonitorPath() + ": " + std::strerror(errno));
    device::UniqueFd copy(fd);
    FileCapability capability;
    bool written = WriteAll(copy.get(), bytes) && fchown(copy.get(), 0, 0) == 0 &&
                   fchmod(copy.get(), 0755) == 0;
    int error = errno;
    bool granted =
        written && fsetxattr(copy.get(), kCapabilityName, &capability, sizeof capability, 0) == 0;
    error = written ? errno : error;
    if (!granted || renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        error = granted ? errno : error;
        unlinkat(folder.get(), temporary.c_str(), 0);
        if (written && (error == EOPNOTSUPP || error == ENOTSUP))
            return Fail("the file system of " + device::Folder().string() +
                        " cannot hold file capabilities; nothing changed. Move the device "
                        "elsewhere, or take " +
                        kAlternative);
        return Fail("cannot grant the right to " + MonitorPath() + ": " + std::strerror(error));
    }
    std::cout << "zinstall: " << MonitorPath()
              << " may now raise the priority of its user's own programs (CAP_SYS_NICE);"
                 " zinstall --revoke-priorities takes the right back\n";
    return 0;
}

int Revoke() {
    device::UniqueFd folder, installed;
    std::string name;
    if (!OpenMonitor(&folder, &name, &installed))
        return 3;
    if (fremovexattr(installed.get(), kCapabilityName) != 0) {
        if (errno != ENODATA)
            return Fail("cannot take the right back from " + MonitorPath() + ": " +
                        std::strerror(errno));
        std::cout << "zinstall: " << MonitorPath() << " holds no right; nothing to revoke\n";
        return 0;
    }
    std::cout << "zinstall: " << MonitorPath()
              << " may no longer raise priorities (CAP_SYS_NICE taken back)\n";
    return 0;
}

} // namespace

int Change(bool allow) {
    const char* option = allow ? "--allow-priorities" : "--revoke-priorities";
    if (geteuid() != 0)
        return Fail(std::string(option) +
                    " needs root: run it as root, for example with sudo; nothing changed");
    return allow ? Allow() : Revoke();
}

bool Granted() {
    device::UniqueFd folder, installed;
    std::string name;
    if (!device::OpenFolderOf(kMonitor, &folder, &name))
        return false;
    int fd = openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    device::UniqueFd file(fd);
    FileCapability capability;
    ssize_t size = fgetxattr(file.get(), kCapabilityName, &capability, sizeof capability);
    return size >= static_cast<ssize_t>(sizeof(uint32_t) * 2) &&
           (capability.data[0].permitted & (1u << CAP_SYS_NICE)) != 0;
}

} // namespace priorities
