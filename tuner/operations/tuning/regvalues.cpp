// Well-formed reads of the tweaks' registry values.
#include "tuning/regvalues.h"

#include "support.h"

#include <cstring>
#include <vector>

// Reads into a local first, so *value changes only on success, and takes a value only when it is
// REG_DWORD and exactly four bytes long; a REG_BINARY value or a two-byte DWORD returns FALSE.
BOOL ReadDwordSetting(HKEY root, LPCWSTR key, LPCWSTR name, DWORD* value) {
    DWORD type = REG_NONE;
    DWORD read = 0;
    DWORD size = sizeof(read);
    LONG rc = platform::RegQueryValueAt(root, key, name, &type, (LPBYTE)&read, &size);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(read))
        return FALSE;
    *value = read;
    return TRUE;
}

TextSetting ReadTextSetting(HKEY root, LPCWSTR key, LPCWSTR name, WCHAR* text, BOOL cut) {
    WCHAR buffer[MAX_PATH];
    DWORD type = REG_NONE;
    DWORD size = sizeof(buffer);
    LONG rc = platform::RegQueryValueAt(root, key, name, &type, (LPBYTE)buffer, &size);
    bool tooLong = false;
    // A REG_SZ value that overflows the MAX_PATH-unit buffer fails with ERROR_MORE_DATA, and size
    // then holds its whole length, which sizes the second read.
    if (rc == ERROR_MORE_DATA && type == REG_SZ) {
        DebugLog(1, TEXT("value %s longer than %d units"), name, MAX_PATH - 1);
        if (!cut)
            return TEXT_TOO_LONG;
        // Too long for the buffer: read it whole and keep its start.
        std::vector<BYTE> whole(size);
        rc = platform::RegQueryValueAt(root, key, name, &type, whole.data(), &size);
        if (rc == ERROR_SUCCESS)
            memcpy(buffer, whole.data(), sizeof(buffer) - sizeof(WCHAR));
        // Keeping 259 units, or 518 bytes, lets the check below pass unchanged. If the second read
        // failed, rc makes the function return TEXT_MISSING instead.
        size = sizeof(buffer) - sizeof(WCHAR);
        tooLong = true;
    }
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return TEXT_MISSING;
    // An odd byte count rounds down, dropping the half unit.
    size_t units = size / sizeof(WCHAR);
    // Exactly 520 bytes fill the buffer. That is a valid text only when the last unit is its
    // terminator; otherwise it is 260 units of text.
    if (units >= MAX_PATH) {
        // 260 units fit only when the last is the terminator.
        if (buffer[MAX_PATH - 1] != 0 && !tooLong) {
            DebugLog(1, TEXT("value %s longer than %d units"), name, MAX_PATH - 1);
            if (!cut)
                return TEXT_TOO_LONG;
            tooLong = true;
        }
        units = MAX_PATH - 1;
    }
    // Data stored without a terminator ends here; five units "abcde" get buffer[5] = 0.
    buffer[units] = 0;
    // Copies at most MAX_PATH units, the caller's capacity. Every earlier return leaves text
    // untouched.
    memcpy(text, buffer, (units + 1) * sizeof(WCHAR));
    return tooLong ? TEXT_TOO_LONG : TEXT_READ;
}

BOOL WriteDwordSetting(HKEY root, LPCWSTR key, LPCWSTR name, DWORD value) {
    return WriteRegistryValue(root, key, name, REG_DWORD, &value, sizeof(value));
}

BOOL WriteTextSetting(HKEY root, LPCWSTR key, LPCWSTR name, const WCHAR* text) {
    // wcsnlen stops at 259 units, so a longer text is cut to that length. "abc" is stored as 8
    // bytes, including its terminator.
    DWORD units = (DWORD)wcsnlen(text, MAX_PATH - 1);
    WCHAR copy[MAX_PATH];
    memcpy(copy, text, units * sizeof(WCHAR));
    copy[units] = 0;
    return WriteRegistryValue(root, key, name, REG_SZ, copy, (units + 1) * sizeof(WCHAR));
}
