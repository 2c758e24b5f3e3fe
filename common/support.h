// The support library built into all programs of the suite: the program and
// installation folders, registry access one value at a time, starting other
// programs, StartUp shortcuts and the debug log.
#pragma once

#include "winreg.h"
#include "wintypes.h"

// The product's own key under HKEY_LOCAL_MACHINE.
inline constexpr WCHAR ProductKey[] = u"Software\\Morquill\\Zestaro";

// --- Program and installation folders ---

// The process-wide paths, built when the program loads (before the other
// load-time objects, which may already join paths).
struct InstallPaths {
    InstallPaths();
    // Device path of the running executable's folder, ending with "\".
    WCHAR moduleFolder[MAX_PATH];
    // The product's InstallPath value: empty until the first MakeInstallPath.
    WCHAR installPath[MAX_PATH];
};
extern InstallPaths installPaths;

// Module folder + subFolder + "\" + fileName. With an empty sub-folder the
// result holds "\\" before the file name, which the file functions accept.
// Both joiners return their own buffer (one per thread), valid until the next
// call of the same joiner on the same thread; results are cut to 259
// characters.
LPWSTR MakeModulePath(LPCWSTR subFolder, LPCWSTR fileName);
// InstallPath [+ "\" + subFolder] [+ "\" + fileName]; the file name part is
// added only when the result so far is not empty. InstallPath is read from
// `productKey` (HKEY_LOCAL_MACHINE) on the first call that finds it; while it
// is missing, or longer than 259 characters, it counts as empty and is asked
// for again on the next call.
LPWSTR MakeInstallPath(LPCWSTR productKey, LPCWSTR subFolder, LPCWSTR fileName);

// --- Registry values ---

// Reads one value into `buffer` (capacity `bufferSize` bytes). A stored value
// that fits into the buffer and into 520 bytes is copied whatever its type
// and size; a string is left terminated within the buffer. True only when
// the value was read, has `expectedType` and is not larger than `sizeLimit`
// bytes. A missing key or value, or a sub-key path over 255 characters,
// leaves the buffer untouched. Callers store their default in the buffer
// first and use the buffer afterwards whatever the result.
BOOL ReadRegistryValue(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD expectedType,
                       LPVOID buffer, DWORD bufferSize, DWORD sizeLimit);
// Creates the key when needed and stores the value. True when both worked.
BOOL WriteRegistryValue(HKEY root, LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data,
                        DWORD dataSize);
// The same under HKEY_LOCAL_MACHINE.
BOOL ReadMachineValue(LPCWSTR subKey, LPCWSTR valueName, DWORD expectedType, LPVOID buffer,
                      DWORD bufferSize, DWORD sizeLimit);
BOOL WriteMachineValue(LPCWSTR subKey, LPCWSTR valueName, DWORD type, LPCVOID data, DWORD dataSize);

// --- Starting programs and StartUp shortcuts ---

// A program runs once: when a window of `className` and `title` is already
// there, it is brought to the front and true is returned, and the caller
// ends.
bool BringFirstInstanceForward(LPCWSTR className, LPCWSTR title);

// Starts `file` (a bare program name such as "iexplore.exe", a device path,
// or a quoted device path) with the parameter string through ShellExecuteEx.
// True when the program was started.
BOOL LaunchProgram(LPCWSTR file, LPCWSTR parameters);
// Deletes the StartUp folder's shortcut `shortcutName` ("ZestaroMonitor.lnk")
// and, with `create`, writes a new one that points at `target`.
void SetStartupShortcut(BOOL create, LPCWSTR target, LPCWSTR shortcutName);

// --- Debug log ---

// The debug switch: 0 at load, filled by ReadDebugSwitch from the product
// value EnableDebug. Nonzero means every DebugLog call appends a line.
extern DWORD DebugEnabled;
void ReadDebugSwitch();
// When the device's registry database is damaged (and therefore refused),
// appends a line naming the file to the selector's log whatever the switch
// (which cannot be read then) and copies the file's path into `file` (MAX_PATH
// characters; may be null). False, with nothing written, when it is sound.
bool LogRegistryDamage(int selector, WCHAR* file);

// Log file selectors (any other value writes "\ZT.txt").
enum LogSelector {
    LOG_MONITOR = 0,   // "\ZT.mon.txt"
    LOG_GUI = 1,       // "\ZT.gui.txt"
    LOG_PG = 2,        // "\ZT.pg.txt"
    LOG_SK = 3,        // "\ZT.sk.txt"
    LOG_BENCHMARK = 4, // "\ZT.benchmark.txt"
};
// Formats one message (the device's printf rules, at most 16383 characters,
// longer ones cut) and appends it with a newline, as UTF-8, to the selector's
// file in the device's root folder. Does nothing while the switch is off.
void DebugLog(int selector, LPCWSTR format, ...);
// A handle as the number the debug log shows ("0x%X"): its low 32 bits.
inline unsigned HandleValue(const void* handle) {
    return unsigned(reinterpret_cast<unsigned long long>(handle));
}
// Writes the device banner (OEM name, OS version, screen size) as one
// DebugLog call of five lines.
void LogDeviceInfo(int selector);
