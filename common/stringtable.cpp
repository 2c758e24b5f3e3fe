#include "stringtable.h"

#include "device_files.h"
#include "winbase.h"
#include "wstr.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>

StringTableRecord StringTable = {nullptr, 0};

namespace {

// Guards StringTable: Benchmark looks texts up from its user-interface thread
// and its page worker, and the table may be freed at exit while a worker runs.
std::mutex tableMutex;

// A string file larger than this is not a string file of the suite.
constexpr size_t kMaxStringFileBytes = 64 * 1024 * 1024;

// Capacity of the search pattern and of each thread's result, in characters.
constexpr size_t kBufferChars = 512;

// Reads a whole string file as raw UTF-16LE. Returns the text with a zero
// wide character after it, or nullptr when the file cannot be read. An odd
// trailing byte (half a character) is dropped.
WCHAR* LoadStringFile(const WCHAR* devicePath) {
    std::vector<unsigned char> bytes;
    if (!device::ReadWholeFile(devicePath, &bytes, kMaxStringFileBytes))
        return nullptr;
    size_t chars = bytes.size() / sizeof(WCHAR);
    WCHAR* text = new (std::nothrow) WCHAR[chars + 1];
    if (text == nullptr)
        return nullptr;
    if (chars > 0)
        std::memcpy(text, bytes.data(), chars * sizeof(WCHAR));
    text[chars] = 0;
    return text;
}

// Language code of a file name for the low byte of a language identifier.
const WCHAR* LanguageCode(BYTE language) {
    switch (language) {
    case 0x09: // English
    case 0x05: // Czech: no Czech file, English instead
        return u"en";
    case 0x07: // German
        return u"de";
    case 0x13: // Dutch
        return u"nl";
    default:
        return u""; // names "strings..xml", which is never installed
    }
}

} // namespace

BOOL LoadStringTable(const WCHAR* folder) {
    if (folder == nullptr)
        folder = u"";
    BYTE language = static_cast<BYTE>(GetSystemDefaultLangID() & 0xFF);

    // A path that does not fit is not tried: cut, it would name another file.
    WCHAR path[MAX_PATH];
    WCHAR* text = nullptr;
    if (SUCCEEDED(StringCchPrintf(path, MAX_PATH, u"%sstrings\\strings.%s.xml", folder,
                                  LanguageCode(language))))
        text = LoadStringFile(path);
    if (text == nullptr &&
        SUCCEEDED(StringCchPrintf(path, MAX_PATH, u"%sstrings\\strings.def.xml", folder)))
        text = LoadStringFile(path);

    std::lock_guard lock(tableMutex);
    delete[] StringTable.text;
    StringTable.text = text;
    StringTable.language = language;
    return text != nullptr;
}

void FreeStringTable() {
    std::lock_guard lock(tableMutex);
    delete[] StringTable.text;
    StringTable.text = nullptr;
}

const WCHAR* GetString(const WCHAR* key, int maxLength) {
    // One result buffer per thread: a lookup on the worker never overwrites
    // the text the user-interface thread is still copying, and the reverse.
    thread_local WCHAR result[kBufferChars];
    std::memset(result, 0, sizeof result);
    if (key == nullptr || maxLength <= 0)
        return result;

    // A key too long for the pattern cannot be matched whole; a cut pattern
    // would lose its closing quote and match another key.
    WCHAR pattern[kBufferChars];
    if (FAILED(StringCchPrintf(pattern, kBufferChars, u"<i n=\"%s\">", key)))
        return result;

    std::lock_guard lock(tableMutex);
    if (StringTable.text == nullptr)
        return result;
    const WCHAR* value = wcsstr(StringTable.text, pattern);
    if (value == nullptr)
        return result;
    value += wcslen(pattern);

    const WCHAR* end = wcsstr(value, u"</i>");
    size_t count = end != nullptr ? static_cast<size_t>(end - value) : wcslen(value);
    size_t limit = static_cast<size_t>(maxLength) < kBufferChars - 1
                       ? static_cast<size_t>(maxLength)
                       : kBufferChars - 1;
    if (count > limit)
        count = limit;
    std::memcpy(result, value, count * sizeof(WCHAR));
    return result;
}
