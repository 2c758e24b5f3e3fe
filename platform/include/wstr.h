// Wide (UTF-16) string helpers of the device platform, for WCHAR = char16_t,
// and conversion to and from UTF-8 at the edges to Linux (paths, logs, X).
#pragma once

#include "wintypes.h"

#include <cstdarg>
#include <string>
#include <string_view>

// C runtime style helpers over char16_t. Arguments must be terminated texts.
size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t max);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle);
WCHAR towlower(WCHAR c); // ASCII and Latin-1 letters, as the device compares names

// Bounded copies and formatting. `cch` is the destination's capacity in
// characters, terminator included; the result is always terminated when
// cch > 0 and nothing is ever written past dst[cch - 1]. A text that does not
// fit is cut and the call returns STRSAFE_E_INSUFFICIENT_BUFFER.
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)
HRESULT StringCchCopy(WCHAR* dst, size_t cch, const WCHAR* src);
HRESULT StringCchCopyN(WCHAR* dst, size_t cch, const WCHAR* src, size_t count);
HRESULT StringCchCat(WCHAR* dst, size_t cch, const WCHAR* src);

// The device's printf rules: %s takes a wide string (%S a narrow one), %c a
// wide character, %d %i %u %x %X %o integers (h, l, ll and I64 sizes),
// %f %e %g doubles, %p, %%; flags - + 0 space #, width and precision, also as *.
HRESULT StringCchPrintf(WCHAR* dst, size_t cch, const WCHAR* format, ...);
HRESULT StringCchVPrintf(WCHAR* dst, size_t cch, const WCHAR* format, va_list args);
// Returns the count of characters written (without the terminator), or -1
// when the text was cut, like the platform's _snwprintf (but always terminated).
int _snwprintf(WCHAR* dst, size_t cch, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* dst, size_t cch, const WCHAR* format, va_list args);

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; nothing throws.
std::string Utf8FromWide(const WCHAR* s);
std::string Utf8FromWide(std::u16string_view s);
std::u16string WideFromUtf8(std::string_view s);
// Into a fixed buffer, cut to its capacity (terminator included).
void WideFromUtf8(std::string_view s, WCHAR* dst, size_t cch);
