// btnpics: draws the skins' button pictures from an icon font, at build time.
//
//   btnpics CODEPOINTS TABLE OUTPUT_ROOT [FONT_FAMILY]
//
// CODEPOINTS is the font's map of icon names to code points (the SCSS map shipped with the
// font: lines `"name": e8b6,`), TABLE the list of pictures (tools/btnpics/pictures.txt, its
// header says the format), OUTPUT_ROOT the module folder. Exit status 1 with a message on
// the first unknown icon, bad line or unwritable file, so a broken table fails the build.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Splits a 0xRRGGBB value into the 0 to 1 channels cairo expects: 0x2F80ED gives 47/255, 128/255
// and 237/255.
Rgb Hex(unsigned value) {
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0};
}

// One state's look: an optional rounded plate and the glyph's colour.
struct Look {
    bool plate = false;
    Rgb plateColor;
    Rgb glyph;
    // Multiplies only the glyph's opacity; the plate is painted opaque.
    double glyphAlpha = 1.0;
    double shift = 0;  // pressed glyphs sit a pixel lower
};

// One target of the current group: a folder below OUTPUT_ROOT and the side of its square pictures
// in pixels.
struct Output {
    std::string folder;
    int size = 0;
};

// Used as file name suffixes by index, so the order must match the looks that Looks() fills in.
const char* const kStates[] = {"normal", "hot", "press", "disable"};

// The four looks of a scheme, in kStates order; one look for "icon" (written as BASE.png).
bool Looks(const std::string& scheme, std::vector<Look>* looks, bool* single) {
    // Without a colon, find gives npos and substr keeps the whole string. "mark:#FF8000" gives the
    // kind "mark" and its own colour FF8000; plain "mark" keeps the light grey default.
    std::string kind = scheme.substr(0, scheme.find(':'));
    Rgb own = Hex(0xEEEEEE);
    if (scheme.find(':') != std::string::npos) {
        std::string color = scheme.substr(scheme.find(':') + 1);
        // Seven characters means the '#' and six digits; the short three-digit form is refused.
        if (color.size() != 7 || color[0] != '#') return false;
        own = Hex(static_cast<unsigned>(std::stoul(color.substr(1), nullptr, 16)));
    }
    const Rgb disabledGlyph = Hex(0x6E6E6E);
    *single = false;
    // A bare "button" turns its glyph white when hot or pressed, while "button:#RRGGBB" keeps its
    // colour in both states. The "on" looks below ignore the own colour altogether.
    if (kind == "button") {
        *looks = {{true, Hex(0x3A3A3A), own},
                  {true, Hex(0x4E6E92), scheme == "button" ? Hex(0xFFFFFF) : own},
                  {true, Hex(0x2B5480), scheme == "button" ? Hex(0xFFFFFF) : own, 1.0, 1},
                  {true, Hex(0x2C2C2C), disabledGlyph}};
    } else if (kind == "on") {
        *looks = {{true, Hex(0x2F80ED), Hex(0xFFFFFF)},
                  {true, Hex(0x5A9CF2), Hex(0xFFFFFF)},
                  {true, Hex(0x1F5FB8), Hex(0xFFFFFF), 1.0, 1},
                  {true, Hex(0x2C3E57), disabledGlyph}};
    } else if (kind == "mark") {
        *looks = {
            {false, {}, own}, {false, {}, own, 0.8}, {false, {}, own, 0.6, 1}, {false, {}, disabledGlyph}};
    } else if (kind == "flat") {
        *looks = {{false, {}, own},
                  {true, Hex(0x4A88CC), Hex(0xFFFFFF)},
                  {true, Hex(0x245A94), Hex(0xFFFFFF), 1.0, 1},
                  {false, {}, own, 0.45}};
    } else if (kind == "icon") {
        *looks = {{false, {}, own}};
        *single = true;
    } else {
        // main reports this as an unknown scheme and ends with status 1.
        return false;
    }
    return true;
}

// Needs only the four corner arcs: cairo joins each arc to the end of the one before with a
// straight line, which makes the sides. The new sub-path keeps a line from being drawn from an
// earlier current point. Angles run clockwise because y grows downwards, so -M_PI / 2 is the top.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Encodes a code point for cairo's text calls, which take UTF-8. e8b6 falls in the three-byte
// range: 0xE0 | 0xE = EE, 0x80 | 0x22 = A2, 0x80 | 0x36 = B6.
std::string Utf8(unsigned point) {
    std::string s;
    if (point < 0x80) {
        s += static_cast<char>(point);
    } else if (point < 0x800) {
        s += static_cast<char>(0xC0 | (point >> 6));
        s += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        s += static_cast<char>(0xE0 | (point >> 12));
        s += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (point >> 18));
        s += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (point & 0x3F));
    }
    return s;
}

// Renders one picture and writes it as PNG. Both an empty glyph and a failed write give false,
// which ends the run.
bool Draw(const std::string& family, unsigned point, int size, const Look& look, const fs::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    if (look.plate) {
        cairo_set_source_rgb(cr, look.plateColor.r, look.plateColor.g, look.plateColor.b);
        // The half-pixel inset leaves an even margin all round: at size 32 the plate spans 0.5 to
        // 31.5 with a corner radius of 6.4.
        RoundedRect(cr, 0.5, 0.5, size - 1, size - 1, size * 0.2);
        cairo_fill(cr);
    }
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    // A glyph on a plate is smaller so that it keeps a margin: at size 32 the font size is 23 with
    // a plate and 28 without.
    cairo_set_font_size(cr, std::round(size * (look.plate ? 0.72 : 0.86)));
    std::string glyph = Utf8(point);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, glyph.c_str(), &ext);
    // Centres the inked box, not the advance width. The bearing is the distance from the text
    // origin to the ink, so it is taken off: at size 32 with width 20 and bearing 2, x is 4 and
    // the ink spans 6 to 26.
    double x = (size - ext.width) / 2 - ext.x_bearing;
    double y = (size - ext.height) / 2 - ext.y_bearing + look.shift;
    cairo_set_source_rgba(cr, look.glyph.r, look.glyph.g, look.glyph.b, look.glyphAlpha);
    // The origin goes on whole pixels, so centring does not place the glyph at a fraction of a
    // pixel.
    cairo_move_to(cr, std::round(x), std::round(y));
    cairo_show_text(cr, glyph.c_str());
    cairo_destroy(cr);
    bool inked = ext.width > 0 && ext.height > 0;  // an empty glyph: the font is missing
    bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!inked)
        std::fprintf(stderr, "btnpics: the font \"%s\" drew nothing for %s\n", family.c_str(), file.c_str());
    if (!written) std::fprintf(stderr, "btnpics: cannot write %s\n", file.c_str());
    return inked && written;
}

// Reads the icon map line by line and skips lines of another shape, such as the SCSS around the
// entries. An unreadable file gives an empty map, which main treats as an error.
std::map<std::string, unsigned> ReadCodePoints(const std::string& path) {
    std::map<std::string, unsigned> points;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t open = line.find('"');
        // A failed search passes npos on through the next two steps, so the single test of colon
        // covers a missing quote as well.
        size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        size_t colon = close == std::string::npos ? close : line.find(':', close);
        if (colon == std::string::npos) continue;
        std::string hex;
        for (size_t i = colon + 1; i < line.size() && line[i] != ','; ++i)
            if (line[i] != ' ' && line[i] != '\t') hex += line[i];
        // Only pure hexadecimal text reaches stoul, which would throw on text without a leading
        // digit.
        if (hex.empty() || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        // A name that occurs twice keeps its last code point.
        points[line.substr(open + 1, close - open - 1)] = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    }
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: btnpics CODEPOINTS TABLE OUTPUT_ROOT [FONT_FAMILY]\n");
        // Wrong usage ends with 2, apart from the 1 of a failed run.
        return 2;
    }
    const std::string family = argc > 4 ? argv[4] : "Material Icons";
    std::map<std::string, unsigned> points = ReadCodePoints(argv[1]);
    if (points.empty()) {
        std::fprintf(stderr, "btnpics: no code points in %s\n", argv[1]);
        return 1;
    }
    std::ifstream table(argv[2]);
    if (!table) {
        std::fprintf(stderr, "btnpics: cannot read %s\n", argv[2]);
        return 1;
    }
    const fs::path root(argv[3]);
    // The targets of the picture lines that follow: "=" starts a new list and "+" adds to it, so
    // one picture line can be drawn at several sizes and into several folders.
    std::vector<Output> outputs;
    std::string line;
    int number = 0;
    int pictures = 0;
    while (std::getline(table, line)) {
        // Counted before blank and comment lines are skipped, so messages give the true line of
        // the table.
        ++number;
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        // Gives the exit status, so that a caller can report and leave main in one statement.
        auto bad = [&](const char* why) {
            std::fprintf(stderr, "%s:%d: %s\n", argv[2], number, why);
            return 1;
        };
        if (first == "=" || first == "+") {
            Output out;
            if (!(words >> out.folder >> out.size) || out.size < 8 || out.size > 256)
                return bad("bad group line");
            if (first == "=") outputs.clear();
            outputs.push_back(out);
            continue;
        }
        std::string icon, scheme;
        if (!(words >> icon >> scheme)) return bad("a picture line needs BASE ICON SCHEME");
        if (outputs.empty()) return bad("a picture before any group");
        auto point = points.find(icon);
        if (point == points.end()) return bad(("no icon \"" + icon + "\" in the font's map").c_str());
        std::vector<Look> looks;
        bool single = false;
        if (!Looks(scheme, &looks, &single)) return bad(("unknown scheme \"" + scheme + "\"").c_str());
        for (const Output& out : outputs) {
            fs::path folder = root / out.folder;
            std::error_code error;
            // The error is not tested here: if the folder is missing, writing the PNG fails and
            // Draw reports it.
            fs::create_directories(folder, error);
            for (size_t s = 0; s < looks.size(); ++s) {
                // A base "play" becomes play_normal.png, play_hot.png and so on, or just play.png
                // for the "icon" scheme.
                std::string name = single ? first + ".png" : first + "_" + kStates[s] + ".png";
                if (!Draw(family, point->second, out.size, looks[s], folder / name)) return 1;
                ++pictures;
            }
        }
    }
    std::printf("btnpics: %d pictures\n", pictures);
    return 0;
}
