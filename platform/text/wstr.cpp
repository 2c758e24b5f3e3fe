/*
 * Supplies the wide-string (UTF-16 WCHAR) counterparts of the C string functions, strsafe-style
 * bounded copies and appends, a printf-style formatter and conversions between UTF-8 and UTF-16.
 * The formatter walks the format, parses each conversion into a Spec and writes everything through
 * a BoundedWriter, which truncates at the buffer's end and remembers that it did; numbers are
 * formatted by snprintf from a rebuilt narrow format. Both conversions put U+FFFD in place of any
 * sequence they cannot decode.
 */
#include "wstr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The string must be non-null and terminated; the result counts code units, not characters.
size_t wcslen(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

size_t wcsnlen(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != 0)
        ++n;
    return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
    return wcsncmp(a, b, SIZE_MAX);
}

// Compares code unit values and stops at the first difference or at a shared terminator, returning
// only -1, 0 or 1. Example: "ab" against "abc" differs at index 2, where 0 < 'c', so -1.
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

// Folds only ASCII A–Z and the Latin-1 capitals 0xC0–0xDE, skipping 0xD7 (the multiplication
// sign); every other unit is returned unchanged.
WCHAR towlower(WCHAR c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<WCHAR>(c + 32);
    return c;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    return _wcsnicmp(a, b, SIZE_MAX);
}

// Order is decided on the folded values, so 'a' and 'A' compare equal.
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = towlower(a[i]);
        WCHAR y = towlower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
    return 0;
}

// The match test comes before the terminator test, so searching for 0 returns a pointer to the
// terminator.
const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        if (*s == c)
            return s;
        if (*s == 0)
            return nullptr;
    }
}

WCHAR* wcschr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcschr(const_cast<const WCHAR*>(s), c));
}

// Keeps the last match seen; as with wcschr, searching for 0 finds the terminator.
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c)
            found = s;
        if (*s == 0)
            return found;
    }
}

WCHAR* wcsrchr(WCHAR* s, WCHAR c) {
    return const_cast<WCHAR*>(wcsrchr(const_cast<const WCHAR*>(s), c));
}

// An empty needle matches at the start; the first-unit test avoids calling wcsncmp at most
// positions.
const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle) {
    size_t n = wcslen(needle);
    if (n == 0)
        return haystack;
    for (; *haystack != 0; ++haystack) {
        if (*haystack == *needle && wcsncmp(haystack, needle, n) == 0)
            return haystack;
    }
    return nullptr;
}

WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle) {
    return const_cast<WCHAR*>(wcsstr(const_cast<const WCHAR*>(haystack), needle));
}

// Copies at most count units and at most cch - 1, and always terminates. Example: cch 4 and
// "hello" give "hel" with src[3] still non-zero, so the buffer was too small; with count 3 the
// copy stops at count and returns S_OK.
HRESULT StringCchCopyN(WCHAR* dst, size_t cch, const WCHAR* src, size_t count) {
    if (dst == nullptr || cch == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    size_t i = 0;
    for (; i + 1 < cch && i < count && src[i] != 0; ++i)
        dst[i] = src[i];
    dst[i] = 0;
    bool cut = i < count && src[i] != 0;
    return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchCopy(WCHAR* dst, size_t cch, const WCHAR* src) {
    return StringCchCopyN(dst, cch, src, SIZE_MAX);
}

HRESULT StringCchCat(WCHAR* dst, size_t cch, const WCHAR* src) {
    if (dst == nullptr || cch == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    // used == cch only when no terminator lies within the buffer. Otherwise the append gets the
    // cch - used units left: with cch 8 and "abc", up to 4 more characters.
    size_t used = wcsnlen(dst, cch);
    if (used == cch) { // not terminated within the buffer: terminate, report
        dst[cch - 1] = 0;
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    return StringCchCopy(dst + used, cch - used, src);
}

namespace {

// Collects formatted output into a bounded buffer and remembers whether
// anything had to be dropped.
class BoundedWriter {
  public:
    BoundedWriter(WCHAR* dst, size_t cch) : dst_(dst), cch_(cch) {}
    // One slot is always kept back for the terminator, and each dropped character sets the cut
    // flag. Example: with cch 3 only two characters are stored.
    void Put(WCHAR c) {
        if (used_ + 1 < cch_)
            dst_[used_++] = c;
        else
            cut_ = true;
    }
    void PutRepeated(WCHAR c, int count) {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    void PutAscii(const char* s) {
        for (; *s != 0; ++s)
            Put(static_cast<unsigned char>(*s));
    }
    // used_ never passes cch_ - 1, so the terminator fits; a zero-sized buffer gets nothing
    // written.
    void Finish() {
        if (cch_ > 0)
            dst_[used_] = 0;
    }
    bool cut() const { return cut_; }
    size_t used() const { return used_; }

  private:
    WCHAR* dst_;
    size_t cch_;
    size_t used_ = 0;
    bool cut_ = false;
};

constexpr int kMaxFieldWidth = 512; // widths and precisions beyond this are clamped

// A width or precision of -1 means none was given; flags keeps the flag characters as written.
struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    int size = 0; // 0 int, 'h' short, 'l' long, 'L' 64-bit
};

// Called before and after the text: spaces go before it unless '-' is set, and after it only when
// it is. Example: width 5, length 2, no '-' gives three spaces before. The '0' flag has no effect
// on text.
void PadField(BoundedWriter& out, const Spec& spec, int length, bool before) {
    bool left = spec.flags.find('-') != std::string::npos;
    if (spec.width > length && left != before)
        out.PutRepeated(u' ', spec.width - length);
}

// A null string prints as "(null)"; the precision caps how many units are copied.
void FormatWideText(BoundedWriter& out, const Spec& spec, const WCHAR* s) {
    if (s == nullptr)
        s = u"(null)";
    int length = 0;
    while (s[length] != 0 && (spec.precision < 0 || length < spec.precision))
        ++length;
    PadField(out, spec, length, true);
    for (int i = 0; i < length; ++i)
        out.Put(s[i]);
    PadField(out, spec, length, false);
}

// The narrow text is read as UTF-8, so width and precision then count UTF-16 units.
void FormatNarrowText(BoundedWriter& out, const Spec& spec, const char* s) {
    std::u16string wide = WideFromUtf8(s ? s : "(null)");
    FormatWideText(out, spec, wide.c_str());
}

// Numbers are formatted by the C library from a rebuilt narrow format.
void FormatNumber(BoundedWriter& out, const Spec& spec, char conversion, va_list& args) {
    // Rebuilds flags, width and precision; each case below appends the length modifier and
    // conversion, so "%-08.3lx" comes back unchanged.
    std::string narrow(1, '%');
    narrow.append(spec.flags);
    if (spec.width >= 0)
        narrow.append(std::to_string(spec.width));
    if (spec.precision >= 0) {
        narrow.push_back('.');
        narrow.append(std::to_string(spec.precision));
    }
    char text[kMaxFieldWidth * 2 + 400];
    switch (conversion) {
    case 'd':
    case 'i':
        if (spec.size == 'L') {
            narrow += "lld";
            std::snprintf(text, sizeof text, narrow.c_str(), va_arg(args, long long));
        } else if (spec.size == 'l') {
            narrow += "ld";
            std::snprintf(text, sizeof text, narrow.c_str(), va_arg(args, long));
        } else {
            // Short arguments arrive promoted to int, so an int is read and then narrowed for 'h'.
            // Example: 70000 with %hd prints 4464.
            int value = va_arg(args, int);
            if (spec.size == 'h')
                value = static_cast<short>(value);
            narrow += "d";
            std::snprintf(text, sizeof text, narrow.c_str(), value);
        }
        break;
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (spec.size == 'L') {
            narrow += "ll";
            narrow += conversion;
            std::snprintf(text, sizeof text, narrow.c_str(), va_arg(args, unsigned long long));
        } else if (spec.size == 'l') {
            narrow += "l";
            narrow += conversion;
            std::snprintf(text, sizeof text, narrow.c_str(), va_arg(args, unsigned long));
        } else {
            unsigned value = va_arg(args, unsigned);
            if (spec.size == 'h')
                value = static_cast<unsigned short>(value);
            narrow += conversion;
            std::snprintf(text, sizeof text, narrow.c_str(), value);
        }
        break;
    case 'p':
        // Pointers ignore every flag, width and precision.
        std::snprintf(text, sizeof text, "%p", va_arg(args, void*));
        break;
    default: // f F e E g G
        narrow += conversion;
        std::snprintf(text, sizeof text, narrow.c_str(), va_arg(args, double));
        break;
    }
    out.PutAscii(text);
}

} // namespace

// Returns the units written, without the terminator, or -1 when anything was dropped; the output
// is still terminated. Arguments are read from a private copy of args.
int _vsnwprintf(WCHAR* dst, size_t cch, const WCHAR* format, va_list args) {
    BoundedWriter out(dst, cch);
    va_list ap;
    va_copy(ap, args);
    for (const WCHAR* p = format; p != nullptr && *p != 0; ++p) {
        if (*p != u'%') {
            out.Put(*p);
            continue;
        }
        // The start of the conversion is kept so that an unknown one can be echoed as it stands.
        const WCHAR* start = p++;
        Spec spec;
        while (*p == u'-' || *p == u'+' || *p == u'0' || *p == u' ' || *p == u'#')
            spec.flags.push_back(static_cast<char>(*p++));
        // A negative width from the arguments means left-justified, as in C.
        if (*p == u'*') {
            spec.width = va_arg(ap, int);
            if (spec.width < 0) {
                spec.flags.push_back('-');
                spec.width = -spec.width;
            }
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            spec.width = 0;
            // Clamping at each digit keeps the width from overflowing however many digits follow.
            while (*p >= u'0' && *p <= u'9')
                spec.width = std::min(spec.width * 10 + (*p++ - u'0'), kMaxFieldWidth);
        }
        if (*p == u'.') {
            ++p;
            spec.precision = 0;
            if (*p == u'*') {
                // A negative precision from the arguments then acts as if no precision had been
                // given.
                spec.precision = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9')
                    spec.precision = std::min(spec.precision * 10 + (*p++ - u'0'), kMaxFieldWidth);
            }
        }
        // Clamping with min leaves an absent width or precision (-1) as it is.
        spec.width = std::min(spec.width, kMaxFieldWidth);
        spec.precision = std::min(spec.precision, kMaxFieldWidth);
        if (*p == u'h') {
            spec.size = 'h';
            ++p;
        } else if (*p == u'l') {
            spec.size = 'l';
            ++p;
            if (*p == u'l') {
                spec.size = 'L';
                ++p;
            }
        } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            spec.size = 'L';
            p += 3;
        } else if (*p == u'z') {
            // size_t is read as 64-bit where it is 8 bytes wide, otherwise as int.
            spec.size = sizeof(size_t) == 8 ? 'L' : 0;
            ++p;
        }
        switch (*p) {
        case u'%':
            out.Put(u'%');
            break;
        case u's':
            // In this wide formatter plain %s takes a wide string; %hs and %S take narrow UTF-8
            // text.
            if (spec.size == 'h')
                FormatNarrowText(out, spec, va_arg(ap, const char*));
            else
                FormatWideText(out, spec, va_arg(ap, const WCHAR*));
            break;
        case u'S':
            FormatNarrowText(out, spec, va_arg(ap, const char*));
            break;
        case u'c': {
            // A character argument arrives promoted to int and is printed as a one-unit string, so
            // width applies.
            WCHAR c[2] = {static_cast<WCHAR>(va_arg(ap, int)), 0};
            FormatWideText(out, spec, c);
            break;
        }
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'p':
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
            FormatNumber(out, spec, static_cast<char>(*p), ap);
            break;
        default:
            // Unknown conversion: copied as it stands, nothing consumed.
            for (const WCHAR* q = start; q <= p && *q != 0; ++q)
                out.Put(*q);
            // When the format ends right after the conversion's start, stepping back makes the
            // loop's ++p land on the terminator rather than past it.
            if (*p == 0)
                --p;
            break;
        }
    }
    va_end(ap);
    out.Finish();
    return out.cut() ? -1 : static_cast<int>(out.used());
}

int _snwprintf(WCHAR* dst, size_t cch, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int result = _vsnwprintf(dst, cch, format, args);
    va_end(args);
    return result;
}

// Truncation maps to STRSAFE_E_INSUFFICIENT_BUFFER; the buffer still holds the truncated,
// terminated text.
HRESULT StringCchVPrintf(WCHAR* dst, size_t cch, const WCHAR* format, va_list args) {
    if (dst == nullptr || cch == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    return _vsnwprintf(dst, cch, format, args) < 0 ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

HRESULT StringCchPrintf(WCHAR* dst, size_t cch, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    HRESULT result = StringCchVPrintf(dst, cch, format, args);
    va_end(args);
    return result;
}

namespace {

// Encodes one code point in 1 to 4 bytes by its range. Example: U+00E9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Code points above U+FFFF become a surrogate pair. Example: U+1F600 gives 0xF600 after the
// subtraction, hence 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

} // namespace

// A high surrogate followed by a low one is combined into one code point; any surrogate left
// unpaired becomes U+FFFD. The reserve is only a lower bound on the size.
std::string Utf8FromWide(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8FromWide(const WCHAR* s) {
    return s ? Utf8FromWide(std::u16string_view(s, wcslen(s))) : std::string();
}

std::u16string WideFromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the number of continuation bytes: 110xxxxx one, 1110xxxx
        // two, 11110xxx three. A stray continuation byte or any other lead byte is -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A sequence cut short by the end of the input also becomes U+FFFD, one per byte.
        if (extra < 0 || i + extra >= s.size()) {
            AppendUtf16(out, 0xFFFD);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload bits. Example: "é" is C3 A9, extra 1, so 0xC3 & 0x1F = 3,
        // then (3 << 6) | 0x29 = 0xE9.
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // On any error only one byte is consumed, so the bytes after it are examined again as
        // possible lead bytes.
        if (!valid || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            AppendUtf16(out, 0xFFFD);
            ++i;
            continue;
        }
        AppendUtf16(out, c);
        i += extra + 1;
    }
    return out;
}

// Truncation is not reported; dst is terminated whenever cch is non-zero.
void WideFromUtf8(std::string_view s, WCHAR* dst, size_t cch) {
    std::u16string wide = WideFromUtf8(s);
    StringCchCopy(dst, cch, wide.c_str());
}
