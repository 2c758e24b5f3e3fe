// The one right the suite may hold: CAP_SYS_NICE, to raise the priority of
// a person's own programs.
//
// Only one file ever carries it: the package's installed monitor
// (kPriorityMonitor), a root-owned program in root-owned folders that only
// members of the group "zestaro" may run; the package's maintainer script
// sets the capability. No file a person can write, at any level of its
// path, carries it: a program that finds itself holding the right from such
// a file drops it (see TrustedRightHolder).
#pragma once

#include <string>
#include <sys/types.h>

namespace device {

// The installed monitor that may carry the right, and the group whose
// members may run it.
extern const char kPriorityMonitor[];
extern const char kPriorityGroup[];
// The environment variable that carries the device path of the program a
// process was handed over from: GetModuleFileName(nullptr) gives it, so
// that the installed monitor finds Settings.db in the device as its
// device copy would.
extern const char kHandedOverProgram[];

// Whether `path` is a regular file owned by root that only root may write,
// in folders that are owned by root and only root may write, up to "/".
// False with the first place that fails in `why`.
bool RootOwnedPath(const std::string& path, std::string* why);

// Whether the file at `path` carries CAP_SYS_NICE as a file capability.
bool CarriesNiceRight(const std::string& path);

// Whether the user is a member of kPriorityGroup in the group database
// (not only in this session's groups: a person taken out of the group no
// longer counts from the next start on).
bool InPriorityGroup(uid_t uid);

// Whether this process holds CAP_SYS_NICE in its permitted set.
bool HoldsNiceRight();

// For a process holding the right and not run by root: whether it may keep
// it, i.e. it runs the installed monitor from its root-owned place and its
// user is in the group. False with the reason in `why`.
bool TrustedRightHolder(std::string* why);

// Drops every capability of this process, for good.
void DropAllRights();

// Whether process `pid` runs the installed monitor for this process's user.
bool IsInstalledMonitorProcess(pid_t pid);

// The command an administrator runs to let `uid` raise priorities.
std::string GroupCommandFor(uid_t uid);

} // namespace device
