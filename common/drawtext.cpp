#include "drawtext.h"

#include "device_services.h"
#include "metrics.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// The fonts of the texts drawn so far, kept for the next text of the same
// face, height and weight: a page draws a few dozen texts in a handful of
// fonts, and a kept font has its face found already. The fonts live as long
// as the program; past kMaxKeptFonts a font is made for the one text.
struct KeptFont {
    std::u16string face;
    int height;
    int weight;
    HFONT font;
};
const size_t kMaxKeptFonts = 32;

// The kept font, or a new one that `*own` tells the caller to delete.
HFONT TextFont(const WCHAR* face, int height, int weight, bool* own) {
    static std::mutex lock;
    static auto* kept = new std::vector<KeptFont>;
    std::u16string name = face ? face : u"";
    *own = false;
    std::lock_guard<std::mutex> guard(lock);
    for (const KeptFont& k : *kept)
        if (k.height == height && k.weight == weight && k.face == name)
            return k.font;
    HFONT font = platform::CreateTextFont(face, height, weight);
    if (font && kept->size() < kMaxKeptFonts)
        kept->push_back({name, height, weight, font});
    else
        *own = font != nullptr;
    return font;
}

} // namespace

int DrawTextWithFont(const WCHAR* face, int height, int weight, COLORREF colour, HDC hdc,
                     const WCHAR* text, RECT* rect, UINT format) {
    if (!hdc || !text || !rect)
        return 0;
    bool own = false;
    HFONT font = TextFont(face, height, weight, &own);
    if (!font)
        return 0;
    int result = platform::DrawTextInFont(hdc, font, colour, text, rect, format);
    if (own)
        DeleteObject(font);
    return result;
}

int FitTextHeight(HDC hdc, const WCHAR* face, int height, int weight, const WCHAR* text,
                  int width) {
    if (!hdc || !text)
        return height;
    int smallest = height * 2 / 3;
    for (int h = height; h > smallest; --h) {
        HFONT font = platform::CreateTextFont(face, h, weight);
        if (!font)
            return height;
        HGDIOBJ old = SelectObject(hdc, font);
        SIZE size{};
        BOOL measured =
            GetTextExtentPoint32(hdc, text, int(std::char_traits<WCHAR>::length(text)), &size);
        SelectObject(hdc, old);
        DeleteObject(font);
        if (!measured)
            return height;
        if (size.cx <= width)
            return h;
    }
    return smallest;
}

int DrawTextLine(HDC hdc, const TextStyle& style, COLORREF colour, const WCHAR* text, RECT* rect,
                 UINT format) {
    return DrawTextWithFont(style.face, ScaleY(style.height), style.weight, colour, hdc, text, rect,
                            format);
}
