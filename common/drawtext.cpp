#include "drawtext.h"

#include "device_services.h"
#include "metrics.h"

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

int DrawTextLine(HDC hdc, const TextStyle& style, COLORREF colour, const WCHAR* text, RECT* rect,
                 UINT format) {
    return DrawTextWithFont(style.face, ScaleY(style.height), style.weight, colour, hdc, text, rect,
                            format);
}
