// Short date and time formats of the languages a device may be set to. The
// device's language is its profile's language id; a language not in the table
// gets the numeric ISO form, which no reader can misread.
#include "winbase.h"

#include <string>

namespace {

struct LocaleFormats {
    WORD primaryLanguage; // PRIMARYLANGID; 0 ends the table
    WORD fullId;          // a sublanguage with its own forms, else 0
    const WCHAR* date;
    const WCHAR* time;
};

// A full language id comes before its primary language's row.
const LocaleFormats kFormats[] = {
    {0x09, 0x0809, u"dd/MM/yyyy", u"HH:mm"}, // English (United Kingdom)
    {0x09, 0, u"M/d/yyyy", u"h:mm tt"},      // English (United States)
    {0x07, 0, u"dd.MM.yyyy", u"HH:mm"},      // German
    {0x13, 0, u"d-M-yyyy", u"HH:mm"},        // Dutch
    {0x0C, 0, u"dd/MM/yyyy", u"HH:mm"},      // French
    {0x0A, 0, u"dd/MM/yyyy", u"H:mm"},       // Spanish
    {0x10, 0, u"dd/MM/yyyy", u"HH:mm"},      // Italian
    {0x16, 0, u"dd/MM/yyyy", u"HH:mm"},      // Portuguese
    {0x1D, 0, u"yyyy-MM-dd", u"HH:mm"},      // Swedish
    {0x11, 0, u"yyyy/MM/dd", u"H:mm"},       // Japanese
    {0, 0, u"yyyy-MM-dd", u"HH:mm"},
};

const LocaleFormats& FormatsOf(LCID locale) {
    LANGID language = (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT)
                          ? GetUserDefaultLangID()
                          : LANGID(locale & 0xFFFF);
    const LocaleFormats* row = kFormats;
    for (; row->primaryLanguage != 0; ++row)
        if (row->primaryLanguage == PRIMARYLANGID(language) &&
            (row->fullId == 0 || row->fullId == language))
            break;
    return *row;
}

void AppendNumber(std::u16string& out, int value, int digits) {
    std::string text = std::to_string(value);
    while (int(text.size()) < digits)
        text.insert(text.begin(), '0');
    out.append(text.begin(), text.end());
}

// Expands a pattern: a run of one letter is one field, its length the width.
std::u16string Expand(const WCHAR* pattern, const SYSTEMTIME& t) {
    std::u16string out;
    for (const WCHAR* p = pattern; *p;) {
        WCHAR letter = *p;
        int run = 0;
        while (p[run] == letter)
            ++run;
        p += run;
        switch (letter) {
        case u'd':
            AppendNumber(out, t.wDay, run >= 2 ? 2 : 1);
            break;
        case u'M':
            AppendNumber(out, t.wMonth, run >= 2 ? 2 : 1);
            break;
        case u'y':
            if (run <= 2)
                AppendNumber(out, t.wYear % 100, run);
            else
                AppendNumber(out, t.wYear, 4);
            break;
        case u'h':
            AppendNumber(out, t.wHour % 12 == 0 ? 12 : t.wHour % 12, run >= 2 ? 2 : 1);
            break;
        case u'H':
            AppendNumber(out, t.wHour, run >= 2 ? 2 : 1);
            break;
        case u'm':
            AppendNumber(out, t.wMinute, run >= 2 ? 2 : 1);
            break;
        case u's':
            AppendNumber(out, t.wSecond, run >= 2 ? 2 : 1);
            break;
        case u't':
            out += t.wHour < 12 ? (run >= 2 ? u"AM" : u"A") : (run >= 2 ? u"PM" : u"P");
            break;
        default:
            out.append(size_t(run), letter);
        }
    }
    return out;
}

int Deliver(const std::u16string& text, LPWSTR out, int size) {
    int needed = int(text.size()) + 1;
    if (size == 0)
        return needed;
    if (!out || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return needed;
}

bool ValidTime(const SYSTEMTIME* t) {
    return t && t->wMonth >= 1 && t->wMonth <= 12 && t->wDay >= 1 && t->wDay <= 31 &&
           t->wHour < 24 && t->wMinute < 60 && t->wSecond < 60;
}

} // namespace

int GetDateFormat(LCID locale, DWORD, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                  int size) {
    if (!ValidTime(time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(Expand(format ? format : FormatsOf(locale).date, *time), out, size);
}

int GetTimeFormat(LCID locale, DWORD, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                  int size) {
    if (!ValidTime(time)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(Expand(format ? format : FormatsOf(locale).time, *time), out, size);
}
