// Program and installation folders, registry values, launching and StartUp
// shortcuts.
#include "support.h"

#include "shellapi.h"
#include "winbase.h"
#include "winuser.h"
#include "wstr.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr DWORD kMaxValueBytes = 520; // one 260-character text
constexpr size_t kKeyPathLength = 256;

thread_local WCHAR modulePathResult[MAX_PATH];
thread_local WCHAR installPathResult[MAX_PATH];
std::mutex installPathMutex;

bool IsTextType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Leaves the text of `dataSize` bytes in a buffer of `bufferSize` bytes
// terminated: after the data when there is room, else in the last character.
void TerminateText(void* buffer, DWORD bufferSize, DWORD dataSize) {
    if (bufferSize < sizeof(WCHAR))
        return;
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t end = (static_cast<size_t>(dataSize) + 1) / 2 * 2;
    if (end + 2 > bufferSize)
        end = bufferSize / 2 * 2 - 2;
    bytes[end] = 0;
    bytes[end + 1] = 0;
}

// Copies a sub-key path into its 256-character buffer; a longer path is
// refused rather than cut, which would name another key.
bool CopyKeyPath(LPCWSTR subKey, WCHAR (&keyPath)[kKeyPathLength]) {
    return SUCCEEDED(StringCchCopy(keyPath, kKeyPathLength, subKey ? subKey : u""));
}

// Fills installPaths.installPath from the registry when it is still empty.
void ReadInstallPath(LPCWSTR productKey) {
    WCHAR* field = installPaths.installPath;
    if (field[0] != 0)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, productKey ? productKey : ProductKey, 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD size = kMaxValueBytes;
    LONG rc = RegQueryValueEx(key, u"InstallPath", nullptr, nullptr,
                              reinterpret_cast<LPBYTE>(field), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        field[0] = 0;
        return;
    }
    // 260 characters without a terminator do not fit the field: a path cut
    // short would name another folder, so it counts as missing.
    size_t length = wcsnlen(field, size / sizeof(WCHAR));
    if (length >= MAX_PATH)
        field[0] = 0;
    else
        field[length] = 0;
}

} // namespace

// Built before the default-priority load-time objects of the programs.
__attribute__((init_priority(200))) InstallPaths installPaths;

InstallPaths::InstallPaths() {
    std::memset(moduleFolder, 0, sizeof moduleFolder);
    std::memset(installPath, 0, sizeof installPath);
    GetModuleFileName(nullptr, moduleFolder, MAX_PATH);
    WCHAR* lastBackslash = wcsrchr(moduleFolder, u'\\');
    if (lastBackslash != nullptr)
        lastBackslash[1] = 0;
    else
        moduleFolder[0] = 0;
}

LPWSTR MakeModulePath(LPCWSTR subFolder, LPCWSTR fileName) {
    WCHAR* result = modulePathResult;
    result[0] = 0;
    StringCchCopy(result, MAX_PATH, installPaths.moduleFolder);
    StringCchCat(result, MAX_PATH, subFolder ? subFolder : u"");
    StringCchCat(result, MAX_PATH, u"\\");
    StringCchCat(result, MAX_PATH, fileName ? fileName : u"");
    return result;
}

LPWSTR MakeInstallPath(LPCWSTR productKey, LPCWSTR subFolder, LPCWSTR fileName) {
    WCHAR* result = installPathResult;
    result[0] = 0;
    {
        std::lock_guard lock(installPathMutex);
        ReadInstallPath(productKey);
        StringCchCopy(result, MAX_PATH, installPaths.installPath);
    }
    if (subFolder != nullptr && subFolder[0] != 0) {
        StringCchCat(result, MAX_PATH, u"\\");
        StringCchCat(result, MAX_PATH, subFolder);
    }
    if (result[0] != 0) {
        StringCchCat(result, MAX_PATH, u"\\");
        StringCchCat(result, MAX_PATH, fileName ? fileName : u"");
    }
    return result;
}

BOOL ReadRegistryValue(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD expectedType,
                       LPVOID buffer, DWORD bufferSize, DWORD sizeLimit) {
    WCHAR keyPath[kKeyPathLength];
    if (buffer == nullptr || !CopyKeyPath(subKey, keyPath))
        return FALSE;
    // Opens the key, queries the value and closes the key in one step.
    DWORD type = REG_NONE;
    DWORD size = std::min(bufferSize, kMaxValueBytes);
    LONG rc = platform::RegQueryValueAt(root, keyPath, valueName, &type,
                                        static_cast<LPBYTE>(buffer), &size);
    if (rc != ERROR_SUCCESS)
        return FALSE;
    if (IsTextType(type))
        TerminateText(buffer, bufferSize, size);
    return type == expectedType && size <= sizeLimit;
}

BOOL WriteRegistryValue(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data,
                        DWORD dataSize) {
    WCHAR keyPath[kKeyPathLength];
    if (!CopyKeyPath(subKey, keyPath))
        return FALSE;
    HKEY key = nullptr;
    if (RegCreateKeyEx(root, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    LONG rc = RegSetValueEx(key, valueName, 0, type, static_cast<const BYTE*>(data), dataSize);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

BOOL ReadMachineValue(LPCWSTR subKey, LPCWSTR valueName, DWORD expectedType, LPVOID buffer,
                      DWORD bufferSize, DWORD sizeLimit) {
    return ReadRegistryValue(HKEY_LOCAL_MACHINE, subKey, valueName, expectedType, buffer,
                             bufferSize, sizeLimit);
}

BOOL WriteMachineValue(LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data,
                       DWORD dataSize) {
    return WriteRegistryValue(HKEY_LOCAL_MACHINE, subKey, valueName, type, data, dataSize);
}

bool BringFirstInstanceForward(LPCWSTR className, LPCWSTR title) {
    HWND first = FindWindow(className, title);
    if (!first)
        return false;
    // The low bit asks for the window's owned pop-ups to come forward too.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(first) | 1));
    return true;
}

BOOL LaunchProgram(LPCWSTR file, LPCWSTR parameters) {
    SHELLEXECUTEINFO info{};
    info.cbSize = SHELLEXECUTEINFO_DEVICE_SIZE;
    info.fMask = 0;
    info.hwnd = nullptr;
    info.lpVerb = nullptr;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOW;
    return ShellExecuteEx(&info) == 1;
}

void SetStartupShortcut(BOOL create, LPCWSTR target, LPCWSTR shortcutName) {
    WCHAR path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, path, CSIDL_STARTUP, FALSE))
        return;
    // A name that does not fit would name another file: leave everything.
    if (FAILED(StringCchCat(path, MAX_PATH, u"\\")) ||
        FAILED(StringCchCat(path, MAX_PATH, shortcutName ? shortcutName : u"")))
        return;
    DeleteFile(path);
    if (create)
        SHCreateShortcut(path, target ? target : u"");
}
