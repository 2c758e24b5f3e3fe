// The device: one folder on the host that holds the device's file system
// (root/), its registry (registry.db) and its profile (profile.ini).
//
// Which device a program belongs to: the folder named by ZESTARO_DEVICE; else
// the device whose root/ holds the running executable; else the default device
// under the XDG data folder ($XDG_DATA_HOME/zestaro/device).
#pragma once

#include "wintypes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace device {

struct Profile {
    int screenWidth = 240;
    int screenHeight = 320;
    std::u16string platformType = u"PocketPC"; // or "SmartPhone"
    std::u16string oemInfo = u"Zestaro Virtual Handheld";
    LANGID languageId = 0x0409; // English (United States)
    int osMajor = 5;
    int osMinor = 2;
    DWORD osBuild = 1235;
    // Root folders that stand for storage cards, e.g. "Storage Card".
    std::vector<std::u16string> storageCards = {u"Storage Card"};
};

// The device folder of this process (see above). Computed once; a copy, so
// a SetFolder on another thread never changes it under the caller.
std::filesystem::path Folder();
// Points this process at another device folder (tools and tests).
void SetFolder(const std::filesystem::path& folder);

std::filesystem::path RootFolder();   // Folder() / "root"
std::filesystem::path RegistryFile(); // Folder() / "registry.db"
std::filesystem::path ProfileFile();  // Folder() / "profile.ini"

// Creates the folder layout of a new device (existing files are kept):
// root/Windows, root/Windows/StartUp, root/My Documents, root/Program Files,
// the storage-card folders, and profile.ini when missing.
bool Create(const std::filesystem::path& folder);

// The profile of this process's device, read from profile.ini on first use
// (defaults where the file or a line is missing or malformed). A copy, so a
// ReloadProfile or SetFolder on another thread never tears it.
Profile GetProfile();
// Re-reads profile.ini (after a tool or test changed it).
void ReloadProfile();
bool ReadProfile(const std::filesystem::path& file, Profile* profile);
bool WriteProfile(const std::filesystem::path& file, const Profile& profile);

// Names the host file a device path stands for (names matched as the route
// matches them: "\Program Files\Zestaro\Settings.db"), for messages and
// for tests that prepare a device from the host side. Refuses (returns false)
// a path with a ".." component, an empty or over-long path, or one that the
// kernel finds leaving root/ through a symbolic link. Never open a device file
// through it: a link swapped in after this call would win. Device files are
// reached through device_files.h.
bool HostPath(const WCHAR* devicePath, std::filesystem::path* hostPath);
// The other way: a host path below root/ as a device path with backslashes.
bool DevicePath(const std::filesystem::path& hostPath, std::u16string* devicePath);

// The display of this device: the X display name the device tool recorded in
// the folder's "display" file, else $DISPLAY. Empty when there is none.
std::string DisplayName();

} // namespace device

namespace device {
// Size of the device display in pixels: the open X display's size when there
// is one, the profile's screen size otherwise.
void DisplaySize(int* width, int* height);
} // namespace device
