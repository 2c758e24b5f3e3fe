// Storage cards of the device: the folders of the root that stand for cards.
#pragma once

#include "winbase.h"

// The cards in the order the device profile names them. Each record holds a
// card's folder name ("Storage Card", no backslashes) in cFileName and
// FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY as its attributes. A
// profile entry whose folder is missing, is a file or is a symbolic link is
// no card. INVALID_HANDLE_VALUE (ERROR_NO_MORE_FILES) when there is none.
// The handle is closed with CloseHandle.
HANDLE FindFirstFlashCard(LPWIN32_FIND_DATA data);
// The next card; FALSE with ERROR_NO_MORE_FILES after the last.
BOOL FindNextFlashCard(HANDLE find, LPWIN32_FIND_DATA data);
