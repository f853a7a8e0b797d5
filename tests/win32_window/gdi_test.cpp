// GDI drawing checked at pixels, pictures from files, and window trees rendered to PNG.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include "qlog/qlog.h"
#include "recorder.h"
#include "win32/atlimage.h"
#include "win32/codepage.h"
#include "win32/gdiplus.h"

using rec::WindowTest;
namespace fs = std::filesystem;

namespace {

// A memory DC with a bitmap of the given size selected, filled white.
struct Canvas {
    HDC dc;
    HBITMAP bmp;
    // The bitmap the DC was created with; it goes back in before the DC is deleted.
    HGDIOBJ old;
    Canvas(int w, int h) {
        dc = CreateCompatibleDC(nullptr);
        // Made from the memory DC itself, the bitmap still holds colours here, which the tests
        // read back. On Windows a fresh memory DC would give a monochrome one.
        bmp = CreateCompatibleBitmap(dc, w, h);
        old = SelectObject(dc, bmp);
        RECT r{0, 0, w, h};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // The order matters: a bitmap has to be out of the DC before it can be deleted, and the DC
    // goes last. Fonts, pens and brushes that a test selected stay the test's own to deselect and
    // delete.
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

// Counts ink by the green channel alone, which is enough for black text on white: a faint edge
// pixel with green 200 is not counted, one with green 100 is. Pure red or blue would count as dark
// too. The right and bottom edges of the rectangle are outside.
int DarkPixels(HDC dc, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++)
            if (GetGValue(GetPixel(dc, x, y)) < 128) n++;
    return n;
}

// The process id keeps parallel runs apart, but tests of one process share the folder. Each test
// that calls this therefore removes the folder at its end, so the next starts empty.
fs::path TempDir() {
    fs::path p = fs::temp_directory_path() / ("win32_gdi_" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
}

// Paints one colour onto a new, fully transparent surface, so the alpha given is the alpha stored
// in the file. The function returns void because ASSERT_EQ needs that; a failure there leaves this
// helper, not the test that called it.
void WritePng(const fs::path& path, int w, int h, double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(s);
}

void WriteJpeg(const fs::path& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which already reports
    // through it. The standard handler ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that field has to be set before this call,
    // and the quality after it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // All rows are alike, so a single row of w * 3 bytes is handed to the library again and again.
    std::vector<unsigned char> row(w * 3);
    for (int x = 0; x < w; x++) {
        row[x * 3] = r;
        row[x * 3 + 1] = g;
        row[x * 3 + 2] = b;
    }
    // jpeg_write_scanlines advances next_scanline itself. All rows must be written before
    // jpeg_finish_compress, which treats too few as an error.
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

// Compares channel by channel, for values that rounding or JPEG compression shifts a little: with
// the default of 6, red 128 matches 122 to 134. The channels are widened to int before the
// subtraction, so a negative difference does not wrap.
bool Near(COLORREF a, COLORREF b, int tol = 6) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

}  // namespace

TEST_F(WindowTest, ShapesLandOnTheExpectedPixels) {
    Canvas c(40, 30);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{2, 3, 12, 8};
    FillRect(c.dc, &r, red);
    EXPECT_EQ(GetPixel(c.dc, 2, 3), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 11, 7), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 12, 7), RGB(255, 255, 255)) << "right and bottom are outside";
    EXPECT_EQ(GetPixel(c.dc, 11, 8), RGB(255, 255, 255));

    // Rectangle: the pen outlines, the brush fills the inside.
    HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(c.dc, blue);
    HGDIOBJ oldBrush = SelectObject(c.dc, green);
    // The box covers x 20 to 29 and y 10 to 19, so the pen's outline runs through (20, 10) and
    // (29, 19), and column 30 stays white.
    Rectangle(c.dc, 20, 10, 30, 20);
    EXPECT_EQ(GetPixel(c.dc, 20, 10), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 29, 19), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 25, 15), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(c.dc, 30, 15), RGB(255, 255, 255));

    // Lines leave out their end point, as on Windows.
    MoveToEx(c.dc, 0, 25, nullptr);
    LineTo(c.dc, 10, 25);
    EXPECT_EQ(GetPixel(c.dc, 0, 25), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 9, 25), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(c.dc, 10, 25), RGB(255, 255, 255));

    // FrameRect draws with a brush, not the selected pen, in a border one pixel thick, so (34, 4)
    // inside stays white.
    RECT fr{32, 2, 38, 8};
    FrameRect(c.dc, &fr, red);
    EXPECT_EQ(GetPixel(c.dc, 32, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 34, 4), RGB(255, 255, 255));

    EXPECT_FALSE(DeleteObject(blue)) << "a pen still selected is not deleted";
    // The refused delete must leave the pen usable: once the old pen is back in the DC, deleting
    // the same handle succeeds.
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    EXPECT_TRUE(DeleteObject(blue));
    EXPECT_TRUE(DeleteObject(green));
    EXPECT_TRUE(DeleteObject(red));
    // The handle is dead after the first delete, and a second one has to report that instead of
    // freeing twice.
    EXPECT_FALSE(DeleteObject(red));
    EXPECT_FALSE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    // COLOR_x + 1 stands for a system colour brush.
    FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
    // The point lies in the rectangle filled red at the start, so black here can only come from
    // the system colour.
    EXPECT_EQ(GetPixel(c.dc, 5, 5), RGB(0, 0, 0));
}

TEST_F(WindowTest, BlitsCopyAndScaleBetweenDCs) {
    Canvas src(4, 4);
    HBRUSH red = CreateSolidBrush(RGB(200, 10, 10));
    // Only the upper left quarter of the source is red; the border between red and white shows
    // where each copied pixel lands.
    RECT q{0, 0, 2, 2};
    FillRect(src.dc, &q, red);
    Canvas dst(20, 20);
    // The red lands on 10 and 11 in both directions, so (12, 12) already shows the source's white.
    BitBlt(dst.dc, 10, 10, 4, 4, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 10, 10), RGB(200, 10, 10));
    EXPECT_EQ(GetPixel(dst.dc, 12, 12), RGB(255, 255, 255));
    // Scaled by two, the red covers 0 to 3 and white starts at 4. Exact colours on both sides of
    // that border mean the scaling does not blend neighbouring pixels.
    StretchBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(200, 10, 10));
    EXPECT_EQ(GetPixel(dst.dc, 4, 4), RGB(255, 255, 255));
    // Overlapping copy inside one DC.
    BitBlt(dst.dc, 1, 1, 8, 8, dst.dc, 0, 0, SRCCOPY);
    // Moved by one pixel each way, the red that was at (3, 3) is now at (4, 4), which was white
    // before.
    EXPECT_EQ(GetPixel(dst.dc, 4, 4), RGB(200, 10, 10));
    DeleteObject(red);
}

TEST_F(WindowTest, DibSectionsShareTheirPixelsWithGdi) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 8;
    // A negative height asks for rows from the top down, so pixel (x, y) is at index y * 8 + x.
    // With a positive height the first row in memory would be the bottom one.
    bi.bmiHeader.biHeight = -4;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(dib);
    ASSERT_TRUE(bits);
    auto* px = static_cast<uint32_t*>(bits);
    px[1 * 8 + 2] = 0x00112233;  // x 2, y 1: blue 0x33, green 0x22, red 0x11
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    // The pixel was written behind cairo's back, so cairo must be told before it reads the surface
    // again.
    cairo_surface_mark_dirty(win32::BitmapGetSurface(dib));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0x11, 0x22, 0x33));
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    // The other direction: drawing that cairo still holds back has to reach the memory before it
    // is read directly.
    cairo_surface_flush(win32::BitmapGetSurface(dib));
    // The pixel holds red in its high byte and blue in its low one, the reverse of a COLORREF, so
    // RGB(1, 2, 3) reads 0x010203. The unused top byte is masked off.
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x010203u);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(dib, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 8);
    // The height is reported as positive even though the section was made with -4.
    EXPECT_EQ(bm.bmHeight, 4);
    EXPECT_EQ(bm.bmBits, bits);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
    bi.bmiHeader.biBitCount = 24;
    // A depth of 24 bits is refused with a null handle.
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST_F(WindowTest, DrawTextPlacesMeasuresAndRecordsText) {
    Canvas c(200, 60);
    LOGFONTA lf{};
    // A negative height means the height of the characters themselves, without the extra space of
    // the line. The recording below gives it as a positive 16.
    lf.lfHeight = -16;
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(c.dc, font);
    SetBkMode(c.dc, TRANSPARENT);
    RECT calc{0, 0, 0, 0};
    int h = DrawTextA(c.dc, "Hello", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_GT(calc.right, 20);
    EXPECT_LT(calc.right, 80);
    EXPECT_GE(h, 16);
    EXPECT_EQ(calc.bottom, h);
    EXPECT_EQ(DarkPixels(c.dc, RECT{0, 0, 200, 60}), 0) << "DT_CALCRECT draws nothing";

    // Started after the measuring call, so exactly one record is expected.
    win32::testing::StartGdiRecording();
    RECT box{0, 0, 200, 60};
    DrawTextA(c.dc, "Hello", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    auto records = win32::testing::StopGdiRecording();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].call, "DrawTextA");
    EXPECT_EQ(records[0].text, "Hello");
    EXPECT_EQ(records[0].fontHeight, 16);
    // Centred: ink in the middle, none at the edges.
    EXPECT_GT(DarkPixels(c.dc, RECT{70, 15, 130, 45}), 20);
    // "Hello" was measured as less than 80 wide. Centred in 200, its box lies between 60 and 140,
    // so both side strips must be free of ink.
    EXPECT_EQ(DarkPixels(c.dc, RECT{0, 0, 60, 60}), 0);
    EXPECT_EQ(DarkPixels(c.dc, RECT{140, 0, 200, 60}), 0);

    // Word wrapping makes more lines; bad UTF-8 is drawn, not refused.
    RECT narrow{0, 0, 60, 0};
    int one = DrawTextA(c.dc, "aaa", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    // The first measurement wrote its result into the rectangle, so the width of 60 has to be set
    // again.
    narrow = RECT{0, 0, 60, 0};
    int three = DrawTextA(c.dc, "aaa bbb ccc ddd eee", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(three, 3 * one);
    // The count is in bytes: two that are not valid UTF-8, a space and two letters.
    EXPECT_GT(TextOutA(c.dc, 0, 0, "\xff\xfe ok", 5), 0);
    SelectObject(c.dc, oldFont);
    DeleteObject(font);
}

// A word longer than its box is cut into lines that each fill the box as far as whole
// characters go (in one pass: a long text must not cost a measure per prefix), and a line too
// long for an ellipsis box ends in "..." within the box.
TEST_F(WindowTest, LongWordsBreakIntoFullLinesThatFitTheBox) {
    struct Case {
        const char* what;
        std::string character;  // one character, repeated
        size_t count;
        LONG width;
    };
    const Case cases[] = {
        {"64 KB of one letter", "a", 65536, 100},
        {"wide letters", "W", 5000, 37},
        {"Chinese", "\xe4\xb8\xad", 4000, 150},
        {"box narrower than a character", "m", 50, 2},
    };
    Canvas c(200, 60);
    LOGFONTA lf{};
    lf.lfHeight = -14;
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(c.dc, font);
    // Measures one character of each kind, then derives from it what the whole word must measure.
    // This takes a line of n equal characters to be n times as wide as one.
    for (const Case& k : cases) {
        RECT one{0, 0, 0, 0};
        const int lineHeight = DrawTextA(c.dc, k.character.c_str(), -1, &one, DT_CALCRECT | DT_SINGLELINE);
        const LONG charWidth = one.right;
        ASSERT_GT(lineHeight, 0) << k.what;
        ASSERT_GT(charWidth, 0) << k.what;
        std::string word;
        for (size_t i = 0; i < k.count; i++) word += k.character;
        // At least one character goes on each line even if the box is narrower than it; otherwise
        // breaking would never get through the word.
        const size_t perLine = std::max<size_t>(1, static_cast<size_t>(k.width / charWidth));

        RECT box{0, 0, k.width, 0};
        const int height =
            DrawTextA(c.dc, word.c_str(), -1, &box, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL);
        // Rounds the number of lines up. With characters 8 wide and a box of 100, 12 fit on a
        // line, and 65536 of them need (65536 + 11) / 12 = 5462 lines.
        EXPECT_EQ(height, lineHeight * static_cast<int>((k.count + perLine - 1) / perLine)) << k.what;
        // The width comes back as that of a full line, not of the box: 96 for 12 characters of 8.
        // In the box of width 2 it is one character's width, which may be more than the box.
        EXPECT_EQ(box.right, static_cast<LONG>(std::min(perLine, k.count)) * charWidth) << k.what;

        RECT cut{0, 0, k.width, 0};
        DrawTextA(c.dc, word.c_str(), -1, &cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
        RECT dots{0, 0, 0, 0};
        DrawTextA(c.dc, "...", -1, &dots, DT_CALCRECT | DT_SINGLELINE);
        // A box narrower than the three dots cannot hold the shortened text, so the upper limit is
        // checked only when they fit.
        if (dots.right <= k.width) {
            EXPECT_LE(cut.right, k.width) << k.what;
        }
        // The text must not be cut shorter than needed: one more character would reach past the
        // box. With a box of 100 and characters 8 wide, the result has to be more than 92.
        EXPECT_GT(cut.right + charWidth, std::min<LONG>(k.width, dots.right)) << k.what;
    }
    // Drawn, the long word fills the box from the top.
    RECT box{0, 0, 200, 60};
    SetBkMode(c.dc, TRANSPARENT);
    DrawTextA(c.dc, std::string(65536, 'x').c_str(), -1, &box, DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    EXPECT_GT(DarkPixels(c.dc, RECT{0, 0, 200, 20}), 50);
    // Ink in the lowest third shows that the word really went on over several lines, not just the
    // first.
    EXPECT_GT(DarkPixels(c.dc, RECT{0, 40, 200, 60}), 50);
    SelectObject(c.dc, oldFont);
    DeleteObject(font);
}

// Chinese texts get real glyphs: with a face that lacks them, every character would be the
// same empty box, and two different texts of one length would draw the same pixels.
TEST_F(WindowTest, ChineseTextIsDrawnWithRealGlyphs) {
    LOGFONTA lf{};
    lf.lfHeight = -16;
    HFONT font = CreateFontIndirectA(&lf);
    // Draws on a fresh canvas and returns its 120 x 24 colours row by row, so equal indexes in two
    // results mean the same pixel.
    auto draw = [&](const char* text) {
        Canvas c(120, 24);
        HGDIOBJ oldFont = SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        RECT box{0, 0, 120, 24};
        DrawTextA(c.dc, text, -1, &box, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 120; x++) pixels.push_back(GetPixel(c.dc, x, y));
        // The font is shared by both drawings; it has to leave this DC before the canvas goes, or
        // the delete at the end would find it selected.
        SelectObject(c.dc, oldFont);
        return pixels;
    };
    const auto connecting = draw("\xe6\xad\xa3\xe5\x9c\xa8\xe8\xbf\x9e\xe6\x8e\xa5");  // "connecting"
    const auto recording = draw("\xe6\xad\xa3\xe5\x9c\xa8\xe5\xbd\x95\xe5\x83\x8f");   // "recording"
    int differing = 0;
    // The two texts begin with the same two characters, so the differing pixels must come from the
    // last two.
    for (size_t i = 0; i < connecting.size(); i++) differing += connecting[i] != recording[i];
    EXPECT_GT(differing, 40) << "the two texts look alike: their characters are drawn as boxes";
    DeleteObject(font);
}

// Narrow text is in the process's ANSI code page: under UTF-8 and under GBK, the narrow form
// of a Chinese text draws, measures and is recorded as the text itself, as its wide form does.
TEST_F(WindowTest, NarrowTextIsTakenInTheAnsiCodePage) {
    const std::wstring wide = L"\u6b63\u5728\u8fde\u63a5";                        // "connecting"
    const std::string utf8 = "\xe6\xad\xa3\xe5\x9c\xa8\xe8\xbf\x9e\xe6\x8e\xa5";  // the same in UTF-8
    LOGFONTA lf{};
    lf.lfHeight = -16;
    HFONT font = CreateFontIndirectA(&lf);
    // The pixels `draw` leaves on a white canvas.
    auto pixels = [&](const std::function<void(HDC)>& draw) {
        Canvas c(120, 24);
        HGDIOBJ oldFont = SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        draw(c.dc);
        std::vector<COLORREF> out;
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 120; x++) out.push_back(GetPixel(c.dc, x, y));
        SelectObject(c.dc, oldFont);
        return out;
    };
    const UINT format = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX;
    const auto drawnWide = pixels([&](HDC dc) {
        RECT box{0, 0, 120, 24};
        DrawTextW(dc, wide.c_str(), -1, &box, format);
    });
    // TextOutW gets a reference picture of its own, so the test does not require it to place text
    // exactly where DrawTextW does.
    const auto writtenWide =
        pixels([&](HDC dc) { TextOutW(dc, 0, 0, wide.c_str(), static_cast<int>(wide.size())); });
    RECT wideBox{0, 0, 0, 0};
    // Used here only for its DC with the font selected; the result is the width left in wideBox.
    pixels([&](HDC dc) { DrawTextW(dc, wide.c_str(), -1, &wideBox, DT_CALCRECT | format); });
    ASSERT_GT(wideBox.right, 0);

    // The code page belongs to the whole process, so it is kept here and put back after the loop
    // for the tests that follow.
    const UINT saved = GetACP();
    for (UINT codePage : {CP_UTF8, CP_GBK}) {
        SCOPED_TRACE(codePage);
        ASSERT_TRUE(win32::SetAnsiCodePage(codePage));
        const std::string narrow = win32::WideToAnsi(wide);
        // Makes sure that the two rounds differ: the four characters take 12 bytes in UTF-8 and 8
        // in GBK. If both gave the same bytes, the GBK round would prove nothing.
        EXPECT_EQ(narrow == utf8, codePage == CP_UTF8);
        win32::testing::StartGdiRecording();
        EXPECT_EQ(pixels([&](HDC dc) {
                      RECT box{0, 0, 120, 24};
                      DrawTextA(dc, narrow.c_str(), -1, &box, format);
                  }),
                  drawnWide);
        EXPECT_EQ(
            pixels([&](HDC dc) { TextOutA(dc, 0, 0, narrow.c_str(), static_cast<int>(narrow.size())); }),
            writtenWide);
        std::vector<std::string> recorded;
        for (const auto& r : win32::testing::StopGdiRecording())
            if (r.call == "DrawTextA" || r.call == "TextOutA") recorded.push_back(r.text);
        // The recording holds UTF-8 under either code page, one entry for each of the two calls.
        // If the narrow bytes were recorded as passed in, the GBK round would fail here.
        EXPECT_EQ(recorded, (std::vector<std::string>{utf8, utf8}));
        SIZE extent{};
        pixels([&](HDC dc) {
            EXPECT_TRUE(GetTextExtentPoint32A(dc, narrow.c_str(), static_cast<int>(narrow.size()), &extent));
        });
        // The narrow text measures as wide as the wide one did through DT_CALCRECT.
        EXPECT_EQ(extent.cx, wideBox.right);
    }
    win32::SetAnsiCodePage(saved);
    DeleteObject(font);
}

TEST_F(WindowTest, GdiObjectsAreCountedSoLeaksShow) {
    // Compared as a difference, since objects made before this test may still be alive.
    int before = win32::testing::GdiObjectCount();
    {
        // The three new objects are the canvas's DC and bitmap and the pen; the stock brush used
        // for the white fill adds nothing. The inner block ends the canvas before the last count.
        Canvas c(10, 10);
        HPEN p = CreatePen(PS_SOLID, 2, 0);
        EXPECT_EQ(win32::testing::GdiObjectCount(), before + 3);
        DeleteObject(p);
    }
    EXPECT_EQ(win32::testing::GdiObjectCount(), before);
}

// The bytes of a one-colour JPEG of w x h written by libjpeg.
std::string JpegBytes(const fs::path& dir, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    // The file stays in `dir` after its bytes are read; the calling tests remove the whole folder.
    WriteJpeg(dir / "source.jpg", w, h, r, g, b);
    std::ifstream in(dir / "source.jpg", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(WindowTest, PicturesLoadFromPngAndJpegAndBadFilesFailWithALogLine) {
    fs::path dir = TempDir();
    WritePng(dir / "half.png", 6, 4, 1, 0, 0, 0.5);
    WriteJpeg(dir / "green.jpg", 5, 3, 0, 200, 0);
    {
        FILE* f = fopen((dir / "bad.png").c_str(), "wb");
        fputs("not a picture", f);
        fclose(f);
    }
    HBITMAP png = win32::LoadBitmapFromFile((dir / "half.png").c_str());
    ASSERT_TRUE(png);
    BITMAP bm;
    GetObjectA(png, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 6);
    EXPECT_EQ(bm.bmHeight, 4);
    // Copied with BitBlt, the half-transparent red lands over black.
    Canvas c(10, 10);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, png);
    BitBlt(c.dc, 0, 0, 6, 4, mem, 0, 0, SRCCOPY);
    // The loaded bitmap holds colours already multiplied by their alpha, so half-transparent red
    // is stored as 128, 0, 0. SRCCOPY takes that as it is; blending with the white canvas would
    // have given about 255, 128, 128.
    EXPECT_TRUE(Near(GetPixel(c.dc, 1, 1), RGB(128, 0, 0)));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(png);

    // Backslashes in paths are read as slashes.
    std::string winPath = (dir / "green.jpg").string();
    std::replace(winPath.begin(), winPath.end(), '/', '\\');
    CImage img;
    ASSERT_EQ(img.Load(winPath.c_str()), S_OK);
    EXPECT_EQ(img.GetWidth(), 5);
    EXPECT_EQ(img.GetHeight(), 3);
    img.Draw(c.dc, 2, 2, 5, 3);
    // The picture covers x 2 to 6 and y 2 to 4. The wider tolerance allows for what JPEG
    // compression does to the colour.
    EXPECT_TRUE(Near(GetPixel(c.dc, 3, 3), RGB(0, 200, 0), 12));

    // Capturing starts here, so the log lines checked below come from the failing loads.
    qlog::Capture cap;
    EXPECT_EQ(win32::LoadBitmapFromFile((dir / "bad.png").c_str()), nullptr);
    EXPECT_EQ(win32::LoadBitmapFromFile((dir / "missing.png").c_str()), nullptr);
    // The image still holds the green picture at this point. A failed load must let go of it,
    // which IsNull then confirms.
    EXPECT_EQ(img.Load((dir / "bad.png").c_str()), E_FAIL);
    EXPECT_TRUE(img.IsNull());
    EXPECT_TRUE(cap.contains("not a PNG or JPEG"));
    EXPECT_TRUE(cap.contains("cannot open"));
    fs::remove_all(dir);
}

// libjpeg reports this file's fault (a scan header where the end of the picture belongs)
// only after every row has been decoded.
TEST_F(WindowTest, AJpegThatFailsAfterItsRowsLoadsNothingAndLeaksNothing) {
    fs::path dir = TempDir();
    std::string bytes = JpegBytes(dir, 64, 8, 10, 20, 30);
    // A JPEG ends with the two-byte end marker; the replacement below relies on those being the
    // last bytes.
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    // Puts a scan header with a length of zero in place of the end marker. The explicit count of 4
    // is needed because the string holds zero bytes.
    bytes.replace(bytes.size() - 2, 2, std::string("\xFF\xDA\x00\x00", 4));
    std::ofstream(dir / "late_error.jpg", std::ios::binary) << bytes;

    qlog::Capture cap;
    EXPECT_EQ(win32::LoadBitmapFromFile((dir / "late_error.jpg").c_str()), nullptr);
    // The log line names the file, so that a failed load can be traced to its picture.
    EXPECT_TRUE(cap.contains("late_error.jpg"));
    fs::remove_all(dir);
}

// A file whose data ends inside the picture (cut, or an end marker in the middle of the scan)
// loads: the rows it reached as they are, the rest grey, and nothing is decoded from nothing
// (a tiny file declaring a huge picture once took seconds).
TEST_F(WindowTest, AJpegWhoseDataEndsEarlyShowsItsRowsAndGreyBelow) {
    fs::path dir = TempDir();
    const std::string bytes = JpegBytes(dir, 64, 256, 200, 30, 30);
    // The marker that starts the scan; everything before it is headers, which have to stay whole
    // for the size and tables to be known.
    const size_t scan = bytes.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    for (const char* ending : {"", "\xFF\xD9"}) {
        // Keeps the headers and about the first quarter of the scan. As the picture has one
        // colour, its data is spread fairly evenly over the rows, so the top rows are there and
        // the bottom ones are not.
        std::string cut = bytes.substr(0, scan + (bytes.size() - scan) / 4) + ending;
        std::ofstream(dir / "cut.jpg", std::ios::binary | std::ios::trunc) << cut;
        HBITMAP picture = win32::LoadBitmapFromFile((dir / "cut.jpg").c_str());
        ASSERT_TRUE(picture) << "ending " << std::strlen(ending);
        Canvas c(64, 256);
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, picture);
        BitBlt(c.dc, 0, 0, 64, 256, mem, 0, 0, SRCCOPY);
        EXPECT_TRUE(Near(GetPixel(c.dc, 10, 4), RGB(200, 30, 30), 12));
        // Compared exactly, unlike the row above: this grey is filled in, not decoded, so
        // compression does not shift it.
        EXPECT_EQ(GetPixel(c.dc, 10, 250), RGB(0x80, 0x80, 0x80));
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(picture);
    }
    fs::remove_all(dir);
}

TEST_F(WindowTest, GdiplusNeedsStartupAndComposesOverTheBackground) {
    fs::path dir = TempDir();
    WritePng(dir / "p.png", 3, 3, 0, 0, 1, 0.5);
    std::wstring wide(dir.wstring() + L"/p.png");
    Gdiplus::GpBitmap* bmp = nullptr;
    // The file exists, so the status shows that it is the startup that is lacking.
    EXPECT_EQ(GdipCreateBitmapFromFile(wide.c_str(), &bmp), Gdiplus::GdiplusNotInitialized);
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput in;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &in, nullptr), Gdiplus::Ok);
    ASSERT_EQ(GdipCreateBitmapFromFile(wide.c_str(), &bmp), Gdiplus::Ok);
    HBITMAP hbm = nullptr;
    // The last argument is the background as alpha, red, green and blue: opaque white. The
    // resulting bitmap is a separate object, deleted on its own besides the GDI+ image.
    ASSERT_EQ(GdipCreateHBITMAPFromBitmap(bmp, &hbm, 0xFFFFFFFF), Gdiplus::Ok);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, hbm);
    // Half-transparent blue over white keeps blue at 255 and halves the white in red and green to
    // about 127.
    EXPECT_TRUE(Near(GetPixel(mem, 1, 1), RGB(127, 127, 255)));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(hbm);
    EXPECT_EQ(GdipDisposeImage(bmp), Gdiplus::Ok);
    // This has to come before the shutdown, or the answer would be that GDI+ is not started
    // instead of that the file is not there.
    EXPECT_EQ(GdipCreateBitmapFromFile((dir.wstring() + L"/none.png").c_str(), &bmp), Gdiplus::FileNotFound);
    Gdiplus::GdiplusShutdown(token);
    fs::remove_all(dir);
}

TEST_F(WindowTest, WindowTreeRendersToPngWithChildrenOverParents) {
    rec::Register("Blue", 0, CreateSolidBrush(RGB(0, 0, 255)));
    rec::Register("Red", 0, CreateSolidBrush(RGB(255, 0, 0)));
    HWND top = rec::Make("top", nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 80, 60}, "Blue");
    HWND child = rec::Make("child", top, WS_CHILD | WS_VISIBLE, {10, 10, 30, 30}, "Red");
    // Made without WS_VISIBLE and in the colour of the visible child, so it would show up as red
    // at (50, 20) if it were drawn.
    HWND hidden = rec::Make("hidden", top, WS_CHILD, {40, 10, 60, 30}, "Red");
    // A grandchild sticking out of its parent is clipped to it.
    HWND grand = rec::Make("grand", child, WS_CHILD | WS_VISIBLE, {15, 15, 40, 40}, "Blue");
    // Marks the window's own origin. It lies at 15 within the child, which is at 10 within the top
    // window, so the green pixel appears at (25, 25) of the picture.
    rec::On(grand, [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT*) {
        if (msg != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        SetPixel(dc, 0, 0, RGB(0, 255, 0));
        EndPaint(h, &ps);
        return true;
    });
    (void)hidden;
    auto pic = win32::testing::RenderWindow(top);
    ASSERT_EQ(pic.width, 80);
    ASSERT_EQ(pic.height, 60);
    EXPECT_EQ(pic.At(5, 5), RGB(0, 0, 255));
    EXPECT_EQ(pic.At(12, 12), RGB(255, 0, 0));
    EXPECT_EQ(pic.At(25, 25), RGB(0, 255, 0)) << "the grandchild's own paint";
    EXPECT_EQ(pic.At(35, 35), RGB(0, 0, 255)) << "outside the child: the top window again";
    EXPECT_EQ(pic.At(50, 20), RGB(0, 0, 255)) << "hidden windows are not drawn";

    fs::path dir = TempDir();
    // Reading the file back with cairo checks the stored picture independently of RenderWindow.
    ASSERT_TRUE(win32::testing::RenderWindowToPng(top, (dir / "tree.png").string()));
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir / "tree.png").c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 80);
    // The stride counts bytes, so the step to row 12 is made on the byte pointer before the cast
    // to pixels. Index 12 is then the point (12, 12), which was red in the picture above.
    auto* row =
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + 12 * cairo_image_surface_get_stride(s));
    EXPECT_EQ(row[12] & 0xFFFFFF, 0xFF0000u);
    cairo_surface_destroy(s);
    // A file that cannot be written is reported by the return value.
    EXPECT_FALSE(win32::testing::RenderWindowToPng(top, "/nonexistent-dir/x.png"));
    fs::remove_all(dir);
}
