// A new device made to look like a handheld fresh from the factory: the
// system settings of factory.reg and the browser's folders with a few files.
#pragma once

#include <filesystem>
#include <string>

namespace factory {

// For the current device (device::Folder()): when its registry has no
// HKEY_LOCAL_MACHINE\SYSTEM\GWE key yet, imports the REGEDIT4 file and fills
// the browser's "Cache", "History" and "Cookies" folders. A device that has
// the key is left as it is. False, with `error` set, when the file cannot be
// read or imported; `done` tells whether the values were imported.
bool SetUpNewDevice(const std::filesystem::path& regFile, bool* done, std::string* error);

} // namespace factory
