// Internal model of the skin engine: skins, surfaces, nodes (controls), resources, and the
// one engine lock. Not part of the public interface.
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "velum/Velum.h"

namespace velum {

struct Skin;
struct Surface;
struct Node;

// The engine lock: every engine structure is touched under it. Recursive, because a host
// window's handler may call the engine again while a stimulus runs on the same thread.
// Notifications are delivered after it is released.
std::recursive_mutex& EngineMutex();
using Lock = std::lock_guard<std::recursive_mutex>;

// Records the calling thread's last error (0 clears it) and returns `hr`.
HRESULT Fail(long error, HRESULT hr = E_FAIL);
void Succeed();
void CountSelectionFault();

inline RECT MakeRect(long left, long top, long right, long bottom) {
    return RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                static_cast<LONG>(bottom)};
}

// ---- Text ----
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::u16string& text);
// Well-formed UTF-8: no stray or missing continuation bytes, overlong forms or surrogates.
bool IsValidUtf8(const std::string& text);
std::u16string FromBstr(BSTR text);  // null gives ""
BSTR ToBstr(const std::u16string& text);

// A skin file's text: a language key ("LAN_...") gives its text in the language in use
// (polyglot's default language folder), any other text stands as it is.
bool IsLanguageKey(const std::u16string& text);
std::u16string SkinText(const std::u16string& text);

// ---- Resources ----
// The family of text styles that name none, or none cairo can use.
inline constexpr const char* kDefaultFont = "DejaVu Sans";
struct Image final : IDUIImageBase {
    std::string name;
    cairo_surface_t* surface = nullptr;  // owned; ARGB32
    COLORREF fill = 0;                   // a solid image when surface is null
    long width = 0, height = 0;
    ~Image();
    HRESULT GetName(BSTR* out) override;
    HRESULT GetWidth(long* out) override;
    HRESULT GetHeight(long* out) override;
    HRESULT GetRect(RECT* out) override;
    HRESULT GetHBitmap(const RECT* rect, long flags, HBITMAP* bitmap) override;
};

struct TextStyle final : IDUITextStyle {
    std::string name;
    std::string font = kDefaultFont;
    long size = 12;
    COLORREF color = 0;
    bool bold = false;
    int align = 0;  // 0 left, 1 centre, 2 right
    HRESULT GetName(BSTR* out) override;
    HRESULT GetFontName(BSTR* out) override;
    HRESULT GetFontSize(long* out) override;
    HRESULT GetColor(COLORREF* out) override;
    HRESULT IsBold(VARIANT_BOOL* out) override;
};

struct Cursor final : IDUICursor {
    std::string name, shape;
    HRESULT GetName(BSTR* out) override;
    HRESULT GetShape(BSTR* out) override;
};

// A position object: edges in the host's client coordinates.
struct Position final : IDUIPosition {
    long left = 0, top = 0, right = 0, bottom = 0;
    using IDUIPosition::GetBottom;
    using IDUIPosition::GetHeight;
    using IDUIPosition::GetLeft;
    using IDUIPosition::GetRight;
    using IDUIPosition::GetTop;
    using IDUIPosition::GetWidth;
    HRESULT GetLeft(long* v) override;
    HRESULT GetTop(long* v) override;
    HRESULT GetRight(long* v) override;
    HRESULT GetBottom(long* v) override;
    HRESULT GetWidth(long* v) override;
    HRESULT GetHeight(long* v) override;
    HRESULT SetLeft(long v) override;
    HRESULT SetTop(long v) override;
    HRESULT SetRight(long v) override;
    HRESULT SetBottom(long v) override;
};

struct ListItem;
struct MenuEntry;

// Owner of a control facade (the interfaces have no public destructor).
struct FacadeHolder {
    virtual ~FacadeHolder() = default;
};

struct TabEntry final : IDUITabItem {
    std::u16string text, tip;
    HRESULT SetText(BSTR v) override;
    HRESULT GetText(BSTR* v) override;
    HRESULT SetToolTip(BSTR v) override;
    HRESULT GetToolTip(BSTR* v) override;
};

struct TreeEntry {
    long handle = 0;
    long parent = 0;
    std::u16string text;
    bool expanded = false;
};

// One control (or form, list item form, menu) of a surface. Prototypes read from the layout
// file have id 0; live nodes are registered under their id.
struct Node {
    long id = 0;
    long kind = DUI_KIND_FORM;
    std::string caption;
    Skin* skin = nullptr;
    Surface* surface = nullptr;  // null for menus
    Node* parent = nullptr;
    ListItem* item = nullptr;  // set on the form of a list item
    std::vector<std::unique_ptr<Node>> children;

    // Geometry relative to the parent (x, y) and size.
    long x = 0, y = 0, w = 0, h = 0;
    DUIPlacement placement{0, 0, 0, VARIANT_FALSE};
    bool hasPlacement = false;
    bool stretch = false;  // keeps both offsets; the width follows the parent
    // Vertical anchoring ("vanchor"): a control anchored to the bottom keeps `bottom` pixels to
    // its parent's bottom edge; a stretched one keeps its top and that distance, so its height
    // follows the parent's. Top-anchored controls stay where they are.
    enum class VAnchor { kTop, kBottom, kStretch };
    VAnchor vanchor = VAnchor::kTop;
    long bottom = 0;

    bool visible = true, enabled = true, pressed = false;
    long state = DUI_BTN_NORMAL;
    long check = 0;
    bool autoCheck = true;
    std::u16string text, text2, tip, defaultText;

    // Look.
    COLORREF textColor = 0;
    bool hasTextColor = false;
    COLORREF background = 0;
    bool hasBackground = false;
    COLORREF border = 0;
    bool hasBorder = false;
    TextStyle* style = nullptr;
    // A static's text wider than the static loses characters in its middle, so that its end
    // (a file name's extension) stays ("ellipsis=\"path\"").
    bool pathEllipsis = false;
    // A static's text runs on over as many lines as the static's width needs ("wrap=\"true\"");
    // a wrapping static shows its text whole and never shortens it.
    bool wrap = false;
    Image* images[DUI_BTN_STATE_COUNT] = {};  // graphics images by button state
    Image* checkImages[4][3] = {};            // check box: [CheckImageSlot][check value 0..2]
    Image* image = nullptr;                   // SetImage
    Image* bkImage = nullptr;
    std::shared_ptr<Image> ownImage;  // a copied bitmap (SetBitmap)

    // Edit.
    long caret = 0, selStart = 0, selEnd = 0;
    bool readOnly = false, numberOnly = false, focused = false;
    long limit = 0;
    long editOptions[6] = {};

    // Slider.
    long pos = 0, rangeMin = 0, rangeMax = 100;
    bool sliderOption = false;

    // Calendar.
    long year = 2000, month = 1, day = 1;

    // Combo.
    std::vector<std::u16string> comboItems;
    long curSel = -1;

    // List.
    std::vector<std::unique_ptr<ListItem>> items;
    std::string templateCaption;
    Node* templ = nullptr;
    ListItem* clicked = nullptr;
    bool horizontal = false;
    long selection = -1;
    bool dragRegistered = false;
    long dragMode = 0;

    // Tree.
    std::vector<TreeEntry> treeItems;
    long nextTreeHandle = 1;

    // Tab.
    std::vector<std::unique_ptr<TabEntry>> tabs;

    // Menu.
    std::vector<std::unique_ptr<MenuEntry>> menuItems;
    std::vector<std::pair<std::string, bool>> menuOptions;
    long itemHeight = 24;

    // Window host.
    HWND attached = nullptr;

    std::unique_ptr<FacadeHolder> holder;  // owns the facade below
    IDUIControlBase* facade = nullptr;
    Position position;

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // Left/top in the host's client coordinates.
    POINT Origin() const;
    bool Shown() const;  // visible with every parent
    Node* Find(const std::string& caption, bool intoItems);
};

struct ListItem final : IDUIListItem {
    Node* list = nullptr;
    std::unique_ptr<Node> form;
    LONG_PTR data = 0;
    std::u16string text;
    long state = 0;
    HRESULT SetData(LONG_PTR v) override;
    HRESULT GetData(LONG_PTR* v) override;
    HRESULT GetHandle(long* v) override;
    HRESULT GetIndex(long* v) override;
    HRESULT GetText(BSTR* v) override;
    HRESULT GetItemRect(RECT* v) override;
    long Index() const;
};

struct MenuEntry final : IDUIMenuItem {
    long id = 0;
    std::u16string text, text2;
    long style = 0;
    bool enabled = true;
    long check = 0;
    Image* icon = nullptr;
    HRESULT GetID(long* v) override;
    HRESULT SetCheck(long v) override;
    HRESULT SetIcon(long state, IDUIImageBase* icon) override;
};

struct RootObject final : IDUIRootObject {
    Surface* surface = nullptr;
    using IDUIRootObject::GetHeight;
    using IDUIRootObject::GetWidth;
    HRESULT GetWidth(long* v) override;
    HRESULT GetHeight(long* v) override;
    HRESULT GetPosObject(IDUIPosition** pos) override;
    HRESULT SetPosObject(IDUIPosition* pos) override;
};

struct Surface final : IDirectUI {
    Skin* skin = nullptr;
    std::string name;
    HWND host = nullptr;
    std::unique_ptr<Node> root;
    std::vector<long> hostMessages;
    Node* focus = nullptr;
    RootObject rootObject;
    std::string pendingUtf8;  // an incomplete UTF-8 sequence typed into the focused edit

    HRESULT GetObjectByCaption(long type, BSTR caption, VARIANT_BOOL flag, long* handle) override;
    HRESULT GetRootObject(IDUIRootObject** root) override;
    HRESULT AddHostMessage(long message) override;
    HRESULT Refresh() override;
    HRESULT RegisterDragDrop(IDUIControlBase* control, long mode) override;
    HRESULT GetHostWnd(HWND* host) override;
    bool HostWants(long message) const;
};

struct Skin final : IDUIRes {
    std::string layoutPath, resourcePath;
    std::map<std::string, std::unique_ptr<Node>> surfaceDefs;  // prototypes by surface name
    std::map<std::string, std::unique_ptr<Image>> images;
    std::map<std::string, std::unique_ptr<TextStyle>> styles;
    std::map<std::string, std::unique_ptr<Cursor>> cursors;
    std::map<std::string, COLORREF> colors;
    std::map<std::string, std::unique_ptr<Node>> menus;  // live menu objects by name
    std::vector<std::unique_ptr<Surface>> surfaces;

    HRESULT CreateDirectUI(BSTR name, HWND host, IDirectUI** surface) override;
    HRESULT GetResObject(long type, BSTR name, long reserved, VARIANT_BOOL flag, void** object) override;
    HRESULT CloseSkin() override;
    ~Skin();
    // CreateDirectUI's part under the engine lock: builds the surface and gives its size.
    HRESULT BuildSurface(BSTR name, HWND host, IDirectUI** surface, long* width, long* height);
};

// ---- Registry and model operations (engine lock held) ----
void RegisterNode(Node* node);
Node* NodeById(long id);
// The node of a control pointer a caller handed in, or null when it is no live control. The
// pointer is only looked up, never dereferenced, so a stale one is safe to pass.
Node* NodeOfFacade(const IDUIControlBase* facade);
bool SkinIsOpen(const Skin* skin);
void AddSkin(Skin* skin);
void RemoveSkin(Skin* skin);  // also clears every thread's selection in it
// The calling thread's selected object id in `skin` (0: none), and its selection. Each thread
// selects on its own, so one thread's SetCurObject never redirects another's operations.
long SelectedIn(const Skin* skin);
void SelectIn(const Skin* skin, long id);
int CountSkins();
int SelectionFaultCount();
// The surface a host window shows (the last built on it), or null.
Surface* SurfaceOfHost(HWND host);
// True while the surface belongs to an open skin.
bool SurfaceIsLive(const Surface* surface);

// A live copy of a prototype (or of a live node), with fresh ids and facades, under `parent`.
std::unique_ptr<Node> CloneNode(const Node& source, Skin* skin, Surface* surface, Node* parent);
// Gives a live node its facade by kind and registers it.
void MakeLive(Node* node);
// Resolves list templates (by caption in the surface) after a surface was built.
void ResolveTemplates(Surface* surface, Node* node);
// Item forms sit one after the other in a list.
void LayoutItems(Node* list);
void ApplyPlacement(Node* node);
// Drops the surface: unsubclasses the host and frees the nodes.
void DestroySurface(Surface* surface);

// Loads a skin pair; null with the error set and logged.
std::unique_ptr<Skin> LoadSkin(const std::string& layoutPath, const std::string& resourcePath);

// Host window.
void AttachHost(Surface* surface);
void DetachHost(Surface* surface);
void InvalidateHost(Surface* surface);

// Drawing.
void RenderSurface(Surface* surface, cairo_t* cr);
// The lines of text a control shows in its box: its text on one line, shortened in the middle
// with "..." when the control asks for that and the text is wider than the box; the lines of a
// wrapping static. None for an empty text.
std::vector<std::string> ShownLines(const Node* node);
// The height in pixels the UTF-8 `text` needs in the control's box: at the box's width and in
// the control's text style, on as many lines as the control wraps it to (one line for a control
// that does not wrap, none for an empty text).
long TextHeight(const Node* node, const std::string& text);
// A check box numbers its states as its pictures do (0 normal, 1 hot, 2 press, 3 disabled);
// the engine keeps every control's state as a DUI_BTN_STATE. Other numbers pass unchanged.
long ButtonStateOfCheckState(long checkState);
long CheckStateOfButtonState(long buttonState);
// A check box's picture slot for its look (0 normal, 1 hot, 2 pressed, 3 disabled), taken from
// the button state, the pressed flag and the enabled flag.
long CheckImageSlot(const Node* node);
// The picture a control shows now, or null when the engine draws its own look.
const Image* StateImage(const Node* node);

// ---- Tooltips ----
// How long the pointer rests on a control before its tip shows, and how long the tip stays.
inline constexpr unsigned kTipDelayMs = 500;
inline constexpr unsigned kTipShowMs = 5000;
// Creates and shows the tip window of `host` with the UTF-8 text near `pointer`, for the
// control at `control` (both in screen coordinates); null for an empty text. Call without the
// engine lock. The window belongs to the host's top-level window; DestroyWindow hides it.
HWND ShowTipWindow(HWND host, const std::string& text, POINT pointer, RECT control);
// The text a tip window shows ("" for a stale handle).
std::string TipWindowText(HWND tip);
// The tip window shown now for `host`, or null.
HWND TipWindowOfHost(HWND host);

// ---- Pop-up menus on a screen ----
// One item of a menu as the person sees it: a copy, so the menu may go on showing it while the
// skin it came from changes or closes.
struct PopupMenuEntry {
    long id = 0;
    std::string text;  // UTF-8
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::shared_ptr<cairo_surface_t> icon;  // the item's picture, or null
    std::optional<COLORREF> iconFill;       // a solid picture
};
struct PopupMenuSpec {
    std::string name;
    std::vector<PopupMenuEntry> items;
    long width = 160;  // at least; wider when a text needs it
    long itemHeight = 24;
    std::string font = kDefaultFont;
    double fontSize = 12;
    bool bold = false;
    std::optional<COLORREF> background, text, border;
};
// Shows the menu as a pop-up window with its corner at (x, y) (screen coordinates, moved to
// stay inside the monitor), owned by `owner`, and runs a nested message loop on the calling
// thread until the person chooses an item or closes the menu. Returns the chosen item's id,
// or test::kMenuNoChoice. Call without the engine lock, on the owner's thread.
long TrackPopupOnScreen(const PopupMenuSpec& spec, HWND owner, long x, long y);

// Notifications queued under the lock and delivered after it is released.
struct Notice {
    HWND host;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool send;
    std::shared_ptr<void> record;  // what wParam points at, kept alive while sent
};
using Notices = std::vector<Notice>;
// Posts or sends the notices in order; call without the engine lock.
void Deliver(const Notices& notices);

// User actions (engine lock held); they change the state and queue the notices.
bool UserClick(Node* node, Notices& out);
bool UserClickAt(Surface* surface, long x, long y, Notices& out);
bool UserFocus(Surface* surface, Node* edit, Notices& out);
bool UserType(Node* edit, const std::u16string& text, Notices& out);
Node* HitTest(Surface* surface, long x, long y);
// The pointer moved to (x, y) (or left the host with x < 0): list items it leaves and enters
// get WM_DUI_LVNOTIFY 14 and 13. `hoverList`/`hoverIndex` keep the item under the pointer.
void UserHover(Surface* surface, long x, long y, long* hoverList, long* hoverIndex, Notices& out);

}  // namespace velum
