// The monitor's right to raise priorities: the hand-over to the installed
// monitor, and what a monitor holding the right keeps of it.
#include "right.h"

#include "device.h"
#include "priority_right.h"
#include "support.h"
#include "windows.h"
#include "wstr.h"

#include <cstdlib>
#include <linux/capability.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Why the right was dropped at start, or why none was taken up ("" when
// the monitor holds it or runs as root).
std::string RightNote;

// CAP_SYS_NICE alone: no other capability, nothing inheritable or ambient,
// so no program the monitor may ever start gets the right.
void KeepOnlyTheNiceRight() {
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    const unsigned nice = 1u << CAP_SYS_NICE; // in the first word
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; i++) {
        unsigned keep = i == 0 ? nice : 0;
        data[i].permitted &= keep;
        data[i].effective &= keep;
        data[i].inheritable = 0;
    }
    syscall(SYS_capset, &header, data);
}

// Runs the installed monitor in this process when this person may, keeping
// the device this monitor belongs to. Returns only when it did not.
void HandOver() {
    const std::string installed = device::kPriorityMonitor;
    char self[4096] = {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || installed == std::string(self, size_t(length)))
        return; // the installed monitor without its capability: carry on
    std::string why;
    if (access(installed.c_str(), X_OK) != 0) {
        RightNote = "not a member of the group " + std::string(device::kPriorityGroup) +
                    " in this session, or the package is not installed (" +
                    device::GroupCommandFor(getuid()) + ", then log in again)";
        return;
    }
    if (!device::CarriesNiceRight(installed)) {
        RightNote = installed + " carries no right (a file system without file capabilities?)";
        return;
    }
    if (!device::RootOwnedPath(installed, &why)) {
        RightNote = "not handed over: " + why;
        return;
    }
    // The installed program finds the device, and its own device path, by
    // these variables, not by its own place.
    WCHAR devicePath[MAX_PATH] = {};
    if (GetModuleFileName(nullptr, devicePath, MAX_PATH) == 0) {
        RightNote = "not handed over: its own path is unknown";
        return;
    }
    setenv("ZESTARO_DEVICE", device::Folder().c_str(), 1);
    setenv(device::kHandedOverProgram, Utf8FromWide(devicePath).c_str(), 1);
    char* const arguments[] = {const_cast<char*>(installed.c_str()), nullptr};
    execv(installed.c_str(), arguments);
    RightNote = "cannot start " + installed;
}

} // namespace

void TakeUpTheRight() {
    if (getuid() == 0)
        return; // root keeps what root has
    if (!device::HoldsNiceRight()) {
        HandOver();
        return;
    }
    std::string why;
    if (!device::TrustedRightHolder(&why)) {
        device::DropAllRights();
        RightNote = "dropped: " + why;
        return;
    }
    KeepOnlyTheNiceRight();
}

void LogTheRight() {
    if (getuid() == 0)
        return;
    if (RightNote.empty()) {
        DebugLog(LOG_MONITOR, u"Right: may raise its user's own programs (CAP_SYS_NICE)");
        return;
    }
    std::u16string note = WideFromUtf8(RightNote);
    DebugLog(LOG_MONITOR, u"Right: none to raise priorities: %s", note.c_str());
}
