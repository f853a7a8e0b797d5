/*
 * Compares rendered pictures with reference PNGs and prepares the windows and texts that go into
 * them. A picture comes from RenderScreenArea or the caller, and MatchesReference reads the stored
 * PNG, counts the pixels that are off and leaves the rendering and a difference picture in the
 * test's temporary folder when it fails. Pixels are 32-bit words with red, green and blue in the
 * low 24 bits, row by row without padding. The language and code page classes change process-wide
 * state for as long as their objects live, so they must outlive the rendering that depends on
 * them.
 */
#include "screenshot_support.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "polyglot/polyglot.h"
#include "win32/codepage.h"

namespace screenshot {

namespace {

namespace fs = std::filesystem;
using win32::testing::Picture;

// On failure the output picture is left untouched.
bool ReadPng(const std::string& path, Picture* out) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface, not null, when the file is missing or damaged, and it is
        // released like any other.
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    out->width = cairo_image_surface_get_width(surface);
    out->height = cairo_image_surface_get_height(surface);
    // Cairo gives the stride in bytes and may pad rows, so rows are stepped by stride and not by
    // width. The top byte is masked off below, as it holds alpha or nothing defined.
    int stride = cairo_image_surface_get_stride(surface) / 4;
    const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface));
    out->pixels.clear();
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) out->pixels.push_back(data[y * stride + x] & 0xFFFFFF);
    cairo_surface_destroy(surface);
    return true;
}

std::string Artifact(const std::string& reference, const char* suffix) {
    // A reference "refs/toolbar.png" with "_diff.png" becomes "toolbar_diff.png" in the temporary
    // folder. The directory is dropped, so references of the same file name in different folders
    // share their artifacts.
    return ::testing::TempDir() + fs::path(reference).stem().string() + suffix;
}

}  // namespace

bool WritePng(const Picture& picture, const std::string& path) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    int stride = cairo_image_surface_get_stride(surface) / 4;
    auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            data[y * stride + x] = picture.pixels[static_cast<size_t>(y * picture.width + x)];
    // Cairo has to be told that the pixels were written directly, before it reads the surface
    // again.
    cairo_surface_mark_dirty(surface);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

::testing::AssertionResult MatchesReference(const Picture& picture, const std::string& reference,
                                            Tolerance tolerance) {
    const char* update = std::getenv("UPDATE_REFERENCES");
    Picture expected;
    // Only the exact value "1" forces an update; a reference that cannot be read is written anew
    // as well. Both end in a failure, so a new reference never counts as a passed comparison.
    if ((update && std::strcmp(update, "1") == 0) || !ReadPng(reference, &expected)) {
        fs::create_directories(fs::path(reference).parent_path());
        if (!WritePng(picture, reference))
            return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionFailure()
               << "wrote the reference " << reference << ": look at it, then commit it and run again";
    }
    // The loop below uses one index for both pictures, which holds only when their sizes are
    // equal.
    if (expected.width != picture.width || expected.height != picture.height) {
        WritePng(picture, Artifact(reference, "_actual.png"));
        return ::testing::AssertionFailure()
               << "size " << picture.width << "x" << picture.height << ", reference " << expected.width << "x"
               << expected.height << "; rendering in " << Artifact(reference, "_actual.png");
    }
    Picture diff = picture;
    size_t differing = 0;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        uint32_t a = picture.pixels[i], b = expected.pixels[i];
        bool off = false;
        // Blue, green and red are judged separately, and one channel beyond the tolerance marks
        // the pixel. With a channel tolerance of 2, 0x102030 against 0x102033 is off, as blue
        // differs by 3.
        for (int shift : {0, 8, 16}) {
            int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
            off = off || std::abs(ca - cb) > tolerance.channel;
        }
        differing += off;
        // The difference picture: the reference dimmed, changed pixels red.
        diff.pixels[i] = off ? 0xFF0000u : ((b >> 2) & 0x3F3F3Fu);
    }
    // A fraction, not a percentage: 50 of 10000 pixels give 0.005, shown as 0.5% in the message. A
    // share equal to the tolerance still passes.
    double share = static_cast<double>(differing) / static_cast<double>(picture.pixels.size());
    if (share > tolerance.differing) {
        WritePng(picture, Artifact(reference, "_actual.png"));
        WritePng(diff, Artifact(reference, "_diff.png"));
        return ::testing::AssertionFailure()
               << differing << " pixels (" << share * 100 << "%) differ from " << reference
               << "; rendering in " << Artifact(reference, "_actual.png") << ", differences in "
               << Artifact(reference, "_diff.png");
    }
    return ::testing::AssertionSuccess();
}

// Puts the windows into one picture the size of their common bounding rectangle. Later windows
// paint over earlier ones, so the list goes from back to front; places no window covers stay
// black.
Picture RenderScreenArea(const std::vector<HWND>& windows) {
    RECT area{};
    bool first = true;
    for (HWND hwnd : windows) {
        RECT r{};
        if (!GetWindowRect(hwnd, &r)) continue;
        // The first rectangle replaces the empty one; otherwise the point 0,0 would stretch every
        // area to the screen's corner.
        if (first) area = r, first = false;
        area.left = std::min(area.left, r.left), area.top = std::min(area.top, r.top);
        area.right = std::max(area.right, r.right), area.bottom = std::max(area.bottom, r.bottom);
    }
    Picture out;
    out.width = static_cast<int>(area.right - area.left);
    out.height = static_cast<int>(area.bottom - area.top);
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(std::max(0, out.height)), 0);
    for (HWND hwnd : windows) {
        RECT r{};
        if (!GetWindowRect(hwnd, &r)) continue;
        Picture part = win32::testing::RenderWindow(hwnd);
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x) {
                // From window to picture coordinates: with the area starting at 100, column 5 of a
                // window at 300 lands in column 205. Pixels of a rendering that reach beyond the
                // area are dropped.
                long ax = r.left - area.left + x, ay = r.top - area.top + y;
                if (ax < 0 || ay < 0 || ax >= out.width || ay >= out.height) continue;
                out.pixels[static_cast<size_t>(ay * out.width + ax)] =
                    part.pixels[static_cast<size_t>(y * part.width + x)];
            }
    }
    return out;
}

// Loads the texts of a definition file into Polyglot and keeps a copy for Text. A file that cannot
// be opened reads as empty and adds no texts.
ShippedLanguage::ShippedLanguage(const char* definitionFile) {
    std::ifstream in(fs::path(SCREENSHOT_MODULE_DIR) / "Language" / "ZEBLanguage" / definitionFile);
    std::stringstream file;
    file << in.rdbuf();
    const std::string text = file.str();
    static const std::regex line("<String Key=\"([^\"]+)\">([^<]*)</String>");
    for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m) {
        std::string value = (*m)[2].str();
        // The ampersand comes last, so "&amp;lt;" ends as the text "&lt;" and not as "<". The
        // search resumes behind the replaced character, so nothing is decoded twice.
        for (const auto& [entity, plain] :
             {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
            for (size_t at = value.find(entity); at != std::string::npos; at = value.find(entity, at + 1))
                value.replace(at, entity.size(), plain);
        Polyglot_SetText((*m)[1].str().c_str(), value.c_str());
        // A key that occurs twice keeps its later value here, while texts_ counts both lines.
        utf8_[(*m)[1].str()] = value;
        ++texts_;
    }
}

std::string ShippedLanguage::Text(const std::string& key) const {
    // An unknown key gives an empty string, the same as a key whose text is empty.
    auto it = utf8_.find(key);
    return it == utf8_.end() ? std::string() : it->second;
}

// The old code page is saved in the initializer, before the body changes it. Nested objects
// restore correctly when they are destroyed in reverse order, as locals are.
ScopedAnsiCodePage::ScopedAnsiCodePage(UINT codePage) : saved_(GetACP()) {
    EXPECT_TRUE(win32::SetAnsiCodePage(codePage)) << codePage;
}

ScopedAnsiCodePage::~ScopedAnsiCodePage() {
    win32::SetAnsiCodePage(saved_);
}

ShippedLanguage::~ShippedLanguage() {
    // The call names no keys, so it is not limited to the texts this object loaded; two such
    // objects should not overlap.
    Polyglot_ClearTexts();
}

}  // namespace screenshot
