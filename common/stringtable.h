// The localized string table: the user-interface texts of the programs, read
// from one UTF-16LE file per language and looked up by key.
//
// A string file holds entries of the form <i n="KEY">text</i>; everything else
// in it is ignored. The table is loaded once while the program starts and
// kept until it ends.
#pragma once

#include "wintypes.h"

// The loaded table. Written only by LoadStringTable and FreeStringTable.
struct StringTableRecord {
    // The whole file as wide characters followed by a zero; nullptr when no
    // file could be loaded.
    WCHAR* text;
    // Low 8 bits of the device's language identifier at load time.
    BYTE language;
};
extern StringTableRecord StringTable;

// Loads "<folder>strings\strings.<code>.xml" for the device language (en, de
// or nl; Czech reads the English file), else "<folder>strings\strings.def.xml".
// `folder` is a device path ending in a backslash, normally the installation
// folder. A table loaded before is replaced. Returns TRUE when a file was read;
// with none, every lookup returns the empty text.
BOOL LoadStringTable(const WCHAR* folder);
// Releases the table; later lookups return the empty text.
void FreeStringTable();

// The text stored for `key`, cut to `maxLength` characters (callers pass 255);
// the empty text when the key or the table is missing. The result lives in a
// buffer of the calling thread that the thread's next lookup overwrites, so
// copy it at once. Lookups from several threads do not disturb each other.
const WCHAR* GetString(const WCHAR* key, int maxLength);
