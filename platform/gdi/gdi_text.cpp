// Text: DrawText and the measuring calls.
#include "device.h"
#include "font_engine.h"
#include "gdi_objects.h"
#include "gdi_raster.h"
#include "wstr.h"

#include <algorithm>
#include <vector>

using namespace gdi;

namespace {

// Longest text laid out; anything beyond is left out (no screen shows more).
const size_t kMaxTextLength = 1 << 20;

// Reads the display size on the first call only and keeps the resulting DPI for the rest of the
// process.
int ProcessDpi() {
    static int dpi = [] {
        int width = 0, height = 0;
        device::DisplaySize(&width, &height);
        return DisplayDpi(width, height);
    }();
    return dpi;
}

// Resolves the face the first time it is asked for, under the font's own lock. resolved is set
// even when ResolveFace gives null, so a font that fails is not retried and every later call
// returns null.
std::shared_ptr<SizedFace> FaceOf(Font& font) {
    std::lock_guard<std::mutex> guard(font.resolveLock);
    if (!font.resolved) {
        font.face = ResolveFace(font.logFont, ProcessDpi());
        font.resolved = true;
    }
    return font.face;
}

// Copies the selected font, or the default one, under the context lock. The shared pointer keeps
// that font alive while it resolves, even if another font is selected in the meantime.
std::shared_ptr<SizedFace> FaceOf(Dc& dc) {
    std::shared_ptr<Font> font;
    {
        std::lock_guard<std::recursive_mutex> guard(dc.lock);
        font = dc.font ? dc.font : DefaultFont();
    }
    return FaceOf(*font);
}

// UTF-16 to code points; count -1 means up to the terminator.
std::u32string Decode(LPCWSTR text, int count) {
    std::u32string out;
    if (!text)
        return out;
    size_t n = count < 0 ? wcsnlen(text, kMaxTextLength) : std::min<size_t>(count, kMaxTextLength);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        // Only a high surrogate followed by a low one within the first n units is combined. For
        // example, 0xD801 0xDC02 gives 0x10000 + (1 << 10) + 2 = 0x10402. An unpaired surrogate
        // passes through as its own value.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// begin and end are indices into Layout::chars. width is in pixels and, for a wrapped line, stops
// at the end of its last word.
struct Line {
    size_t begin = 0;
    size_t end = 0; // past the last character drawn
    int width = 0;
};

struct Layout {
    std::u32string chars;
    std::vector<GlyphRef> glyphs;
    std::vector<Line> lines;
    int lineHeight = 0;
    int maxWidth = 0;
};

bool IsBreak(char32_t c) {
    return c == U'\r' || c == U'\n';
}

// A tab takes tabWidth, which is 0 without DT_EXPANDTABS; every other character takes its glyph's
// advance.
int Advance(const Layout& layout, size_t i, int tabWidth) {
    if (layout.chars[i] == U'\t')
        return tabWidth;
    return layout.glyphs[i]->advance;
}

// Splits the text into lines: at line breaks unless DT_SINGLELINE, and at
// blanks where a line would get wider than `width` with DT_WORDBREAK.
Layout LayOut(SizedFace& face, LPCWSTR text, int count, UINT format, int width) {
    Layout layout;
    std::u32string raw = Decode(text, count);
    // '&' marks the next character as a mnemonic; "&&" is an ampersand.
    if (!(format & DT_NOPREFIX)) {
        layout.chars.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            // "a&&b" lays out as "a&b" and "&File" as "File", and a lone '&' at the end is
            // dropped.
            if (raw[i] == U'&') {
                if (i + 1 < raw.size())
                    layout.chars.push_back(raw[++i]);
                continue;
            }
            layout.chars.push_back(raw[i]);
        }
    } else {
        layout.chars = std::move(raw);
    }
    if (format & DT_SINGLELINE)
        std::replace_if(layout.chars.begin(), layout.chars.end(), IsBreak, U' ');
    layout.glyphs.resize(layout.chars.size());
    face.Lookup(layout.chars.data(), layout.chars.size(), layout.glyphs.data());
    layout.lineHeight = face.height();
    int tabWidth = (format & DT_EXPANDTABS) ? 8 * std::max(face.averageWidth, 1) : 0;

    const std::u32string& s = layout.chars;
    size_t i = 0;
    do {
        size_t paragraphEnd = i;
        while (paragraphEnd < s.size() && !IsBreak(s[paragraphEnd]))
            ++paragraphEnd;
        // Lines within the paragraph [i, paragraphEnd).
        size_t lineBegin = i;
        while (true) {
            Line line;
            line.begin = lineBegin;
            int x = 0;
            size_t pos = lineBegin;
            size_t lastFit = lineBegin; // end of the last whole word that fits
            int lastFitWidth = 0;
            bool wrapped = false;
            // A line wraps only before a non-blank character that would pass width, and only once
            // a whole word fits. So blanks never cause a break, an over-wide word stays whole on
            // its own line, and each wrap moves lineBegin forward. For example, with width 35 and
            // advances of 10, "ab cd" wraps at 'c': the first line is [0, 2) of width 20, and the
            // next line starts at 3.
            while (pos < paragraphEnd) {
                int advance = Advance(layout, pos, tabWidth);
                if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && s[pos] != U' ' &&
                    x + advance > width && lastFit > lineBegin) {
                    wrapped = true;
                    break;
                }
                x += advance;
                ++pos;
                // A word ends at the paragraph end or at the first blank after a non-blank, so
                // lastFitWidth leaves out the blanks that follow it.
                if (pos == paragraphEnd || (s[pos] == U' ' && s[pos - 1] != U' ')) {
                    lastFit = pos;
                    lastFitWidth = x;
                }
            }
            if (wrapped) {
                line.end = lastFit;
                line.width = lastFitWidth;
                lineBegin = lastFit;
                while (lineBegin < paragraphEnd && s[lineBegin] == U' ')
                    ++lineBegin; // blanks at a break are not drawn
            } else {
                line.end = paragraphEnd;
                line.width = x;
            }
            layout.lines.push_back(line);
            layout.maxWidth = std::max(layout.maxWidth, line.width);
            if (!wrapped || lineBegin >= paragraphEnd)
                break;
        }
        i = paragraphEnd;
        if (i < s.size()) {
            // "\r\n" counts as one break, and a lone '\r' or '\n' counts as one each. Empty text
            // still yields one empty line because the loop body always runs once.
            if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n')
                ++i;
            ++i;
            if (i == s.size())
                layout.lines.push_back(Line{i, i, 0}); // a final break starts an empty line
        }
    } while (i < s.size());
    return layout;
}

} // namespace

int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc || !rect || !text)
        return 0;
    // The lock is recursive, so FaceOf taking it again inside this call does not block.
    std::lock_guard<std::recursive_mutex> guard(dc->lock);
    std::shared_ptr<SizedFace> face = FaceOf(*dc);
    if (!face)
        return 0;
    // The width is computed in 64 bits and a negative width is clamped to 0. With width 0 and
    // DT_WORDBREAK, each word gets its own line.
    int64_t rectWidth = int64_t(rect->right) - rect->left;
    Layout layout =
        LayOut(*face, text, count, format, int(std::clamp<int64_t>(rectWidth, 0, INT32_MAX)));
    int lineHeight = layout.lineHeight;
    int64_t total = int64_t(lineHeight) * int64_t(layout.lines.size());
    bool single = format & DT_SINGLELINE;
    int64_t top = rect->top;
    if (single && (format & DT_VCENTER))
        top = rect->top + (int64_t(rect->bottom) - rect->top - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        top = int64_t(rect->bottom) - lineHeight;
    // The return value is the total text height. For a single line placed with DT_VCENTER or
    // DT_BOTTOM, it is instead the distance from rect->top to the line's bottom: with top 0,
    // bottom 100 and lineHeight 20, DT_VCENTER puts the line at 40 and returns 60.
    int result = int(std::min<int64_t>(
        (single && (format & (DT_VCENTER | DT_BOTTOM))) ? top - rect->top + lineHeight : total,
        INT32_MAX));

    // DT_CALCRECT only sets right and bottom from the widest line and the total height, keeping
    // left and top, and draws nothing.
    if (format & DT_CALCRECT) {
        rect->right = SatAdd(rect->left, layout.maxWidth);
        rect->bottom = SatAdd(rect->top, total);
        return result;
    }

    DrawLock lock(*dc);
    if (!lock.ok())
        return 0;
    const Canvas& c = lock.canvas();
    RECT clip = c.clip;
    // Unless DT_NOCLIP is given, drawing is also limited to the rectangle. When none of the
    // rectangle is visible, the height is still returned.
    if (!(format & DT_NOCLIP)) {
        RECT box = {SatAdd(rect->left, c.origin.x), SatAdd(rect->top, c.origin.y),
                    SatAdd(rect->right, c.origin.x), SatAdd(rect->bottom, c.origin.y)};
        if (!IntersectRects(&clip, clip, box))
            return result;
    }
    uint32_t ink = ToPixel(dc->textColor);
    int tabWidth = (format & DT_EXPANDTABS) ? 8 * std::max(face->averageWidth, 1) : 0;
    for (size_t n = 0; n < layout.lines.size(); ++n) {
        const Line& line = layout.lines[n];
        int64_t y = top + int64_t(n) * lineHeight + c.origin.y;
        if (y >= clip.bottom)
            break;
        if (y + lineHeight <= clip.top)
            continue;
        int64_t x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rectWidth - line.width) / 2;
        else if (format & DT_RIGHT)
            x = int64_t(rect->right) - line.width;
        x += c.origin.x;
        // An opaque background covers only each line's own width times one line height, not the
        // whole rectangle.
        if (dc->bkMode == OPAQUE) {
            RECT box = {SatAdd(x, 0), SatAdd(y, 0), SatAdd(x, line.width), SatAdd(y, lineHeight)};
            RECT fill;
            if (IntersectRects(&fill, box, clip))
                lock.Touch(raster::Fill(c, fill, ToPixel(dc->bkColor)));
        }
        // Each glyph bitmap is placed by its left bearing and by its top, measured up from the
        // baseline, which lies ascent below the line's top.
        int64_t baseline = y + face->ascent;
        for (size_t i = line.begin; i < line.end && x < clip.right; ++i) {
            const Glyph* g = layout.glyphs[i].get();
            // Tabs and glyphs without coverage only advance x. Glyphs ending left of the clip are
            // skipped, and the loop stops once x passes the clip's right edge.
            if (layout.chars[i] != U'\t' && !g->coverage.empty() &&
                x + g->left + g->width > clip.left)
                lock.Touch(raster::BlendMask(c, SatAdd(x, g->left), SatAdd(baseline, -g->top),
                                             g->width, g->height, g->coverage.data(), g->width, ink,
                                             clip));
            x += Advance(layout, i, tabWidth);
        }
    }
    return result;
}

BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx,
                          LPSIZE size) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    // count must be given explicitly, because -1 is refused. No prefix or tab handling is done
    // here.
    if (!dc || !text || count < 0)
        return FALSE;
    std::shared_ptr<SizedFace> face = FaceOf(*dc);
    if (!face)
        return FALSE;
    std::u32string chars = Decode(text, count);
    std::vector<GlyphRef> glyphs(chars.size());
    face->Lookup(chars.data(), chars.size(), glyphs.data());
    int64_t width = 0;
    int fitted = 0;
    // Extents are per UTF-16 unit, as the caller counts them; a surrogate
    // pair's second unit ends where its first does.
    int unit = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        width += glyphs[i]->advance;
        int units = chars[i] >= 0x10000 ? 2 : 1;
        for (int k = 0; k < units && unit < count; ++k, ++unit)
            if (dx)
                dx[unit] = int(std::min<int64_t>(width, INT32_MAX));
        // fit counts UTF-16 units up to the last character whose running width stays within
        // maxExtent. For example, advances 5, 5, 5 with maxExtent 12 give dx 5, 10, 15 and fit 2.
        if (width <= maxExtent)
            fitted = unit;
    }
    if (fit)
        *fit = fitted;
    if (size) {
        size->cx = LONG(std::min<int64_t>(width, INT32_MAX));
        size->cy = face->height();
    }
    return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size) {
    return GetTextExtentExPoint(hdc, text, count, 0, nullptr, nullptr, size);
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC metrics) {
    std::shared_ptr<Dc> dc = FindDc(hdc);
    if (!dc || !metrics)
        return FALSE;
    std::shared_ptr<SizedFace> face = FaceOf(*dc);
    if (!face)
        return FALSE;
    *metrics = TEXTMETRIC();
    // Fields not set below stay zero from the reset, and both aspect values report the process
    // DPI.
    metrics->tmHeight = face->height();
    metrics->tmAscent = face->ascent;
    metrics->tmDescent = face->descent;
    metrics->tmAveCharWidth = face->averageWidth;
    metrics->tmMaxCharWidth = face->maxWidth;
    metrics->tmWeight = face->weight;
    metrics->tmDigitizedAspectX = ProcessDpi();
    metrics->tmDigitizedAspectY = ProcessDpi();
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFFFC;
    metrics->tmDefaultChar = u'?';
    metrics->tmBreakChar = u' ';
    metrics->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}
