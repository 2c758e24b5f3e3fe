// The wide formatter with a format from the input. Each conversion takes its
// argument from slots that are all valid whatever it reads: three pointers to
// a text (also read as integers) and three doubles, and a format is cut
// before a fourth "%" or "*", so no conversion runs past them.
#include "wstr.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    size_t cch = 1 + data[0] % 64; // sometimes far too small
    std::u16string format;
    int taken = 0;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0)
            break;
        if ((c == u'%' || c == u'*') && ++taken > 3)
            break;
        format.push_back(c);
    }
    static const WCHAR text[] = u"text";
    WCHAR out[64];
    StringCchPrintf(out, cch, format.c_str(), text, text, text, 1.5, -2.25, 1e300);
    _snwprintf(out, cch, format.c_str(), text, text, text, 0.0, 3.0, -1e-300);
    return 0;
}
