// System tweaks: the registry settings the display, storage and extras pages
// change, their saved originals, and memory recovery.
#pragma once

#include "windows.h"

#include "outcome.h"
#include "tuning/settings.h"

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

// The system's values are saved into the product key at the first start and
// put back by the restore command. The saving is false, and the restore's
// outcome notSaved, when the registry refused to read the saved values or to
// store one of them.
bool LoadDefaultRegistryInfo();
Outcome RevertToDefaultRegistryKeys();

// The glyph cache's limit as stored (0 when missing or malformed), and the
// four levels its slider steps through.
DWORD GlyphCacheLimit();
extern const DWORD GlyphCacheLevels[4];
// Position 0 to 3 of a limit on the slider; 0 (none stored) shows as 8192.
int GlyphCacheKnobIndex(DWORD limit);
// One level up or down from the level the slider shows; refused at the ends,
// notSaved when the registry refused the new level.
Outcome StepGlyphCacheLimit(bool up);

// Browser files on a storage card. Moving to a card is refused, with a
// notice when there is no card; notSaved when the registry refused the
// folder.
Outcome MoveIETempFilesToStorage(BOOL toCard);
void DeleteBrowserFiles();
// Deletes every file below the folder, recursively, but for names that begin
// with a dot; the folders stay. Never leaves the folder: a symbolic link in
// it is removed as a link, and a folder the device refuses (outside its
// root) or a path too long for the buffer deletes nothing.
void DeleteFolderContents(const WCHAR* folder);

// Memory recovery. Tasks whose exe name contains one of these are never closed.
#define NEVER_CLOSE_COUNT 5
extern const WCHAR NeverCloseList[NEVER_CLOSE_COUNT][256];
// What closing the applications freed: the memory in use before less that
// after (may be negative), and on a person's desktop the programs that were
// asked to close and still ran at the deadline.
struct Freed {
    double megabytes;
    int stillOpen;
};
// Closes every application that may be closed and waits for them, within a
// deadline.
Freed CloseAllApps();
// Program memory and the object store in use, in megabytes.
double MemoryInUse();
// Bytes in all heap blocks of the process; 0 when it cannot be walked or has
// more than 4000 blocks.
DWORD ProcessHeapBytes(DWORD processId);
