// The device platform: ShellExecuteEx, special folders and shortcuts.
#pragma once

#include "wintypes.h"

#ifndef SW_HIDE
#define SW_HIDE 0
#endif
#ifndef SW_SHOWNORMAL
#define SW_SHOWNORMAL 1
#endif
#ifndef SW_SHOW
#define SW_SHOW 5
#endif

// --- Starting programs ---
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400

// hInstApp after a failure (a value above 32 means success).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif
#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

typedef struct _SHELLEXECUTEINFO {
    DWORD cbSize; // SHELLEXECUTEINFO_DEVICE_SIZE (the device's record) or sizeof
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    LPVOID lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;

// The record's size on the device (fifteen 32-bit fields); programs written
// for the device put this into cbSize.
#define SHELLEXECUTEINFO_DEVICE_SIZE 60

// Starts a device program as a new process, without any shell in between:
// the file and the parameters are data, never interpreted by a command
// interpreter.
// - lpFile: a device path ("\Program Files\Zestaro\Benchmark.exe"), the same
//   wrapped in double quotes, or a bare name ("iexplore.exe", also without
//   ".exe") that is looked up in \Windows. A shortcut (".lnk") starts its
//   target, with the shortcut's own parameters before lpParameters.
// - lpParameters: split into arguments at spaces and tabs; double quotes
//   group (and are removed), two double quotes inside a quoted part give one,
//   backslashes are ordinary characters.
// The program must be an executable file inside the device's root. It gets
// ZESTARO_DEVICE set to this process's device. Verb, directory and show
// command are accepted and not used.
// TRUE on success: hInstApp > 32, and hProcess a process handle when
// fMask holds SEE_MASK_NOCLOSEPROCESS (closed with CloseHandle), else 0.
// FALSE when the file does not exist, is refused or cannot be run: hInstApp
// holds an SE_ERR_ code and GetLastError the reason.
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info);

// --- Special folders ---
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_APPDATA 0x001a
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027

// Copies the device path of a special folder ("\Windows\StartUp" for
// CSIDL_STARTUP, "\My Documents" for CSIDL_PERSONAL, ...) into `path`, which
// holds MAX_PATH characters; with `create` the folder is made when missing.
// FALSE for an unknown folder.
BOOL SHGetSpecialFolderPath(HWND owner, LPWSTR path, int folder, BOOL create);

// --- Shortcuts ---
// The device's shortcut file: the text "<length>#<target>", where length is
// the target's length in characters, e.g. 30#"\Program Files\Zestaro\x.exe",
// stored as UTF-8 without a line end. The target is a program path (quoted
// when it holds spaces) optionally followed by parameters.
// SHCreateShortcut writes the file, replacing an existing one.
BOOL SHCreateShortcut(LPCWSTR shortcutPath, LPCWSTR target);
// Reads the target back into `target` (capacity in characters), cut to fit.
// FALSE when the file is missing or is not a shortcut.
BOOL SHGetShortcutTarget(LPCWSTR shortcutPath, LPWSTR target, int capacity);
