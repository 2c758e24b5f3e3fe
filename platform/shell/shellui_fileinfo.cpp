// SHGetFileInfo: small and large icons and type names of files.
#include "aygshell.h"
#include "device.h"
#include "device_files.h"
#include "gdi_objects.h"
#include "winbase.h"
#include "wstr.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

// 16 x 16 pictures, one letter a pixel: '.' see-through, k outline, w white,
// g grey, b blue, y yellow, o dark yellow.
const char* const kFilePicture[16] = {
    "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwwwwwwwkwk...", "..kwwwwwwwkkkk..",
    "..kwggggwwwwwk..", "..kwwwwwwwwwwk..", "..kwgggggggwwk..", "..kwwwwwwwwwwk..",
    "..kwggggggwwwk..", "..kwwwwwwwwwwk..", "..kwgggggggwwk..", "..kwwwwwwwwwwk..",
    "..kwwwwwwwwwwk..", "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..", "................",
};
// Same letter code as the file picture: a window with a blue title strip.
const char* const kProgramPicture[16] = {
    "................", ".kkkkkkkkkkkkkk.", ".kbbbbbbbbbbbbk.", ".kbbbbbbbbwbwbk.",
    ".kkkkkkkkkkkkkk.", ".kwwwwwwwwwwwwk.", ".kwggggggwwwwwk.", ".kwwwwwwwwwwwwk.",
    ".kwggggwwwwwwwk.", ".kwwwwwwwwwwwwk.", ".kwgggggggwwwwk.", ".kwwwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwk.", ".kkkkkkkkkkkkkk.", "................", "................",
};
const char* const kFolderPicture[16] = {
    "................", "................", ".kkkkk..........", ".kyyyykkkkkkkk..",
    ".kyyyyyyyyyyyk..", ".kkkkkkkkkkkkkk.", ".koyyyyyyyyyyyk.", ".koyyyyyyyyyyyk.",
    ".koyyyyyyyyyyyk.", ".koyyyyyyyyyyyk.", ".koyyyyyyyyyyyk.", ".koyyyyyyyyyyyk.",
    ".kkkkkkkkkkkkkk.", "................", "................", "................",
};
// The shortcut mark, laid over the bottom-left corner.
const char* const kArrowPicture[7] = {
    "kkkkkkk", "kwwwwwk", "kwbbbwk", "kwwbbwk", "kwbwbwk", "kwwwwwk", "kkkkkkk",
};

// Letters outside the palette, '.' among them, give 0; MakeFileIcon marks '.' see-through, so that
// colour never shows.
uint32_t PaletteColor(char c) {
    switch (c) {
    case 'k':
        return 0x303030;
    case 'w':
        return 0xFFFFFF;
    case 'g':
        return 0x909090;
    case 'b':
        return 0x2050C0;
    case 'y':
        return 0xF0D060;
    case 'o':
        return 0xC09830;
    }
    return 0;
}

// The order is also the value returned in iIcon: File 0, Program 1, Shortcut 2, Folder 3.
enum class Kind { File, Program, Shortcut, Folder };

// A shortcut is the file picture with the arrow copied over rows 9 to 15 and columns 0 to 6.
HICON MakeFileIcon(Kind kind, int size) {
    const char* const* picture = kind == Kind::Program  ? kProgramPicture
                                 : kind == Kind::Folder ? kFolderPicture
                                                        : kFilePicture;
    char cells[16][16];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            cells[y][x] = picture[y][x];
    if (kind == Kind::Shortcut)
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                cells[9 + y][x] = kArrowPicture[y][x];
    // Scaled by nearest cell: pixel (x, y) takes cell (x*16/size, y*16/size), so at size 32 each
    // cell fills 2 by 2 pixels, and at size 24 pixel 23 maps to cell 15.
    std::vector<uint32_t> pixels(size_t(size) * size);
    std::vector<uint8_t> opaque(size_t(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            char c = cells[y * 16 / size][x * 16 / size];
            pixels[size_t(y) * size + x] = PaletteColor(c);
            opaque[size_t(y) * size + x] = c != '.';
        }
    return gdi::MakeIcon(size, size, pixels.data(), opaque.data());
}

// Small icons are 16 pixels on a 96 dpi screen, 32 at 192 dpi; large icons twice that.
int IconSize(bool small) {
    // Worked out once, on the first call; at 144 dpi the base is 16 * 144 / 96 = 24, and a later
    // display change does not alter it.
    static int base = [] {
        int width = 0, height = 0;
        device::DisplaySize(&width, &height);
        return 16 * gdi::DisplayDpi(width, height) / 96;
    }();
    return small ? base : 2 * base;
}

// Case-insensitive suffix test; a string shorter than the suffix never matches.
bool EndsWithNoCase(const std::u16string& s, const char16_t* suffix) {
    size_t n = wcslen(suffix);
    return s.size() >= n && _wcsicmp(s.c_str() + s.size() - n, suffix) == 0;
}

} // namespace

// Returns 1 on success and 0 for a null path or info, a path that cannot be stat'ed, or an icon
// that could not be made; besides iIcon, only the fields asked for in flags are written.
DWORD_PTR SHGetFileInfo(LPCWSTR path, DWORD fileAttributes, SHFILEINFO* info, UINT, UINT flags) {
    if (!path || !info)
        return 0;
    // This copy, cut at MAX_PATH characters, feeds the extension test and the display name; the
    // stat uses the path as given.
    std::u16string name(path, wcsnlen(path, MAX_PATH));
    bool folder = false;
    // With SHGFI_USEFILEATTRIBUTES the file is never looked at, so a name that does not exist
    // still gets an icon and type.
    if (flags & SHGFI_USEFILEATTRIBUTES) {
        folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } else {
        struct stat status {};
        if (!device::StatFile(path, &status))
            return 0;
        folder = S_ISDIR(status.st_mode);
    }
    // Chosen by extension alone: "A.EXE" is a Program, "a.lnk" a Shortcut, and a folder named
    // "x.exe" stays a Folder.
    Kind kind = folder                          ? Kind::Folder
                : EndsWithNoCase(name, u".exe") ? Kind::Program
                : EndsWithNoCase(name, u".lnk") ? Kind::Shortcut
                                                : Kind::File;
    if (flags & SHGFI_ICON) {
        // The small size is used only when SHGFI_SMALLICON is set; otherwise the large one, twice
        // as big.
        info->hIcon = MakeFileIcon(kind, IconSize(flags & SHGFI_SMALLICON));
        if (!info->hIcon)
            return 0;
    }
    info->iIcon = int(kind);
    if (flags & SHGFI_ATTRIBUTES)
        info->dwAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (flags & SHGFI_DISPLAYNAME) {
        // The display name is the part after the last slash or backslash, or the whole name when
        // there is none.
        size_t slash = name.find_last_of(u"\\/");
        std::u16string display = slash == std::u16string::npos ? name : name.substr(slash + 1);
        StringCchCopy(info->szDisplayName, MAX_PATH, display.c_str());
    }
    if (flags & SHGFI_TYPENAME) {
        const char16_t* type = kind == Kind::Folder     ? u"Folder"
                               : kind == Kind::Program  ? u"Application"
                               : kind == Kind::Shortcut ? u"Shortcut"
                                                        : u"File";
        StringCchCopy(info->szTypeName, 80, type);
    }
    return 1;
}
