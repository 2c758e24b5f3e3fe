// Registry paths, values as text, and the REGEDIT4 ".reg" format: export of
// key trees and import of such files.
//
// Files are written as UTF-8. A string value is written as a quoted string
// only when that gives back its exact bytes (a terminated UTF-16 text without
// line breaks); every other value is written as hex(type): with its raw
// bytes, so an export imports back to the same registry.
#pragma once

#include "wintypes.h"

#include <string>
#include <vector>

namespace zreg {

// A key named on the command line: "HKLM\Software\Morquill\Zestaro" or
// "HKEY_LOCAL_MACHINE\...". False when the root is unknown.
struct KeyPath {
    HKEY root = nullptr;
    std::u16string subKey; // without the root
    std::string fullName;  // "HKEY_LOCAL_MACHINE\Software\..." as given
};
bool ParseKeyPath(const std::string& text, KeyPath* key);

struct Value {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// All values of an open key and the names of its sub-keys, in name order.
bool ReadValues(HKEY key, std::vector<Value>* values);
bool ReadSubKeyNames(HKEY key, std::vector<std::u16string>* names);

// The value's data for a person: text, a DWORD in decimal, bytes in hex.
std::string DataAsText(const Value& value);
std::string TypeName(DWORD type);

// Appends the REGEDIT4 sections of the key and all its sub-keys to `text`.
// False when the key does not exist.
bool ExportTree(const KeyPath& key, std::string* text);

// Applies a .reg text (REGEDIT4, or the version 5 header). The whole text is
// checked first: on a malformed line nothing is changed and `error` names
// the line. Returns false on a malformed text or a failed registry call.
bool ImportText(const std::string& text, std::string* error);

} // namespace zreg
