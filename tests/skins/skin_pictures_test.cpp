// The pictures the shipped skins name: every file is there beside the modules after the
// build, and the toolbar pictures tell actions and states apart.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte. A file that cannot be opened gives an empty string and no error,
// so the callers notice it by finding too few matches.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A picture's pixels (ARGB), empty when the file is not a readable PNG.
std::vector<uint32_t> Pixels(const fs::path& file) {
    std::vector<uint32_t> pixels;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
    // Cairo hands back a surface in an error state when loading fails, not a null pointer, so the
    // status decides, and the destroy below is right in both cases.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        // Cairo gives the stride in bytes, and a row may be padded. Divided by 4 it counts 32-bit
        // pixels, and the loops leave the padding out of the result.
        int stride = cairo_image_surface_get_stride(surface) / 4;
        const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels.push_back(data[y * stride + x]);
    }
    cairo_surface_destroy(surface);
    return pixels;
}

// name -> file below the module folder, for every file picture of a resource file.
std::map<std::string, fs::path> FilePictures(const fs::path& skn) {
    // The file attribute has to follow the name directly, one space apart; an image element
    // written otherwise is not matched.
    static const std::regex image("<image name=\"([^\"]+)\" file=\"([^\"]+)\"");
    std::map<std::string, fs::path> pictures;
    std::string text = ReadAll(skn);
    // The modules' tree mirrors the resources:
    // SOURCE_DIR/resources/skin/public/ListDrag/ToolBtnPng.skn gives
    // MODULE_DIR/skin/public/ListDrag, and the pictures are looked up from there.
    fs::path folder =
        fs::path(MODULE_DIR) / fs::relative(skn.parent_path(), fs::path(SOURCE_DIR) / "resources");
    for (std::sregex_iterator m(text.begin(), text.end(), image), end; m != end; ++m) {
        std::string file = (*m)[2].str();
        // Skin files may write paths with backslashes, which would be part of a file name on
        // Linux: "a\b.png" becomes "a/b.png".
        for (char& c : file)
            if (c == '\\') c = '/';
        // When a name comes twice in one file, the later entry wins.
        pictures[(*m)[1].str()] = folder / file;
    }
    return pictures;
}

// Each toolbar picture needs all four of these endings. "_normal" is also the one the test finds
// the actions by.
const char* const kStates[] = {"_normal", "_hot", "_press", "_disable"};

}  // namespace

TEST(SkinPictures, EveryPictureASkinNamesIsBesideTheModules) {
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / "resources" / "skin")) {
        if (entry.path().extension() != ".skn") continue;
        for (const auto& [name, file] : FilePictures(entry.path())) {
            EXPECT_FALSE(Pixels(file).empty())
                << entry.path().filename() << " names " << name << ": " << file << " is missing or not a PNG";
            ++checked;
        }
    }
    // Guards against a pass with nothing checked, for instance when the pattern no longer matches
    // the way the skins are written.
    EXPECT_GT(checked, 300);
}

TEST(SkinPictures, ToolbarPicturesDifferPerActionAndState) {
    // The play cells' pictures and the larger ones of the drag lists.
    const char* const skins[] = {"skin/public/SingleToolbar/SingleToolbar.skn",
                                 "skin/public/ListDrag/ToolBtnPng.skn"};
    for (const char* skin : skins) {
        SCOPED_TRACE(skin);
        std::map<std::string, fs::path> pictures = FilePictures(fs::path(SOURCE_DIR) / "resources" / skin);
        std::set<std::string> bases;
        // An action is a name with its 7-character ending cut off: "play_normal" has 11 characters
        // and gives "play". A name that is just "_normal" has no action and is left out.
        for (const auto& [name, file] : pictures)
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "_normal") == 0)
                bases.insert(name.substr(0, name.size() - 7));
        ASSERT_GT(bases.size(), 30u);
        // Keyed by the pixels themselves, so a failed emplace means an identical picture, and the
        // entry it returns tells which one came first. This map spans all actions of one skin
        // file.
        std::map<std::vector<uint32_t>, std::string> normals;
        for (const std::string& base : bases) {
            // Made anew for each action: its four states are compared with each other, while a
            // state other than normal may look like one of another action.
            std::map<std::vector<uint32_t>, std::string> states;
            for (const char* state : kStates) {
                auto it = pictures.find(base + state);
                // A missing picture ends the whole test here, the remaining skins included;
                // pictures that look alike are reported and the loop goes on.
                ASSERT_NE(it, pictures.end()) << base << state << " is not in the skin";
                std::vector<uint32_t> pixels = Pixels(it->second);
                ASSERT_FALSE(pixels.empty()) << it->second;
                auto [seen, fresh] = states.emplace(pixels, base + state);
                EXPECT_TRUE(fresh) << base + state << " looks like " << seen->second;
            }
            auto [seen, fresh] = normals.emplace(Pixels(pictures[base + "_normal"]), base);
            EXPECT_TRUE(fresh) << base << " looks like " << seen->second;
        }
    }
}

TEST(SkinPictures, ControlsOfOneBarShowDifferentPictures) {
    // Within one bar every button and check box has its own picture.
    std::string dui = ReadAll(fs::path(SOURCE_DIR) / "resources/skin/public/SingleToolbar/SingleToolbar.dui");
    // The lazy [\s\S] part runs across line ends, which a dot would not, and stops at the first
    // closing tag, so one match does not swallow the next surface.
    static const std::regex surface("<surface name=\"([^\"]+)\"([\\s\\S]*?)</surface>");
    // [^>] keeps the search for the image inside the control's own tag, so a control without one
    // cannot borrow the image of the next.
    static const std::regex control("<(button|check) caption=\"([^\"]+)\"[^>]*? image=\"([^\"]+)\"");
    int bars = 0;
    for (std::sregex_iterator s(dui.begin(), dui.end(), surface), end; s != end; ++s) {
        std::string body = (*s)[2].str();
        // Picture to caption, for one surface; two bars may share a picture.
        std::map<std::string, std::string> owner;
        for (std::sregex_iterator c(body.begin(), body.end(), control); c != end; ++c) {
            auto [seen, fresh] = owner.emplace((*c)[3].str(), (*c)[2].str());
            EXPECT_TRUE(fresh) << (*s)[1] << ": " << (*c)[2] << " shows the picture of " << seen->second;
        }
        // Adds 1 for a surface with at least one matching control, so the final count shows that
        // the patterns still find bars.
        bars += !owner.empty();
    }
    EXPECT_GE(bars, 3);
}
