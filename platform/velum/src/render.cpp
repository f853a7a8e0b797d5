// Draws a surface with cairo: backgrounds, pictures by button state, texts in their styles,
// and a plain look of each kind of control where the skin gives no picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "engine.h"
#include "win32/font_coverage.h"

namespace velum {

namespace {

void SetColor(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void FillRect(cairo_t* cr, double x, double y, double w, double h, COLORREF c) {
    SetColor(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void FrameRect(cairo_t* cr, double x, double y, double w, double h, COLORREF c) {
    SetColor(cr, c);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
}

// A picture stretched over the rectangle.
void DrawImage(cairo_t* cr, const Image* image, double x, double y, double w, double h) {
    if (!image || w <= 0 || h <= 0) return;
    if (!image->surface) {
        FillRect(cr, x, y, w, h, image->fill);
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / std::max(1L, image->width), h / std::max(1L, image->height));
    cairo_set_source_surface(cr, image->surface, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);  // no fading at the edges
    cairo_paint(cr);
    cairo_restore(cr);
}

struct TextLook {
    std::string font = kDefaultFont;
    double size = 12;
    COLORREF color = RGB(0x20, 0x20, 0x20);
    bool bold = false;
    int align = 0;
};

TextLook LookOf(const Node* n, int defaultAlign) {
    TextLook look;
    look.align = defaultAlign;
    if (n->style) {
        look.font = n->style->font;
        look.size = static_cast<double>(n->style->size);
        look.color = n->style->color;
        look.bold = n->style->bold;
        look.align = n->style->align;
    }
    if (n->hasTextColor) look.color = n->textColor;
    if (!n->enabled) look.color = RGB(0x9A, 0x9A, 0x9A);
    return look;
}

// Texts stand 3 pixels in from the edge of their box.
constexpr double kTextInset = 3;

void SelectFont(cairo_t* cr, const std::string& text, const TextLook& look) {
    cairo_select_font_face(cr, win32::FamilyForText(look.font, text).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           look.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, look.size);
}

double Advance(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    return ext.x_advance;
}

// `text` (in the font selected in `cr`) shortened to `room` pixels by characters taken out
// of its middle and replaced by "...": the start and the end stay, the end from the
// extension's dot on when that fits, so a file name keeps its type. Whole UTF-8 characters
// only.
std::string FitByMiddle(cairo_t* cr, const std::string& text, double room) {
    if (Advance(cr, text) <= room) return text;
    auto next = [&](size_t at) {
        do ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
        return at;
    };
    auto previous = [&](size_t at) {
        do --at;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
        return at;
    };
    auto fits = [&](size_t head, size_t tail) {
        return Advance(cr, text.substr(0, head) + "..." + text.substr(tail)) <= room;
    };
    size_t head = 0, tail = text.size();
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos && dot > 0 && fits(0, dot)) tail = dot;
    // The start and the end grow in turn while the text still fits.
    for (bool grew = true; grew;) {
        grew = false;
        if (head < tail && next(head) <= tail && fits(next(head), tail)) {
            head = next(head);
            grew = true;
        }
        if (tail > head && previous(tail) >= head && fits(head, previous(tail))) {
            tail = previous(tail);
            grew = true;
        }
    }
    return text.substr(0, head) + "..." + text.substr(tail);
}

// ---- Wrapping ----

// The code point of the UTF-8 `text` at byte `at`; `next` gets the byte after it.
char32_t CodePointAt(const std::string& text, size_t at, size_t* next) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t point = extra ? lead & (0x3F >> extra) : lead;
    size_t i = at + 1;
    for (; i < text.size() && i <= at + extra && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    *next = i;
    return point;
}

// Characters of the scripts written without spaces between words (Chinese, Japanese, Korean),
// with their punctuation and full-width forms: a line may end before or after any of them.
bool IsCjk(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

// Closing punctuation, which never starts a line, and opening punctuation, which never ends one.
bool NeverStartsLine(char32_t c) {
    static constexpr std::u32string_view kClosing =
        U",.;:!?)]}%\u2019\u201D\u2026\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015"
        U"\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F";
    return kClosing.find(c) != std::u32string_view::npos;
}
bool NeverEndsLine(char32_t c) {
    static constexpr std::u32string_view kOpening =
        U"([{\u2018\u201C\u3008\u300A\u300C\u300E\u3010\u3014\uFF08";
    return kOpening.find(c) != std::u32string_view::npos;
}

// Whether a line may end between two characters: after spaces, and beside a CJK character
// unless that would put closing punctuation first on a line or opening punctuation last.
bool MayBreakBetween(char32_t before, char32_t after) {
    if (after == U' ') return false;
    if (before == U' ') return true;
    if (!IsCjk(before) && !IsCjk(after)) return false;
    return !NeverStartsLine(after) && !NeverEndsLine(before);
}

std::string TrimEnd(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Appends the lines of one paragraph (no line feeds) no wider than `room` in the font selected
// in `cr`: each line takes as many pieces between break places as fit; a piece wider than a
// whole line goes on character by character. Whole UTF-8 characters only; the spaces where a
// line ends are not drawn.
void WrapParagraph(cairo_t* cr, const std::string& para, double room, std::vector<std::string>& lines) {
    if (para.empty()) {
        lines.emplace_back();
        return;
    }
    std::vector<size_t> breaks;  // byte offsets a line may start at, then the paragraph's end
    size_t next = 0;
    char32_t before = CodePointAt(para, 0, &next);
    for (size_t at = next; at < para.size(); at = next) {
        const char32_t point = CodePointAt(para, at, &next);
        if (MayBreakBetween(before, point)) breaks.push_back(at);
        before = point;
    }
    breaks.push_back(para.size());
    auto width = [&](size_t from, size_t to) { return Advance(cr, TrimEnd(para.substr(from, to - from))); };
    size_t start = 0;
    size_t first = 0;  // the first break after `start`
    while (start < para.size()) {
        while (breaks[first] <= start) ++first;
        size_t end = start;
        for (size_t k = first; k < breaks.size() && width(start, breaks[k]) <= room; ++k) end = breaks[k];
        if (end == start) {
            // Not even the first piece fits: as many of its characters as fit, at least one.
            CodePointAt(para, start, &end);
            for (size_t step = end; end < breaks[first]; end = step) {
                CodePointAt(para, end, &step);
                if (width(start, step) > room) break;
            }
        }
        lines.push_back(TrimEnd(para.substr(start, end - start)));
        start = end;
    }
}

// The lines of `text` in a box `room` pixels wide, in the font selected in `cr`; a line feed
// always starts a new line. No lines for an empty text.
std::vector<std::string> WrapLines(cairo_t* cr, const std::string& text, double room) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    for (size_t start = 0;;) {
        const size_t feed = text.find('\n', start);
        std::string para = text.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        para.erase(std::remove(para.begin(), para.end(), '\r'), para.end());
        WrapParagraph(cr, para, room, lines);
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    return lines;
}

// The height of one line of text in the font selected in `cr`.
double LineHeight(cairo_t* cr) {
    cairo_font_extents_t fext;
    cairo_font_extents(cr, &fext);
    return fext.ascent + fext.descent;
}

// A wrapping static's text: its lines one under the other, as a block centred in the box when
// it fits there, from the top of the box otherwise.
void DrawWrapped(cairo_t* cr, const std::string& shown, const TextLook& look, double x, double y, double w,
                 double h) {
    if (shown.empty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    SelectFont(cr, shown, look);
    const std::vector<std::string> lines = WrapLines(cr, shown, w - 2 * kTextInset);
    cairo_font_extents_t fext;
    cairo_font_extents(cr, &fext);
    const double lineHeight = fext.ascent + fext.descent;
    const double block = lineHeight * static_cast<double>(lines.size());
    double baseline = (block <= h ? y + (h - block) / 2 : y) + fext.ascent;
    SetColor(cr, look.color);
    for (const std::string& line : lines) {
        const double advance = Advance(cr, line);
        const double tx = look.align == 1   ? x + (w - advance) / 2
                          : look.align == 2 ? x + w - advance - kTextInset
                                            : x + kTextInset;
        cairo_move_to(cr, tx, baseline);
        cairo_show_text(cr, line.c_str());
        baseline += lineHeight;
    }
    cairo_restore(cr);
}

// A cairo context for measuring texts, for the length of a call.
class Measuring {
  public:
    Measuring()
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1)), cr_(cairo_create(surface_)) {}
    ~Measuring() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    Measuring(const Measuring&) = delete;
    Measuring& operator=(const Measuring&) = delete;
    cairo_t* get() const { return cr_; }

  private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

void DrawText(cairo_t* cr, const std::string& shown, const TextLook& look, double x, double y, double w,
              double h, bool pathEllipsis = false) {
    if (shown.empty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    SelectFont(cr, shown, look);
    const std::string text = pathEllipsis ? FitByMiddle(cr, shown, w - 2 * kTextInset) : shown;
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text.c_str(), &ext);
    cairo_font_extents_t fext;
    cairo_font_extents(cr, &fext);
    double tx = look.align == 1   ? x + (w - ext.x_advance) / 2
                : look.align == 2 ? x + w - ext.x_advance - kTextInset
                                  : x + kTextInset;
    double ty = y + (h - (fext.ascent + fext.descent)) / 2 + fext.ascent;
    SetColor(cr, look.color);
    cairo_move_to(cr, tx, ty);
    cairo_show_text(cr, text.c_str());
    cairo_restore(cr);
}

void DrawNode(cairo_t* cr, const Node* n);

void DrawChildren(cairo_t* cr, const Node* n) {
    for (const auto& child : n->children) DrawNode(cr, child.get());
}

void DrawNode(cairo_t* cr, const Node* n) {
    if (!n->visible) return;
    POINT o = n->Origin();
    double x = o.x, y = o.y, w = n->w, h = n->h;
    if (n->hasBackground) FillRect(cr, x, y, w, h, n->background);
    if (n->bkImage) DrawImage(cr, n->bkImage, x, y, w, h);
    const Image* picture = StateImage(n);
    std::string text = Utf16ToUtf8(n->text);
    switch (n->kind) {
        case DUI_KIND_BUTTON:
            if (picture) {
                DrawImage(cr, picture, x, y, w, h);
            } else {
                COLORREF face =
                    n->pressed || n->state == DUI_BTN_PRESS ? RGB(0xB8, 0xB8, 0xB8) : RGB(0xDD, 0xDD, 0xDD);
                if (!n->hasBackground) FillRect(cr, x, y, w, h, face);
                FrameRect(cr, x, y, w, h, RGB(0x80, 0x80, 0x80));
            }
            DrawText(cr, text, LookOf(n, 1), x, y, w, h);
            break;
        case DUI_KIND_STATIC:
            DrawImage(cr, picture, x, y, w, h);
            if (n->wrap)
                DrawWrapped(cr, text, LookOf(n, 0), x, y, w, h);
            else
                DrawText(cr, text, LookOf(n, 0), x, y, w, h, n->pathEllipsis);
            break;
        case DUI_KIND_EDIT: {
            if (!n->hasBackground)
                FillRect(cr, x, y, w, h, n->readOnly ? RGB(0xF0, 0xF0, 0xF0) : RGB(0xFF, 0xFF, 0xFF));
            FrameRect(cr, x, y, w, h, n->focused ? RGB(0x33, 0x99, 0xFF) : RGB(0x7A, 0x7A, 0x7A));
            TextLook look = LookOf(n, 0);
            if (text.empty() && !n->defaultText.empty()) {
                TextLook cue = look;
                cue.color = RGB(0xA0, 0xA0, 0xA0);
                DrawText(cr, Utf16ToUtf8(n->defaultText), cue, x, y, w, h);
                if (n->focused) FillRect(cr, x + 3, y + 3, 1, std::max(1.0, h - 6), look.color);
            } else if (look.align != 0) {
                DrawText(cr, text, look, x, y, w, h);
            } else {
                // A left-aligned edit scrolls its text as an edit with automatic horizontal
                // scrolling does: the caret stays in view, at the right edge when the text
                // before it is wider than the box.
                cairo_save(cr);
                cairo_select_font_face(cr, win32::FamilyForText(look.font, text).c_str(),
                                       CAIRO_FONT_SLANT_NORMAL,
                                       look.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(cr, look.size);
                cairo_text_extents_t ext;
                long caret = std::clamp(n->caret, 0L, static_cast<long>(n->text.size()));
                std::string before = Utf16ToUtf8(n->text.substr(0, static_cast<size_t>(caret)));
                cairo_text_extents(cr, before.c_str(), &ext);
                double caretX = ext.x_advance;
                double scroll = std::max(0.0, caretX - (w - 7));
                cairo_restore(cr);
                cairo_save(cr);
                cairo_rectangle(cr, x + 1, y, std::max(0.0, w - 2), h);
                cairo_clip(cr);
                DrawText(cr, text, look, x - scroll, y, w + scroll, h);
                if (n->focused)
                    FillRect(cr, x + 3 + caretX - scroll, y + 3, 1, std::max(1.0, h - 6), look.color);
                cairo_restore(cr);
            }
            break;
        }
        case DUI_KIND_CHECKBOX:
            if (picture) {
                DrawImage(cr, picture, x, y, std::min(w, h), std::min(w, h));
            } else {
                double box = std::min(13.0, h);
                double by = y + (h - box) / 2;
                FillRect(cr, x, by, box, box, RGB(0xFF, 0xFF, 0xFF));
                FrameRect(cr, x, by, box, box, RGB(0x33, 0x33, 0x33));
                if (n->check) FillRect(cr, x + 3, by + 3, box - 6, box - 6, RGB(0x20, 0x60, 0xC0));
            }
            DrawText(cr, text, LookOf(n, 0), x + std::min(w, h) + 2, y, w - std::min(w, h) - 2, h);
            break;
        case DUI_KIND_COMBOBOX:
            if (!n->hasBackground) FillRect(cr, x, y, w, h, RGB(0xFF, 0xFF, 0xFF));
            FrameRect(cr, x, y, w, h, RGB(0x7A, 0x7A, 0x7A));
            DrawText(cr, text, LookOf(n, 0), x, y, w - h, h);
            SetColor(cr, RGB(0x40, 0x40, 0x40));
            cairo_move_to(cr, x + w - h * 0.75, y + h * 0.4);
            cairo_line_to(cr, x + w - h * 0.25, y + h * 0.4);
            cairo_line_to(cr, x + w - h * 0.5, y + h * 0.65);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case DUI_KIND_SLIDER: {
            FillRect(cr, x, y + h / 2 - 2, w, 4, RGB(0x90, 0x90, 0x90));
            double span = std::max(1L, n->rangeMax - n->rangeMin);
            double at = std::clamp((n->pos - n->rangeMin) / span, 0.0, 1.0);
            double thumb = std::min(10.0, w);
            FillRect(cr, x + at * (w - thumb), y, thumb, h,
                     picture ? RGB(0x30, 0x30, 0x30) : RGB(0x33, 0x66, 0xCC));
            if (picture) DrawImage(cr, picture, x + at * (w - thumb), y, thumb, h);
            break;
        }
        case DUI_KIND_CALENDAR: {
            if (!n->hasBackground) FillRect(cr, x, y, w, h, RGB(0xFF, 0xFF, 0xFF));
            FrameRect(cr, x, y, w, h, RGB(0x7A, 0x7A, 0x7A));
            char date[32];
            std::snprintf(date, sizeof date, "%04ld-%02ld-%02ld", n->year, n->month, n->day);
            DrawText(cr, date, LookOf(n, 1), x, y, w, h);
            break;
        }
        case DUI_KIND_TREE: {
            double line = 18;
            long row = 0;
            for (const auto& item : n->treeItems) {
                double indent = item.parent ? 16 : 0;
                DrawText(cr, Utf16ToUtf8(item.text), LookOf(n, 0), x + indent, y + row * line, w - indent,
                         line);
                ++row;
            }
            break;
        }
        case DUI_KIND_TAB: {
            double tabWidth = n->tabs.empty() ? w : w / static_cast<double>(n->tabs.size());
            for (size_t i = 0; i < n->tabs.size(); ++i) {
                double tx = x + tabWidth * static_cast<double>(i);
                bool current = static_cast<long>(i) == n->curSel;
                FillRect(cr, tx, y, tabWidth, h, current ? RGB(0xFF, 0xFF, 0xFF) : RGB(0xD0, 0xD0, 0xD0));
                FrameRect(cr, tx, y, tabWidth, h, RGB(0x80, 0x80, 0x80));
                DrawText(cr, Utf16ToUtf8(n->tabs[i]->text), LookOf(n, 1), tx, y, tabWidth, h);
            }
            break;
        }
        case DUI_KIND_LIST:
            DrawImage(cr, picture, x, y, w, h);
            cairo_save(cr);
            cairo_rectangle(cr, x, y, w, h);
            cairo_clip(cr);
            for (size_t i = 0; i < n->items.size(); ++i) {
                const ListItem& item = *n->items[i];
                if (static_cast<long>(i) == n->selection || item.state != 0) {
                    POINT io = item.form->Origin();
                    FillRect(cr, io.x, io.y, item.form->w, item.form->h, RGB(0xCC, 0xE4, 0xF7));
                }
                DrawNode(cr, item.form.get());
            }
            cairo_restore(cr);
            break;
        case DUI_KIND_FORM:
        case DUI_KIND_WNDHOST:
        default:
            if (picture) DrawImage(cr, picture, x, y, w, h);
            if (!text.empty()) DrawText(cr, text, LookOf(n, 0), x, y, w, h);
            break;
    }
    if (n->hasBorder) FrameRect(cr, x, y, w, h, n->border);
    DrawChildren(cr, n);
}

}  // namespace

long ButtonStateOfCheckState(long checkState) {
    switch (checkState) {
        case 1:
            return DUI_BTN_HOT;
        case 2:
            return DUI_BTN_PRESS;
        case 3:
            return DUI_BTN_DISABLE;
        default:
            return checkState;
    }
}

long CheckStateOfButtonState(long buttonState) {
    switch (buttonState) {
        case DUI_BTN_HOT:
            return 1;
        case DUI_BTN_PRESS:
            return 2;
        case DUI_BTN_DISABLE:
            return 3;
        default:
            return buttonState;
    }
}

long CheckImageSlot(const Node* n) {
    if (!n->enabled || n->state == DUI_BTN_DISABLE) return 3;
    if (n->pressed || n->state == DUI_BTN_PRESS) return 2;
    if (n->state == DUI_BTN_HOT) return 1;
    return 0;  // normal and focused
}

std::vector<std::string> ShownLines(const Node* n) {
    const std::string text = Utf16ToUtf8(n->text);
    if (text.empty()) return {};
    if (n->kind != DUI_KIND_STATIC || !(n->wrap || n->pathEllipsis)) return {text};
    Measuring measuring;
    cairo_t* cr = measuring.get();
    SelectFont(cr, text, LookOf(n, 0));
    if (!n->wrap) return {FitByMiddle(cr, text, n->w - 2 * kTextInset)};
    return WrapLines(cr, text, n->w - 2 * kTextInset);
}

long TextHeight(const Node* n, const std::string& text) {
    if (text.empty()) return 0;
    Measuring measuring;
    cairo_t* cr = measuring.get();
    SelectFont(cr, text, LookOf(n, 0));
    const size_t lines = n->wrap ? WrapLines(cr, text, n->w - 2 * kTextInset).size() : 1;
    return static_cast<long>(std::ceil(LineHeight(cr) * static_cast<double>(lines)));
}

const Image* StateImage(const Node* n) {
    if (n->image) return n->image;
    long state = !n->enabled ? long{DUI_BTN_DISABLE} : n->pressed ? long{DUI_BTN_PRESS} : n->state;
    if (n->kind == DUI_KIND_CHECKBOX) {
        long check = std::clamp(n->check, 0L, 2L);
        const Image* img = n->checkImages[CheckImageSlot(n)][check];
        if (img) return img;
        // Unchecked pictures do not stand for the other check values; a look without its own
        // picture (hot, pressed) shows the normal picture of the same check value.
        if (n->check) return n->checkImages[0][check];
    }
    if (state >= 0 && state < DUI_BTN_STATE_COUNT && n->images[state]) return n->images[state];
    return n->images[DUI_BTN_NORMAL];
}

void RenderSurface(Surface* surface, cairo_t* cr) {
    const Node* root = surface->root.get();
    if (!root->hasBackground && !root->bkImage && !root->images[DUI_BTN_NORMAL])
        FillRect(cr, 0, 0, root->w, root->h, RGB(0xF0, 0xF0, 0xF0));
    DrawNode(cr, root);
}

}  // namespace velum
