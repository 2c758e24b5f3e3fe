// Faces through fontconfig and FreeType, with a glyph cache per sized face.
#include "font_engine.h"

#include "device.h"
#include "face_answers.h"
#include "winreg.h"
#include "wstr.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace gdi {
namespace {

// Largest character height drawn, in pixels: beyond any screen.
const int kMaxPixelsPerEm = 1024;
// Sized faces kept when nobody uses them.
const size_t kMaxCachedFaces = 48;

// FreeType's library object; creating and freeing faces goes through it and
// is serialised here. Each face is then used under its own lock.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            lib = nullptr;
        return lib;
    }();
    return library;
}

// The handheld's faces come in a regular and a bold weight: a weight from
// 1 to 900 takes the nearer of the two (600 and above is bold).
bool IsBold(LONG weight) {
    return weight > 550;
}

std::string Lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return s;
}

bool MatchFace(const std::string& family, bool bold, bool italic, FaceFile* out) {
    if (!FcInit())
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0;
    FcBool embolden = FcFalse;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        out->path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
        out->index = index;
        out->embolden = embolden == FcTrue;
        if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch)
            out->family = reinterpret_cast<const char*>(matchedFamily);
    }
    FcPatternDestroy(match);
    return ok;
}

// The answers known to this process, kept ones (read from the device
// folder) and its own.
struct KnownFaces {
    std::mutex lock;
    FaceAnswers answers;
    bool keptAnswersRead = false;
};

KnownFaces& Known() {
    static auto* known = new KnownFaces;
    return *known;
}

// Which file a face name and style load: the face itself when it is installed,
// else the sans face (fontconfig would otherwise pick whatever it likes best
// for an unknown name). Answers are kept, in the process and in the device
// folder for the programs that start later (face_answers.h): choosing is slow,
// and the programs make a font for every text they draw.
bool FindFaceFile(const std::string& name, bool bold, bool italic, FaceFile* out) {
    KnownFaces& known = Known();
    FaceKey key(Lower(name), bold, italic);
    std::lock_guard<std::mutex> guard(known.lock);
    if (!known.keptAnswersRead) {
        known.keptAnswersRead = true;
        known.answers = ReadFaceAnswers(FaceAnswersFile());
    }
    auto it = known.answers.find(key);
    if (it != known.answers.end()) {
        *out = it->second;
        return !out->path.empty();
    }
    FaceFile face;
    bool found =
        !name.empty() && MatchFace(name, bold, italic, &face) && Lower(face.family) == Lower(name);
    if (!found)
        found = MatchFace("sans-serif", bold, italic, &face);
    if (!found)
        face = FaceFile();
    known.answers[key] = face;
    *out = face;
    if (found)
        WriteFaceAnswers(FaceAnswersFile(), known.answers);
    return found;
}

// A kept answer whose file does not load is not trusted again, nor are the
// others kept with it: fontconfig is asked anew.
void ForgetKeptAnswers() {
    KnownFaces& known = Known();
    std::lock_guard<std::mutex> guard(known.lock);
    for (auto it = known.answers.begin(); it != known.answers.end();)
        it = it->second.kept ? known.answers.erase(it) : std::next(it);
}

std::mutex& FaceCacheLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::tuple<std::string, int, bool, LONG>, std::shared_ptr<SizedFace>>& FaceCache() {
    static auto* cache =
        new std::map<std::tuple<std::string, int, bool, LONG>, std::shared_ptr<SizedFace>>;
    return *cache;
}

} // namespace

SizedFace::~SizedFace() {
    if (face_) {
        std::lock_guard<std::mutex> guard(LibraryLock());
        FT_Done_Face(static_cast<FT_Face>(face_));
    }
}

std::shared_ptr<SizedFace> LoadSizedFace(const std::string& path, int index, bool embolden,
                                         LONG height, int weight) {
    FT_Face face = nullptr;
    {
        std::lock_guard<std::mutex> guard(LibraryLock());
        if (!Library() || FT_New_Face(Library(), path.c_str(), index, &face) != 0)
            return nullptr;
    }
    auto sized = std::make_shared<SizedFace>();
    sized->face_ = face;
    sized->embolden_ = embolden;
    sized->weight = weight;
    if (face->family_name)
        sized->family = face->family_name;

    // The cell (ascent + descent) is the face's Windows ascent and descent
    // where it has them, as the handheld measures fonts.
    double unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
    double ascentUnits = face->ascender, descentUnits = -face->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
    }
    if (ascentUnits + descentUnits <= 0) {
        ascentUnits = unitsPerEm * 0.8;
        descentUnits = unitsPerEm * 0.2;
    }
    double cellPerEm = (ascentUnits + descentUnits) / unitsPerEm;

    // Positive height: the cell in pixels; negative: the character (em) height.
    double pixelsPerEm = height > 0 ? height / cellPerEm : double(-int64_t(height));
    pixelsPerEm = std::clamp(pixelsPerEm, 1.0, double(kMaxPixelsPerEm));
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixelsPerEm * 64)), 72, 72) != 0)
        return nullptr;
    int cell = height > 0 && pixelsPerEm < kMaxPixelsPerEm
                   ? int(height)
                   : int(std::lround(pixelsPerEm * cellPerEm));
    sized->ascent = int(std::lround(cell * ascentUnits / (ascentUnits + descentUnits)));
    sized->descent = std::max(0, cell - sized->ascent);
    sized->maxWidth = int(std::lround(face->max_advance_width * pixelsPerEm / unitsPerEm));

    const char32_t x = U'x';
    GlyphRef glyph;
    sized->Lookup(&x, 1, &glyph);
    sized->averageWidth = glyph->advance;
    return sized;
}

// The whole look-up: the face file, then the sized face of the cache.
std::shared_ptr<SizedFace> ResolveFaceAnew(const LOGFONT& logFont, int dpi);

namespace {

// The faces resolved last, by what decides them: a page paints the same few
// fonts over and over, and this spares each text the face's name in UTF-8,
// its lower case and the string keys of the caches below. A face held here
// is not kept alive: the cache of sized faces still decides that.
struct ResolvedFace {
    WCHAR name[LF_FACESIZE];
    LONG weight;
    BYTE italic;
    LONG height;
    int dpi;
    std::weak_ptr<SizedFace> face;
};

bool SameRequest(const ResolvedFace& known, const LOGFONT& logFont, int dpi) {
    return known.height == logFont.lfHeight && known.weight == logFont.lfWeight &&
           known.italic == logFont.lfItalic && known.dpi == dpi &&
           std::equal(known.name, known.name + LF_FACESIZE, logFont.lfFaceName);
}

std::vector<ResolvedFace>& RecentFaces() {
    static auto* recent = new std::vector<ResolvedFace>;
    return *recent;
}

const size_t kRecentFaces = 32;

} // namespace

std::shared_ptr<SizedFace> ResolveFace(const LOGFONT& logFont, int dpi) {
    {
        std::lock_guard<std::mutex> guard(FaceCacheLock());
        for (const ResolvedFace& known : RecentFaces())
            if (SameRequest(known, logFont, dpi))
                if (std::shared_ptr<SizedFace> face = known.face.lock())
                    return face;
    }
    std::shared_ptr<SizedFace> face = ResolveFaceAnew(logFont, dpi);
    if (face) {
        std::lock_guard<std::mutex> guard(FaceCacheLock());
        std::vector<ResolvedFace>& recent = RecentFaces();
        if (recent.size() >= kRecentFaces)
            recent.erase(recent.begin());
        ResolvedFace known{};
        std::copy(logFont.lfFaceName, logFont.lfFaceName + LF_FACESIZE, known.name);
        known.weight = logFont.lfWeight;
        known.italic = logFont.lfItalic;
        known.height = logFont.lfHeight;
        known.dpi = dpi;
        known.face = face;
        recent.push_back(known);
    }
    return face;
}

std::shared_ptr<SizedFace> ResolveFaceAnew(const LOGFONT& logFont, int dpi) {
    WCHAR name16[LF_FACESIZE + 1] = {};
    std::copy(logFont.lfFaceName, logFont.lfFaceName + LF_FACESIZE, name16);
    std::string name = Utf8FromWide(name16);
    LONG weight = logFont.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(logFont.lfWeight, 1000);
    bool bold = IsBold(weight);
    FaceFile file;
    if (!FindFaceFile(name, bold, logFont.lfItalic != 0, &file))
        return nullptr;
    LONG height = logFont.lfHeight;
    if (height == 0)
        height = -12 * std::max(dpi, 1) / 96;
    if (height < -kMaxPixelsPerEm || height > 2 * kMaxPixelsPerEm)
        height = height < 0 ? -kMaxPixelsPerEm : 2 * kMaxPixelsPerEm;

    auto key = std::make_tuple(file.path + "#" + std::to_string(file.index), bold ? 700 : 400,
                               file.embolden, height);
    std::unique_lock<std::mutex> guard(FaceCacheLock());
    auto& cache = FaceCache();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    std::shared_ptr<SizedFace> face =
        LoadSizedFace(file.path, file.index, file.embolden, height, bold ? FW_BOLD : FW_NORMAL);
    if (!face && file.kept) {
        guard.unlock();
        ForgetKeptAnswers();
        return ResolveFaceAnew(logFont, dpi);
    }
    if (!face)
        return nullptr;
    if (cache.size() >= kMaxCachedFaces) {
        // Forget faces that no font holds any more.
        for (auto i = cache.begin(); i != cache.end();)
            i = i->second.use_count() == 1 ? cache.erase(i) : std::next(i);
    }
    cache[key] = face;
    return face;
}

size_t GlyphCacheBytes() {
    static const size_t bytes = [] {
        const size_t kDefault = 8192;
        const DWORD kLargest = 64u << 20;
        // A device without a registry file gets none made by drawing text.
        std::error_code ec;
        if (!std::filesystem::exists(device::RegistryFile(), ec))
            return kDefault;
        DWORD type = REG_NONE, limit = 0, size = sizeof(limit);
        if (platform::RegQueryValueAt(HKEY_LOCAL_MACHINE, u"SYSTEM\\GDI\\GLYPHCACHE", u"limit",
                                      &type, reinterpret_cast<LPBYTE>(&limit),
                                      &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof(limit))
            return kDefault;
        return size_t(std::min(limit, kLargest));
    }();
    return bytes;
}

void SizedFace::Lookup(const char32_t* chars, size_t count, GlyphRef* out) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = 0; i < count; ++i) {
        auto it = cache_.find(chars[i]);
        out[i] = it != cache_.end() ? it->second : Render(chars[i]);
    }
}

size_t SizedFace::CachedBytes() {
    std::lock_guard<std::mutex> guard(lock_);
    return cachedBytes_;
}

GlyphRef SizedFace::Render(char32_t c) {
    auto glyph = std::make_shared<Glyph>();
    RenderInto(c, glyph.get());
    size_t bytes = glyph->coverage.size();
    size_t limit = GlyphCacheBytes();
    if (bytes <= limit) {
        if (cachedBytes_ + bytes > limit) {
            cache_.clear();
            cachedBytes_ = 0;
        }
        cache_[c] = glyph;
        cachedBytes_ += bytes;
    }
    return glyph;
}

void SizedFace::RenderInto(char32_t c, Glyph* out) {
    Glyph& glyph = *out;
    FT_Face face = static_cast<FT_Face>(face_);
    FT_UInt index = FT_Get_Char_Index(face, c);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0)
        return; // nothing drawn, no advance
    if (embolden_)
        FT_GlyphSlot_Embolden(face->glyph);
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    glyph.advance = int((face->glyph->advance.x + 32) >> 6);
    glyph.left = face->glyph->bitmap_left;
    glyph.top = face->glyph->bitmap_top;
    glyph.width = int(bitmap.width);
    glyph.height = int(bitmap.rows);
    glyph.coverage.assign(size_t(glyph.width) * glyph.height, 0);
    for (int y = 0; y < glyph.height; ++y) {
        const unsigned char* row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
        uint8_t* dst = glyph.coverage.data() + size_t(y) * glyph.width;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            std::copy(row, row + glyph.width, dst);
        } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int x = 0; x < glyph.width; ++x)
                dst[x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        }
    }
}

} // namespace gdi
