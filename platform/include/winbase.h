// System information, time, modules and files of the device platform.
#pragma once

#include "wintypes.h"

#include <cstdio>

// --- System information (from the device profile) ---
typedef struct _OSVERSIONINFO {
    DWORD dwOSVersionInfoSize; // 276 on the device
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFO, *LPOSVERSIONINFO;
#define VER_PLATFORM_WIN32_CE 3

BOOL GetVersionEx(LPOSVERSIONINFO info);
LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultLangID();

// --- Locale formats ---
typedef DWORD LCID;
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define DATE_SHORTDATE 0x00000001
// A date or time in the short form of a language: the device's language
// (its profile's language id) for LOCALE_USER_DEFAULT/LOCALE_SYSTEM_DEFAULT,
// else the language of `locale`. `format` NULL means the language's own
// pattern; otherwise a pattern of d, dd, M, MM, yy, yyyy (dates) or h, hh,
// H, HH, m, mm, s, ss, t, tt (times), other characters copied. Returns the
// characters written with the terminator; with `size` 0 the size needed;
// 0 with ERROR_INSUFFICIENT_BUFFER when `out` is too small, with
// ERROR_INVALID_PARAMETER for a missing time or buffer.
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                  int size);
int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                  int size);

#define SPI_GETPLATFORMTYPE 257
#define SPI_GETOEMINFO 258
// SPI_GETPLATFORMTYPE and SPI_GETOEMINFO copy the profile's text into pvParam
// (uiParam is its size in bytes) and return TRUE; a text that does not fit is
// cut to the buffer. Other actions fail.
BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, LPVOID pvParam, UINT fWinIni);

// Only the processor count is filled: the host's online cores, at least 1.
typedef struct _SYSTEM_INFO {
    DWORD dwNumberOfProcessors;
} SYSTEM_INFO, *LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO info);

// --- Time ---
DWORD GetTickCount(); // milliseconds since an arbitrary start, wrapping
// The high-resolution counter: counts since an arbitrary start that never
// wraps or goes back, at QueryPerformanceFrequency counts per second (one
// count per nanosecond here). FALSE with ERROR_INVALID_PARAMETER for NULL.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void Sleep(DWORD milliseconds);
void GetLocalTime(LPSYSTEMTIME time);

// --- Modules ---
// hModule 0: the device path of the running executable; a process handle from
// OpenProcess: that process's executable. Returns the length
// copied (cut to nSize - 1, terminated), 0 on failure.
DWORD GetModuleFileName(HMODULE hModule, LPWSTR filename, DWORD nSize);
HMODULE GetModuleHandle(LPCWSTR name);

// --- Files (device paths) ---
// Every call takes device paths and maps them with device::HostPath; a path
// that the mapping refuses (one that would leave the device's root) fails
// with ERROR_BAD_PATHNAME and touches nothing.
#ifndef ERROR_FILE_EXISTS
#define ERROR_FILE_EXISTS 80L
#endif
#ifndef ERROR_DIR_NOT_EMPTY
#define ERROR_DIR_NOT_EMPTY 145L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_DISK_FULL
#define ERROR_DISK_FULL 112L
#endif
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

typedef struct _WIN32_FIND_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATA, *LPWIN32_FIND_DATA;

// Find handles enumerate a folder ("\Folder\*.*", "\Folder\*.exe", "\*").
// The last part of the pattern may hold * and ? and matches names without
// regard to case; "*.*" matches every name, also one without a dot. Entries
// come in name order. No match: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is missing).
HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data);
BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATA data); // ERROR_NO_MORE_FILES at the end
BOOL FindClose(HANDLE find);

BOOL DeleteFile(LPCWSTR path); // files only; a read-only file is refused
BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectory(LPCWSTR path);      // empty folders only
BOOL MoveFile(LPCWSTR from, LPCWSTR to); // files and folders; never replaces
BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
// Folders report FILE_ATTRIBUTE_DIRECTORY, files FILE_ATTRIBUTE_ARCHIVE and
// FILE_ATTRIBUTE_READONLY when the owner may not write; a name that starts
// with a dot adds FILE_ATTRIBUTE_HIDDEN.
// SetFileAttributes keeps only FILE_ATTRIBUTE_READONLY (as the write permission).
DWORD GetFileAttributes(LPCWSTR path);
BOOL SetFileAttributes(LPCWSTR path, DWORD attributes);

#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)-1)
// Every kernel object (process, thread, snapshot, file, find handle) is
// closed with CloseHandle.
BOOL CloseHandle(HANDLE handle);
// Files are kernel objects too. Sharing
// modes are accepted and not enforced.
HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                  DWORD creation, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void* overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);

// C runtime file streams over device paths; mode as for fopen ("rb", "wb",
// "a", ...). nullptr when the path is refused or cannot be opened.
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
