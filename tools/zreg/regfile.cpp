/*
 * Reads registry keys and values and converts them to and from REGEDIT4 text. Export walks a key
 * tree depth first: ExportKey writes a bracketed section per key, formats each value with
 * ValueLine (quoted string, dword:, hex: or hex(type):), then recurses into every sub-key it can
 * open. Import runs in two passes: Parse turns the whole text into a list of Operation records and
 * fails before any registry call is made, then ImportText applies them in order. While applying,
 * it keeps one open key handle that each section header replaces and each value line writes to.
 * ReadValues and ReadSubKeyNames serve both export and the command-line tool.
 */
#include "regfile.h"

#include "winreg.h"
#include "wstr.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace zreg {
namespace {

// One root key with the two spellings ParseKeyPath accepts; `full` is also the name written into
// exported section headers and fullName.
struct RootName {
    HKEY key;
    const char* full;
    const char* shortName;
};

const RootName kRoots[] = {
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
};

// Buffer size in characters for value names passed to RegEnumValue; the size argument is reset
// before each call because the call overwrites it with the name's length.
constexpr DWORD kMaxValueName = 16384;
// After every 25 bytes HexBytes breaks the line with a trailing backslash, which LogicalLines
// joins back together on import.
constexpr int kHexBytesPerLine = 25;

// Both sides are converted to UTF-16 and compared with _wcsicmp, so "hklm" matches "HKLM".
bool SameNoCase(const std::string& a, const char* b) {
    return _wcsicmp(WideFromUtf8(a).c_str(), WideFromUtf8(b).c_str()) == 0;
}

// Strips spaces, tabs and carriage returns from both ends, which lets files with CRLF line ends
// parse; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Backslash and double quote are the only escapes of the format.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Reads the bytes as UTF-16 code units; an odd trailing byte is dropped, so 5 bytes give 2 units.
std::u16string TextOf(const std::vector<BYTE>& data) {
    std::u16string text(data.size() / 2, u'\0');
    if (!text.empty())
        std::memcpy(text.data(), data.data(), text.size() * 2);
    return text;
}

// Appends one terminating zero unit, the layout REG_SZ data has: "ab" gives 6 bytes, the last two
// zero.
std::vector<BYTE> BytesOf(const std::u16string& text) {
    std::vector<BYTE> data((text.size() + 1) * 2, 0);
    std::memcpy(data.data(), text.c_str(), text.size() * 2);
    return data;
}

// A REG_SZ that a quoted string gives back byte for byte.
bool IsPlainString(const Value& value, std::string* utf8) {
    // An even, non-empty size keeps every byte in TextOf and makes back() below valid.
    if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0)
        return false;
    std::u16string text = TextOf(value.data);
    // Without a terminating zero a quoted string would gain one on import, so such values fall
    // through to hex(1):.
    if (text.back() != 0)
        return false;
    text.pop_back();
    // Embedded zeros and line breaks cannot stand inside one quoted line; the length-3 constructor
    // keeps the leading zero unit that a plain literal would end at.
    if (text.find_first_of(std::u16string(u"\0\r\n", 3)) != std::u16string::npos)
        return false;
    *utf8 = Utf8FromWide(text);
    // Round trip: if UTF-8 conversion changed the text, the value is written as hex rather than as
    // a string.
    return WideFromUtf8(*utf8) == text; // no lone surrogates
}

// Lowercase two-digit bytes joined by commas; the separator before bytes 25, 50, … becomes ",\"
// plus a newline and a two-space indent. Empty data gives an empty string.
std::string HexBytes(const std::vector<BYTE>& data) {
    std::string out;
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += i % kHexBytesPerLine == 0 ? ",\\\n  " : ",";
        std::snprintf(byte, sizeof byte, "%02x", data[i]);
        out += byte;
    }
    return out;
}

// The unnamed (default) value is written as @. A DWORD is written as dword: only when it holds
// exactly 4 bytes, so REG_DWORD 255 gives dword:000000ff and any other size falls to hex(4):.
std::string ValueLine(const Value& value) {
    std::string line = value.name.empty() ? "@" : Quote(Utf8FromWide(value.name));
    line += "=";
    std::string text;
    if (IsPlainString(value, &text)) {
        line += Quote(text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number;
        std::memcpy(&number, value.data.data(), 4);
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", number);
        line += digits;
    } else if (value.type == REG_BINARY) {
        line += "hex:" + HexBytes(value.data);
    } else {
        char prefix[24];
        // The type is printed in hex, so REG_EXPAND_SZ (2) becomes hex(2):.
        std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
        line += prefix + HexBytes(value.data);
    }
    return line + "\n";
}

// Recurses depth first, visiting sub-keys in the order ReadSubKeyNames returns them; read failures
// are not reported, and whatever was read is written.
void ExportKey(HKEY key, const std::string& name, bool isRoot, std::string* text) {
    std::vector<Value> values;
    ReadValues(key, &values);
    // A root key without values gets no section of its own; every other key gets a header even
    // when empty, so import recreates empty keys too.
    if (!isRoot || !values.empty()) {
        *text += "\n[" + name + "]\n";
        for (const auto& value : values)
            *text += ValueLine(value);
    }
    std::vector<std::u16string> subKeys;
    ReadSubKeyNames(key, &subKeys);
    for (const auto& sub : subKeys) {
        HKEY child = nullptr;
        // A sub-key that cannot be opened is skipped together with its whole subtree.
        if (RegOpenKeyEx(key, sub.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS)
            continue;
        ExportKey(child, name + "\\" + Utf8FromWide(sub), false, text);
        RegCloseKey(child);
    }
}

// --- Import ---

struct Operation {
    // One parsed change; `line` is the first physical line of its logical line and is used in
    // ImportText's error text. `value` is filled only for value operations.
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue } kind;
    KeyPath key;
    Value value;
    int line;
};

// Reads a quoted string at `pos` (which holds the opening quote); on return
// `pos` is past the closing quote.
bool ParseQuoted(const std::string& line, size_t* pos, std::string* out) {
    // A backslash before anything other than a backslash or a quote is kept literally. Returns
    // false when no closing quote follows; for "a\"b" at 0 it yields a"b and leaves pos at 6.
    out->clear();
    for (size_t i = *pos + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"'))
            c = line[++i];
        out->push_back(c);
    }
    return false;
}

// Blanks are removed first, then every comma-separated item must be one or two hex digits: "0a,
// ff" gives {0x0a, 0xff}. Empty text gives empty data and succeeds.
bool ParseHexBytes(const std::string& text, std::vector<BYTE>* data) {
    data->clear();
    std::string cleaned;
    for (char c : text) {
        if (c != ' ' && c != '\t')
            cleaned.push_back(c);
    }
    if (cleaned.empty())
        return true;
    std::stringstream parts(cleaned);
    std::string part;
    while (std::getline(parts, part, ',')) {
        if (part.empty() || part.size() > 2 ||
            part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        data->push_back(static_cast<BYTE>(std::stoul(part, nullptr, 16)));
    }
    // getline yields no final empty item, so a trailing comma is caught here instead.
    return cleaned.back() != ',';
}

// "-" marks a value deletion. Otherwise the kind is set, and the text must be exactly one quoted
// string, dword: with 1 to 8 hex digits (so stoul cannot exceed a DWORD), hex:, or hex(type):.
bool ParseData(const std::string& text, Operation* op) {
    Value& value = op->value;
    if (text == "-") {
        op->kind = Operation::kDeleteValue;
        return true;
    }
    op->kind = Operation::kSetValue;
    if (!text.empty() && text[0] == '"') {
        size_t pos = 0;
        std::string utf8;
        if (!ParseQuoted(text, &pos, &utf8) || pos != text.size())
            return false;
        value.type = REG_SZ;
        value.data = BytesOf(WideFromUtf8(utf8));
        return true;
    }
    if (text.compare(0, 6, "dword:") == 0) {
        std::string digits = text.substr(6);
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        DWORD number = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
        value.type = REG_DWORD;
        value.data.assign(4, 0);
        std::memcpy(value.data.data(), &number, 4);
        return true;
    }
    if (text.compare(0, 4, "hex:") == 0) {
        value.type = REG_BINARY;
        return ParseHexBytes(text.substr(4), &value.data);
    }
    if (text.compare(0, 4, "hex(") == 0) {
        // The type is the text between "hex(" and the first "):"; a missing "):" or an empty type
        // fails.
        size_t close = text.find("):");
        std::string type = close == std::string::npos ? "" : text.substr(4, close - 4);
        if (type.empty() || type.size() > 8 ||
            type.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        value.type = static_cast<DWORD>(std::stoul(type, nullptr, 16));
        return ParseHexBytes(text.substr(close + 2), &value.data);
    }
    return false;
}

// Splits the text into logical lines: a line that ends with a backslash
// continues on the next one.
std::vector<std::pair<int, std::string>> LogicalLines(const std::string& text) {
    std::vector<std::pair<int, std::string>> lines;
    std::stringstream in(text);
    std::string raw;
    int number = 0;
    bool continuing = false;
    while (std::getline(in, raw)) {
        ++number;
        std::string line = Trim(raw);
        if (continuing) {
            lines.back().second += line;
        } else {
            lines.push_back({number, line});
        }
        std::string& last = lines.back().second;
        continuing = !last.empty() && last.back() == '\\' && last[0] != '[';
        if (continuing)
            last.pop_back();
    }
    return lines;
}

// Converts a UTF-16LE file (with its byte-order mark) to UTF-8; strips a
// UTF-8 byte-order mark.
std::string AsUtf8(const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        return Utf8FromWide(wide);
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return bytes.substr(3);
    return bytes;
}

// The first line that is neither blank nor a ';' comment must be a header. `inKey` turns false
// after a [-…] section, so value lines under a deleted key are rejected. `current` supplies the
// key path for the following value lines.
bool Parse(const std::string& text, std::vector<Operation>* ops, std::string* error) {
    bool headerSeen = false;
    bool inKey = false;
    KeyPath current;
    for (const auto& [number, line] : LogicalLines(AsUtf8(text))) {
        auto fail = [&, n = number](const std::string& what) {
            *error = "line " + std::to_string(n) + ": " + what;
            return false;
        };
        if (line.empty() || line[0] == ';')
            continue;
        if (!headerSeen) {
            if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00")
                return fail("not a REGEDIT4 file");
            headerSeen = true;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("unclosed key name");
            // A leading '-' inside the brackets, as in [-HKCU\X], deletes the key.
            std::string name = line.substr(1, line.size() - 2);
            bool remove = !name.empty() && name[0] == '-';
            Operation op{remove ? Operation::kDeleteKey : Operation::kCreateKey, {}, {}, number};
            if (!ParseKeyPath(remove ? name.substr(1) : name, &op.key))
                return fail("unknown root key");
            // ParseKeyPath already strips trailing backslashes, so this catches an empty sub-key
            // (find_first_not_of on an empty string gives npos), which is the root itself.
            if (remove && op.key.subKey.find_first_not_of(u'\\') == std::u16string::npos)
                return fail("a root key cannot be deleted");
            inKey = !remove;
            current = op.key;
            ops->push_back(op);
            continue;
        }
        if (!inKey)
            return fail("value outside a key");
        Operation op{Operation::kSetValue, current, {}, number};
        size_t pos = 0;
        std::string name;
        // '@' is the default value, whose name stays empty.
        if (line[0] == '@') {
            pos = 1;
        } else if (line[0] != '"' || !ParseQuoted(line, &pos, &name)) {
            return fail("bad value name");
        }
        op.value.name = WideFromUtf8(name);
        // Blanks are allowed on both sides of '='.
        std::string rest = Trim(line.substr(pos));
        if (rest.empty() || rest[0] != '=')
            return fail("missing '='");
        if (!ParseData(Trim(rest.substr(1)), &op))
            return fail("bad value data");
        ops->push_back(op);
    }
    if (!headerSeen) {
        *error = "empty file";
        return false;
    }
    return true;
}

} // namespace

// The root is the text before the first backslash, or the whole text when there is none. Trailing
// backslashes are removed from the rest, so "hkcu\Software\" gives subKey "Software" and fullName
// "HKEY_CURRENT_USER\Software", always with the long root name.
bool ParseKeyPath(const std::string& text, KeyPath* key) {
    size_t cut = text.find('\\');
    std::string rootName = text.substr(0, cut);
    std::string rest = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    for (const auto& root : kRoots) {
        if (SameNoCase(rootName, root.full) || SameNoCase(rootName, root.shortName)) {
            key->root = root.key;
            key->subKey = WideFromUtf8(rest);
            key->fullName = std::string(root.full) + (rest.empty() ? "" : "\\" + rest);
            return true;
        }
    }
    return false;
}

// Makes two calls per index: the first, with no data buffer, learns the size, and the second reads
// into a buffer of that size. Any result other than success or the end of the list returns false,
// keeping the values already read.
bool ReadValues(HKEY key, std::vector<Value>* values) {
    values->clear();
    std::vector<WCHAR> name(kMaxValueName);
    for (DWORD index = 0;; ++index) {
        Value value;
        DWORD nameSize = kMaxValueName, dataSize = 0;
        LONG rc = RegEnumValue(key, index, name.data(), &nameSize, nullptr, &value.type, nullptr,
                               &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        value.data.assign(dataSize, 0);
        nameSize = kMaxValueName;
        rc = RegEnumValue(key, index, name.data(), &nameSize, nullptr, &value.type,
                          value.data.data(), &dataSize);
        if (rc != ERROR_SUCCESS)
            return false;
        value.name.assign(name.data(), nameSize);
        values->push_back(value);
    }
}

// Names go through a 256-character buffer; any error at an index ends the list with false, keeping
// the names read so far.
bool ReadSubKeyNames(HKEY key, std::vector<std::u16string>* names) {
    names->clear();
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
        DWORD size = 256;
        LONG rc = RegEnumKeyEx(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        names->push_back(std::u16string(name, size));
    }
}

// Unlisted types are shown by decimal number, for example REG_TYPE_12.
std::string TypeName(DWORD type) {
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case REG_MULTI_SZ:
        return "REG_MULTI_SZ";
    case REG_QWORD:
        return "REG_QWORD";
    default:
        return "REG_TYPE_" + std::to_string(type);
    }
}

// REG_SZ and REG_EXPAND_SZ stop at the first zero unit. REG_MULTI_SZ drops trailing zeros and
// shows inner ones as \0, so a, 0, b, 0, 0 becomes "a\0b". Other types become space-separated hex
// bytes.
std::string DataAsText(const Value& value) {
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number;
        std::memcpy(&number, value.data.data(), 4);
        return std::to_string(number);
    }
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ) {
        std::u16string text = TextOf(value.data);
        if (value.type != REG_MULTI_SZ)
            return Utf8FromWide(std::u16string_view(text.c_str()));
        while (!text.empty() && text.back() == 0)
            text.pop_back();
        std::string out;
        for (char16_t c : text)
            out += c == 0 ? std::string("\\0") : Utf8FromWide(std::u16string(1, c));
        return out;
    }
    std::string out;
    char byte[4];
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(byte, sizeof byte, "%02x", value.data[i]);
        out += (i ? " " : "") + std::string(byte);
    }
    return out;
}

// An empty sub-key marks the root for ExportKey. Text is only appended; the caller writes the
// REGEDIT4 header.
bool ExportTree(const KeyPath& key, std::string* text) {
    HKEY open = nullptr;
    if (RegOpenKeyEx(key.root, key.subKey.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS)
        return false;
    ExportKey(open, key.fullName, key.subKey.empty(), text);
    RegCloseKey(open);
    return true;
}

// Nothing is touched until Parse succeeds. After that, a failed call stops the import with earlier
// operations already applied. Deleting a key or value that does not exist counts as success.
bool ImportText(const std::string& text, std::string* error) {
    std::vector<Operation> ops;
    if (!Parse(text, &ops, error))
        return false;
    HKEY current = nullptr;
    auto closeCurrent = [&] {
        if (current != nullptr)
            RegCloseKey(current);
        current = nullptr;
    };
    for (const auto& op : ops) {
        LONG rc = ERROR_SUCCESS;
        switch (op.kind) {
        case Operation::kCreateKey:
            closeCurrent();
            rc = RegCreateKeyEx(op.key.root, op.key.subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &current, nullptr);
            break;
        case Operation::kDeleteKey:
            closeCurrent();
            rc = RegDeleteKey(op.key.root, op.key.subKey.c_str());
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
            break;
        case Operation::kSetValue:
            rc = RegSetValueEx(current, op.value.name.c_str(), 0, op.value.type,
                               op.value.data.data(), static_cast<DWORD>(op.value.data.size()));
            break;
        case Operation::kDeleteValue:
            rc = RegDeleteValue(current, op.value.name.c_str());
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
            break;
        }
        if (rc != ERROR_SUCCESS) {
            closeCurrent();
            *error = "line " + std::to_string(op.line) + ": registry error " + std::to_string(rc);
            return false;
        }
    }
    closeCurrent();
    return true;
}

} // namespace zreg
