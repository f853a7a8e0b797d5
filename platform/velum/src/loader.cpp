// Reads a skin pair with TinyXML: the resource file (".skn") first, then the layout file
// (".dui") whose controls refer to the resources by name. Formats: README.md.
#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine.h"
#include "qlog/qlog.h"
#include "win32/gdi.h"

namespace velum {

namespace {

// LoadSkin parses both documents before it builds anything, then fills one Skin: LoadResources
// stores colours, images, text styles and cursors by name, and LoadLayout turns surfaces and menus
// into Node trees that point at those entries. The order matters, since a layout name is looked up
// at once and the nodes keep plain pointers into maps the Skin owns. Structural errors travel as
// BadFile from any depth up to LoadSkin, which logs them and returns null. A missing image or text
// style is only logged, and the control goes without it.
const char* const kLog = "velum";

// A format error: the file, the line and what is wrong.
struct BadFile {
    std::string what;
};

// Takes a copy and changes it, so the caller's string stays as it was. FolderOf and SafeRelative
// look only for '/', so paths pass through here first.
std::string ToSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Keeps the final slash so that a file name can be appended directly: "skins/main.skn" gives
// "skins/". A path without a slash gives an empty string, and pictures are then looked up from the
// working directory.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

[[noreturn]] void Throw(const TiXmlElement* e, const std::string& what) {
    throw BadFile{"line " + std::to_string(e ? e->Row() : 0) + ": " + what};
}

// With the default fallback an absent attribute and an empty one both give "". Callers that must
// tell them apart ask Has first.
std::string Attr(const TiXmlElement* e, const char* name, const char* fallback = "") {
    const char* v = e->Attribute(name);
    return v ? v : fallback;
}

bool Has(const TiXmlElement* e, const char* name) {
    return e->Attribute(name) != nullptr;
}

// An absent attribute gives the fallback, but one that is present must be a whole decimal number,
// so a typing error is reported instead of being read as 0.
long Number(const TiXmlElement* e, const char* name, long fallback) {
    const char* v = e->Attribute(name);
    if (!v) return fallback;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(v, &end, 10);
    // end == v means no digits were found, and a character left at end rejects text such as
    // "12px". The limit of one million either way also keeps later sums of positions and sizes far
    // from overflow.
    if (end == v || *end != '\0' || errno == ERANGE || n < -1000000 || n > 1000000)
        Throw(e, std::string("attribute ") + name + "=\"" + v + "\" is not a number");
    return n;
}

// Accepts exactly "true", "1", "false" and "0", in lower case; another spelling, the empty string
// included, is an error and not the fallback.
bool Flag(const TiXmlElement* e, const char* name, bool fallback) {
    const char* v = e->Attribute(name);
    if (!v) return fallback;
    if (!std::strcmp(v, "true") || !std::strcmp(v, "1")) return true;
    if (!std::strcmp(v, "false") || !std::strcmp(v, "0")) return false;
    Throw(e, std::string("attribute ") + name + "=\"" + v + "\" is not true or false");
}

// Returns false without touching *out when the text is not exactly '#' and six hex digits, which
// lets Color go on to try the same text as a name.
bool ParseHexColor(const std::string& v, COLORREF* out) {
    if (v.size() != 7 || v[0] != '#') return false;
    // Each digit is checked first because strtoul would also accept signs, spaces and an "0x"
    // prefix, and would stop quietly at a bad character.
    for (size_t i = 1; i < 7; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(v[i]))) return false;
    // The text has red first while a COLORREF has red in its lowest byte, so the parts are taken
    // out and put together again: "#FF8000" gives 255, 128, 0 and the stored value 0x000080FF.
    unsigned long rgb = std::strtoul(v.c_str() + 1, nullptr, 16);
    *out = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return true;
}

// "#RRGGBB" or the name of a colour of the resource file.
bool Color(const Skin& skin, const TiXmlElement* e, const char* name, COLORREF* out) {
    // An absent attribute returns false and leaves *out alone, so a default already there
    // survives. The result thus means "was given", which ReadLook stores in its has flags; an
    // unknown name throws.
    const char* v = e->Attribute(name);
    if (!v) return false;
    if (ParseHexColor(v, out)) return true;
    auto it = skin.colors.find(v);
    if (it == skin.colors.end()) Throw(e, std::string("unknown colour \"") + v + "\"");
    *out = it->second;
    return true;
}

// A picture file named in the resource file: relative to its folder, never outside it.
bool SafeRelative(const std::string& file) {
    // Expects forward slashes. A leading slash would make the path absolute, and an empty name
    // would leave only the folder to open.
    if (file.empty() || file[0] == '/') return false;
    std::stringstream parts(file);
    std::string part;
    // Compares whole path parts, so "../a.png" and "img/../../a.png" are refused while a name like
    // "a..b.png" passes.
    while (std::getline(parts, part, '/'))
        if (part == "..") return false;
    return true;
}

// Returns a cairo surface the caller owns, or null when the picture cannot be read. The extension
// alone, in either case, picks the decoder.
cairo_surface_t* LoadPicture(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".png") == 0) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        // On failure cairo returns an error surface, not null, so the status has to be asked and
        // the error surface released as well.
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Other pictures (JPEG) through the window system's loader.
    HBITMAP bitmap = win32::LoadBitmapFromFile(path.c_str());
    // This surface is tied to the bitmap, so its pixels are copied into an independent ARGB image
    // before the bitmap is deleted below. Moving DeleteObject above the copy would take away the
    // source.
    cairo_surface_t* source = bitmap ? win32::BitmapGetSurface(bitmap) : nullptr;
    cairo_surface_t* copy = nullptr;
    if (source) {
        // Finishes drawing still pending on the source before its pixels are read.
        cairo_surface_flush(source);
        copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(source),
                                          cairo_image_surface_get_height(source));
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        // Ends only the drawing context; the copy keeps its own reference and is what the caller
        // gets.
        cairo_destroy(cr);
    }
    if (bitmap) DeleteObject(bitmap);
    return copy;
}

// Fills the skin's maps from the top element's children. Names are separate for each type of
// resource, and a later entry replaces an earlier one of the same type and name.
void LoadResources(Skin& skin, TiXmlElement* root, const std::string& folder) {
    if (!root || std::strcmp(root->Value(), "skin") != 0) Throw(root, "the top element must be <skin>");
    // Colours first: the other entries may name them.
    for (TiXmlElement* e = root->FirstChildElement("color"); e; e = e->NextSiblingElement("color")) {
        COLORREF c = 0;
        // A colour must be written out here; it cannot name another colour, so the order of the
        // color elements does not matter.
        if (!Has(e, "name") || !ParseHexColor(Attr(e, "value"), &c))
            Throw(e, "<color> needs a name and a value #RRGGBB");
        skin.colors[Attr(e, "name")] = c;
    }
    // The second pass meets the colours again and skips them, since they are already stored.
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string tag = e->Value();
        std::string name = Attr(e, "name");
        if (tag == "color") continue;
        if (name.empty()) Throw(e, "<" + tag + "> needs a name");
        if (tag == "image") {
            auto image = std::make_unique<Image>();
            image->name = name;
            // When an image has both a file and a color, the file wins and the color is not read.
            if (Has(e, "file")) {
                std::string file = ToSlashes(Attr(e, "file"));
                if (!SafeRelative(file))
                    Throw(e, "image file \"" + file + "\" must lie below the skin's folder");
                image->surface = LoadPicture(folder + file);
                if (!image->surface) {
                    // A bad picture leaves the image out; the skin still opens.
                    qlog::log(4, kLog, "image \"%s\": cannot read picture %s%s", name.c_str(), folder.c_str(),
                              file.c_str());
                    // No entry is stored, so a control that names this image later gets null from
                    // ImageRef and one more log line.
                    continue;
                }
                image->width = cairo_image_surface_get_width(image->surface);
                image->height = cairo_image_surface_get_height(image->surface);
            } else if (Color(skin, e, "color", &image->fill)) {
                // A solid image has no picture to take its size from; it is 16 by 16 unless the
                // file says otherwise.
                image->width = Number(e, "width", 16);
                image->height = Number(e, "height", 16);
                if (image->width <= 0 || image->height <= 0) Throw(e, "a solid image needs a positive size");
            } else {
                Throw(e, "<image> needs a file or a color");
            }
            skin.images[name] = std::move(image);
        } else if (tag == "textstyle") {
            auto style = std::make_unique<TextStyle>();
            style->name = name;
            style->font = Attr(e, "font", kDefaultFont);
            // A family name cairo refuses would leave the drawing context in an error state,
            // and nothing after it would be drawn.
            if (style->font.empty() || !IsValidUtf8(style->font) ||
                std::any_of(style->font.begin(), style->font.end(),
                            [](char c) { return c > 0 && c < 0x20; })) {
                qlog::log(4, kLog, "OpenSkin: text style %s: font name is not usable, %s is used",
                          name.c_str(), kDefaultFont);
                style->font = kDefaultFont;
            }
            style->size = Number(e, "size", 12);
            // The result is ignored on purpose: without the attribute the style keeps the colour
            // it was created with.
            Color(skin, e, "color", &style->color);
            style->bold = Flag(e, "bold", false);
            std::string align = Attr(e, "align", "left");
            // Stored as 0 for left, 1 for center and 2 for right; an unknown word counts as left
            // and is not an error.
            style->align = align == "center" ? 1 : align == "right" ? 2 : 0;
            skin.styles[name] = std::move(style);
        } else if (tag == "cursor") {
            auto cursor = std::make_unique<Cursor>();
            cursor->name = name;
            cursor->shape = Attr(e, "shape", "arrow");
            skin.cursors[name] = std::move(cursor);
        } else {
            Throw(e, "unknown element <" + tag + ">");
        }
    }
}

// Maps an element name of the layout to its control kind. The top level words "surface" and "menu"
// are absent because LoadLayout handles them itself.
struct KindTag {
    const char* tag;
    long kind;
};
const KindTag kKinds[] = {
    {"form", DUI_KIND_FORM},         {"button", DUI_KIND_BUTTON},  {"static", DUI_KIND_STATIC},
    {"edit", DUI_KIND_EDIT},         {"check", DUI_KIND_CHECKBOX}, {"combo", DUI_KIND_COMBOBOX},
    {"list", DUI_KIND_LIST},         {"slider", DUI_KIND_SLIDER},  {"tree", DUI_KIND_TREE},
    {"calendar", DUI_KIND_CALENDAR}, {"host", DUI_KIND_WNDHOST},   {"tab", DUI_KIND_TAB},
};

// The pointer is borrowed from skin.images, so it is valid only while the skin keeps that entry.
// An absent attribute gives null silently, an unknown name gives null with a log line.
Image* ImageRef(const Skin& skin, const TiXmlElement* e, const char* attribute) {
    const char* name = e->Attribute(attribute);
    if (!name) return nullptr;
    auto it = skin.images.find(name);
    if (it == skin.images.end()) {
        qlog::log(4, kLog, "line %d: %s=\"%s\" names no image of the resource file", e->Row(), attribute,
                  name);
        return nullptr;
    }
    return it->second.get();
}

// Reads the attributes shared by controls and menus. The kind must be set before the call, because
// check boxes get extra images at the end.
void ReadLook(const Skin& skin, const TiXmlElement* e, Node* n) {
    n->hasTextColor = Color(skin, e, "color", &n->textColor);
    n->hasBackground = Color(skin, e, "background", &n->background);
    n->hasBorder = Color(skin, e, "border", &n->border);
    if (Has(e, "textstyle")) {
        auto it = skin.styles.find(Attr(e, "textstyle"));
        if (it == skin.styles.end())
            qlog::log(4, kLog, "line %d: textstyle \"%s\" is not in the resource file", e->Row(),
                      Attr(e, "textstyle").c_str());
        else
            n->style = it->second.get();
    }
    n->pathEllipsis = Attr(e, "ellipsis") == "path";
    n->wrap = Flag(e, "wrap", false);
    n->images[DUI_BTN_NORMAL] = ImageRef(skin, e, "image");
    n->images[DUI_BTN_PRESS] = ImageRef(skin, e, "image-press");
    n->images[DUI_BTN_DISABLE] = ImageRef(skin, e, "image-disable");
    n->images[DUI_BTN_HOT] = ImageRef(skin, e, "image-hot");
    n->images[DUI_BTN_FOCUS] = ImageRef(skin, e, "image-focus");
    n->bkImage = ImageRef(skin, e, "bkimage");
    // The unchecked picture is the normal image again, so a check box needs only "image" and
    // "image-checked" for its two looks.
    if (n->kind == DUI_KIND_CHECKBOX) {
        n->checkImages[0][0] = n->images[DUI_BTN_NORMAL];
        n->checkImages[0][1] = ImageRef(skin, e, "image-checked");
    }
}

// Declared ahead because ReadControl and ReadChildren call each other, once for each level of
// nested forms.
std::unique_ptr<Node> ReadControl(const Skin& skin, const TiXmlElement* e, long kind);

void ReadChildren(const Skin& skin, const TiXmlElement* e, Node* parent) {
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        std::string tag = c->Value();
        // Items are data of their parent and not nodes, so they are taken before the tag lookup.
        // An <item> below any other kind of control falls through and is reported as unknown.
        if (parent->kind == DUI_KIND_COMBOBOX && tag == "item") {
            parent->comboItems.push_back(Utf8ToUtf16(c->GetText() ? c->GetText() : ""));
            continue;
        }
        if (parent->kind == DUI_KIND_TAB && tag == "item") {
            auto tab = std::make_unique<TabEntry>();
            tab->text = Utf8ToUtf16(Attr(c, "text"));
            tab->tip = Utf8ToUtf16(Attr(c, "tip"));
            parent->tabs.push_back(std::move(tab));
            // The first item read selects itself, so a tab control with items starts on index 0;
            // later items find curSel already set.
            if (parent->curSel < 0) parent->curSel = 0;
            continue;
        }
        const KindTag* kt = std::find_if(std::begin(kKinds), std::end(kKinds),
                                         [&](const KindTag& k) { return tag == k.tag; });
        if (kt == std::end(kKinds)) Throw(c, "unknown control <" + tag + ">");
        // Checked for each child element, so a button without children passes and one with a
        // nested control stops the load.
        if (parent->kind != DUI_KIND_FORM) Throw(c, "only forms and surfaces hold controls");
        auto child = ReadControl(skin, c, kt->kind);
        child->parent = parent;
        parent->children.push_back(std::move(child));
    }
}

// Builds a node and everything below it. Kind comes from the caller and not from the tag, which
// lets LoadLayout read a <surface> as a form.
std::unique_ptr<Node> ReadControl(const Skin& skin, const TiXmlElement* e, long kind) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->caption = Attr(e, "caption");
    n->x = Number(e, "x", 0), n->y = Number(e, "y", 0);
    n->w = Number(e, "w", 0), n->h = Number(e, "h", 0);
    if (n->w < 0 || n->h < 0) Throw(e, "negative size");
    n->visible = Flag(e, "visible", true);
    n->enabled = Flag(e, "enabled", true);
    n->text = Utf8ToUtf16(Attr(e, "text"));
    n->text2 = Utf8ToUtf16(Attr(e, "text2"));
    n->tip = Utf8ToUtf16(Attr(e, "tip"));
    // The x and w read above are copied into the placement, so the position in the file is the
    // starting point of the anchoring. The extra attribute "right" counts only when an anchor is
    // given.
    if (Has(e, "anchor")) {
        std::string anchor = Attr(e, "anchor");
        if (anchor != "left" && anchor != "right" && anchor != "stretch")
            Throw(e, "anchor must be left, right or stretch");
        n->hasPlacement = true;
        n->stretch = anchor == "stretch";
        n->placement.anchorRight = anchor == "right" ? VARIANT_TRUE : VARIANT_FALSE;
        n->placement.left = n->x;
        n->placement.right = Number(e, "right", 0);
        n->placement.width = n->w;
    }
    if (Has(e, "vanchor")) {
        std::string anchor = Attr(e, "vanchor");
        if (anchor != "top" && anchor != "bottom" && anchor != "stretch")
            Throw(e, "vanchor must be top, bottom or stretch");
        n->vanchor = anchor == "bottom"    ? Node::VAnchor::kBottom
                     : anchor == "stretch" ? Node::VAnchor::kStretch
                                           : Node::VAnchor::kTop;
        n->bottom = Number(e, "bottom", 0);
    }
    ReadLook(skin, e, n.get());
    switch (kind) {
        case DUI_KIND_EDIT:
            // The caret goes behind the initial text with nothing selected. The unit is UTF-16
            // code units, so a character outside the basic plane counts as two.
            n->caret = n->selStart = n->selEnd = static_cast<long>(n->text.size());
            n->readOnly = Flag(e, "readonly", false);
            n->numberOnly = Flag(e, "numberonly", false);
            n->limit = Number(e, "limit", 0);
            n->defaultText = Utf8ToUtf16(Attr(e, "cue"));
            break;
        case DUI_KIND_CHECKBOX:
            n->check = Number(e, "check", 0);
            n->autoCheck = Flag(e, "autocheck", true);
            break;
        case DUI_KIND_SLIDER:
            n->rangeMin = Number(e, "min", 0);
            n->rangeMax = Number(e, "max", 100);
            // Without "pos" the slider starts at its minimum, so "min" has to be read before this
            // line.
            n->pos = Number(e, "pos", n->rangeMin);
            break;
        case DUI_KIND_LIST:
            n->templateCaption = Attr(e, "template");
            n->horizontal = Attr(e, "flow", "vertical") == "horizontal";
            break;
        case DUI_KIND_CALENDAR:
            if (Has(e, "date")) {
                int y = 0, m = 0, d = 0;
                // All three numbers must be found: "2024-5" yields two and is refused.
                if (std::sscanf(Attr(e, "date").c_str(), "%d-%d-%d", &y, &m, &d) != 3)
                    Throw(e, "date must be YYYY-MM-DD");
                n->year = y, n->month = m, n->day = d;
            }
            break;
        default:
            break;
    }
    // Must come before the "sel" checks, which need the combo's items to be read already.
    ReadChildren(skin, e, n.get());
    // -1 is "no pick"; anything lower names no item.
    if (kind == DUI_KIND_COMBOBOX && Number(e, "sel", -1) < -1)
        Throw(e, "attribute sel=\"" + Attr(e, "sel") + "\" is not a number of an item or -1");
    if (kind == DUI_KIND_COMBOBOX && !n->comboItems.empty() && Has(e, "sel")) {
        n->curSel = Number(e, "sel", -1);
        // With three items, 0 to 2 pick one and 3 is an error. A pick replaces the text read from
        // the "text" attribute; -1 leaves that text in place.
        if (n->curSel >= static_cast<long>(n->comboItems.size())) Throw(e, "sel is past the items");
        if (n->curSel >= 0) n->text = n->comboItems[static_cast<size_t>(n->curSel)];
    }
    return n;
}

void LoadLayout(Skin& skin, TiXmlElement* root) {
    if (!root || std::strcmp(root->Value(), "dui") != 0) Throw(root, "the top element must be <dui>");
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string tag = e->Value();
        std::string name = Attr(e, "name");
        if (name.empty()) Throw(e, "<" + tag + "> needs a name");
        if (tag == "surface") {
            if (skin.surfaceDefs.count(name)) Throw(e, "surface \"" + name + "\" is defined twice");
            // Read like any form, then adjusted: the element's name becomes the caption, and the
            // position is set to 0, 0 whatever x and y said.
            auto form = ReadControl(skin, e, DUI_KIND_FORM);
            form->caption = name;
            form->x = form->y = 0;
            // "width" and "height" are the other spelling of "w" and "h". If either of the short
            // ones is missing or zero, both sizes are taken from the long ones.
            if (form->w <= 0 || form->h <= 0) {
                form->w = Number(e, "width", 0);
                form->h = Number(e, "height", 0);
            }
            if (form->w <= 0 || form->h <= 0) Throw(e, "surface \"" + name + "\" needs a width and a height");
            skin.surfaceDefs[name] = std::move(form);
        } else if (tag == "menu") {
            auto menu = std::make_unique<Node>();
            menu->kind = DUI_KIND_POPUPMENU;
            menu->caption = name;
            // The address stays valid after LoadSkin returns, because the Skin lives on the heap
            // and only the unique_ptr to it is moved.
            menu->skin = &skin;
            menu->w = Number(e, "width", 160);
            menu->itemHeight = Number(e, "itemheight", 24);
            ReadLook(skin, e, menu.get());
            for (TiXmlElement* i = e->FirstChildElement(); i; i = i->NextSiblingElement()) {
                if (std::strcmp(i->Value(), "item") != 0) Throw(i, "a menu holds only <item> elements");
                auto entry = std::make_unique<MenuEntry>();
                entry->id = Number(i, "id", 0);
                // Both texts start out equal, from one pass through SkinText.
                entry->text = entry->text2 = SkinText(Utf8ToUtf16(Attr(i, "text")));
                entry->style = Number(i, "style", 0);
                entry->enabled = Flag(i, "enabled", true);
                menu->menuItems.push_back(std::move(entry));
            }
            // Called when the menu has its look and all its entries, just before the skin takes
            // ownership.
            MakeLive(menu.get());
            skin.menus[name] = std::move(menu);
        } else {
            Throw(e, "unknown element <" + tag + ">");
        }
    }
}

// Parses one file into `doc`; sets the error and logs when it cannot.
bool ParseFile(const std::string& path, TiXmlDocument& doc) {
    // Binary mode keeps the bytes as they are in the file, so the UTF-8 check and the parser see
    // the same text.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        qlog::log(4, kLog, "OpenSkin: cannot read %s", path.c_str());
        Fail(DUI_ERR_FILE_NOT_FOUND);
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    // TinyXML trusts UTF-8 lead bytes: one near the end would make it read past the text.
    const std::string text = bytes.str();
    if (!IsValidUtf8(text)) {
        qlog::log(4, kLog, "OpenSkin: %s is not valid UTF-8", path.c_str());
        Fail(DUI_ERR_BAD_FILE);
        return false;
    }
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // Covers an empty file too, which TinyXML reports as an error. A missing file and a bad one
    // set different error codes.
    if (doc.Error()) {
        qlog::log(4, kLog, "OpenSkin: %s is not well-formed (line %d: %s)", path.c_str(), doc.ErrorRow(),
                  doc.ErrorDesc());
        Fail(DUI_ERR_BAD_FILE);
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Skin> LoadSkin(const std::string& layoutPathIn, const std::string& resourcePathIn) {
    std::string layoutPath = ToSlashes(layoutPathIn), resourcePath = ToSlashes(resourcePathIn);
    auto skin = std::make_unique<Skin>();
    skin->layoutPath = layoutPath;
    skin->resourcePath = resourcePath;
    TiXmlDocument resources, layout;
    // Resources are parsed first and a failure skips the layout, so the error that is set belongs
    // to the first bad file. Nothing has been built yet, and ParseFile has already logged.
    if (!ParseFile(resourcePath, resources) || !ParseFile(layoutPath, layout)) return nullptr;
    // Follows the file being read, so that the handler can name it; BadFile carries only the line.
    const std::string* current = &resourcePath;
    try {
        LoadResources(*skin, resources.RootElement(), FolderOf(resourcePath));
        current = &layoutPath;
        LoadLayout(*skin, layout.RootElement());
    } catch (const BadFile& bad) {
        qlog::log(4, kLog, "OpenSkin: %s: %s", current->c_str(), bad.what.c_str());
        Fail(DUI_ERR_BAD_FILE);
        // Menus finished before the error went through MakeLive, so they are dropped here, while
        // the skin they point to still exists.
        skin->menus.clear();
        return nullptr;
    }
    return skin;
}

}  // namespace velum
