// Inside the drawing code: faces chosen by fontconfig, rendered by FreeType,
// with the rendered glyphs kept for reuse.
#pragma once

#include "wingdi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdi {

// One rendered glyph: an 8-bit coverage box placed relative to the pen
// position on the baseline.
struct Glyph {
    int left = 0; // box's left edge right of the pen
    int top = 0;  // box's top edge above the baseline
    int width = 0;
    int height = 0;
    int advance = 0;               // pixels the pen moves on
    std::vector<uint8_t> coverage; // height rows of width bytes
};

// A glyph stays valid while someone holds it, also after its face's cache
// has let it go.
using GlyphRef = std::shared_ptr<const Glyph>;

// Bytes of glyph bitmaps each sized face keeps for reuse: the device's
// glyph-cache limit (HKEY_LOCAL_MACHINE\SYSTEM\GDI\GLYPHCACHE\ "limit", a
// DWORD), read once per process when it first draws text, so a new limit
// takes effect when the programs start again (a soft reset). 8192 when the
// value is missing or malformed.
size_t GlyphCacheBytes();

// One face at one size. Thread-safe.
class SizedFace {
  public:
    ~SizedFace();
    int ascent = 0;  // pixels above the baseline
    int descent = 0; // pixels below it
    int height() const { return ascent + descent; }
    int averageWidth = 0;
    int maxWidth = 0;
    int weight = FW_NORMAL;
    std::string family; // the face's family name as installed

    // The glyphs of `count` characters into `out`.
    void Lookup(const char32_t* chars, size_t count, GlyphRef* out);
    // Bytes of glyph bitmaps the face keeps now; never above GlyphCacheBytes().
    size_t CachedBytes();

  private:
    friend std::shared_ptr<SizedFace> LoadSizedFace(const std::string&, int, bool, LONG, int);
    GlyphRef Render(char32_t c); // with `lock_` held
    void RenderInto(char32_t c, Glyph* glyph);
    std::mutex lock_;
    void* face_ = nullptr; // FT_Face
    bool embolden_ = false;
    // When a new glyph would pass the limit, the face starts its cache afresh.
    std::unordered_map<char32_t, GlyphRef> cache_;
    size_t cachedBytes_ = 0;
};

// The face a LOGFONT asks for, at its size (`dpi` for the default height).
// Face names that are not installed ("Tahoma", "verdana") resolve to the
// installed sans face. Empty when no face can be loaded.
std::shared_ptr<SizedFace> ResolveFace(const LOGFONT& logFont, int dpi);

} // namespace gdi
