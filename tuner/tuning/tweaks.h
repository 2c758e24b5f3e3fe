// System tweaks: the registry settings the display, storage and extras pages
// change, their saved originals, and memory recovery.
#pragma once

#include "windows.h"

// Last value read or written of each setting (0 at load, kept when a read finds nothing).
extern DWORD GlyphCacheLimit;        // SYSTEM\GDI\GLYPHCACHE\ limit
extern DWORD AnimateValue;           // SYSTEM\GWE\ Animate
extern DWORD FatCacheSize;           // System\StorageManager\FATFS\ CacheSize
extern DWORD ReplStoreCacheSize;     // ...\Filters\fsreplxfilt\ ReplStoreCacheSize
extern DWORD BrowserCacheLimit;      // HKCU ...\Cache\Content\ CacheLimit
extern DWORD IETmpToStorage;         // product key storperfIETmpToStorage
extern DWORD DisablePowerManagement; // Comm\AsyncMac1\Parms\ DisablePowerManagement
extern WCHAR BrowserCacheFolder[MAX_PATH];
extern WCHAR CabOpenCommand[MAX_PATH];

#define GLYPHCACHE_KEY TEXT("SYSTEM\\GDI\\GLYPHCACHE\\")
#define GWE_KEY TEXT("SYSTEM\\GWE\\")
#define FATFS_KEY TEXT("System\\StorageManager\\FATFS\\")
#define REPLSTORE_KEY TEXT("System\\StorageManager\\Filters\\fsreplxfilt\\")
#define BROWSER_CACHE_KEY                                                                          \
    TEXT("SOFTWARE\\Microsoft\\Windows\\Current Version\\Internet "                                \
         "Settings\\5.0\\Cache\\Content\\")
#define CAB_COMMAND_KEY TEXT("cabfile\\Shell\\open\\command")
#define ASYNCMAC_KEY TEXT("Comm\\AsyncMac1\\Parms\\")
// HKEY_CURRENT_USER: the browser's "Cache", "History" and "Cookies" folders.
#define BROWSER_FOLDERS_KEY                                                                        \
    TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\shell Folders\\")

// Reads the display page's two values ("limit" and "Animate") into their copies.
void ReadDisplayPageValues();

void LoadDefaultRegistryInfo();
void RevertToDefaultRegistryKeys();
void StepGlyphCacheLimit(int slot, BOOL up);
void ToggleAnimation(int slot);
void ToggleStorageOption(int slot, int row, BYTE* redraw);
void ToggleExtrasOption(int slot, int row, BYTE* redraw);

// Browser files on a storage card.
void MoveIETempFilesToStorage(BOOL toCard);
void DeleteBrowserFiles();
// Deletes every file below the folder, recursively, but for names that begin
// with a dot; the folders stay. Never leaves the folder: a symbolic link in
// it is removed as a link, and a folder the device refuses (outside its
// root) or a path too long for the buffer deletes nothing.
void DeleteFolderContents(const WCHAR* folder);

// Memory recovery. Tasks whose exe name contains one of these are never closed.
#define NEVER_CLOSE_COUNT 5
extern const WCHAR NeverCloseList[NEVER_CLOSE_COUNT][256];
void CloseAllApps(int slot);
// The result text into message (256 units): "String44ZT", a space, the freed
// megabytes with three decimals (0 for a negative figure), "String45ZT".
void FormatFreedMessage(double freed, WCHAR* message);
double ProgramMemoryInUse();
double StorageMemoryInUse();
// Bytes in all heap blocks of the process; 0 when it cannot be walked or has
// more than 4000 blocks.
DWORD ProcessHeapBytes(DWORD processId);
