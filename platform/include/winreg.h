// The device platform: the registry (RegOpenKeyEx, RegQueryValueEx, ...).
//
// The registry of a device lives in one SQLite file in the device folder
// (device::RegistryFile()). Every write is its own committed transaction, so
// all programs of the device see it at once and nothing is lost when a
// program is killed. Key and value names compare without regard to case;
// values keep their type and raw bytes. Empty path components are skipped, so
// a key path may end with a backslash ("SYSTEM\GWE\") or hold doubled ones.
//
// As on the device, the requested access (REGSAM) is accepted and not
// enforced, and RegDeleteKey removes the key with all its sub-keys.
#pragma once

#include "wintypes.h"

#include <string>

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0
#define REG_OPTION_VOLATILE 1
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L // the registry database file is damaged
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_CANTOPEN
#define ERROR_CANTOPEN 1011L
#endif
#ifndef ERROR_CANTREAD
#define ERROR_CANTREAD 1012L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

// A damaged database file (SQLite's quick check fails when it is first
// opened) is never written to or made anew: every call then fails with
// ERROR_BADDB, and the file waits for `zreg check` / `zreg recover`.

// Open and create. `subKey` may be null or empty (a new handle to the same
// key). RegOpenKeyEx fails with ERROR_FILE_NOT_FOUND when the key is missing;
// RegCreateKeyEx creates every missing key on the path and reports
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY through `disposition`.
// A path component longer than 255 characters gives ERROR_INVALID_PARAMETER.
LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                    LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// Makes every committed write durable on disk.
LONG RegFlushKey(HKEY key);

// Reads a value (a null or empty name is the key's default value).
// `type` receives the stored type; `*dataSize` receives the stored size in
// bytes. With `data` null only type and size are reported. When the stored
// value does not fit in `*dataSize` bytes the call returns ERROR_MORE_DATA,
// reports the size needed and leaves `data` untouched.
LONG RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize);
// Stores `dataSize` bytes as given, with the given type (nothing is added or
// checked: a REG_SZ is stored with the terminator the caller counted).
LONG RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                   DWORD dataSize);
LONG RegDeleteValue(HKEY key, LPCWSTR valueName);
// Removes the sub-key, its sub-keys and all their values.
LONG RegDeleteKey(HKEY key, LPCWSTR subKey);

// Enumeration in name order (without regard to case). `*nameSize` is the name
// buffer's capacity in characters on entry and the name's length without the
// terminator on return. ERROR_NO_MORE_ITEMS past the last entry; ERROR_MORE_DATA
// when the name or data does not fit.
LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPWSTR keyClass, LPDWORD classSize, LPFILETIME lastWrite);
LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD dataSize);

namespace platform {
// RegOpenKeyEx(key, subKey) + RegQueryValueEx + RegCloseKey as one read of
// the database, with the same results and error codes: the support
// library's one-value reads, which run often.
LONG RegQueryValueAt(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize);

// The registry file as SQLite finds it.
enum class RegistryState {
    Sound,      // passes SQLite's integrity check
    Missing,    // no file (or an empty one): a new registry
    Damaged,    // fails the check, or is not a database at all
    Unreadable, // cannot be opened (permissions, a folder, ...)
};
// Checks a registry file without changing it; `findings` gets SQLite's
// first complaint (empty when sound). `full` runs the whole integrity check
// instead of the quick one.
RegistryState CheckRegistryFile(const char* file, std::string* findings, bool full = false);

// True when this process's registry was refused as damaged; `file` (may be
// null) gets the damaged file's path.
bool RegistryDamaged(std::string* file);

// What a recovery kept.
struct RegistryRecovery {
    std::string keptAs; // where the damaged file now lies
    int keys = 0;       // keys recovered (the three roots not counted)
    int values = 0;
};
// Builds a new registry file from what SQLite can still read of a damaged
// one: the damaged file (with its write-ahead log) is kept beside it as
// "<file>.damaged-<UTC time>", the new one takes its name. No program of the
// device may use the registry meanwhile. False with a reason otherwise.
bool RecoverRegistryFile(const char* file, RegistryRecovery* recovery, std::string* error);
} // namespace platform
