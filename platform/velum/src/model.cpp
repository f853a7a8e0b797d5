// Registry, errors, text conversion and the model's own objects (resources, positions, list
// and menu items, nodes).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include "engine.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "win32/codepage.h"

namespace velum {

// MakeLive keeps the returned holder in the node and uses the pointer written through the second
// argument as the key by which NodeOfFacade finds the node again.
std::unique_ptr<FacadeHolder> MakeFacade(Node* node, IDUIControlBase** facade);  // facades.cpp

namespace {

// Fail sets this, Succeed clears it and DUIGetLastError reads it; being per thread, an error
// raised on one thread is not seen on another.
thread_local long t_lastError = 0;
// Atomic because CountSelectionFault and SelectionFaultCount take no engine lock.
std::atomic<int> g_selectionFaults{0};

// One thread's selected object per skin. Every thread's table is known to the registry, so
// that closing a skin clears its selection everywhere.
struct Selections {
    // A skin with no entry counts as having nothing selected, which SelectedIn reports as 0. The
    // pointers serve only as keys and are not followed.
    std::map<const Skin*, long> bySkin;
    Selections();
    ~Selections();
};

// Holds plain pointers and owns none of them: node and facade entries go in ~Node, skins in
// RemoveSkin and tables in ~Selections. The lookup functions below take no lock themselves, so
// callers that may run concurrently must hold EngineMutex.
struct Registry {
    std::map<long, Node*> nodes;
    std::map<const IDUIControlBase*, Node*> facades;  // the live facades and their nodes
    std::set<Skin*> skins;
    std::set<Selections*> selections;
    // Counting starts at 1 so that 0 can mean "not registered", which ~Node and CloneNode both
    // test for.
    long nextId = 1;
};

Registry& Reg() {
    static Registry* registry = new Registry();  // outlives every static user
    return *registry;
}

// Runs on a thread's first use of MySelections, possibly with the engine lock already held; the
// mutex is recursive, so locking again does not deadlock.
Selections::Selections() {
    Lock lock(EngineMutex());
    Reg().selections.insert(this);
}

Selections::~Selections() {
    Lock lock(EngineMutex());
    Reg().selections.erase(this);
}

Selections& MySelections() {
    thread_local Selections mine;
    return mine;
}

// Common tail of the getters: a null out pointer records DUI_ERR_BAD_ARGUMENT and returns
// E_POINTER, otherwise the value is stored and the thread's last error is cleared.
template <typename Out>
HRESULT Put(Out* out, Out value) {
    if (!out) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    *out = value;
    Succeed();
    return S_OK;
}

}  // namespace

// Recursive because locked code can reach functions that lock again. It is never freed, so thread
// tables destroyed late in the process can still lock it.
std::recursive_mutex& EngineMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

HRESULT Fail(long error, HRESULT hr) {
    t_lastError = error;
    return hr;
}
void Succeed() {
    t_lastError = 0;
}
void CountSelectionFault() {
    ++g_selectionFaults;
}

// ---- Text ----

std::u16string Utf8ToUtf16(const std::string& text) {
    // This decoder never fails: a byte that starts no sequence, or a sequence cut off by the end
    // of the text, becomes U+FFFD and the scan moves on by one byte. IsValidUtf8 is the strict
    // test.
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                 (text[i + 3] & 0x3Fu);
            len = 4;
        }
        i += len;
        if (cp >= 0x10000) {
            // Splits a code point beyond 16 bits into a surrogate pair. U+1F600 leaves 0xF600,
            // whose top bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Accepts only well-formed UTF-8, and accepts the empty string. Overlong forms, encoded
// surrogates, values above U+10FFFF and truncated sequences are all refused.
bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        // The value min is the smallest code point that needs the chosen length; a smaller result
        // means an overlong form.
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, min = 0x10000;
        } else {
            // Reached for a continuation byte with no lead before it and for lead bytes from 0xF8
            // up.
            return false;
        }
        // Comparing with the bytes left keeps the loop below inside the buffer; n - i cannot wrap
        // because i < n here.
        if (len > n - i) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The bytes C0 80, for instance, decode to 0, which is below the two-byte minimum of 0x80,
        // so they are refused.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += len;
    }
    return true;
}

// A surrogate without its partner is not joined or replaced; it takes the three-byte branch as it
// stands, so a lone 0xD800 becomes ED A0 80.
std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Reverses the split made in Utf8ToUtf16: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra increment after it skips the low half, which is already
            // used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string FromBstr(BSTR text) {
    // A null BSTR is an empty string by convention. The copy stops at the first zero character,
    // whereas ToBstr passes the length and so keeps embedded zeros.
    return text ? std::u16string(text) : std::u16string();
}

// Allocates a new string on each call. The getters pass it out, and by COM convention the receiver
// frees it with SysFreeString.
BSTR ToBstr(const std::u16string& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// ---- Registry ----

void RegisterNode(Node* node) {
    Registry& r = Reg();
    node->id = r.nextId++;
    // The test comes after the id is handed out, so 0x3FFFFFFF is the last id used before the
    // count returns to 1.
    if (r.nextId > 0x3FFFFFFF) r.nextId = 1;  // handles stay positive 32-bit values
    r.nodes[node->id] = node;
}

// Since ~Node removes its id, a handle kept after its node has gone yields null here instead of a
// dangling pointer.
Node* NodeById(long id) {
    auto it = Reg().nodes.find(id);
    return it == Reg().nodes.end() ? nullptr : it->second;
}

// The facade is looked up by address and not dereferenced, so a pointer whose node is already
// destroyed simply finds nothing.
Node* NodeOfFacade(const IDUIControlBase* facade) {
    auto it = Reg().facades.find(facade);
    return it == Reg().facades.end() ? nullptr : it->second;
}

// The cast only satisfies the set's key type; the skin is not touched, so the address of a closed
// skin can be tested too.
bool SkinIsOpen(const Skin* skin) {
    return Reg().skins.count(const_cast<Skin*>(skin)) != 0;
}
void AddSkin(Skin* skin) {
    Reg().skins.insert(skin);
}
void RemoveSkin(Skin* skin) {
    Reg().skins.erase(skin);
    // Without this, a later skin allocated at the same address would inherit the old selection. It
    // changes other threads' tables, hence the need for the engine lock.
    for (Selections* table : Reg().selections) table->bySkin.erase(skin);
}

long SelectedIn(const Skin* skin) {
    auto& mine = MySelections().bySkin;
    auto it = mine.find(skin);
    return it == mine.end() ? 0 : it->second;
}

void SelectIn(const Skin* skin, long id) {
    MySelections().bySkin[skin] = id;
}
int CountSkins() {
    return static_cast<int>(Reg().skins.size());
}
int SelectionFaultCount() {
    return g_selectionFaults.load();
}

// Compares addresses only, through all surfaces of all open skins, so a stale pointer can be asked
// about.
bool SurfaceIsLive(const Surface* surface) {
    for (Skin* skin : Reg().skins)
        for (auto& s : skin->surfaces)
            if (s.get() == surface) return true;
    return false;
}

// ---- Nodes ----

Node::~Node() {
    // Id 0 marks a node that never went through MakeLive, such as a control of the skin file kept
    // as a pattern for cloning.
    if (id != 0) Reg().nodes.erase(id);
    if (facade) Reg().facades.erase(facade);
    // Stops the surface from keeping focus on a destroyed node. It reads the surface, so that must
    // still be alive while its nodes are destroyed.
    if (surface && surface->focus == this) surface->focus = nullptr;
}

// Adds the offsets of the node and its ancestors, giving a position in the surface: x = 5 inside a
// parent at x = 10 under a root at 0 gives 15.
POINT Node::Origin() const {
    POINT p{static_cast<LONG>(x), static_cast<LONG>(y)};
    const Node* top = this;
    for (const Node* n = parent; n; n = n->parent) {
        p.x += n->x;
        p.y += n->y;
        top = n;
    }
    // An item's form has no parent link, so the climb stops at it. The recursive call continues
    // from the list, and also handles lists nested in the items of other lists.
    if (top->item && top->item->list) {  // inside a list item's form: the list's origin too
        POINT lp = top->item->list->Origin();
        p.x += lp.x;
        p.y += lp.y;
    }
    return p;
}

// A node is shown only if it and everything above it are visible; from an item's form the climb
// goes on to the list that holds it.
bool Node::Shown() const {
    for (const Node* n = this; n;) {
        if (!n->visible) return false;
        if (n->parent)
            n = n->parent;
        else if (n->item)
            n = n->item->list;
        else
            n = nullptr;
    }
    return true;
}

// Depth-first search returning the first match in child order. The node itself is not compared, so
// a caller that wants it included must test it separately.
Node* Node::Find(const std::string& wanted, bool intoItems) {
    for (auto& child : children) {
        if (child->caption == wanted) return child.get();
        if (Node* found = child->Find(wanted, intoItems)) return found;
    }
    // Items come after all the node's own children. Each form's caption is compared here because
    // Find skips the node it is called on.
    if (intoItems)
        for (auto& it : items)
            if (Node* found = it->form->caption == wanted ? it->form.get() : it->form->Find(wanted, true))
                return found;
    return nullptr;
}

bool IsLanguageKey(const std::u16string& text) {
    // "LAN", optional capitals, "_", then capitals, digits and "_": the keys of the language files.
    if (text.size() < 5 || text.compare(0, 3, u"LAN") != 0) return false;
    size_t i = 3;
    while (i < text.size() && text[i] >= u'A' && text[i] <= u'Z') ++i;
    // The underscore must be followed by at least one character. "LANG_OK" passes with i at 4,
    // while "LANGUAGE" runs to the end without an underscore and is refused.
    if (i >= text.size() - 1 || text[i] != u'_') return false;
    for (++i; i < text.size(); ++i) {
        char16_t c = text[i];
        // Lower-case letters are accepted after the underscore too, so "LANG_Ok" is also a key.
        bool ok =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!ok) return false;
    }
    return true;
}

std::u16string SkinText(const std::u16string& text) {
    // Text that is not a key comes back unchanged, so callers can pass any text without testing it
    // first.
    if (!IsLanguageKey(text)) return text;
    // The language library hands its texts over in the process's ANSI code page.
    return win32::WideToUtf16(win32::AnsiToWide(Polyglot_GetValue(Utf16ToUtf8(text).c_str())));
}

// Builds a live copy of a whole subtree, attached to the given skin, surface and parent. List
// items and the resolved template pointer are not copied; ResolveTemplates finds the template in
// the new surface. A field added to Node has to be added here as well, or clones will lose it.
std::unique_ptr<Node> CloneNode(const Node& s, Skin* skin, Surface* surface, Node* parent) {
    auto n = std::make_unique<Node>();
    n->kind = s.kind;
    n->caption = s.caption;
    n->skin = skin;
    n->surface = surface;
    n->parent = parent;
    n->x = s.x, n->y = s.y, n->w = s.w, n->h = s.h;
    n->placement = s.placement;
    n->hasPlacement = s.hasPlacement;
    n->stretch = s.stretch;
    n->vanchor = s.vanchor, n->bottom = s.bottom;
    n->visible = s.visible, n->enabled = s.enabled, n->pressed = s.pressed;
    n->state = s.state, n->check = s.check, n->autoCheck = s.autoCheck;
    n->text = s.text, n->text2 = s.text2, n->tip = s.tip, n->defaultText = s.defaultText;
    n->textColor = s.textColor, n->hasTextColor = s.hasTextColor;
    n->background = s.background, n->hasBackground = s.hasBackground;
    n->border = s.border, n->hasBorder = s.hasBorder;
    n->style = s.style, n->pathEllipsis = s.pathEllipsis, n->wrap = s.wrap;
    std::copy(std::begin(s.images), std::end(s.images), std::begin(n->images));
    // A raw memory copy, so the elements of checkImages must stay trivially copyable.
    std::memcpy(n->checkImages, s.checkImages, sizeof(n->checkImages));
    n->image = s.image, n->bkImage = s.bkImage, n->ownImage = s.ownImage;
    n->caret = s.caret, n->selStart = s.selStart, n->selEnd = s.selEnd;
    n->readOnly = s.readOnly, n->numberOnly = s.numberOnly, n->limit = s.limit;
    n->pos = s.pos, n->rangeMin = s.rangeMin, n->rangeMax = s.rangeMax, n->sliderOption = s.sliderOption;
    n->year = s.year, n->month = s.month, n->day = s.day;
    n->comboItems = s.comboItems, n->curSel = s.curSel;
    n->templateCaption = s.templateCaption, n->horizontal = s.horizontal;
    n->treeItems = s.treeItems, n->nextTreeHandle = s.nextTreeHandle;
    n->itemHeight = s.itemHeight;
    // Tabs and menu entries are held by unique_ptr, so each is duplicated and later edits to the
    // clone do not reach the source.
    for (const auto& t : s.tabs) n->tabs.push_back(std::make_unique<TabEntry>(*t));
    for (const auto& m : s.menuItems) {
        auto e = std::make_unique<MenuEntry>(*m);
        n->menuItems.push_back(std::move(e));
    }
    // A source that is already live has a nonzero id, and its texts are copied word for word.
    if (s.id == 0) {
        // A copy of the skin file's control: its texts given as language keys become the
        // texts of the language in use now, so each window built shows the current language.
        for (std::u16string* text : {&n->text, &n->text2, &n->tip, &n->defaultText}) *text = SkinText(*text);
        for (auto& item : n->comboItems) item = SkinText(item);
        for (auto& tab : n->tabs) tab->text = SkinText(tab->text), tab->tip = SkinText(tab->tip);
        for (auto& entry : n->menuItems)
            entry->text = SkinText(entry->text), entry->text2 = SkinText(entry->text2);
    }
    // Comes after the fields are filled, so the facade is made for a node whose kind is already
    // set, and before the children, so a parent is registered ahead of its descendants.
    MakeLive(n.get());
    for (const auto& child : s.children) n->children.push_back(CloneNode(*child, skin, surface, n.get()));
    return n;
}

// Gives the node its id, then its facade, then the reverse entry from facade to node. ~Node undoes
// both registry entries.
void MakeLive(Node* node) {
    RegisterNode(node);
    node->holder = MakeFacade(node, &node->facade);
    Reg().facades[node->facade] = node;
}

void ResolveTemplates(Surface* surface, Node* node) {
    // Lists already resolved are skipped, so repeating the call is harmless. An unknown caption is
    // logged and leaves templ null.
    if (node->kind == DUI_KIND_LIST && !node->templateCaption.empty() && !node->templ) {
        // The search covers everything below the root but not the forms inside list items, so a
        // template is not taken from a filled list.
        node->templ = surface->root->Find(node->templateCaption, false);
        if (!node->templ)
            qlog::log(4, "velum", "list \"%s\": no template form \"%s\" in surface \"%s\"",
                      node->caption.c_str(), node->templateCaption.c_str(), surface->name.c_str());
    }
    for (auto& child : node->children) ResolveTemplates(surface, child.get());
}

void LayoutItems(Node* list) {
    // Items are stacked without gaps from the list's own origin: heights 20, 30 and 20 give y = 0,
    // 20 and 50. Invisible items take up space too. The offsets go stale when items are added,
    // removed or resized, so this must run again.
    long offset = 0;
    for (auto& item : list->items) {
        Node* f = item->form.get();
        if (list->horizontal) {
            f->x = offset, f->y = 0;
            offset += f->w;
        } else {
            f->x = 0, f->y = offset;
            offset += f->h;
        }
    }
}

void ApplyPlacement(Node* node) {
    if (node->hasPlacement) {
        // A root has no parent and is measured against its own width.
        long parentWidth = node->parent ? node->parent->w : node->w;
        if (node->stretch) {
            node->x = node->placement.left;
            // With a parent 300 wide, left 10 and right 20 give a width of 270; if the parent is
            // narrower than the margins, the width is 0, not negative.
            node->w = std::max(0L, parentWidth - node->placement.left - node->placement.right);
            node->placement.width = node->w;
        } else {
            node->w = node->placement.width;
            // Anchored right in a parent 300 wide, with right 10 and width 80, the node lands at x
            // = 210.
            node->x = node->placement.anchorRight
                          ? parentWidth - node->placement.right - node->placement.width
                          : node->placement.left;
        }
    }
    // Vertical anchoring works without hasPlacement. In a parent 200 high with bottom 20,
    // stretching from y = 30 gives a height of 150, while a bottom-anchored node 40 high moves to
    // y = 140.
    if (node->vanchor != Node::VAnchor::kTop) {
        long parentHeight = node->parent ? node->parent->h : node->h;
        if (node->vanchor == Node::VAnchor::kStretch)
            node->h = std::max(0L, parentHeight - node->y - node->bottom);
        else
            node->y = parentHeight - node->bottom - node->h;
    }
    // Children come last because their placement reads the width and height just set here. Forms
    // of list items are not visited.
    for (auto& child : node->children) ApplyPlacement(child.get());
}

// ---- Resources ----

Image::~Image() {
    // Gives back the image's reference to the cairo surface; cairo frees the pixels when the last
    // reference goes.
    if (surface) cairo_surface_destroy(surface);
}
HRESULT Image::GetName(BSTR* out) {
    return Put(out, ToBstr(Utf8ToUtf16(name)));
}
HRESULT Image::GetWidth(long* out) {
    return Put(out, width);
}
HRESULT Image::GetHeight(long* out) {
    return Put(out, height);
}
HRESULT Image::GetRect(RECT* out) {
    return Put(out, MakeRect(0, 0, width, height));
}

HRESULT TextStyle::GetName(BSTR* out) {
    return Put(out, ToBstr(Utf8ToUtf16(name)));
}
HRESULT TextStyle::GetFontName(BSTR* out) {
    return Put(out, ToBstr(Utf8ToUtf16(font)));
}
HRESULT TextStyle::GetFontSize(long* out) {
    return Put(out, size);
}
HRESULT TextStyle::GetColor(COLORREF* out) {
    return Put(out, color);
}
HRESULT TextStyle::IsBold(VARIANT_BOOL* out) {
    // VARIANT_TRUE is -1, not 1, so callers should compare with VARIANT_FALSE.
    return Put(out, bold ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT Cursor::GetName(BSTR* out) {
    return Put(out, ToBstr(Utf8ToUtf16(name)));
}
HRESULT Cursor::GetShape(BSTR* out) {
    return Put(out, ToBstr(Utf8ToUtf16(shape)));
}

// ---- Positions ----

HRESULT Position::GetLeft(long* v) {
    return Put(v, left);
}
HRESULT Position::GetTop(long* v) {
    return Put(v, top);
}
HRESULT Position::GetRight(long* v) {
    return Put(v, right);
}
HRESULT Position::GetBottom(long* v) {
    return Put(v, bottom);
}
HRESULT Position::GetWidth(long* v) {
    // Derived from the edges and not clamped: with right less than left the width is negative.
    return Put(v, right - left);
}
HRESULT Position::GetHeight(long* v) {
    return Put(v, bottom - top);
}
// The setters change only this record, and moving one edge leaves the opposite one in place. A
// root is resized only when the record is passed to SetPosObject.
HRESULT Position::SetLeft(long v) {
    left = v;
    return S_OK;
}
HRESULT Position::SetTop(long v) {
    top = v;
    return S_OK;
}
HRESULT Position::SetRight(long v) {
    right = v;
    return S_OK;
}
HRESULT Position::SetBottom(long v) {
    bottom = v;
    return S_OK;
}

HRESULT RootObject::GetWidth(long* v) {
    Lock lock(EngineMutex());
    return Put(v, surface->root->w);
}
HRESULT RootObject::GetHeight(long* v) {
    Lock lock(EngineMutex());
    return Put(v, surface->root->h);
}
HRESULT RootObject::GetPosObject(IDUIPosition** pos) {
    Lock lock(EngineMutex());
    Node* r = surface->root.get();
    // The record belongs to the root node and is refreshed on each call, so the caller gets a
    // shared object, not a snapshot, and edits made to it are overwritten by the next call.
    r->position.left = 0, r->position.top = 0, r->position.right = r->w, r->position.bottom = r->h;
    // The type is given explicitly because the two arguments would otherwise deduce different
    // types, IDUIPosition* and Position*.
    return Put<IDUIPosition*>(pos, &r->position);
}
HRESULT RootObject::SetPosObject(IDUIPosition* pos) {
    Lock lock(EngineMutex());
    if (!pos) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    Node* r = surface->root.get();
    // Only the size is taken and the root's own position is left alone: left 10 and right 310 make
    // it 300 wide. Reversed edges give 0.
    r->w = std::max(0L, pos->GetRight() - pos->GetLeft());
    r->h = std::max(0L, pos->GetBottom() - pos->GetTop());
    // The children must be placed for the new size before the host is invalidated, so that a
    // repaint finds the finished layout.
    ApplyPlacement(r);
    InvalidateHost(surface);
    Succeed();
    return S_OK;
}

// ---- List and menu items ----

long ListItem::Index() const {
    // The index is searched for on each call, not stored, so it stays right after insertions and
    // removals. An item outside any list gives -1.
    if (!list) return -1;
    for (size_t i = 0; i < list->items.size(); ++i)
        if (list->items[i].get() == this) return static_cast<long>(i);
    return -1;
}
HRESULT ListItem::SetData(LONG_PTR v) {
    Lock lock(EngineMutex());
    data = v;
    Succeed();
    return S_OK;
}
HRESULT ListItem::GetData(LONG_PTR* v) {
    Lock lock(EngineMutex());
    return Put(v, data);
}
HRESULT ListItem::GetHandle(long* v) {
    Lock lock(EngineMutex());
    // An item's handle is the id of its form, so NodeById leads to the form's node.
    return Put(v, form->id);
}
HRESULT ListItem::GetIndex(long* v) {
    Lock lock(EngineMutex());
    return Put(v, Index());
}
HRESULT ListItem::GetText(BSTR* v) {
    Lock lock(EngineMutex());
    return Put(v, ToBstr(text));
}
HRESULT ListItem::GetItemRect(RECT* v) {
    Lock lock(EngineMutex());
    // Origin includes the list's position, so the rectangle is in surface coordinates: a form at y
    // = 20, 200 by 20, in a list at (10, 50) gives (10, 70, 210, 90).
    POINT o = form->Origin();
    return Put(v, MakeRect(o.x, o.y, o.x + form->w, o.y + form->h));
}

HRESULT TabEntry::SetText(BSTR v) {
    Lock lock(EngineMutex());
    // A null string clears the text.
    text = FromBstr(v);
    return S_OK;
}
HRESULT TabEntry::GetText(BSTR* v) {
    Lock lock(EngineMutex());
    return Put(v, ToBstr(text));
}
HRESULT TabEntry::SetToolTip(BSTR v) {
    Lock lock(EngineMutex());
    tip = FromBstr(v);
    return S_OK;
}
HRESULT TabEntry::GetToolTip(BSTR* v) {
    Lock lock(EngineMutex());
    return Put(v, ToBstr(tip));
}

HRESULT MenuEntry::GetID(long* v) {
    Lock lock(EngineMutex());
    return Put(v, id);
}
HRESULT MenuEntry::SetCheck(long v) {
    Lock lock(EngineMutex());
    check = v;
    Succeed();
    return S_OK;
}
HRESULT MenuEntry::SetIcon(long, IDUIImageBase* i) {
    Lock lock(EngineMutex());
    // The first argument is ignored and a null image clears the icon. The cast is unchecked, so
    // the interface pointer must belong to an Image.
    icon = static_cast<Image*>(i);
    Succeed();
    return S_OK;
}

}  // namespace velum

// ---- Conveniences of the public interfaces ----

long IDUIPosition::GetLeft() {
    // These overloads call the pointer form and return its value directly; starting at 0 means a
    // failed call that stores nothing returns 0.
    long v = 0;
    GetLeft(&v);
    return v;
}
long IDUIPosition::GetTop() {
    long v = 0;
    GetTop(&v);
    return v;
}
long IDUIPosition::GetRight() {
    long v = 0;
    GetRight(&v);
    return v;
}
long IDUIPosition::GetBottom() {
    long v = 0;
    GetBottom(&v);
    return v;
}
long IDUIPosition::GetWidth() {
    long v = 0;
    GetWidth(&v);
    return v;
}
long IDUIPosition::GetHeight() {
    long v = 0;
    GetHeight(&v);
    return v;
}
long IDUIRootObject::GetWidth() {
    long v = 0;
    GetWidth(&v);
    return v;
}
long IDUIRootObject::GetHeight() {
    long v = 0;
    GetHeight(&v);
    return v;
}

long DUIGetLastError() {
    // Reading does not clear the value: it stays until the same thread's next Fail or Succeed.
    return velum::t_lastError;
}
