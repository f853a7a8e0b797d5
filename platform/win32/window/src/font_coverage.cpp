// Font coverage through fontconfig: cairo's simple text API draws a whole text with one font
// and shows empty boxes for characters it lacks, so the family is chosen per text.
#include "win32/font_coverage.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <vector>

namespace win32 {

namespace {

std::vector<FcChar32> CodePoints(const std::string& text) {
    std::vector<FcChar32> points;
    const auto* bytes = reinterpret_cast<const FcChar8*>(text.data());
    int left = static_cast<int>(text.size());
    while (left > 0) {
        FcChar32 point = 0;
        int used = FcUtf8ToUcs4(bytes, &point, left);
        if (used <= 0) break;  // not UTF-8: draw with what we have
        if (point > 0x20) points.push_back(point);
        bytes += used;
        left -= used;
    }
    return points;
}

// The character set of the font fontconfig gives for a family (what cairo will draw with);
// null when there is none. Kept for the life of the process.
FcCharSet* Coverage(const std::string& family) {
    static std::mutex mutex;
    static std::map<std::string, FcCharSet*> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(family);
    if (it != cache.end()) return it->second;
    FcCharSet* charset = nullptr;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcCharSet* found = nullptr;
        if (match && FcPatternGetCharSet(match, FC_CHARSET, 0, &found) == FcResultMatch && found)
            charset = FcCharSetCopy(found);
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    cache[family] = charset;
    return charset;
}

bool Covers(const std::string& family, const std::vector<FcChar32>& points) {
    FcCharSet* charset = Coverage(family);
    if (!charset) return false;
    for (FcChar32 point : points)
        if (!FcCharSetHasChar(charset, point)) return false;
    return true;
}

}  // namespace

std::string FamilyForText(const std::string& family, const std::string& text) {
    bool plain = true;
    for (unsigned char c : text) plain = plain && c < 0x80;
    if (plain) return family;  // every family the skins name has ASCII
    std::vector<FcChar32> points = CodePoints(text);
    if (Covers(family, points)) return family;
    for (const char* fallback : kFallbackFamilies)
        if (Covers(fallback, points)) return fallback;
    return family;
}

}  // namespace win32
