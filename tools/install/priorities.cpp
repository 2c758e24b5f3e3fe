// zinstall --priorities: where the one right stands for the person running
// it. The right is the package's (priority_right.h); nothing here grants it.
#include "priorities.h"

#include "priority_right.h"

#include <iostream>
#include <string>
#include <unistd.h>

namespace priorities {

int Tell() {
    const std::string monitor = device::kPriorityMonitor;
    const char* tell = "zinstall: ";
    // Root is answered before any check of the monitor file, so this returns 0 even when the
    // package is missing.
    if (getuid() == 0) {
        std::cout << tell << "run by root: the monitor raises priorities with root's own rights\n";
        return 0;
    }
    // Only RootOwnedPath fills this; when CarriesNiceRight fails first, the || skips that call and
    // the message carries no reason.
    std::string why;
    if (access(monitor.c_str(), F_OK) != 0) {
        std::cout << tell << "the zestaro package is not installed: raised priorities are kept "
                  << "but not applied (the package's monitor holds the right)\n";
        return 1;
    }
    if (!device::CarriesNiceRight(monitor) || !device::RootOwnedPath(monitor, &why)) {
        std::cout << tell << monitor << " holds no right to raise priorities"
                  << (why.empty() ? "" : ": " + why) << "\n";
        return 1;
    }
    // The checks run in order: monitor present, monitor holds the right, user in the group,
    // monitor executable; the first failure prints its message and returns 1.
    if (!device::InPriorityGroup(getuid())) {
        std::cout << tell << "you are not a member of the group " << device::kPriorityGroup
                  << ": raised priorities are kept but not applied; an administrator adds you "
                  << "with: " << device::GroupCommandFor(getuid()) << " (then log in again)\n";
        return 1;
    }
    // access() tests this process's current groups, fixed at login, so a user just added to the
    // group passes above but fails here.
    if (access(monitor.c_str(), X_OK) != 0) {
        std::cout << tell << "you were added to the group " << device::kPriorityGroup
                  << "; log in again for it to count\n";
        return 1;
    }
    std::cout << tell << "the installed monitor raises your own programs' priorities\n";
    return 0;
}

} // namespace priorities
