#include "drawtext.h"

#include <cstring>

int DrawTextWithFont(const WCHAR* face, int height, int weight, COLORREF colour, HDC hdc,
                     const WCHAR* text, RECT* rect, UINT format) {
    if (!hdc || !text || !rect)
        return 0;
    LOGFONT font;
    memset(&font, 0, sizeof(font));
    font.lfHeight = height;
    font.lfWeight = weight;
    if (face)
        StringCchCopy(font.lfFaceName, LF_FACESIZE, face);
    HFONT handle = CreateFontIndirect(&font);
    if (!handle)
        return 0;
    HGDIOBJ old = SelectObject(hdc, handle);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, colour);
    int result = DrawText(hdc, text, -1, rect, format);
    SelectObject(hdc, old);
    DeleteObject(handle);
    return result;
}
