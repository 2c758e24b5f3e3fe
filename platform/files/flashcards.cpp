// Storage cards: the root folders that the device profile names as cards,
// enumerated like a folder search.
#include "projects.h"

#include "device.h"
#include "handles.h"
#include "wstr.h"

#include <sys/stat.h>
#include <vector>

namespace {

struct CardFind : platform::KernelObject {
    std::vector<WIN32_FIND_DATA> cards;
    size_t next = 0;
};

// A card is a real folder directly below root/: a file or a link (which
// could lead anywhere) in its place is no card.
bool IsCardFolder(const std::u16string& name) {
    if (name.empty() || name.size() >= MAX_PATH || name.find_first_of(u"\\/") != name.npos ||
        name == u"." || name == u"..")
        return false;
    struct stat st {};
    std::filesystem::path host = device::RootFolder() / Utf8FromWide(name);
    return ::lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

HANDLE FindFirstFlashCard(LPWIN32_FIND_DATA data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_unique<CardFind>();
    for (const std::u16string& name : device::GetProfile().storageCards) {
        if (!IsCardFolder(name))
            continue;
        WIN32_FIND_DATA card{};
        card.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
        StringCchCopy(card.cFileName, MAX_PATH, name.c_str());
        find->cards.push_back(card);
    }
    if (find->cards.empty()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return INVALID_HANDLE_VALUE;
    }
    *data = find->cards[0];
    find->next = 1;
    return platform::AddHandle(std::move(find));
}

BOOL FindNextFlashCard(HANDLE handle, LPWIN32_FIND_DATA data) {
    auto* find = platform::LookupHandleAs<CardFind>(handle);
    if (find == nullptr || data == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (find->next >= find->cards.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    *data = find->cards[find->next++];
    return TRUE;
}
