// Registry reads for the tweaks that take a value only when it is well
// formed, so a damaged setting never turns into a value the program writes.
#pragma once

#include "windows.h"

// A REG_DWORD of exactly four bytes into *value; any other type or size, or
// a missing value, leaves *value as it is. True when *value was taken.
BOOL ReadDwordSetting(HKEY root, LPCWSTR key, LPCWSTR name, DWORD* value);

// A REG_SZ into text (capacity MAX_PATH units); a text without terminator
// ends where its data ends. A text longer than MAX_PATH - 1 units is cut to
// that length with `cut`, and left out without. Any other type, or a missing
// value, leaves text as it is.
enum TextSetting { TEXT_MISSING, TEXT_READ, TEXT_TOO_LONG };
TextSetting ReadTextSetting(HKEY root, LPCWSTR key, LPCWSTR name, WCHAR* text, BOOL cut);

// Stores a DWORD, or a text with its terminator ((length + 1) * 2 bytes);
// FALSE when the registry refused it.
BOOL WriteDwordSetting(HKEY root, LPCWSTR key, LPCWSTR name, DWORD value);
BOOL WriteTextSetting(HKEY root, LPCWSTR key, LPCWSTR name, const WCHAR* text);
