// The browser's files: its cache folder moved to a storage card and back,
// and its cached pages, history and cookies deleted.
//
// Deleting finds the folder through the device's route once and then works
// relative to each folder's descriptor, so it never leaves the folder it was
// given: links are removed as links, a folder outside the device is refused
// by the route, and a path that does not fit its buffer is logged and left
// alone rather than cut into another path.
#include "tuning/regvalues.h"
#include "tuning/tweaks.h"

#include "device_files.h"
#include "projects.h"
#include "support.h"
#include "wstr.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Units of the new cache path, terminator included.
const size_t CardPathUnits = 255;

bool IsStorageCard(const WCHAR* name) {
    return wcsstr(name, TEXT("storage")) != nullptr || wcsstr(name, TEXT("Storage")) != nullptr;
}

// The first card whose folder name says it is a storage card, into cardName.
bool FindStorageCard(WCHAR* cardName) {
    WIN32_FIND_DATA card;
    memset(&card, 0, sizeof(card));
    HANDLE find = FindFirstFlashCard(&card);
    if (find == INVALID_HANDLE_VALUE) {
        DebugLog(1, TEXT("INVALID_HANDLE_VALUE"));
        return false;
    }
    bool found = false;
    do {
        card.cFileName[MAX_PATH - 1] = 0;
        if (IsStorageCard(card.cFileName)) {
            DebugLog(1, TEXT("storage path: %s"), card.cFileName);
            StringCchCopy(cardName, MAX_PATH, card.cFileName);
            found = true;
            break;
        }
        DebugLog(1, TEXT("non storage path: %s"), card.cFileName);
    } while (FindNextFlashCard(find, &card));
    CloseHandle(find);
    return found;
}

// The last component of a path: from its last character back to the
// nearest backslash. The last character is always taken, so a trailing
// backslash stays part of it; the first character is never looked at.
void LastComponent(const WCHAR* path, WCHAR* component) {
    WCHAR reversed[MAX_PATH];
    size_t length = wcsnlen(path, MAX_PATH - 1);
    size_t n = 0;
    if (length > 0) {
        reversed[n++] = path[length - 1];
        for (size_t i = length - 1; i-- > 1;) {
            if (path[i] == TEXT('\\'))
                break;
            reversed[n++] = path[i];
        }
    }
    reversed[n] = 0;
    DebugLog(1, TEXT("p2 %s"), reversed);
    for (size_t i = 0; i < n; i++)
        component[i] = reversed[n - 1 - i];
    component[n] = 0;
    DebugLog(1, TEXT("p3 %s"), component);
}

// folder + "\" + name into path (MAX_PATH units); false when it does not fit.
bool JoinPath(const WCHAR* folder, const WCHAR* name, WCHAR* path) {
    size_t folderLength = wcsnlen(folder, MAX_PATH);
    size_t nameLength = wcsnlen(name, MAX_PATH);
    if (folderLength + 1 + nameLength > MAX_PATH - 1)
        return false;
    memcpy(path, folder, folderLength * sizeof(WCHAR));
    path[folderLength] = TEXT('\\');
    memcpy(path + folderLength + 1, name, nameLength * sizeof(WCHAR));
    path[folderLength + 1 + nameLength] = 0;
    return true;
}

// Logs the folder's pattern; false (nothing to be deleted there) when the
// pattern does not fit its buffer.
bool StartFolder(const WCHAR* folder) {
    WCHAR pattern[MAX_PATH];
    if (!JoinPath(folder, TEXT("*"), pattern)) {
        DebugLog(1, TEXT("delete from: path too long, nothing deleted [%s]"), folder);
        return false;
    }
    DebugLog(1, TEXT("delete from %s"), pattern);
    return true;
}

// The attributes the device's file listing would give the entry.
DWORD AttributesOf(const char* name, const struct stat& status) {
    DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.')
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// Deletes the files below one open folder, whose device path is `folder`.
// Every entry is worked on relative to the folder's descriptor, as itself:
// a link is removed as a link, and a sub-folder is entered only when it is a
// real folder, so the walk never leaves the folder it was given. Each entry
// is dealt with as the folder is read, with the description the reading
// gave it: one look at each file, as a plain walk of the tree takes.
void DeleteEntries(const device::UniqueFd& opened, const WCHAR* folder) {
    device::VisitEntriesAt(opened, [&](const char* entryName, const struct stat& status) {
        std::u16string wide = WideFromUtf8(entryName);
        if (wide.size() >= MAX_PATH)
            return; // no device name is that long
        const WCHAR* name = wide.c_str();
        DebugLog(1, TEXT("name %s %x %d"), name, AttributesOf(entryName, status),
                 (int)status.st_size);
        WCHAR path[MAX_PATH];
        if (S_ISDIR(status.st_mode)) {
            if (!JoinPath(folder, name, path)) {
                DebugLog(1, TEXT("szDirName too long, skipped [%s]"), name);
                return;
            }
            DebugLog(1, TEXT("szDirName %s"), path);
            device::UniqueFd sub;
            if (StartFolder(path) && device::OpenSubFolder(opened, entryName, &sub))
                DeleteEntries(sub, path);
        } else if (name[0] == TEXT('.')) {
            DebugLog(1, TEXT("file.."));
        } else {
            DebugLog(1, TEXT("file name to delete %s"), name);
            if (!JoinPath(folder, name, path)) {
                DebugLog(1, TEXT("delete: path too long, skipped [%s]"), name);
                return;
            }
            DebugLog(1, TEXT("delete %s"), path);
            // A file that cannot go (read-only, in use) stays, unreported.
            device::DeleteVisitedFileAt(opened, entryName, status);
        }
    });
}

// One browser folder value; a missing, empty or over-long one gives nothing.
void DeleteBrowserFolder(LPCWSTR valueName) {
    WCHAR folder[MAX_PATH];
    memset(folder, 0, sizeof(folder));
    if (ReadTextSetting(HKEY_CURRENT_USER, BROWSER_FOLDERS_KEY, valueName, folder, FALSE) !=
        TEXT_READ)
        return;
    if (folder[0] != 0)
        DeleteFolderContents(folder);
}

} // namespace

Outcome MoveIETempFilesToStorage(BOOL toCard) {
    Outcome outcome;
    DebugLog(1, TEXT("+MoveIETempFilesToStorage call."));
    WCHAR cache[MAX_PATH];
    memset(cache, 0, sizeof(cache));
    if (!toCard) {
        // Back to the folder saved at the first start, whatever card path
        // was written since.
        ReadTextSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("storperfCache"), cache, TRUE);
        DebugLog(1, TEXT("default loc %s"), cache);
        outcome.notSaved =
            !WriteTextSetting(HKEY_CURRENT_USER, BROWSER_FOLDERS_KEY, TEXT("Cache"), cache);
        DebugLog(1, TEXT("-MoveIETempFilesToStorage done."));
        return outcome;
    }

    WCHAR cardPath[MAX_PATH];
    if (!FindStorageCard(cardPath)) {
        DebugLog(1, TEXT("-MoveIETempFilesToStorage done."));
        outcome.refused = true;
        outcome.noticeKey = TEXT("String37ZT");
        return outcome;
    }

    // A saved folder too long for its buffer has no trustworthy last
    // component: nothing is written.
    if (ReadTextSetting(HKEY_LOCAL_MACHINE, ProductKey, TEXT("storperfCache"), cache, FALSE) ==
        TEXT_TOO_LONG) {
        DebugLog(1, TEXT("-MoveIETempFilesToStorage done."));
        outcome.refused = true;
        return outcome;
    }
    DebugLog(1, TEXT("p1 %s"), cache);
    WCHAR component[MAX_PATH];
    LastComponent(cache, component);

    size_t cardLength = wcsnlen(cardPath, MAX_PATH - 1);
    bool needsSeparator =
        (cardLength == 0 || cardPath[cardLength - 1] != TEXT('\\')) && component[0] != TEXT('\\');
    if (needsSeparator && cardLength + 1 < MAX_PATH)
        cardPath[cardLength++] = TEXT('\\');
    cardPath[cardLength] = 0;
    DebugLog(1, TEXT("p4 %s"), cardPath);

    // Card folder and component must fit the path buffer whole; a cut path
    // would name another folder, so then the cache stays where it is.
    size_t componentLength = wcsnlen(component, MAX_PATH - 1);
    if (cardLength + componentLength > CardPathUnits - 1) {
        DebugLog(1, TEXT("tmpstorageloc too long [%d] %s%s"), (int)(cardLength + componentLength),
                 cardPath, component);
        DebugLog(1, TEXT("-MoveIETempFilesToStorage done."));
        outcome.refused = true;
        return outcome;
    }
    WCHAR location[CardPathUnits];
    memcpy(location, cardPath, cardLength * sizeof(WCHAR));
    memcpy(location + cardLength, component, componentLength * sizeof(WCHAR));
    location[cardLength + componentLength] = 0;
    DebugLog(1, TEXT("tmpstorageloc %s"), location);
    outcome.notSaved =
        !WriteTextSetting(HKEY_CURRENT_USER, BROWSER_FOLDERS_KEY, TEXT("Cache"), location);
    DebugLog(1, TEXT("-MoveIETempFilesToStorage done."));
    return outcome;
}

void DeleteBrowserFiles() {
    DeleteBrowserFolder(TEXT("Cache"));
    DeleteBrowserFolder(TEXT("History"));
    DeleteBrowserFolder(TEXT("Cookies"));
}

void DeleteFolderContents(const WCHAR* folder) {
    if (!StartFolder(folder))
        return;
    device::UniqueFd opened;
    if (device::OpenFolder(folder, &opened))
        DeleteEntries(opened, folder);
}
