// The factory state of a new device: the settings of factory.reg and the
// browser's folders with the files a browser leaves after a little use.
#include "factory.h"

#include "../zreg/regfile.h"

#include "device.h"
#include "winreg.h"
#include "wstr.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace factory {
namespace {

const char16_t kFoldersKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\shell Folders";

// Files in each browser folder, relative to it, and what they hold.
struct BrowserFile {
    const char16_t* folderValue;
    const char* name;
    const char* text;
};
const BrowserFile kBrowserFiles[] = {
    {u"Cache", "index.dat", "Client UrlCache MMF Ver 5.2\n"},
    {u"Cache", "Content.IE5/welcome[1].htm", "<html><body>Welcome</body></html>\n"},
    {u"Cache", "Content.IE5/logo[1].gif", "GIF89a\n"},
    {u"History", "index.dat", "Client UrlCache MMF Ver 5.2\n"},
    {u"History", "History.IE5/index.dat", "Client UrlCache MMF Ver 5.2\n"},
    {u"Cookies", "index.dat", "Client UrlCache MMF Ver 5.2\n"},
    {u"Cookies", "guest@zestaro[1].txt", "visited\n1\nzestaro.example/\n"},
};

bool HasKey(HKEY root, const char16_t* subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The host folder a browser folder value names, when it lies in the device.
bool BrowserFolder(const char16_t* valueName, fs::path* host) {
    WCHAR folder[MAX_PATH] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(folder) - sizeof(WCHAR);
    if (platform::RegQueryValueAt(HKEY_CURRENT_USER, kFoldersKey, valueName, &type,
                                  reinterpret_cast<LPBYTE>(folder), &size) != ERROR_SUCCESS ||
        type != REG_SZ || folder[0] == 0)
        return false;
    return device::HostPath(folder, host);
}

} // namespace

bool SetUpNewDevice(const fs::path& regFile, bool* done, std::string* error) {
    *done = false;
    if (HasKey(HKEY_LOCAL_MACHINE, u"SYSTEM\\GWE"))
        return true;
    std::ifstream in(regFile, std::ios::binary);
    if (!in) {
        *error = "cannot read " + regFile.string();
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string importError;
    if (!zreg::ImportText(text.str(), &importError)) {
        *error = regFile.string() + ": " + importError;
        return false;
    }
    *done = true;
    for (const BrowserFile& file : kBrowserFiles) {
        fs::path folder;
        if (!BrowserFolder(file.folderValue, &folder))
            continue;
        fs::path target = folder / file.name;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (!fs::exists(target, ec))
            std::ofstream(target) << file.text;
    }
    return true;
}

} // namespace factory
