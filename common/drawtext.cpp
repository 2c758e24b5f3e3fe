#include "drawtext.h"

#include "device_services.h"
#include "metrics.h"

#include <string>

int DrawTextWithFont(const WCHAR* face, int height, int weight, COLORREF colour, HDC hdc,
                     const WCHAR* text, RECT* rect, UINT format) {
    if (!hdc || !text || !rect)
        return 0;
    HFONT font = platform::CreateTextFont(face, height, weight);
    if (!font)
        return 0;
    int result = platform::DrawTextInFont(hdc, font, colour, text, rect, format);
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
