/*
 * Converts a fisheye layout, meaning a layout number, boxes keyed by id and view parameters keyed
 * by index, to and from a small XML document built with TinyXML. Writing checks the layout, the
 * counts, the keys and the floats before it builds a tree, then prints the tree and appends the
 * text to the caller's string. Reading checks the raw bytes, parses them, and collects the values
 * in local variables that reach the caller only once the whole document has been accepted. Both
 * directions share the same key ranges and float limit.
 */
#include "FishEyeDoc.h"

#include <tinyxml.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

// Box ids count from 1 and view indexes from 0, so both ranges hold kFishEyeDocMaxEntries values.
constexpr int kMaxViewId = kFishEyeDocMaxEntries;
constexpr int kMaxLayoutIndex = kFishEyeDocMaxEntries - 1;
// Longest attribute text read as a number; anything longer is refused before converting.
constexpr size_t kMaxNumberText = 48;

// True for well-formed UTF-8 without NUL bytes, overlong forms, surrogates or code points
// beyond U+10FFFF.
bool IsCleanUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        unsigned char c = *p++;
        // The parser gets the text through c_str(), so a NUL would end it early and whatever
        // followed would be ignored.
        if (c == 0) return false;
        if (c < 0x80) continue;
        int more;
        unsigned min;
        unsigned cp;
        // The lead byte gives the number of continuation bytes, the smallest code point that needs
        // that length, and the top bits. For E2 82 AC: more is 2 and cp starts as 2, becomes 0x82
        // after the second byte and 0x20AC after the third.
        if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, cp = c & 0x07;
        } else {
            // A continuation byte (0x80 to 0xBF) in lead position, or a byte from 0xF8 up.
            return false;
        }
        // Must come before the loop, which reads p[i] without a bounds check.
        if (end - p < more) return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        // C0 80, for example, decodes to 0, which is below the two-byte minimum of 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

// The whole attribute as an integer in [lo, hi].
bool ReadInt(const TiXmlElement* element, const char* name, int lo, int hi, int& out) {
    // A null element counts as a missing attribute, so callers can pass the result of Child()
    // unchecked.
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text) return false;
    size_t length = std::strlen(text);
    if (length == 0 || length > kMaxNumberText) return false;
    long long value = 0;
    auto [end, error] = std::from_chars(text, text + length, value);
    // from_chars stops at the first character it can't use, so the end test refuses "12x". The
    // range is tested on the long long, before the cast could cut the value; out stays unchanged
    // on failure.
    if (error != std::errc() || end != text + length || value < lo || value > hi) return false;
    out = static_cast<int>(value);
    return true;
}

bool IsWritableFloat(float value) {
    return std::isfinite(value) && std::fabs(value) <= kFishEyeMaxMagnitude;
}

// The whole attribute as a finite float within the magnitude limit. Parsing does not
// follow the process's locale.
bool ReadFloat(const TiXmlElement* element, const char* name, float& out) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text) return false;
    size_t length = std::strlen(text);
    if (length == 0 || length > kMaxNumberText) return false;
    // from_chars takes no leading '+', which an output stream never writes anyway.
    float value = 0;
    auto [end, error] = std::from_chars(text, text + length, value);
    // "1e50" doesn't fit a float and fails through error, while "nan" converts without one and is
    // refused by IsWritableFloat.
    if (error != std::errc() || end != text + length || !IsWritableFloat(value)) return false;
    out = value;
    return true;
}

const TiXmlElement* Child(const TiXmlElement* parent, const char* name) {
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// Stops at the first bad item and leaves boxes partly filled, so the caller passes a scratch map.
// A repeated index overwrites the earlier box.
bool ReadBoxes(const TiXmlElement* rects, FishEyeDocBoxMap& boxes) {
    int count = 0;
    for (const TiXmlElement* item = rects->FirstChildElement("item"); item;
         item = item->NextSiblingElement("item")) {
        // Counts items rather than map entries, so repeated indexes also use up the limit.
        if (++count > kFishEyeDocMaxEntries) return false;
        int id = 0;
        FishEyeDocBox box;
        if (!ReadInt(item, "index", 1, kMaxViewId, id) || !ReadFloat(item, "left", box.left) ||
            !ReadFloat(item, "right", box.right) || !ReadFloat(item, "top", box.top) ||
            !ReadFloat(item, "bottom", box.bottom)) {
            return false;
        }
        boxes[id] = box;
    }
    return true;
}

// Every attribute is required: the chain stops at the first one missing or out of range, with
// index and param possibly half set. A missing cycle or ptz element arrives as null and fails in
// ReadFloat.
bool ReadView(const TiXmlElement* item, int& index, VPLAY_FEC_PARAM& param) {
    param = VPLAY_FEC_PARAM{};
    const TiXmlElement* cycle = Child(item, "cycle");
    const TiXmlElement* ptz = Child(item, "ptz");
    return ReadInt(item, "index", 0, kMaxLayoutIndex, index) &&
           ReadInt(Child(item, "update_type"), "value", INT32_MIN, INT32_MAX, param.updateType) &&
           ReadInt(Child(item, "place_correct"), "value", INT32_MIN, INT32_MAX, param.placeAndCorrect) &&
           ReadFloat(ptz, "x", param.ptzX) && ReadFloat(ptz, "y", param.ptzY) &&
           ReadFloat(cycle, "left", param.cycleLeft) && ReadFloat(cycle, "right", param.cycleRight) &&
           ReadFloat(cycle, "top", param.cycleTop) && ReadFloat(cycle, "bottom", param.cycleBottom) &&
           ReadFloat(Child(item, "zoom"), "value", param.zoom) &&
           ReadFloat(Child(item, "wide_scan"), "value", param.wideScanOffset);
}

bool ReadViews(const TiXmlElement* items, FishEyeParamMap& views) {
    int count = 0;
    for (const TiXmlElement* item = items->FirstChildElement("item"); item;
         item = item->NextSiblingElement("item")) {
        if (++count > kFishEyeDocMaxEntries) return false;
        int index = 0;
        VPLAY_FEC_PARAM param;
        if (!ReadView(item, index, param)) return false;
        views[index] = param;
    }
    return true;
}

// Floats as a default-formatted stream writes them, in the classic locale.
class FloatText {
  public:
    // The classic locale writes 0.5 with a point. A global locale with a decimal comma would give
    // "0,5", which ReadFloat refuses.
    FloatText() { stream_.imbue(std::locale::classic()); }
    std::string operator()(float value) {
        // Drops the previous number; without this, writing 1 and then 2 would return "12". The
        // locale stays set.
        stream_.str(std::string());
        // Default precision is six significant digits, so 0.1234567 is written as 0.123457 and
        // doesn't read back exactly.
        stream_ << value;
        return stream_.str();
    }

  private:
    std::ostringstream stream_;
};

TiXmlElement* AddChild(TiXmlNode* parent, const char* name) {
    // The parent takes ownership of the new element, so the returned pointer must not be deleted
    // and lives only as long as the tree.
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

void SetValue(TiXmlElement* parent, const char* name, const std::string& value) {
    AddChild(parent, name)->SetAttribute("value", value);
}

// Checks only the floats; ReadView accepts the full 32-bit range for the two integers.
bool WritableView(const VPLAY_FEC_PARAM& p) {
    for (float f :
         {p.ptzX, p.ptzY, p.cycleLeft, p.cycleRight, p.cycleTop, p.cycleBottom, p.zoom, p.wideScanOffset}) {
        if (!IsWritableFloat(f)) return false;
    }
    return true;
}

}  // namespace

// All input checks run before the tree is built and out is touched last, so a false return leaves
// it as it was.
bool WriteFishEyeDoc(int layout, const FishEyeDocBoxMap& boxes, const FishEyeParamMap& views,
                     std::string& out) {
    if (layout < 1 || layout > kFishEyeMaxLayoutType) return false;
    if (boxes.size() > static_cast<size_t>(kFishEyeDocMaxEntries) ||
        views.size() > static_cast<size_t>(kFishEyeDocMaxEntries)) {
        return false;
    }
    for (const auto& [id, box] : boxes) {
        if (id < 1 || id > kMaxViewId || !IsWritableFloat(box.left) || !IsWritableFloat(box.right) ||
            !IsWritableFloat(box.top) || !IsWritableFloat(box.bottom)) {
            return false;
        }
    }
    for (const auto& [index, param] : views) {
        if (index < 0 || index > kMaxLayoutIndex || !WritableView(param)) return false;
    }

    FloatText text;
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    TiXmlElement* root = AddChild(&doc, "fisheye");
    root->SetAttribute("layout", layout);
    TiXmlElement* rects = AddChild(root, "rects");
    for (const auto& [id, box] : boxes) {
        TiXmlElement* item = AddChild(rects, "item");
        item->SetAttribute("index", id);
        item->SetAttribute("left", text(box.left));
        item->SetAttribute("right", text(box.right));
        item->SetAttribute("top", text(box.top));
        item->SetAttribute("bottom", text(box.bottom));
    }
    TiXmlElement* items = AddChild(root, "items");
    for (const auto& [index, p] : views) {
        TiXmlElement* item = AddChild(items, "item");
        item->SetAttribute("index", index);
        SetValue(item, "update_type", std::to_string(p.updateType));
        SetValue(item, "place_correct", std::to_string(p.placeAndCorrect));
        TiXmlElement* ptz = AddChild(item, "ptz");
        ptz->SetAttribute("x", text(p.ptzX));
        ptz->SetAttribute("y", text(p.ptzY));
        TiXmlElement* cycle = AddChild(item, "cycle");
        cycle->SetAttribute("left", text(p.cycleLeft));
        cycle->SetAttribute("right", text(p.cycleRight));
        cycle->SetAttribute("top", text(p.cycleTop));
        cycle->SetAttribute("bottom", text(p.cycleBottom));
        SetValue(item, "zoom", text(p.zoom));
        SetValue(item, "wide_scan", text(p.wideScanOffset));
    }

    // Empty indent and line break strings keep the printer from adding whitespace between
    // elements.
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    if (!doc.Accept(&printer)) return false;
    // Appends, so text already in out stays in front of the document.
    out.append(printer.CStr(), printer.Size());
    return true;
}

bool ReadFishEyeDoc(const std::string& text, int& layout, FishEyeDocBoxMap& boxes, FishEyeParamMap& views) {
    if (text.empty() || text.size() > kFishEyeDocMaxBytes || !IsCleanUtf8(text)) return false;
    TiXmlDocument doc;
    // Naming the encoding here keeps the document's own declaration from choosing another one.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) return false;
    const TiXmlElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Value(), "fisheye") != 0) return false;

    int readLayout = 0;
    FishEyeDocBoxMap readBoxes;
    FishEyeParamMap readViews;
    const TiXmlElement* rects = root->FirstChildElement("rects");
    const TiXmlElement* items = root->FirstChildElement("items");
    // Both containers must be present but may be empty. The null tests have to precede ReadBoxes
    // and ReadViews, which use their pointers unchecked.
    if (!ReadInt(root, "layout", 1, kFishEyeMaxLayoutType, readLayout) || !rects || !items ||
        !ReadBoxes(rects, readBoxes) || !ReadViews(items, readViews)) {
        return false;
    }
    // Nothing can be refused from here on; the caller's old map contents move into the locals and
    // are freed on return.
    layout = readLayout;
    boxes.swap(readBoxes);
    views.swap(readViews);
    return true;
}
