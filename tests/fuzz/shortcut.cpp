// Shortcut files and their targets.
#include "fuzz_device.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::WriteDeviceFile(u"\\Windows\\StartUp\\fuzz.lnk", data, size);
    WCHAR target[MAX_PATH];
    SHGetShortcutTarget(u"\\Windows\\StartUp\\fuzz.lnk", target, MAX_PATH);
    // A target buffer of only 8 units covers the case where the shortcut's target does not fit.
    WCHAR small[8];
    SHGetShortcutTarget(u"\\Windows\\StartUp\\fuzz.lnk", small, 8);
    return 0;
}
