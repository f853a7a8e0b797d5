// GDI on cairo: the object table (pens, brushes, fonts, bitmaps, DCs), drawing, text and
// blits, and the drawing recorder of the test hooks.
//
// One recursive mutex guards the table and every drawing call, so DCs and bitmaps may be
// used from any thread. It is taken before the window table's mutex, never after it. Text is
// laid out (measured and broken into lines) outside it, on a measuring context of the thread's
// own; only the drawing of the lines holds it.
#include "win32/gdi.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "internal.h"
#include "win32/codepage.h"
#include "win32/font_coverage.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Says which group of Obj's fields counts and which DC slot SelectObject fills.
enum class Kind { Pen, Brush, Font, Bitmap, DC };

// The part of a DC that SaveDC copies and RestoreDC puts back. Each handle in it, in the current
// state as well as in a saved copy, adds one to that object's `selected`.
struct DCState {
    HGDIOBJ pen, brush, font, bitmap;
    COLORREF text, bk;
    int bkMode;
    POINT origin;
    bool clipped;
    // In logical coordinates, relative to `origin`; SetViewportOrgEx has to shift it when the
    // origin moves.
    RECT clip;
};

// One record for all kinds of handle; the fields of the other kinds keep their defaults. It has no
// destructor of its own, so Free and FreeDC release the cairo objects and pixels it points to.
struct Obj {
    Kind kind;
    bool stock = false;
    // Saved states count as well, so one DC can account for several. DeleteObject refuses while
    // this is above zero.
    int selected = 0;  // DCs that have it selected
    // pen and brush
    int style = 0;
    int width = 1;
    COLORREF color = 0;
    int sysColor = -1;  // DC_BRUSH/DC_PEN: -2, system colour brushes: the index
    // font
    LOGFONTA lf{};
    // bitmap
    cairo_surface_t* surface = nullptr;
    // The surface draws straight into this memory, so it must live at least as long as the
    // surface.
    unsigned char* bits = nullptr;  // owned pixels of DIB sections
    // The memory DC a bitmap was selected into, which keeps a second DC from taking it. Stays null
    // for the stock bitmap, which many DCs share.
    HDC selectedIn = nullptr;
    // dc
    bool memory = false;
    HWND hwnd = nullptr;
    // The DC's own reference to the surface `cr` draws on; Retarget replaces both together.
    cairo_surface_t* target = nullptr;
    cairo_t* cr = nullptr;
    DCState st{};
    std::vector<DCState> saves;
    // Where the next LineTo starts, in logical coordinates.
    POINT pos{0, 0};
    int stretchMode = COLORONCOLOR;
    // The colours the shared stock objects DC_BRUSH and DC_PEN take when used through this DC.
    COLORREF dcBrush = RGB(255, 255, 255);
    COLORREF dcPen = RGB(0, 0, 0);
};

// All shared state of GDI. Functions that read or change it, or use an Obj pointer taken from it,
// must hold `mu`.
struct Table {
    std::recursive_mutex mu;
    // Slot 0 is filled with an empty entry from the start, so no object ever gets it and no handle
    // has a zero slot part.
    std::vector<std::unique_ptr<Obj>> slots{1};
    // The current generation of each slot, kept when the slot is freed, so that an old handle to a
    // reused slot can be told from the new one.
    std::vector<uint16_t> gens{0};
    // Used as a queue: Free adds at the back and Alloc takes from the front, so the slot free for
    // longest is reused first.
    std::vector<uint32_t> freeSlots;
    HGDIOBJ stock[20] = {};
    HGDIOBJ stockBitmap = nullptr;
    std::vector<HGDIOBJ> sysBrushes = std::vector<HGDIOBJ>(32, nullptr);
    bool recording = false;
    std::vector<win32::testing::GdiRecord> records;
    // Objects that are not stock, DCs included; Alloc and Free keep it in step for GdiObjectCount.
    int live = 0;
};

// Never destroyed, so calls made while the process tears down its statics still find the mutex and
// the table.
Table& T() {
    static Table* t = new Table;
    return *t;
}

// Takes ownership of the object and returns its handle: generation in the high 16 bits, slot in
// the low 16, so slot 5 in generation 1 is 0x00010005. Since the generation is never 0, no handle
// is below 0x10000, which leaves small values free for the COLOR_x + 1 brushes. The lock must be
// held.
void* Alloc(std::unique_ptr<Obj> o) {
    Table& t = T();
    uint32_t slot;
    // Freed slots rest until the table has passed 0x8000 slots. A stale handle therefore meets an
    // empty slot for a long time before anything new can stand there.
    if (!t.freeSlots.empty() && t.slots.size() > 0x8000) {
        slot = t.freeSlots.front();
        t.freeSlots.erase(t.freeSlots.begin());
    } else if (t.slots.size() <= 0xFFFF) {
        slot = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
        t.gens.push_back(0);
    } else if (!t.freeSlots.empty()) {
        slot = t.freeSlots.front();
        t.freeSlots.erase(t.freeSlots.begin());
    } else {
        // All slot numbers that fit in 16 bits are taken by live objects.
        return nullptr;
    }
    // Runs from 1 to 0x3FFF and then back to 1: 0 gives 1, 0x3FFE gives 0x3FFF, 0x3FFF gives 1.
    // The upper bound keeps the handle positive as a 32-bit number, as Get demands.
    uint16_t gen = static_cast<uint16_t>((t.gens[slot] % 0x3FFF) + 1);
    t.gens[slot] = gen;
    if (!o->stock) t.live++;
    t.slots[slot] = std::move(o);
    return reinterpret_cast<void*>(static_cast<intptr_t>((static_cast<uint32_t>(gen) << 16) | slot));
}

// Turns a handle into its object, or null for null, foreign, freed or outdated handles. The
// pointer is good only while the lock is held, since another thread may free the object
// afterwards.
Obj* Get(const void* handle) {
    Table& t = T();
    intptr_t v = reinterpret_cast<intptr_t>(handle);
    // Rejects wide values before they are cut to 32 bits; otherwise a stray pointer could look
    // like a handle by its low half.
    if (v <= 0 || v > 0x7FFFFFFF) return nullptr;
    uint32_t slot = static_cast<uint32_t>(v) & 0xFFFF;
    uint16_t gen = static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16);
    if (slot == 0 || slot >= t.slots.size() || !t.slots[slot] || t.gens[slot] != gen) return nullptr;
    return t.slots[slot].get();
}

// Checks nothing: the handle must just have been found by Get under the same lock. For a DC,
// FreeDC must have released the cairo objects first.
void Free(const void* handle) {
    Table& t = T();
    uint32_t slot = static_cast<uint32_t>(reinterpret_cast<intptr_t>(handle)) & 0xFFFF;
    Obj* o = t.slots[slot].get();
    // The surface goes before `bits`, as it may still refer to those pixels.
    if (o->kind == Kind::Bitmap && o->surface) cairo_surface_destroy(o->surface);
    delete[] o->bits;
    if (!o->stock) t.live--;
    t.slots[slot].reset();
    t.freeSlots.push_back(slot);
}

Obj* GetKind(const void* handle, Kind kind) {
    Obj* o = Get(handle);
    return o && o->kind == kind ? o : nullptr;
}

// A COLORREF holds its parts as bytes from 0 to 255, while cairo wants fractions from 0 to 1.
void SetColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

COLORREF SysColor(int index) {
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
            return RGB(0, 0, 0);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        default:
            return RGB(192, 192, 192);
    }
}

// Stock objects are left out of the live count and are refused by DeleteObject, so handing out the
// same handle again and again is fine.
HGDIOBJ MakeStock(Kind kind, int style, COLORREF color) {
    auto o = std::make_unique<Obj>();
    o->kind = kind;
    o->stock = true;
    o->style = style;
    o->color = color;
    return Alloc(std::move(o));
}

void InitStock() {
    Table& t = T();
    // The stock bitmap is made last and so serves as the mark that all the others exist. The
    // caller holds the lock.
    if (t.stockBitmap) return;
    t.stock[WHITE_BRUSH] = MakeStock(Kind::Brush, BS_SOLID, RGB(255, 255, 255));
    t.stock[LTGRAY_BRUSH] = MakeStock(Kind::Brush, BS_SOLID, RGB(192, 192, 192));
    t.stock[GRAY_BRUSH] = MakeStock(Kind::Brush, BS_SOLID, RGB(128, 128, 128));
    t.stock[DKGRAY_BRUSH] = MakeStock(Kind::Brush, BS_SOLID, RGB(64, 64, 64));
    t.stock[BLACK_BRUSH] = MakeStock(Kind::Brush, BS_SOLID, RGB(0, 0, 0));
    t.stock[NULL_BRUSH] = MakeStock(Kind::Brush, BS_NULL, 0);
    t.stock[WHITE_PEN] = MakeStock(Kind::Pen, PS_SOLID, RGB(255, 255, 255));
    t.stock[BLACK_PEN] = MakeStock(Kind::Pen, PS_SOLID, RGB(0, 0, 0));
    t.stock[NULL_PEN] = MakeStock(Kind::Pen, PS_NULL, 0);
    t.stock[DC_BRUSH] = MakeStock(Kind::Brush, BS_SOLID, 0);
    // -2 means that the colour is not here but in the DC being drawn on; BrushColor and UsePen
    // look for this mark.
    Get(t.stock[DC_BRUSH])->sysColor = -2;
    t.stock[DC_PEN] = MakeStock(Kind::Pen, PS_SOLID, 0);
    Get(t.stock[DC_PEN])->sysColor = -2;
    for (int i : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
        t.stock[i] = MakeStock(Kind::Font, 0, 0);
        Obj* f = Get(t.stock[i]);
        // A negative height is the size of the letters themselves, so SpecOf gives 12 pixels.
        f->lf.lfHeight = -12;
        f->lf.lfWeight = i == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
    }
    auto bmp = std::make_unique<Obj>();
    bmp->kind = Kind::Bitmap;
    bmp->stock = true;
    // A single pixel: the surface a memory DC draws on until a bitmap is selected into it.
    bmp->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    t.stockBitmap = Alloc(std::move(bmp));
}

// ---- DC state ----

void ApplyState(Obj* dc) {
    // Rebuilds the cairo clip and matrix from `st`. Both are cleared first because cairo can only
    // narrow an existing clip. The translation comes before the rectangle, since `clip` is
    // relative to the origin.
    cairo_t* cr = dc->cr;
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, dc->st.origin.x, dc->st.origin.y);
    if (dc->st.clipped) {
        const RECT& r = dc->st.clip;
        // 0L makes the subtraction run in long, and max turns an inverted rectangle into an empty
        // one, through which nothing is drawn.
        cairo_rectangle(cr, r.left, r.top, std::max(0L + r.right - r.left, 0L),
                        std::max(0L + r.bottom - r.top, 0L));
        cairo_clip(cr);
    }
}

// Points the DC at another surface. A new cairo context starts with default settings, so
// antialiasing, origin and clip all have to be set again. The caller keeps its own reference to
// `surface`.
void Retarget(Obj* dc, cairo_surface_t* surface) {
    if (dc->cr) cairo_destroy(dc->cr);
    if (dc->target) cairo_surface_destroy(dc->target);
    dc->target = cairo_surface_reference(surface);
    dc->cr = cairo_create(surface);
    cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_NONE);
    ApplyState(dc);
}

// Moves one use count from the old object to the new one. Null or dead handles are skipped, so it
// also works on an empty slot, and selecting the same object again leaves its count unchanged.
void Select(Obj*, HGDIOBJ* slot, HGDIOBJ next) {
    if (Obj* old = Get(*slot)) old->selected--;
    *slot = next;
    if (Obj* o = Get(next)) o->selected++;
}

HDC NewDC(bool memory, HWND hwnd, cairo_surface_t* surface) {
    // Must come before the stock handles below are read.
    InitStock();
    Table& t = T();
    auto o = std::make_unique<Obj>();
    o->kind = Kind::DC;
    o->memory = memory;
    o->hwnd = hwnd;
    o->st.text = RGB(0, 0, 0);
    o->st.bk = RGB(255, 255, 255);
    o->st.bkMode = OPAQUE;
    // The object itself stays where it is on the heap when the pointer moves into the table, so
    // `raw` remains valid.
    Obj* raw = o.get();
    HDC h = reinterpret_cast<HDC>(Alloc(std::move(o)));
    if (!h) return nullptr;
    Select(raw, &raw->st.pen, t.stock[BLACK_PEN]);
    Select(raw, &raw->st.brush, t.stock[WHITE_BRUSH]);
    Select(raw, &raw->st.font, t.stock[DEFAULT_GUI_FONT]);
    // A window DC has no bitmap; its surface belongs to the window.
    Select(raw, &raw->st.bitmap, memory ? t.stockBitmap : nullptr);
    Retarget(raw, surface);
    return h;
}

// Gives back every count the DC holds, for its current state and for saves never restored. Without
// that, those objects could not be deleted any more.
void FreeDC(HDC hdc, Obj* dc) {
    for (HGDIOBJ* slot : {&dc->st.pen, &dc->st.brush, &dc->st.font, &dc->st.bitmap}) {
        if (Obj* o = Get(*slot)) {
            o->selected--;
            // Frees the bitmap for selection into another DC.
            if (o->kind == Kind::Bitmap && o->selectedIn == hdc) o->selectedIn = nullptr;
        }
    }
    for (auto& s : dc->saves)
        for (HGDIOBJ h : {s.pen, s.brush, s.font, s.bitmap})
            if (Obj* o = Get(h)) o->selected--;
    if (dc->cr) cairo_destroy(dc->cr);
    if (dc->target) cairo_surface_destroy(dc->target);
    dc->cr = nullptr;
    dc->target = nullptr;
    Free(hdc);
}

COLORREF BrushColor(Obj* dc, Obj* brush) {
    // Without a DC the colour is white, which is also what dcBrush starts with.
    if (brush->sysColor == -2) return dc ? dc->dcBrush : RGB(255, 255, 255);
    return brush->color;
}

// Resolves an HBRUSH argument, including the COLOR_x + 1 values Windows accepts.
bool ResolveBrush(Obj* dc, HBRUSH brush, COLORREF* color) {
    // Handles start above 0xFFFF, so 1 to 31 cannot be one. For example COLOR_WINDOW + 1 gives
    // SysColor(COLOR_WINDOW), which is white.
    intptr_t v = reinterpret_cast<intptr_t>(brush);
    if (v > 0 && v <= 31) {
        *color = SysColor(static_cast<int>(v - 1));
        return true;
    }
    Obj* b = GetKind(brush, Kind::Brush);
    if (!b || b->style == BS_NULL) return false;
    *color = BrushColor(dc, b);
    return true;
}

// Notes a call for the tests, with the rectangle in logical coordinates. It costs one test of a
// flag when no recording runs. The lock must be held.
void Record(Obj* dc, const char* call, RECT rect, const std::string& text, COLORREF color, UINT flags,
            int fontHeight = 0) {
    Table& t = T();
    if (!t.recording) return;
    t.records.push_back(
        win32::testing::GdiRecord{call, dc ? dc->hwnd : nullptr, rect, text, color, flags, fontHeight});
}

// ---- Text ----

struct FontSpec {
    std::string face;
    double size;
    bool bold;
    bool italic;
    bool underline;
};

FontSpec SpecOf(Obj* font) {
    FontSpec f{"DejaVu Sans", 12, false, false, false};
    if (!font) return f;
    const LOGFONTA& lf = font->lf;
    // A negative height is taken as it is (-12 gives 12). A positive one is the height of the
    // whole line cell, so the letters get 85 percent of it: 20 gives 17. Zero keeps the default of
    // 12.
    if (lf.lfHeight < 0)
        f.size = -lf.lfHeight;
    else if (lf.lfHeight > 0)
        f.size = std::max(1.0, std::round(lf.lfHeight * 0.85));
    // cairo's simple font choice has only normal and bold, so the weights are split at
    // FW_SEMIBOLD.
    f.bold = lf.lfWeight >= FW_SEMIBOLD;
    f.italic = lf.lfItalic != 0;
    f.underline = lf.lfUnderline != 0;
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    // The same faces on every machine, so that pictures compare: Windows' fixed-pitch faces
    // map to the mono face, everything else to the proportional one.
    if (face.find("Courier") != std::string::npos || face.find("Mono") != std::string::npos ||
        face.find("Consolas") != std::string::npos)
        f.face = "DejaVu Sans Mono";
    return f;
}

// Selects the font of `f`; with a text, a family that has a glyph for each of its characters
// (Chinese texts need a CJK family the logical face may lack).
void UseFont(cairo_t* cr, const FontSpec& f, const std::string& text = {}) {
    // Changes the font of `cr`, so callers wrap it in cairo_save and cairo_restore. Measuring and
    // drawing must pass the same text, or they may end up with different families.
    const std::string family = text.empty() ? f.face : win32::FamilyForText(f.face, text);
    cairo_select_font_face(cr, family.c_str(), f.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, f.size);
}

double TextWidth(cairo_t* cr, const std::string& s) {
    if (s.empty()) return 0;
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    // The advance and not the inked width, so that spaces at the ends count and pieces can be
    // placed one after another.
    return e.x_advance;
}

// Draws one line with its top-left at (x, y).
void DrawLine(Obj* dc, const std::string& line, double x, double y, const FontSpec& f) {
    // Expects UseFont to have set the font of `f` on this context already; `f` itself is read here
    // only for the underline.
    cairo_t* cr = dc->cr;
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    double w = TextWidth(cr, line);
    // The background must be painted before the letters, which would otherwise be covered.
    if (dc->st.bkMode == OPAQUE) {
        SetColor(cr, dc->st.bk);
        cairo_rectangle(cr, x, y, std::ceil(w), std::ceil(fe.ascent + fe.descent));
        cairo_fill(cr);
    }
    SetColor(cr, dc->st.text);
    // cairo places text by its baseline, so the ascent is added to the top. Rounding keeps the
    // baseline on a whole pixel when y is whole.
    cairo_move_to(cr, x, y + std::round(fe.ascent));
    cairo_show_text(cr, line.c_str());
    if (f.underline) {
        cairo_rectangle(cr, x, y + std::round(fe.ascent) + 1, w, 1);
        cairo_fill(cr);
    }
}

// Removes the '&' marks of menu and button texts: "&File" gives "File", "A && B" gives "A & B". A
// lone '&' at the end vanishes.
std::string StripPrefix(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '&') {
            if (i + 1 < s.size() && s[i + 1] == '&') {
                out += '&';
                i++;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

// Steps over one UTF-8 character by skipping bytes of the form 10xxxxxx. It moves forward by at
// least one byte unless `i` is at the end, and the loops of Ellipsize and BreakWord rely on this
// to finish.
size_t NextCodepoint(const std::string& s, size_t i) {
    if (i >= s.size()) return s.size();
    i++;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
    return i;
}

// A context for measuring text without the table's lock, one per thread, on the same kind of
// surface and with the same settings as every DC's, so that widths agree with the drawing.
cairo_t* MeasuringContext() {
    struct Holder {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        // Stands after `surface` because members are initialised in the order they are declared.
        cairo_t* cr = cairo_create(surface);
        Holder() { cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE); }
        ~Holder() {
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }
    };
    // Made at the first use in a thread and released when that thread ends. LayOut saves and
    // restores the context, so one call's font does not reach the next.
    thread_local Holder holder;
    return holder.cr;
}

// Widths of each character (UTF-8 sequence) of `s` with the context's font, measured once per
// distinct character: a text of any length costs a pass over it.
class CharWidths {
  public:
    // The widths belong to the font set on `cr`, so that font must not change while this object is
    // in use.
    explicit CharWidths(cairo_t* cr) : cr_(cr) {}
    double Of(const std::string& s, size_t begin, size_t end) {
        // The key is the bytes of one character, so a repeated character costs a lookup instead of
        // another measurement.
        std::string key = s.substr(begin, end - begin);
        auto found = cache_.find(key);
        if (found != cache_.end()) return found->second;
        double width = TextWidth(cr_, key);
        cache_.emplace(std::move(key), width);
        return width;
    }

  private:
    cairo_t* cr_;
    std::map<std::string, double> cache_;
};

// Shortens a line that is too wide and ends it with dots. With a width of 50, dots of 12 and
// letters of 10, the room is 38: three letters fit, the fourth would reach 40.
std::string Ellipsize(cairo_t* cr, CharWidths& widths, const std::string& line, double width) {
    if (TextWidth(cr, line) <= width) return line;
    // May be negative in a very narrow box; then no character fits and the dots stand alone, even
    // though they are too wide.
    const double room = width - TextWidth(cr, "...");
    double used = 0;
    size_t cut = 0;
    while (cut < line.size()) {
        size_t next = NextCodepoint(line, cut);
        used += widths.Of(line, cut, next);
        if (used > room) break;
        cut = next;
    }
    return line.substr(0, cut) + "...";
}

// Cuts `word` into pieces no wider than `width` (each at least one character), in one pass.
void BreakWord(CharWidths& widths, const std::string& word, double width, std::vector<std::string>& lines,
               std::string& rest) {
    // Letters of 10 in a width of 25 cut "abcde" into "ab" and "cd", with "e" left in `rest`. The
    // last piece is not pushed, so that Wrap can put the next word behind it.
    size_t start = 0;
    double used = 0;
    for (size_t i = 0; i < word.size();) {
        size_t next = NextCodepoint(word, i);
        double w = widths.Of(word, i, next);
        // i > start lets a piece have its first character even when that alone is too wide;
        // otherwise empty pieces would be pushed.
        if (i > start && used + w > width) {
            lines.push_back(word.substr(start, i - start));
            start = i;
            used = 0;
        }
        used += w;
        i = next;
    }
    rest = word.substr(start);
}

std::vector<std::string> Wrap(cairo_t* cr, CharWidths& widths, const std::string& para, double width,
                              bool breakWords) {
    std::vector<std::string> lines;
    std::string current;
    size_t i = 0;
    while (i < para.size()) {
        size_t j = para.find(' ', i);
        // Two spaces in a row give an empty word, which joins to the line as one more space.
        std::string word = para.substr(i, j == std::string::npos ? std::string::npos : j - i);
        std::string candidate = current.empty() ? word : current + " " + word;
        // The first word of a line is taken whatever its width. When it is too wide it sticks out,
        // unless breakWords cuts it below.
        if (current.empty() || TextWidth(cr, candidate) <= width) {
            current = std::move(candidate);
        } else {
            lines.push_back(current);
            current = std::move(word);
        }
        if (breakWords && current.size() > 1 && TextWidth(cr, current) > width) {
            std::string rest;
            BreakWord(widths, current, width, lines, rest);
            current = std::move(rest);
        }
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // Pushed even when empty, so an empty paragraph still takes up one line.
    lines.push_back(current);
    return lines;
}

// The lines of a DrawText call and their measures.
struct TextLayout {
    std::vector<std::string> lines;
    std::vector<double> widths;
    int lineHeight = 0;
    double maxWidth = 0;
};

// Lays `text` out into lines for a box of `width` with the font `f`. Runs without the table's
// lock (a long text takes a while and must not stop other threads' drawing).
TextLayout LayOut(const std::string& text, const FontSpec& f, double width, UINT format) {
    cairo_t* cr = MeasuringContext();
    cairo_save(cr);
    // Must come before all measuring below; the family is chosen for the whole text, so all lines
    // share one font and height.
    UseFont(cr, f, text);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    TextLayout layout;
    layout.lineHeight = static_cast<int>(std::ceil(fe.ascent + fe.descent));
    CharWidths widths(cr);
    std::vector<std::string>& lines = layout.lines;
    // A single line turns line feeds into spaces and drops carriage returns; "a\r\nb" becomes "a
    // b".
    if (format & DT_SINGLELINE) {
        std::string one = text;
        std::replace(one.begin(), one.end(), '\n', ' ');
        one.erase(std::remove(one.begin(), one.end(), '\r'), one.end());
        lines.push_back(one);
    } else {
        size_t start = 0;
        // Goes once more after the last line feed, so "a\n" gives two lines, the second one empty.
        for (;;) {
            size_t nl = text.find('\n', start);
            std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            para.erase(std::remove(para.begin(), para.end(), '\r'), para.end());
            if (format & DT_WORDBREAK) {
                // DT_EDITCONTROL is what allows a word wider than the box to be cut inside.
                for (auto& l : Wrap(cr, widths, para, width, (format & DT_EDITCONTROL) != 0))
                    lines.push_back(l);
            } else {
                lines.push_back(para);
            }
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
    }
    // All three flags are handled alike, with the dots at the end of the line.
    if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS))
        for (auto& l : lines) l = Ellipsize(cr, widths, l, width);
    for (auto& l : lines) {
        layout.widths.push_back(TextWidth(cr, l));
        layout.maxWidth = std::max(layout.maxWidth, layout.widths.back());
    }
    cairo_restore(cr);
    return layout;
}

// Works in three steps: copy the font under the lock, lay the text out without it, then lock again
// to draw. Returns the height of all lines, or 0 without a rectangle or a valid DC.
int DrawTextImpl(HDC hdc, const std::string& raw, LPRECT rect, UINT format, const char* call) {
    if (!rect) return 0;
    FontSpec f;
    {
        Guard g(T().mu);
        Obj* dc = GetKind(hdc, Kind::DC);
        if (!dc) return 0;
        f = SpecOf(GetKind(dc->st.font, Kind::Font));
    }
    // cairo must get valid UTF-8, while the recorder below gets `raw`, the text as it was passed
    // in.
    std::string text = win32::detail::SanitizeUtf8(raw.data(), raw.size());
    if (!(format & DT_NOPREFIX)) text = StripPrefix(text);
    const double width = rect->right - rect->left;
    const TextLayout layout = LayOut(text, f, width, format);
    const int lineH = layout.lineHeight;
    const int total = lineH * static_cast<int>(layout.lines.size());
    // Only measures: the rectangle keeps its top-left corner and takes the size of the text, and
    // nothing is drawn or recorded.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + static_cast<LONG>(std::ceil(layout.maxWidth));
        rect->bottom = rect->top + total;
        return total;
    }

    Guard g(T().mu);
    // The pointer from the first block must not be used again: the DC may have been freed while no
    // lock was held.
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return 0;  // released while the text was laid out
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    UseFont(cr, f, text);
    Record(dc, call, *rect, raw, dc->st.text, format, static_cast<int>(f.size));
    const bool clipped = !(format & DT_NOCLIP);
    if (clipped) {
        cairo_rectangle(cr, rect->left, rect->top, width, rect->bottom - rect->top);
        cairo_clip(cr);
    }
    double y = rect->top;
    if (format & DT_SINGLELINE) {
        // Vertical placement is for single lines only. A line of 14 in a box of 21 starts 3 pixels
        // down, as floor(3.5) is 3.
        if (format & DT_VCENTER)
            y = rect->top + std::floor((rect->bottom - rect->top - lineH) / 2.0);
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineH;
    }
    // y moves on in the loop header so that a skipped line still takes its height.
    for (size_t i = 0; i < layout.lines.size(); i++, y += lineH) {
        // Lines wholly outside the clip box leave no mark: not drawn.
        if (clipped && (y + lineH <= rect->top || y >= rect->bottom)) continue;
        const double w = layout.widths[i];
        double x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + std::floor((width - w) / 2);
        else if (format & DT_RIGHT)
            x = rect->right - w;
        DrawLine(dc, layout.lines[i], x, y, f);
    }
    cairo_restore(cr);
    return total;
}

// ---- Pens and shapes ----

bool UsePen(Obj* dc, cairo_t* cr, int* width) {
    // Prepares `cr` to stroke with the selected pen and tells whether there is anything to stroke;
    // PS_NULL and a missing pen give false and leave `width` alone. It sets the source colour, so
    // it has to run after any filling.
    Obj* pen = GetKind(dc->st.pen, Kind::Pen);
    if (!pen || pen->style == PS_NULL) return false;
    SetColor(cr, pen->sysColor == -2 ? dc->dcPen : pen->color);
    *width = std::max(pen->width, 1);
    cairo_set_line_width(cr, *width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Lengths in pixels, drawn and skipped by turns.
    static const double dash[] = {6, 2}, dot[] = {1, 1}, dashdot[] = {6, 2, 1, 2};
    switch (pen->style) {
        case PS_DASH:
            cairo_set_dash(cr, dash, 2, 0);
            break;
        case PS_DOT:
            cairo_set_dash(cr, dot, 2, 0);
            break;
        case PS_DASHDOT:
            cairo_set_dash(cr, dashdot, 4, 0);
            break;
        default:
            // Clears any dash pattern, so solid and unlisted styles are drawn unbroken.
            cairo_set_dash(cr, nullptr, 0, 0);
    }
    return true;
}

// The colour for the recorder; a null pen still reports the colour stored in it.
COLORREF PenColor(Obj* dc) {
    Obj* pen = GetKind(dc->st.pen, Kind::Pen);
    if (!pen) return 0;
    return pen->sysColor == -2 ? dc->dcPen : pen->color;
}

// Sets the source colour only. The caller adds the path and fills it when this returns true.
bool FillWithBrush(Obj* dc, cairo_t* cr) {
    Obj* brush = GetKind(dc->st.brush, Kind::Brush);
    if (!brush || brush->style == BS_NULL) return false;
    SetColor(cr, BrushColor(dc, brush));
    return true;
}

// Draws a line that includes its first pixel but not its last, as GDI does.
void Segment(cairo_t* cr, int x0, int y0, int x1, int y1, int width) {
    // A stroke lies evenly on both sides of its path. With width 1 at y = 5, the path at 5.5
    // covers exactly the row from 5 to 6; even widths need no shift.
    double half = (width % 2) ? 0.5 : 0.0;
    if (y0 == y1) {
        // Going left, both ends move by one so that the start pixel stays in: from 10 to 4 the
        // path runs from 11 to 5, covering pixels 10 down to 5. Going right from 4 to 10 it covers
        // 4 to 9.
        int a = x0 + (x1 < x0 ? 1 : 0), b = x1 + (x1 < x0 ? 1 : 0);
        cairo_move_to(cr, a, y0 + half);
        cairo_line_to(cr, b, y1 + half);
    } else if (x0 == x1) {
        int a = y0 + (y1 < y0 ? 1 : 0), b = y1 + (y1 < y0 ? 1 : 0);
        cairo_move_to(cr, x0 + half, a);
        cairo_line_to(cr, x1 + half, b);
    } else {
        cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
        cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    }
    cairo_stroke(cr);
}

cairo_surface_t* SurfaceOfDC(Obj* dc) {
    return dc ? dc->target : nullptr;
}

// Copies (or scales) the rectangle of the source DC into the destination DC.
BOOL Blit(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop, int alpha,
          bool srcAlpha, const char* call) {
    // Shared by PatBlt, BitBlt, StretchBlt and AlphaBlend. A negative `alpha` means a plain copy
    // and 0 to 255 a blend; `src` is not looked at for the fills that need no source.
    Guard g(T().mu);
    Obj* d = GetKind(dst, Kind::DC);
    if (!d) return FALSE;
    cairo_t* cr = d->cr;
    cairo_save(cr);
    // A negative size spreads to the other side of x or y: x = 50 with w = -10 covers 40 to 50.
    // The signed sizes still go into the matrix below, which mirrors the picture.
    RECT rr{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
    cairo_rectangle(cr, rr.left, rr.top, rr.right - rr.left, rr.bottom - rr.top);
    if (rop == BLACKNESS || rop == WHITENESS) {
        // The comparison gives 1 or 0, which is the full or empty part of each colour.
        cairo_set_source_rgb(cr, rop == WHITENESS, rop == WHITENESS, rop == WHITENESS);
        cairo_fill(cr);
        cairo_restore(cr);
        Record(d, call, rr, "", rop == WHITENESS ? RGB(255, 255, 255) : 0, rop);
        return TRUE;
    }
    if (rop == PATCOPY) {
        if (FillWithBrush(d, cr)) cairo_fill(cr);
        cairo_restore(cr);
        Record(d, call, rr, "", 0, rop);
        return TRUE;
    }
    Obj* s = GetKind(src, Kind::DC);
    // A size of zero would divide by zero in the scale or make a matrix cairo cannot invert.
    if (!s || w == 0 || h == 0 || sw == 0 || sh == 0) {
        // cairo_restore does not bring back the old path, so the rectangle has to be dropped here
        // or the next drawing would include it.
        cairo_new_path(cr);
        cairo_restore(cr);
        return s ? TRUE : FALSE;
    }
    cairo_surface_t* surface = SurfaceOfDC(s);
    // Completes pending drawing, so that the pixels read below are current.
    cairo_surface_flush(surface);
    cairo_surface_t* copy = nullptr;
    if (surface == d->target) {
        // Copying a surface onto itself: go through a snapshot.
        int cw = cairo_image_surface_get_width(surface), ch = cairo_image_surface_get_height(surface);
        copy = cairo_image_surface_create(cairo_image_surface_get_format(surface), cw, ch);
        cairo_t* c2 = cairo_create(copy);
        cairo_set_source_surface(c2, surface, 0, 0);
        // SOURCE copies the pixels with their alpha instead of blending them onto the empty
        // snapshot.
        cairo_set_operator(c2, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c2);
        cairo_destroy(c2);
        surface = copy;
    } else if (srcAlpha && cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        // The fourth byte of a 32-bit bitmap carries premultiplied alpha for AlphaBlend.
        copy = cairo_image_surface_create_for_data(cairo_image_surface_get_data(surface), CAIRO_FORMAT_ARGB32,
                                                   cairo_image_surface_get_width(surface),
                                                   cairo_image_surface_get_height(surface),
                                                   cairo_image_surface_get_stride(surface));
        surface = copy;
    }
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    // The matrix leads from destination points to source pixels, and the step added last is
    // applied first. With x = 10, w = 20, sx = 0 and sw = 40, the point 15 becomes 5, then 10. The
    // source's origin is added by hand because the pattern reads its surface directly.
    cairo_matrix_translate(&m, sx + s->st.origin.x, sy + s->st.origin.y);
    cairo_matrix_scale(&m, static_cast<double>(sw) / w, static_cast<double>(sh) / h);
    cairo_matrix_translate(&m, -x, -y);
    cairo_pattern_set_matrix(pat, &m);
    bool scaled = sw != w || sh != h;
    // Smoothing is used only when the size changes and the destination asked for HALFTONE;
    // otherwise pixels are taken as they are.
    cairo_pattern_set_filter(pat,
                             scaled && d->stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Repeats the edge pixels where the rectangle reaches beyond the source, so that no
    // transparent border is mixed in.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    // Uses up the path set at the top and limits the paint below to that rectangle.
    cairo_clip(cr);
    // OVER blends by the constant alpha (128 gives about half) and the source's own; SOURCE
    // replaces what was there.
    if (alpha >= 0) {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr, alpha / 255.0);
    } else {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    cairo_pattern_destroy(pat);
    cairo_restore(cr);
    // Last, after the pattern and the saved state have dropped their references to it.
    if (copy) cairo_surface_destroy(copy);
    Record(d, call, rr, "", 0, rop);
    return TRUE;
}

}  // namespace

// =====================================================================================
// Device contexts
// =====================================================================================

HDC GetDC(HWND hwnd) {
    // A null window stands for the whole screen.
    if (!hwnd) hwnd = GetDesktopWindow();
    cairo_surface_t* surface = win32::detail::WindowSurfaceRef(hwnd);
    if (!surface) return nullptr;
    Guard g(T().mu);
    HDC hdc = NewDC(false, hwnd, surface);
    // The new DC holds its own reference by now, so the one from WindowSurfaceRef is given back
    // whether or not NewDC succeeded.
    cairo_surface_destroy(surface);
    return hdc;
}

HDC GetWindowDC(HWND hwnd) {
    return GetDC(hwnd);
}

int ReleaseDC(HWND, HDC hdc) {
    HWND drawn;
    {
        Guard g(T().mu);
        Obj* dc = GetKind(hdc, Kind::DC);
        if (!dc || dc->memory) return 0;
        // Copied out because FreeDC destroys the object, and the notice below is sent without
        // holding the lock.
        drawn = dc->hwnd;
        FreeDC(hdc, dc);
    }
    win32::detail::ScreenNotify(drawn, true);
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    Guard g(T().mu);
    // Needed here although NewDC calls it too: the stock bitmap is looked up before NewDC starts.
    InitStock();
    return NewDC(true, nullptr, Get(T().stockBitmap)->surface);
}

BOOL DeleteDC(HDC hdc) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    // Objects still selected just lose their count and can be deleted afterwards.
    FreeDC(hdc, dc);
    return TRUE;
}

HWND WindowFromDC(HDC hdc) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    return dc ? dc->hwnd : nullptr;
}

int SaveDC(HDC hdc) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return 0;
    dc->saves.push_back(dc->st);
    // A saved state holds its objects, so they cannot be deleted before RestoreDC or the end of
    // the DC.
    for (HGDIOBJ h : {dc->st.pen, dc->st.brush, dc->st.font, dc->st.bitmap})
        if (Obj* o = Get(h)) o->selected++;
    // The level counts from 1, so 0 is left to mean failure.
    return static_cast<int>(dc->saves.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc || dc->saves.empty()) return FALSE;
    // Positive numbers name a level, negative ones count back from the newest: with three saves,
    // -1 and 3 both give index 2. 0 and -4 wrap round to huge values, which the next test refuses.
    size_t level = saved < 0 ? dc->saves.size() + saved : static_cast<size_t>(saved - 1);
    if (level >= dc->saves.size()) return FALSE;
    DCState st = dc->saves[level];
    // Levels above the restored one are dropped as well, so their counts go too.
    for (size_t i = level; i < dc->saves.size(); i++)
        for (HGDIOBJ h : {dc->saves[i].pen, dc->saves[i].brush, dc->saves[i].font, dc->saves[i].bitmap})
            if (Obj* o = Get(h)) o->selected--;
    dc->saves.resize(level);
    HGDIOBJ oldBitmap = dc->st.bitmap;
    Select(dc, &dc->st.pen, st.pen);
    Select(dc, &dc->st.brush, st.brush);
    Select(dc, &dc->st.font, st.font);
    Select(dc, &dc->st.bitmap, st.bitmap);
    // The handles are equal already after the calls above; this brings back colours, background
    // mode, origin and clip.
    dc->st = st;
    if (dc->memory && oldBitmap != st.bitmap) {
        if (Obj* b = GetKind(st.bitmap, Kind::Bitmap)) Retarget(dc, b->surface);
    }
    // Needed even when the surface stayed the same, since the origin or clip may have changed.
    ApplyState(dc);
    return TRUE;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return 0;
    RECT r{left, top, right, bottom};
    // A clip can only get smaller here; the first call takes the rectangle as it is, as nothing
    // was clipped before.
    if (dc->st.clipped)
        IntersectRect(&dc->st.clip, &dc->st.clip, &r);
    else
        dc->st.clip = r;
    dc->st.clipped = true;
    ApplyState(dc);
    return IsRectEmpty(&dc->st.clip) ? 1 : 2;  // NULLREGION : SIMPLEREGION
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    if (old) *old = dc->st.origin;
    // The clip rectangle stays where it was on the surface.
    if (dc->st.clipped) OffsetRect(&dc->st.clip, dc->st.origin.x - x, dc->st.origin.y - y);
    // Stored after the shift above, which needs the old origin. A clip starting at 0 under origin
    // 0 moves to -10 when the origin becomes 10, which is the same place on the surface.
    dc->st.origin = POINT{x, y};
    ApplyState(dc);
    return TRUE;
}

// =====================================================================================
// Objects
// =====================================================================================

HGDIOBJ GetStockObject(int index) {
    Guard g(T().mu);
    InitStock();
    // Numbers inside the range that name no stock object made by InitStock give null as well.
    if (index < 0 || index >= 20) return nullptr;
    return T().stock[index];
}

// The kind of the object decides which slot it goes into. The old handle is returned so that the
// caller can select it again, which must happen before the new object can be deleted.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    Obj* o = Get(object);
    if (!dc || !o) return nullptr;
    HGDIOBJ old = nullptr;
    switch (o->kind) {
        case Kind::Pen:
            old = dc->st.pen;
            Select(dc, &dc->st.pen, object);
            return old;
        case Kind::Brush:
            old = dc->st.brush;
            Select(dc, &dc->st.brush, object);
            return old;
        case Kind::Font:
            old = dc->st.font;
            Select(dc, &dc->st.font, object);
            return old;
        case Kind::Bitmap: {
            if (!dc->memory) return nullptr;
            // A bitmap may be in one memory DC at a time; only the shared stock bitmap is exempt.
            if (!o->stock && o->selectedIn && o->selectedIn != hdc) return nullptr;
            old = dc->st.bitmap;
            // Cleared before the new mark is set, so selecting the same bitmap again ends with the
            // mark in place.
            if (Obj* ob = GetKind(old, Kind::Bitmap))
                if (ob->selectedIn == hdc) ob->selectedIn = nullptr;
            Select(dc, &dc->st.bitmap, object);
            if (!o->stock) o->selectedIn = hdc;
            // From here on the DC draws into the bitmap, through a new cairo context.
            Retarget(dc, o->surface);
            return old;
        }
        case Kind::DC:
            return nullptr;
    }
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
    Guard g(T().mu);
    Obj* o = Get(object);
    // Stock objects, DCs and anything still selected or held by a saved state are refused and stay
    // valid.
    if (!o || o->stock || o->kind == Kind::DC || o->selected > 0) return FALSE;
    Free(object);
    return TRUE;
}

// With a null `out` it returns the size needed; a buffer that is too small gives 0 and is left
// untouched.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    Guard g(T().mu);
    Obj* o = Get(object);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Bitmap: {
            if (!out) return sizeof(BITMAP);
            if (size < static_cast<int>(sizeof(BITMAP))) return 0;
            BITMAP bm{};
            bm.bmWidth = cairo_image_surface_get_width(o->surface);
            bm.bmHeight = cairo_image_surface_get_height(o->surface);
            bm.bmWidthBytes = cairo_image_surface_get_stride(o->surface);
            bm.bmPlanes = 1;
            // Bitmaps are reported with 32 bits per pixel whatever they were created with, as that
            // is how cairo stores them.
            bm.bmBitsPixel = 32;
            // Null except for DIB sections, whose pixels the caller may reach directly.
            bm.bmBits = o->bits;
            memcpy(out, &bm, sizeof bm);
            return sizeof bm;
        }
        case Kind::Pen: {
            if (!out) return sizeof(LOGPEN);
            if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
            // The width of a pen travels in the x part of a point.
            LOGPEN lp{static_cast<UINT>(o->style), POINT{o->width, 0}, o->color};
            memcpy(out, &lp, sizeof lp);
            return sizeof lp;
        }
        case Kind::Brush: {
            if (!out) return sizeof(LOGBRUSH);
            if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
            LOGBRUSH lb{static_cast<UINT>(o->style), o->color, 0};
            memcpy(out, &lb, sizeof lb);
            return sizeof lb;
        }
        case Kind::Font: {
            if (!out) return sizeof(LOGFONTA);
            if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
            memcpy(out, &o->lf, sizeof o->lf);
            return sizeof o->lf;
        }
        case Kind::DC:
            return 0;
    }
    return 0;
}

DWORD GetObjectType(HGDIOBJ object) {
    Guard g(T().mu);
    Obj* o = Get(object);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Pen:
            return OBJ_PEN;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::DC:
            return o->memory ? OBJ_MEMDC : OBJ_DC;
    }
    return 0;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_PEN:
            return dc->st.pen;
        case OBJ_BRUSH:
            return dc->st.brush;
        case OBJ_FONT:
            return dc->st.font;
        case OBJ_BITMAP:
            // Null for a window DC, which has no bitmap.
            return dc->st.bitmap;
    }
    return nullptr;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    Guard g(T().mu);
    auto o = std::make_unique<Obj>();
    o->kind = Kind::Pen;
    o->style = style;
    // Width 0 means the thinnest line, one pixel.
    o->width = std::max(width, 1);
    // Drops the top byte, which carries no colour, so that stored colours compare equal.
    o->color = color & 0xFFFFFF;
    return Alloc(std::move(o));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    Guard g(T().mu);
    auto o = std::make_unique<Obj>();
    o->kind = Kind::Brush;
    o->style = BS_SOLID;
    o->color = color & 0xFFFFFF;
    return Alloc(std::move(o));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) return nullptr;
    Guard g(T().mu);
    auto o = std::make_unique<Obj>();
    o->kind = Kind::Brush;
    // All styles but BS_NULL are kept as solid, filled with lbColor.
    o->style = brush->lbStyle == BS_NULL ? BS_NULL : BS_SOLID;
    o->color = brush->lbColor & 0xFFFFFF;
    return Alloc(std::move(o));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) return nullptr;
    Guard g(T().mu);
    auto o = std::make_unique<Obj>();
    o->kind = Kind::Font;
    o->lf = *font;
    // The caller's array may be full without a terminator.
    o->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return Alloc(std::move(o));
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) return nullptr;
    LOGFONTA a{};
    // Both structures have the same fields in the same order up to the face name, so that part is
    // copied as bytes and only the name is converted.
    memcpy(&a, font, offsetof(LOGFONTA, lfFaceName));
    std::string face =
        win32::detail::WideToUtf8(font->lfFaceName, static_cast<int>(wcsnlen(font->lfFaceName, LF_FACESIZE)));
    strncpy(a.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirectA(&a);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // `lf` starts as zeros and the last byte is never written, so the name stays terminated; a
    // null name leaves it empty.
    if (faceName) strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

DWORD GetSysColor(int index) {
    return SysColor(index);
}

HBRUSH GetSysColorBrush(int index) {
    Guard g(T().mu);
    if (index < 0 || index >= 32) return nullptr;
    // Made at the first request for its index and shared afterwards. The reference stays valid
    // during MakeStock, because Alloc grows `slots` and not this vector.
    HGDIOBJ& b = T().sysBrushes[index];
    if (!b) b = MakeStock(Kind::Brush, BS_SOLID, SysColor(index));
    return b;
}

// =====================================================================================
// Attributes
// =====================================================================================

// One DC attribute: Set<name> stores the value and gives the old one (`fail` for a handle
// that is not a DC); DC_ATTR also defines the matching Get<name>.
#define DC_SETTER(name, type, field, fail) \
    type Set##name(HDC hdc, type value) {  \
        Guard g(T().mu);                   \
        Obj* dc = GetKind(hdc, Kind::DC);  \
        if (!dc) return fail;              \
        type old = dc->field;              \
        dc->field = value;                 \
        return old;                        \
    }
#define DC_ATTR(name, type, field, fail)                 \
    DC_SETTER(name, type, field, fail)                   \
    type Get##name(HDC hdc) {                            \
        Guard g(T().mu);                                 \
        Obj* dc = GetKind(hdc, Kind::DC);                \
        return dc ? static_cast<type>(dc->field) : fail; \
    }

// These only store values and touch no cairo state; the drawing functions read the fields anew at
// each call.
DC_ATTR(TextColor, COLORREF, st.text, CLR_INVALID)
DC_ATTR(BkColor, COLORREF, st.bk, CLR_INVALID)
DC_ATTR(BkMode, int, st.bkMode, 0)
DC_SETTER(DCBrushColor, COLORREF, dcBrush, CLR_INVALID)
DC_SETTER(DCPenColor, COLORREF, dcPen, CLR_INVALID)
DC_SETTER(StretchBltMode, int, stretchMode, 0)
#undef DC_ATTR
#undef DC_SETTER

// =====================================================================================
// Drawing
// =====================================================================================

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    COLORREF color;
    if (!dc || !rect || !ResolveBrush(dc, brush, &color)) return 0;
    // Recorded before the empty test, so tests also see calls that paint nothing.
    Record(dc, "FillRect", *rect, "", color, 0);
    if (IsRectEmpty(rect)) return 1;
    cairo_t* cr = dc->cr;
    // Keeps the colour set here from reaching later drawing on the same context.
    cairo_save(cr);
    SetColor(cr, color);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_fill(cr);
    cairo_restore(cr);
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    COLORREF color;
    if (!dc || !rect || !ResolveBrush(dc, brush, &color)) return 0;
    Record(dc, "FrameRect", *rect, "", color, 0);
    if (IsRectEmpty(rect)) return 1;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    SetColor(cr, color);
    // With this rule the area covered by both rectangles is left out, so only a ring one pixel
    // wide is filled: for 10 by 10 that is 100 - 64 = 36 pixels.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    cairo_rectangle(cr, rect->left + 1, rect->top + 1, rect->right - rect->left - 2,
                    rect->bottom - rect->top - 2);
    cairo_fill(cr);
    cairo_restore(cr);
    return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    int w = 1;
    bool pen = UsePen(dc, cr, &w);
    // The inside is filled only up to the pen's band; without a pen the fill takes the whole
    // rectangle.
    int inset = pen ? w : 0;
    if (FillWithBrush(dc, cr) && right - left > 2 * inset && bottom - top > 2 * inset) {
        cairo_rectangle(cr, left + inset, top + inset, right - left - 2 * inset, bottom - top - 2 * inset);
        cairo_fill(cr);
    }
    // Called again because the brush has replaced the source colour in the meantime.
    if (pen && UsePen(dc, cr, &w)) {
        // The path runs along the middle of the pen so that the outer edge meets the rectangle:
        // from 0 to 10 with width 1 it lies at 0.5 and 9.5, covering pixels 0 to 9.
        cairo_rectangle(cr, left + w / 2.0, top + w / 2.0, right - left - w, bottom - top - w);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    Record(dc, "Rectangle", RECT{left, top, right, bottom}, "", PenColor(dc), 0);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int, int) {
    return Rectangle(hdc, left, top, right, bottom);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    // An empty box draws nothing but counts as success when the DC is valid.
    if (!dc || right <= left || bottom <= top) return dc ? TRUE : FALSE;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    // DCs otherwise draw without smoothing; the restore at the end brings that back.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    auto path = [&](double inset) {
        // The unit circle is stretched to the box. The scale is undone before stroking, or it
        // would stretch the pen as well. The lower limit of 0.1 keeps the matrix invertible for
        // tiny boxes.
        cairo_save(cr);
        cairo_translate(cr, (left + right) / 2.0, (top + bottom) / 2.0);
        cairo_scale(cr, std::max((right - left) / 2.0 - inset, 0.1),
                    std::max((bottom - top) / 2.0 - inset, 0.1));
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr);
    };
    int w = 1;
    if (FillWithBrush(dc, cr)) {
        // Filled to the full box; the outline drawn afterwards covers the edge.
        path(0);
        cairo_fill(cr);
    }
    if (UsePen(dc, cr, &w)) {
        path(w / 2.0);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    Record(dc, "Ellipse", RECT{left, top, right, bottom}, "", PenColor(dc), 0);
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    if (old) *old = dc->pos;
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    int w = 1;
    if (UsePen(dc, cr, &w)) Segment(cr, dc->pos.x, dc->pos.y, x, y, w);
    cairo_restore(cr);
    Record(dc, "LineTo", RECT{dc->pos.x, dc->pos.y, x, y}, "", PenColor(dc), 0);
    // The position moves even with a null pen, since nothing but the stroke depends on the pen.
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    if (!points || count < 2) return FALSE;
    POINT old;
    // The lines are drawn by LineTo, which uses the DC's position; it is saved here and put back
    // at the end. Each step takes the lock by itself and is recorded as its own LineTo.
    if (!MoveToEx(hdc, points[0].x, points[0].y, &old)) return FALSE;
    for (int i = 1; i < count; i++) LineTo(hdc, points[i].x, points[i].y);
    MoveToEx(hdc, old.x, old.y, nullptr);
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc || !points || count < 2) return FALSE;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    // A function because cairo_fill uses up the path, so the outline has to build it again. The
    // half pixels aim at pixel centres.
    auto path = [&] {
        cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
        for (int i = 1; i < count; i++) cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        cairo_close_path(cr);
    };
    int w = 1;
    if (FillWithBrush(dc, cr)) {
        path();
        cairo_fill(cr);
    }
    if (UsePen(dc, cr, &w)) {
        path();
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return CLR_INVALID;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    SetColor(cr, color);
    // Drawn through cairo, so origin and clip apply, unlike a direct write to the surface.
    cairo_rectangle(cr, x, y, 1, 1);
    cairo_fill(cr);
    cairo_restore(cr);
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return CLR_INVALID;
    cairo_surface_t* s = dc->target;
    cairo_surface_flush(s);
    // The pixels are read from memory, where the matrix of `cr` has no effect, so the origin is
    // added by hand.
    int px = x + dc->st.origin.x, py = y + dc->st.origin.y;
    if (px < 0 || py < 0 || px >= cairo_image_surface_get_width(s) || py >= cairo_image_surface_get_height(s))
        return CLR_INVALID;
    const unsigned char* row = cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s);
    uint32_t v;
    memcpy(&v, row + px * 4, 4);
    // cairo keeps a pixel as one number with red in bits 16 to 23 and blue lowest, while a
    // COLORREF has red lowest; hence the parts are taken out and put together again.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    // There is no source, so any code other than the two plain fills is treated as a fill with the
    // selected brush.
    return Blit(hdc, x, y, width, height, nullptr, 0, 0, width, height,
                rop == WHITENESS || rop == BLACKNESS ? rop : PATCOPY, -1, false, "PatBlt");
}

// =====================================================================================
// Text
// =====================================================================================

namespace {
// A caller's narrow text, in the process's ANSI code page, as the UTF-8 that cairo draws.
std::string AnsiText(LPCSTR text, size_t length) {
    std::string narrow(text, length);
    // Converted only when the code page is not UTF-8 already.
    return GetACP() == CP_UTF8 ? narrow : win32::AnsiToUtf8(narrow);
}
}  // namespace

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    if (!text || length < 0) return FALSE;
    return win32::detail::TextOutUtf8(hdc, x, y, AnsiText(text, static_cast<size_t>(length)), "TextOutA");
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length) {
    if (!text) return FALSE;
    // A negative length means that the text ends at its zero, which WideToUtf8 handles.
    return win32::detail::TextOutUtf8(hdc, x, y, win32::detail::WideToUtf8(text, length), "TextOutW");
}

int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
    if (!text) return 0;
    // A negative length means that the text ends at its zero; otherwise it counts bytes, not
    // characters.
    const size_t size = length < 0 ? strlen(text) : static_cast<size_t>(length);
    return DrawTextImpl(hdc, AnsiText(text, size), rect, format, "DrawTextA");
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format) {
    if (!text) return 0;
    return DrawTextImpl(hdc, win32::detail::WideToUtf8(text, length), rect, format, "DrawTextW");
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size) {
    if (!text || !size || length < 0) return FALSE;
    return win32::detail::TextExtentUtf8(hdc, AnsiText(text, static_cast<size_t>(length)), size);
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
    if (!tm) return FALSE;
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    FontSpec f = SpecOf(GetKind(dc->st.font, Kind::Font));
    // No text is given, so the measures are those of the plain face without any replacement
    // family.
    UseFont(cr, f);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    tm->tmAscent = static_cast<LONG>(std::round(fe.ascent));
    tm->tmDescent = static_cast<LONG>(std::ceil(fe.descent));
    // Added up from the rounded parts, so that ascent and descent give the height exactly: 11.1
    // and 2.8 become 11 + 3 = 14.
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = 0;
    tm->tmExternalLeading = 0;
    tm->tmAveCharWidth = static_cast<LONG>(std::round(TextWidth(cr, "x")));
    tm->tmMaxCharWidth = static_cast<LONG>(std::ceil(fe.max_x_advance));
    tm->tmWeight = f.bold ? FW_BOLD : FW_NORMAL;
    cairo_restore(cr);
    return TRUE;
}

// =====================================================================================
// Bitmaps
// =====================================================================================

namespace {

// Takes over both the surface and the pixels. cairo reports failure through the status of the
// surface and not by null, so this is where a failed creation ends, with both released.
HBITMAP NewBitmap(cairo_surface_t* surface, unsigned char* bits) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete[] bits;
        return nullptr;
    }
    auto o = std::make_unique<Obj>();
    o->kind = Kind::Bitmap;
    o->surface = surface;
    o->bits = bits;
    return Alloc(std::move(o));
}

// At this limit a bitmap has 16384 * 16384 * 4 = 1073741824 bytes, which still fits in an int, so
// the size products stay in range.
constexpr int kMaxSide = 16384;

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    Guard g(T().mu);
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1));
    return NewBitmap(s, nullptr);
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bitCount, const void* bits) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    Guard g(T().mu);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (bits && bitCount == 32 && cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        // Direct writes have to stand between flush and mark_dirty, or cairo may go on with what
        // it had before.
        cairo_surface_flush(s);
        unsigned char* dst = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        // Row by row, because the caller's rows follow each other directly while cairo's are
        // `stride` bytes apart.
        for (int y = 0; y < height; y++)
            memcpy(dst + y * stride, static_cast<const unsigned char*>(bits) + y * width * 4, width * 4);
        cairo_surface_mark_dirty(s);
    }
    return NewBitmap(s, nullptr);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    // Set first, so the caller holds no stray pointer after any of the failures below.
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    int width = info->bmiHeader.biWidth, height = std::abs(info->bmiHeader.biHeight);
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    Guard g(T().mu);
    // Zeroed, so a new section starts black. The surface draws in this memory and the caller
    // writes to it, so it belongs to the bitmap until Free.
    auto* data = new unsigned char[static_cast<size_t>(width) * height * 4]();
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, height, width * 4);
    HBITMAP h = NewBitmap(s, data);
    // Handed out only with a valid handle, as NewBitmap releases the pixels of a failed surface.
    if (h && bits) *bits = data;
    return h;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    // Equal sizes on both sides mean no scaling, and -1 asks for a plain copy.
    return Blit(dst, x, y, width, height, src, srcX, srcY, width, height, rop, -1, false, "BitBlt");
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, rop, -1, false, "StretchBlt");
}

BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
    return Blit(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, SRCCOPY,
                blend.SourceConstantAlpha, (blend.AlphaFormat & AC_SRC_ALPHA) != 0, "AlphaBlend");
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) {
    Guard g(T().mu);
    Obj* b = GetKind(bitmap, Kind::Bitmap);
    if (!b || !info) return 0;
    int width = cairo_image_surface_get_width(b->surface),
        height = cairo_image_surface_get_height(b->surface);
    // Without a buffer it only fills the header, so that the caller can allocate biSizeImage bytes
    // and call again.
    if (!bits) {
        info->bmiHeader.biWidth = width;
        info->bmiHeader.biHeight = height;
        info->bmiHeader.biBitCount = 32;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = width * height * 4;
        return height;
    }
    if (info->bmiHeader.biBitCount != 32) return 0;
    bool topDown = info->bmiHeader.biHeight < 0;
    cairo_surface_flush(b->surface);
    const unsigned char* src = cairo_image_surface_get_data(b->surface);
    int stride = cairo_image_surface_get_stride(b->surface);
    UINT copied = 0;
    for (UINT i = 0; i < lines && start + i < static_cast<UINT>(height); i++) {
        // Bottom-up unless the caller asked for top-down rows.
        int row = topDown ? static_cast<int>(start + i) : height - 1 - static_cast<int>(start + i);
        memcpy(static_cast<unsigned char*>(bits) + i * width * 4, src + row * stride, width * 4);
        copied++;
    }
    return static_cast<int>(copied);
}

// =====================================================================================
// Extensions
// =====================================================================================

namespace win32 {

// The context still belongs to the DC. It ends with the DC and also when another bitmap is
// selected, because Retarget makes a new one. The lock is no longer held when the caller draws.
cairo_t* DCGetCairo(HDC hdc) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    return dc ? dc->cr : nullptr;
}

// Borrowed from the bitmap; a caller that needs it after DeleteObject must take its own reference.
cairo_surface_t* BitmapGetSurface(HBITMAP bitmap) {
    Guard g(T().mu);
    Obj* b = GetKind(bitmap, Kind::Bitmap);
    return b ? b->surface : nullptr;
}

cairo_surface_t* WindowGetSurface(HWND hwnd) {
    cairo_surface_t* s = detail::WindowSurfaceRef(hwnd);
    if (!s) return nullptr;
    cairo_surface_destroy(s);  // the window keeps its own reference
    return s;
}

// The caller owns this reference and must destroy it; in return the surface stays valid even if
// the window goes away.
cairo_surface_t* WindowReferenceSurface(HWND hwnd) {
    return detail::WindowSurfaceRef(hwnd);
}

HBITMAP CreateBitmapFromSurface(cairo_surface_t* surface) {
    // Width and height can only be asked of image surfaces.
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (w <= 0 || h <= 0) return nullptr;
    // The bitmap gets its own pixels, so later drawing on `surface` does not show in it. SOURCE
    // below carries the alpha over unblended.
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return detail::WrapSurface(copy);
}

}  // namespace win32

namespace win32::detail {

// Takes over the caller's reference, which must not be destroyed afterwards, even when this
// returns null for a surface in an error state.
HBITMAP WrapSurface(cairo_surface_t* surface) {
    Guard g(T().mu);
    return NewBitmap(surface, nullptr);
}

// Draws one line with no box, line breaks or '&' handling, and holds the lock from measuring to
// recording. The recorded rectangle is the measured size of the text.
BOOL TextOutUtf8(HDC hdc, int x, int y, const std::string& utf8, const char* call) {
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    std::string s = SanitizeUtf8(utf8.data(), utf8.size());
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    FontSpec f = SpecOf(GetKind(dc->st.font, Kind::Font));
    UseFont(cr, f, s);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    RECT r{x, y, x + static_cast<LONG>(std::ceil(TextWidth(cr, s))),
           y + static_cast<LONG>(std::ceil(fe.ascent + fe.descent))};
    DrawLine(dc, s, x, y, f);
    cairo_restore(cr);
    Record(dc, call, r, utf8, dc->st.text, 0, static_cast<int>(f.size));
    return TRUE;
}

int DrawTextUtf8(HDC hdc, const std::string& utf8, LPRECT rect, UINT format) {
    // Recorded under the name DrawTextA, so tests cannot tell the two apart.
    return DrawTextImpl(hdc, utf8, rect, format, "DrawTextA");
}

BOOL TextExtentUtf8(HDC hdc, const std::string& utf8, SIZE* size) {
    if (!size) return FALSE;
    Guard g(T().mu);
    Obj* dc = GetKind(hdc, Kind::DC);
    if (!dc) return FALSE;
    cairo_t* cr = dc->cr;
    cairo_save(cr);
    const std::string s = SanitizeUtf8(utf8.data(), utf8.size());
    UseFont(cr, SpecOf(GetKind(dc->st.font, Kind::Font)), s);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    size->cx = static_cast<LONG>(std::ceil(TextWidth(cr, s)));
    // Comes from the font alone, so an empty text has width 0 but the full line height.
    size->cy = static_cast<LONG>(std::ceil(fe.ascent + fe.descent));
    cairo_restore(cr);
    return TRUE;
}

// Replaces broken bytes by '?' one at a time and stops at a zero: "a", 0xFF, "b" gives "a?b".
// Needed because a text that is not UTF-8 puts a cairo context into an error state, after which it
// draws nothing more.
std::string SanitizeUtf8(const char* text, size_t length) {
    std::string out;
    out.reserve(length);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length && s[i]) {
        unsigned char c = s[i];
        // The top bits of the first byte tell the length: 0xC3 >> 5 is 6, so two bytes; 0xE4 >> 4
        // is 14, so three. Bytes that cannot start a character give 0.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Also catches a character cut off by the end of the text, before its missing bytes are
        // read.
        bool ok = n > 0 && i + n <= length;
        for (int k = 1; ok && k < n; k++) ok = (s[i + k] & 0xC0) == 0x80;
        // 0xC0 and 0xC1 could only begin a longer spelling of a plain ASCII character, which UTF-8
        // forbids.
        if (ok && n == 2 && c < 0xC2) ok = false;
        if (ok) {
            out.append(reinterpret_cast<const char*>(s + i), n);
            i += n;
        } else {
            out += '?';
            // One byte only, so a good character right after a broken one is kept.
            i++;
        }
    }
    return out;
}

std::string WideToUtf8(const wchar_t* text, int length) {
    std::string out;
    if (!text) return out;
    size_t n = length < 0 ? wcslen(text) : static_cast<size_t>(length);
    for (size_t i = 0; i < n; i++) {
        // Each wchar_t is taken as one whole code point.
        uint32_t c = static_cast<uint32_t>(text[i]);
        // A zero ends the text even when `length` goes further.
        if (c == 0) break;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes of 5 and 6 bits: U+00E9 gives C3 A9. The branches below work alike, so
            // U+4E2D gives E4 B8 AD.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Values above 0x10FFFF are not characters.
            out += '?';
        }
    }
    return out;
}

// Changes the separators only; the rest of the path, a drive letter included, stays as given.
std::string NativePath(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace win32::detail

// =====================================================================================
// Test hooks
// =====================================================================================

namespace win32::testing {

void StartGdiRecording() {
    Guard g(T().mu);
    // Starts afresh, so records of an earlier recording are lost.
    T().records.clear();
    T().recording = true;
}

std::vector<GdiRecord> StopGdiRecording() {
    Guard g(T().mu);
    T().recording = false;
    // A copy; the records stay in the table and GdiRecords can still return them until the next
    // start.
    return T().records;
}

std::vector<GdiRecord> GdiRecords() {
    Guard g(T().mu);
    return T().records;
}

// Counts DCs along with pens, brushes, fonts and bitmaps but no stock objects, so an unchanged
// number before and after a piece of work shows that it left nothing behind.
int GdiObjectCount() {
    Guard g(T().mu);
    return T().live;
}

}  // namespace win32::testing
