// Where the right to raise priorities may come from (priority_right.h): the
// checks on the installed monitor's file, its folders and the group, read
// from the kernel's own answers (lstat of the resolved path, the file's
// capability attribute, the group database).
#include "priority_right.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#ifndef ZESTARO_PRIORITY_MONITOR
#define ZESTARO_PRIORITY_MONITOR "/usr/lib/zestaro/priority/ZestaroMonitor.exe"
#endif

namespace device {

const char kPriorityMonitor[] = ZESTARO_PRIORITY_MONITOR;
const char kPriorityGroup[] = "zestaro";
const char kHandedOverProgram[] = "ZESTARO_DEVICE_PROGRAM";

namespace {

// A place only root may change: owned by root, not writable by group or others.
bool OnlyRootWrites(const struct stat& status) {
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The resolved executable of a process ("" when it cannot be read).
std::string ExecutableOf(const std::string& procFolder) {
    char target[4096];
    ssize_t length = readlink((procFolder + "/exe").c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    return std::string(target, size_t(length));
}

} // namespace

bool RootOwnedPath(const std::string& path, std::string* why) {
    if (path.empty() || path[0] != '/') {
        *why = "not an absolute path: " + path;
        return false;
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        *why = path + " is not a file";
        return false;
    }
    if (!OnlyRootWrites(status)) {
        *why = path + " may be written by someone other than root";
        return false;
    }
    // Each folder above: a person who may write one could move the file
    // away or put another in its place.
    std::string folder = path;
    while (folder.size() > 1) {
        folder.resize(folder.find_last_of('/'));
        if (folder.empty())
            folder = "/";
        if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            !OnlyRootWrites(status)) {
            *why = "the folder " + folder + " may be changed by someone other than root";
            return false;
        }
    }
    return true;
}

bool CarriesNiceRight(const std::string& path) {
    vfs_ns_cap_data capability{};
    ssize_t size = getxattr(path.c_str(), "security.capability", &capability, sizeof capability);
    return size >= static_cast<ssize_t>(2 * sizeof(uint32_t)) &&
           (capability.data[0].permitted & (1u << CAP_SYS_NICE)) != 0;
}

bool InPriorityGroup(uid_t uid) {
    struct group* group = getgrnam(kPriorityGroup);
    struct passwd* user = getpwuid(uid);
    if (group == nullptr || user == nullptr)
        return false;
    const gid_t wanted = group->gr_gid;
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    for (int i = 0; i < count; i++)
        if (groups[size_t(i)] == wanted)
            return true;
    return false;
}

bool HoldsNiceRight() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[0].permitted & (1u << CAP_SYS_NICE)) != 0;
}

bool TrustedRightHolder(std::string* why) {
    std::string self = ExecutableOf("/proc/self");
    if (self != kPriorityMonitor) {
        *why = "the right comes from " + (self.empty() ? std::string("an unknown file") : self) +
               ", not from the installed " + kPriorityMonitor;
        return false;
    }
    if (!RootOwnedPath(self, why))
        return false;
    if (!InPriorityGroup(getuid())) {
        *why = "you are not a member of the group " + std::string(kPriorityGroup) + " (" +
               GroupCommandFor(getuid()) + ")";
        return false;
    }
    return true;
}

void DropAllRights() {
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    syscall(SYS_capset, &header, data);
}

bool IsInstalledMonitorProcess(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    struct stat status {};
    // The process folder belongs to the process's user.
    if (stat(folder.c_str(), &status) != 0 || status.st_uid != getuid())
        return false;
    if (ExecutableOf(folder) == kPriorityMonitor)
        return true;
    // A program started with a capability cannot be looked into by its own
    // user (the kernel makes it non-dumpable): its command line names it,
    // as the hand-over starts it by its full path.
    char line[sizeof kPriorityMonitor + 1] = {};
    FILE* file = std::fopen((folder + "/cmdline").c_str(), "rb");
    if (file == nullptr)
        return false;
    size_t got = std::fread(line, 1, sizeof line, file);
    std::fclose(file);
    return got >= sizeof kPriorityMonitor &&
           std::memcmp(line, kPriorityMonitor, sizeof kPriorityMonitor) == 0;
}

std::string GroupCommandFor(uid_t uid) {
    struct passwd* user = getpwuid(uid);
    std::string name = user != nullptr ? user->pw_name : std::to_string(uid);
    return "sudo adduser " + name + " " + kPriorityGroup;
}

} // namespace device
