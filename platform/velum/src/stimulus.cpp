// What the user does to a surface (clicks, typing, picks, drags, menus), shared by the host
// window's input handling and the test stimuli, and the test inspection API.
#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "engine.h"
#include "qlog/qlog.h"
#include "velum/velum_test.h"
#include "win32/screen.h"
#include "win32/window.h"

namespace velum {

// Turns clicks, typing, picks, hovers and drags into changes of node state plus window messages
// for the host, and lets tests start and inspect them. The User functions take no lock themselves:
// they change nodes and append to a Notices queue, and Act shows the pattern, holding EngineMutex
// while the action runs and delivering the queue after releasing it. Menus and drags work in
// several locked steps with unlocked calls between them, so they look nodes up again afterwards.
// Menu scripts, the last menu shown and the menu count sit in one shared state guarded by the same
// lock.
void FailNextOpenSkinInternal();        // facades.cpp
void FailNextCreateDirectUIInternal();  // facades.cpp

namespace {

const char* const kLog = "velum";

// Null for a null node and for one that is on no surface, so a notice queued for such a node
// carries a null window.
HWND HostOf(const Node* n) {
    return n && n->surface ? n->surface->host : nullptr;
}

// Messages identify a control by its facade, the pointer the public API hands out, and not by the
// internal node.
WPARAM Ctrl(Node* n) {
    return reinterpret_cast<WPARAM>(n->facade);
}

// Only queues the message. The empty last member means that no extra data has to be kept alive for
// it.
void Post(Notices& out, Node* n, UINT msg, WPARAM w, LPARAM l) {
    out.push_back({HostOf(n), msg, w, l, false, {}});
}

// Clicking one of these three kinds leaves the focus where it is, so a click on a label does not
// end typing in an edit.
bool Focusable(const Node* n) {
    return n->kind != DUI_KIND_STATIC && n->kind != DUI_KIND_FORM && n->kind != DUI_KIND_WNDHOST;
}

// The node of a control the test hands in; null (logged) for a pointer that is no live control,
// such as one of a closed skin.
Node* Live(IDUIControlBase* control) {
    if (!control) return nullptr;
    Node* n = NodeOfFacade(control);
    if (!n) qlog::log(4, kLog, "test: %p is no live control", static_cast<void*>(control));
    return n;
}

// Items of a list item's form chain: the list and the item index that contain `n`.
bool InItem(Node* n, Node** list, long* index, Node** child) {
    // An item's form has no parent, so the climb from any control inside it ends at that form,
    // whose item pointer leads to the list.
    Node* top = n;
    while (top->parent) top = top->parent;
    // On false the outputs are left untouched, so callers set them beforehand. On true, child is
    // null when n is the item's form itself, which callers treat as a click on the item as a
    // whole.
    if (!top->item) return false;
    *list = top->item->list;
    *index = top->item->Index();
    *child = n == top ? nullptr : n;
    return true;
}

}  // namespace

// ---- User actions ----

bool UserFocus(Surface* surface, Node* edit, Notices& out) {
    if (!surface) return false;
    Node* old = surface->focus;
    // Focusing the edit that already has the focus, or clearing a focus that nobody has, succeeds
    // without any notice.
    if (old == edit) return true;
    // The old edit loses the focus first, so the host gets the kill notice before the set notice
    // and never sees two focused edits. A null edit stops after this step and just clears the
    // focus.
    if (old) {
        old->focused = false;
        surface->focus = nullptr;
        Post(out, old, WM_DUI_EDITKILLFOCUS, Ctrl(old), 0);
    }
    if (edit) {
        surface->focus = edit;
        edit->focused = true;
        Post(out, edit, WM_DUI_EDITSETFOCUS, Ctrl(edit), 0);
    }
    InvalidateHost(surface);
    return true;
}

bool UserClick(Node* n, Notices& out) {
    if (!n || !n->Shown() || !n->enabled) return false;
    // Any focusable control other than an edit takes the focus away from the current edit. This
    // comes before the button notices, so a click on a button while typing gives EDITKILLFOCUS,
    // LBUTTONDOWN, LBUTTONUP in that order.
    if (Focusable(n)) UserFocus(n->surface, n->kind == DUI_KIND_EDIT ? n : nullptr, out);
    // Any nonzero check turns to 0, and 0 turns to 1. The toggle comes before the notices are
    // queued because CHECKCHANGE below carries the new value.
    if (n->kind == DUI_KIND_CHECKBOX && n->autoCheck) n->check = n->check ? 0 : 1;
    Post(out, n, WM_DUI_LBUTTONDOWN, Ctrl(n), 0);
    Post(out, n, WM_DUI_LBUTTONUP, Ctrl(n), 0);
    // Here WPARAM is the check value and LPARAM the control, unlike the two button messages. A
    // checkbox without autoCheck also sends it, with its value unchanged.
    if (n->kind == DUI_KIND_CHECKBOX)
        Post(out, n, WM_DUI_CHECKCHANGE, static_cast<WPARAM>(n->check), static_cast<LPARAM>(Ctrl(n)));
    InvalidateHost(n->surface);
    return true;
}

namespace {

// Finds the deepest visible node under the point. A node that is hidden or misses the point ends
// the search for its whole subtree, so a child sticking out of its parent cannot be hit there.
// Disabled nodes are still found; the click functions refuse them.
Node* HitNode(Node* n, long x, long y) {
    if (!n->visible) return nullptr;
    POINT o = n->Origin();
    // The right and bottom edges are outside: a node at x 10 with width 20 covers 10 to 29, so
    // neighbours that touch never both match.
    bool inside = x >= o.x && y >= o.y && x < o.x + n->w && y < o.y + n->h;
    if (!inside) return nullptr;
    // Both loops run backwards, so where nodes overlap the later one wins. List items are tried
    // before ordinary children.
    for (auto it = n->items.rbegin(); it != n->items.rend(); ++it)
        if (Node* hit = HitNode((*it)->form.get(), x, y)) return hit;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
        if (Node* hit = HitNode(it->get(), x, y)) return hit;
    return n;
}

// A click inside a list is reported as one WM_DUI_LVNOTIFY from the list, not as button messages
// from the control that was hit, and it leaves the focus alone.
bool ListClick(Node* list, long index, Node* child, Notices& out) {
    if (!list || !list->Shown() || !list->enabled) return false;
    if (index < 0 || index >= static_cast<long>(list->items.size())) return false;
    ListItem* item = list->items[static_cast<size_t>(index)].get();
    // A hidden or disabled child refuses the whole click; it does not fall back to a click on the
    // item.
    if (child && (!child->Shown() || !child->enabled)) return false;
    // The toggle sends no CHECKCHANGE; the host learns of it through the CHILDCLICK notice.
    if (child && child->kind == DUI_KIND_CHECKBOX && child->autoCheck) child->check = child->check ? 0 : 1;
    list->clicked = item;
    // The message carries a raw pointer to this struct, so the notice also holds the shared
    // pointer, which keeps the struct alive until the queue is destroyed.
    auto info = std::make_shared<DUILVNotifyInfo>();
    info->code = child ? DUI_LVN_CHILDCLICK : DUI_LVN_ITEMCLICK;
    info->itemIndex = index;
    info->list = list->facade;
    // A caption longer than the fixed buffer is cut and still ends in a zero. An item click has an
    // empty caption.
    std::snprintf(info->caption, sizeof(info->caption), "%s", child ? child->caption.c_str() : "");
    out.push_back({HostOf(list), WM_DUI_LVNOTIFY, reinterpret_cast<WPARAM>(info.get()), 0, true, info});
    InvalidateHost(list->surface);
    return true;
}

}  // namespace

// The control under a point; null on the surface's own background.
Node* HitTest(Surface* surface, long x, long y) {
    Node* hit = surface ? HitNode(surface->root.get(), x, y) : nullptr;
    return hit == surface->root.get() ? nullptr : hit;
}

bool UserClickAt(Surface* surface, long x, long y, Notices& out) {
    Node* hit = HitTest(surface, x, y);
    if (!hit) return false;
    Node* list = nullptr;
    Node* child = nullptr;
    long index = -1;
    // A hit on the list outside its items finds no item and goes on as an ordinary click on the
    // list control.
    if (InItem(hit, &list, &index, &child)) return ListClick(list, index, child, out);
    return UserClick(hit, out);
}

namespace {
// Shares the pointer arrangement of ListClick: the notice owns the struct that its WPARAM points
// to. The caption stays empty because hovering names no child.
void QueueListNotice(Node* list, long code, long index, Notices& out) {
    auto info = std::make_shared<DUILVNotifyInfo>();
    info->code = code;
    info->itemIndex = index;
    info->list = list->facade;
    info->caption[0] = '\0';
    out.push_back({HostOf(list), WM_DUI_LVNOTIFY, reinterpret_cast<WPARAM>(info.get()), 0, true, info});
}
}  // namespace

// The caller keeps hoverList and hoverIndex between calls as the memory of the last hovered item;
// list id 0 with index -1 stands for none. The list is remembered by id, so it may be destroyed
// between two calls.
void UserHover(Surface* surface, long x, long y, long* hoverList, long* hoverIndex, Notices& out) {
    Node* list = nullptr;
    Node* child = nullptr;
    long index = -1;
    // A negative x means the pointer is over nothing, which makes the last item get its leave
    // notice.
    Node* hit = x >= 0 ? HitTest(surface, x, y) : nullptr;
    if (!hit || !InItem(hit, &list, &index, &child)) list = nullptr, index = -1;
    long listId = list ? list->id : 0;
    // Moving between controls of the same item changes neither value, so the host gets no repeated
    // enter notices.
    if (listId == *hoverList && index == *hoverIndex) return;
    // Leave is queued before enter: going from item 2 to item 3 gives ITEMLEAVE 2, then ITEMENTER
    // 3. When the old list no longer exists, its leave notice is dropped.
    if (Node* old = NodeById(*hoverList); old && old->kind == DUI_KIND_LIST)
        QueueListNotice(old, DUI_LVN_ITEMLEAVE, *hoverIndex, out);
    if (list) QueueListNotice(list, DUI_LVN_ITEMENTER, index, out);
    *hoverList = listId;
    *hoverIndex = index;
}

bool UserType(Node* edit, const std::u16string& text, Notices& out) {
    if (!edit || edit->kind != DUI_KIND_EDIT || !edit->Shown() || !edit->enabled) return false;
    UserFocus(edit->surface, edit, out);
    // A read-only edit still takes the focus, so this returns false although focus notices may
    // already be queued.
    if (edit->readOnly) return false;
    // The edits are made on a copy, so the old text is still there at the end to tell whether
    // anything changed.
    std::u16string value = edit->text;
    // Stored positions may lie beyond the present text, so they are pulled into range before they
    // index the string. Clamping selEnd from selStart upwards also keeps the selection from
    // running backwards.
    long caret = std::clamp(edit->caret, 0L, static_cast<long>(value.size()));
    long selStart = std::clamp(edit->selStart, 0L, static_cast<long>(value.size()));
    long selEnd = std::clamp(edit->selEnd, selStart, static_cast<long>(value.size()));
    for (char16_t c : text) {
        // Backspace removes the selection if there is one, otherwise the UTF-16 unit before the
        // caret. At the start of the text it does nothing.
        if (c == u'\b') {
            if (selEnd > selStart) {
                value.erase(static_cast<size_t>(selStart), static_cast<size_t>(selEnd - selStart));
                caret = selStart;
            } else if (caret > 0) {
                value.erase(static_cast<size_t>(caret - 1), 1);
                --caret;
            }
            selStart = selEnd = caret;
            continue;
        }
        // An edit holds one line of text: the other control characters keys make (Tab, Enter,
        // Escape, Ctrl with a letter) are not text, and typing them changes nothing.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        // Skips only the refused character; typing "1a2" into a number edit enters "12". Signs and
        // decimal points are refused too.
        if (edit->numberOnly && (c < u'0' || c > u'9')) continue;
        // The first accepted character replaces the selection. Refused characters never get this
        // far, so they leave it intact.
        if (selEnd > selStart) {
            value.erase(static_cast<size_t>(selStart), static_cast<size_t>(selEnd - selStart));
            caret = selStart;
            selEnd = selStart;
        }
        // Checked after the selection is gone, so a full edit can still be overtyped. With limit
        // 5, text "abcde" and "bc" selected, typing "xyz" gives "axyde": x and y fit and z is
        // dropped. A limit of 0 or less means no limit.
        if (edit->limit > 0 && static_cast<long>(value.size()) >= edit->limit) continue;
        value.insert(value.begin() + caret, c);
        ++caret;
        selStart = selEnd = caret;
    }
    // One call sends at most one EDITCHANGE however many characters it holds, and none when the
    // text ends as it began, as after typing "a" and a backspace with nothing selected.
    bool changed = value != edit->text;
    edit->text = value;
    edit->caret = caret;
    edit->selStart = edit->selEnd = caret;
    if (changed) Post(out, edit, WM_DUI_EDITCHANGE, Ctrl(edit), 0);
    InvalidateHost(edit->surface);
    return true;
}

// ---- Menus ----

namespace {
// Shared by the script setters, the menu queries and RunMenuScript; each of them holds EngineMutex
// while using it.
struct MenuState {
    test::MenuScript script;
    bool oneShot = false;
    test::MenuView last;
    int shown = 0;
};
// Created on first use and never deleted, so it stays valid until the process ends.
MenuState& Menus() {
    static auto* state = new MenuState();
    return *state;
}
}  // namespace

namespace {

// The menu as a person sees it on a screen (engine lock held).
PopupMenuSpec SpecOf(const Node* menu) {
    // Everything is copied into the spec because the pop-up runs after the lock is released, when
    // the menu node may change or disappear.
    PopupMenuSpec spec;
    spec.name = menu->caption;
    spec.width = menu->w;
    spec.itemHeight = menu->itemHeight;
    if (menu->style) {
        spec.font = menu->style->font;
        spec.fontSize = static_cast<double>(menu->style->size);
        spec.bold = menu->style->bold;
        spec.text = menu->style->color;
    }
    // The menu's own colours come after the style's, so they override it.
    if (menu->hasTextColor) spec.text = menu->textColor;
    if (menu->hasBackground) spec.background = menu->background;
    if (menu->hasBorder) spec.border = menu->border;
    for (const auto& e : menu->menuItems) {
        PopupMenuEntry entry;
        entry.id = e->id;
        entry.text = Utf16ToUtf8(e->text);
        entry.separator = e->style == DUI_MIS_SEPARATOR;
        entry.enabled = e->enabled;
        entry.checked = e->check != 0;
        // The entry takes its own cairo reference and gives it back through the deleter, so the
        // picture outlives the menu node. An icon without a surface passes on its fill instead.
        if (e->icon && e->icon->surface)
            entry.icon.reset(cairo_surface_reference(e->icon->surface), cairo_surface_destroy);
        else if (e->icon)
            entry.iconFill = e->icon->fill;
        spec.items.push_back(std::move(entry));
    }
    return spec;
}

}  // namespace

// Records the menu under the lock, gets the choice with the lock released, then checks the choice
// under the lock again. An item may have id 0, so only chosen tells that item from a menu closed
// without a choice; both return 0.
long RunMenuScript(Node* menu, HWND owner, long x, long y, bool* chosen) {
    test::MenuScript script;
    test::MenuView view;
    PopupMenuSpec spec;
    long menuId = 0;
    *chosen = false;
    {
        Lock lock(EngineMutex());
        view.name = menu->caption;
        view.owner = owner;
        view.x = x, view.y = y;
        for (auto& e : menu->menuItems)
            view.items.push_back({e->id, Utf16ToUtf8(e->text), e->style, e->enabled, e->check});
        MenuState& state = Menus();
        // Recorded before anything is chosen, so LastMenu and MenusShown also cover menus that are
        // closed without a choice.
        state.last = view;
        ++state.shown;
        // The script is copied out and a one-shot script is disarmed before it runs, so a second
        // menu opened meanwhile does not use it again.
        script = state.script;
        if (state.oneShot) state.script = nullptr, state.oneShot = false;
        menuId = menu->id;
        if (!script) spec = SpecOf(menu);
    }
    // A test's script answers where one is set; otherwise a person does, on the screen, and in
    // memory (no screen) nobody can: the menu closes at once.
    long choice = test::kMenuNoChoice;
    // No lock is held here, so a script can call the test API, and a person's slow choice does not
    // block the engine.
    if (script) {
        choice = script(view);
    } else if (win32::screen::Attached()) {
        choice = TrackPopupOnScreen(spec, owner, x, y);
    } else {
        qlog::log(3, kLog, "menu \"%s\" closed without a choice (no screen and no script)",
                  view.name.c_str());
    }
    Lock lock(EngineMutex());
    // The menu may have been destroyed while the lock was free, so it is found again by id. If it
    // is gone, the choice counts as none.
    Node* live = NodeById(menuId);
    if (choice == test::kMenuNoChoice || !live) return 0;
    // The choice is checked against the entries as they are now, so an item disabled while the
    // menu was open cannot be chosen.
    for (auto& e : live->menuItems)
        if (e->id == choice && e->enabled && e->style != DUI_MIS_SEPARATOR) {
            *chosen = true;
            return choice;
        }
    // 0 is "close" for scripts written before menus could hold an item 0.
    if (choice != 0) qlog::log(4, kLog, "menu \"%s\": item %ld cannot be chosen", view.name.c_str(), choice);
    return 0;
}

// ---- Drag and drop ----

namespace {

LRESULT CALLBACK DragWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeDragWindow(long w, long h) {
    // The class is registered on the first call only, and a failure is remembered: later calls
    // then return null without trying again.
    static bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DragWndProc;
        wc.lpszClassName = "VelumDragPicture";
        return RegisterClassExA(&wc) != 0;
    }();
    if (!registered) return nullptr;
    // Created without WS_VISIBLE and not shown here.
    return CreateWindowExA(0, "VelumDragPicture", "", WS_POPUP, 0, 0, static_cast<int>(w),
                           static_cast<int>(h), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

}  // namespace velum

// ---- Test API ----

namespace velum::test {

namespace {

// Runs an action under the engine lock and sends its notices once the lock is released, so the
// host's handlers can call back into the engine. The queue lives until delivery ends, which keeps
// the list notice structs valid.
template <typename F>
bool Act(F action) {
    Notices notices;
    bool ok;
    {
        Lock lock(EngineMutex());
        ok = action(notices);
    }
    // Delivery does not depend on the result: typing into a read-only edit fails but may still
    // have moved the focus, and the host must hear of that.
    Deliver(notices);
    return ok;
}

}  // namespace

IDirectUI* FindSurface(HWND host) {
    Lock lock(EngineMutex());
    return SurfaceOfHost(host);
}

IDUIControlBase* FindControl(IDirectUI* surface, const char* caption) {
    if (!surface || !caption) return nullptr;
    Lock lock(EngineMutex());
    auto* s = static_cast<Surface*>(surface);
    // A surface that has been closed gives null here, before its root is touched.
    if (!SurfaceIsLive(s)) return nullptr;
    Node* n = s->root->Find(caption, false);
    return n ? n->facade : nullptr;
}

IDUIControlBase* FindItemControl(IDUIControlBase* listControl, long index, const char* caption) {
    Lock lock(EngineMutex());
    Node* list = Live(listControl);
    if (!list || index < 0 || index >= static_cast<long>(list->items.size())) return nullptr;
    Node* form = list->items[static_cast<size_t>(index)]->form.get();
    // A null caption asks for the item's form itself, whereas FindControl returns null for one.
    if (!caption) return form->facade;
    Node* n = form->Find(caption, false);
    return n ? n->facade : nullptr;
}

// The lock covers only the lookup of the window; its text and rectangle are read afterwards.
// Without a tip, the view comes back with its defaults.
TipView ShownTip(HWND host) {
    TipView view;
    {
        Lock lock(EngineMutex());
        view.window = TipWindowOfHost(host);
    }
    if (!view.window) return view;
    view.text = TipWindowText(view.window);
    GetWindowRect(view.window, &view.rect);
    return view;
}

ControlView Inspect(IDUIControlBase* control) {
    ControlView v;
    Lock lock(EngineMutex());
    Node* n = Live(control);
    // A control that is no longer live gives a view with default values, not an error.
    if (!n) return v;
    v.kind = n->kind;
    v.caption = n->caption;
    v.text = Utf16ToUtf8(n->text);
    v.shownLines = ShownLines(n);
    for (size_t i = 0; i < v.shownLines.size(); ++i) v.shownText += (i ? "\n" : "") + v.shownLines[i];
    v.text2 = Utf16ToUtf8(n->text2);
    v.tip = Utf16ToUtf8(n->tip);
    v.defaultText = Utf16ToUtf8(n->defaultText);
    // visible is the node's own flag, while shown is the answer of Shown(), which the user actions
    // check before they act.
    v.visible = n->visible;
    v.shown = n->Shown();
    v.enabled = n->enabled;
    v.pressed = n->pressed;
    v.focused = n->focused;
    v.check = n->check;
    // A checkbox's state is translated from its button state; other kinds report it as stored.
    v.state = n->kind == DUI_KIND_CHECKBOX ? CheckStateOfButtonState(n->state) : n->state;
    POINT o = n->Origin();
    // Built from Origin(), the same position HitNode tests, so a point inside this rectangle can
    // be passed to ClickAt.
    v.rect = MakeRect(o.x, o.y, o.x + n->w, o.y + n->h);
    v.caret = n->caret;
    v.selStart = n->selStart, v.selEnd = n->selEnd;
    v.readOnly = n->readOnly, v.numberOnly = n->numberOnly, v.limit = n->limit;
    v.pos = n->pos, v.rangeMin = n->rangeMin, v.rangeMax = n->rangeMax;
    v.year = n->year, v.month = n->month, v.day = n->day;
    v.curSel = n->curSel;
    // The five lists are appended in this order, so an index in items equals the control's own
    // index only while the lists before it are empty.
    for (auto& t : n->comboItems) v.items.push_back(Utf16ToUtf8(t));
    for (auto& i : n->items) v.items.push_back(Utf16ToUtf8(i->text));
    for (auto& t : n->treeItems) v.items.push_back(Utf16ToUtf8(t.text));
    for (auto& m : n->menuItems) v.items.push_back(Utf16ToUtf8(m->text));
    for (auto& t : n->tabs) v.items.push_back(Utf16ToUtf8(t->text));
    const Image* shown = StateImage(n);
    v.image = shown ? shown->name : "";
    v.bkImage = n->bkImage ? n->bkImage->name : "";
    v.attached = n->attached;
    return v;
}

bool Click(IDUIControlBase* control) {
    return Act([&](Notices& out) {
        Node* n = Live(control);
        if (!n) return false;
        Node* list = nullptr;
        Node* child = nullptr;
        long index = -1;
        // Makes the same choice as UserClickAt, so a control inside a list item reports through
        // its list whether it is clicked by pointer or by position.
        if (InItem(n, &list, &index, &child)) return ListClick(list, index, child, out);
        return UserClick(n, out);
    });
}

bool Click(IDirectUI* surface, const char* caption) {
    // The lookup and the click lock separately. An unknown caption gives a null control, and the
    // click then returns false.
    return Click(FindControl(surface, caption));
}

bool ClickAt(IDirectUI* surface, long x, long y) {
    return Act([&](Notices& out) {
        auto* s = static_cast<Surface*>(surface);
        return s && SurfaceIsLive(s) && UserClickAt(s, x, y, out);
    });
}

bool Focus(IDirectUI* surface, IDUIControlBase* edit) {
    return Act([&](Notices& out) {
        auto* s = static_cast<Surface*>(surface);
        if (!s || !SurfaceIsLive(s)) return false;
        Node* n = edit ? Live(edit) : nullptr;
        // Only a null edit means "clear the focus". A dead control, one of another kind or one on
        // another surface is refused, so a surface's focus stays on its own edits.
        if (edit && (!n || n->kind != DUI_KIND_EDIT || n->surface != s)) return false;
        return UserFocus(s, n, out);
    });
}

// Moves the caret and drops the selection without giving the edit the focus or sending a notice. A
// position of 99 in a text of 3 units becomes 3.
bool PlaceCaret(IDUIControlBase* edit, long position) {
    Lock lock(EngineMutex());
    Node* n = Live(edit);
    if (!n || n->kind != DUI_KIND_EDIT) return false;
    n->caret = n->selStart = n->selEnd = std::clamp(position, 0L, static_cast<long>(n->text.size()));
    return true;
}

// True means the edit accepted typing, not that its text changed: a number edit given only letters
// still returns true.
bool Type(IDUIControlBase* edit, const std::string& text) {
    return Act([&](Notices& out) { return UserType(Live(edit), Utf8ToUtf16(text), out); });
}

bool PickDate(IDUIControlBase* calendar, long year, long month, long day) {
    return Act([&](Notices& out) {
        Node* n = Live(calendar);
        if (!n || n->kind != DUI_KIND_CALENDAR || !n->Shown() || !n->enabled) return false;
        // The date is stored before the notice goes out, so a handler that reads the calendar
        // finds the new one.
        n->year = year, n->month = month, n->day = day;
        Post(out, n, WM_DUI_CALENDARCHANGE, Ctrl(n), 0);
        InvalidateHost(n->surface);
        return true;
    });
}

bool PickComboItem(IDUIControlBase* combo, long index) {
    return Act([&](Notices& out) {
        Node* n = Live(combo);
        if (!n || n->kind != DUI_KIND_COMBOBOX || !n->Shown() || !n->enabled) return false;
        if (index < 0 || index >= static_cast<long>(n->comboItems.size())) return false;
        n->curSel = index;
        // The combo's text follows the selection. Both notices are sent even when the same item is
        // picked again.
        n->text = n->comboItems[static_cast<size_t>(index)];
        Post(out, n, WM_DUI_CBNSELCHANGE, Ctrl(n), 0);
        Post(out, n, WM_DUI_CBNSELENDOK, Ctrl(n), 0);
        InvalidateHost(n->surface);
        return true;
    });
}

bool SlideTo(IDUIControlBase* slider, long position) {
    return Act([&](Notices& out) {
        Node* n = Live(slider);
        if (!n || n->kind != DUI_KIND_SLIDER || !n->Shown() || !n->enabled) return false;
        // std::clamp needs its lower bound first, and the range may run backwards: with rangeMin
        // 100 and rangeMax 0, position 130 becomes 100. Both notices carry the clamped position.
        n->pos = std::clamp(position, std::min(n->rangeMin, n->rangeMax), std::max(n->rangeMin, n->rangeMax));
        Post(out, n, WM_DUI_SLIDERTHUMBTRACK, Ctrl(n), n->pos);
        Post(out, n, WM_DUI_SLIDERLBUTTONUP, Ctrl(n), n->pos);
        InvalidateHost(n->surface);
        return true;
    });
}

bool ClickListItem(IDUIControlBase* listControl, long index, const char* childCaption) {
    return Act([&](Notices& out) {
        Node* list = Live(listControl);
        if (!list || list->kind != DUI_KIND_LIST) return false;
        if (index < 0 || index >= static_cast<long>(list->items.size())) return false;
        Node* child = nullptr;
        if (childCaption) {
            child = list->items[static_cast<size_t>(index)]->form->Find(childCaption, false);
            // An unknown child caption fails instead of turning into a click on the whole item;
            // only a null caption means that.
            if (!child) return false;
        }
        return ListClick(list, index, child, out);
    });
}

bool HoverListItem(IDUIControlBase* listControl, long index, bool enter) {
    return Act([&](Notices& out) {
        Node* list = Live(listControl);
        if (!list || list->kind != DUI_KIND_LIST || !list->Shown()) return false;
        if (index < 0 || index >= static_cast<long>(list->items.size())) return false;
        // Queues the notice directly, without the memory UserHover keeps, so the test itself must
        // pair enter with leave.
        QueueListNotice(list, enter ? DUI_LVN_ITEMENTER : DUI_LVN_ITEMLEAVE, index, out);
        return true;
    });
}

bool PickTab(IDUIControlBase* tab, long index) {
    return Act([&](Notices& out) {
        Node* n = Live(tab);
        if (!n || n->kind != DUI_KIND_TAB || !n->Shown() || !n->enabled) return false;
        if (index < 0 || index >= static_cast<long>(n->tabs.size())) return false;
        long old = n->curSel;
        n->curSel = index;
        // WPARAM is the new tab and LPARAM the one before it. Picking the current tab again sends
        // the notice with both the same.
        Post(out, n, WM_DUI_TABSELCHANGED, static_cast<WPARAM>(index), old);
        InvalidateHost(n->surface);
        return true;
    });
}

bool ClickTreeItem(IDUIControlBase* tree, long item) {
    return Act([&](Notices& out) {
        Node* n = Live(tree);
        if (!n || n->kind != DUI_KIND_TREE || !n->Shown() || !n->enabled) return false;
        // item is a tree handle, not an index, so it is searched for. The click changes nothing in
        // the tree and only tells the host.
        bool known = std::any_of(n->treeItems.begin(), n->treeItems.end(),
                                 [&](const TreeEntry& e) { return e.handle == item; });
        if (!known) return false;
        Post(out, n, WM_DUI_TREELBUTTONUP, static_cast<WPARAM>(item), static_cast<LPARAM>(Ctrl(n)));
        return true;
    });
}

// Checks both lists under the lock, shows the host the drag with the lock released, then moves the
// item under the lock and sends the drop with it released again. The target gets a new item, and
// the dragged one is destroyed only after the host has handled the drop.
bool DragDrop(IDUIControlBase* fromControl, long index, IDUIControlBase* toControl, long toIndex) {
    HWND host = nullptr;
    IDUIControlBase* dragForm = nullptr;
    long mode = 0, w = 0, h = 0;
    {
        Lock lock(EngineMutex());
        Node* from = Live(fromControl);
        Node* to = Live(toControl);
        if (!from || !to || from->kind != DUI_KIND_LIST || to->kind != DUI_KIND_LIST) return false;
        if (!from->dragRegistered || !to->dragRegistered || from->surface != to->surface) {
            qlog::log(4, kLog, "drag and drop between lists not registered with the surface");
            return false;
        }
        if (index < 0 || index >= static_cast<long>(from->items.size())) return false;
        Node* form = from->items[static_cast<size_t>(index)]->form.get();
        host = HostOf(from);
        dragForm = form->facade;
        mode = from->dragMode;
        w = form->w, h = form->h;
    }
    // The host may build a surface showing the dragged picture on a window of the drag.
    HWND dragWnd = MakeDragWindow(std::max(1L, w), std::max(1L, h));
    // info can live on the stack because SendMessageA returns only once the host has handled the
    // message.
    DUIDragInfo info{dragForm, nullptr, dragWnd, mode};
    if (host) SendMessageA(host, WM_DUI_DRAGINFO, reinterpret_cast<WPARAM>(&info), 0);

    std::unique_ptr<ListItem> dragged;
    auto drop = std::make_shared<DUIDropInfo>();
    HWND toHost = nullptr;
    {
        // The host's handler may have closed the lists or removed the item, so everything is
        // looked up again and the item must still belong to the source list.
        Lock lock(EngineMutex());
        Node* from = Live(fromControl);
        Node* to = Live(toControl);
        Node* form = Live(dragForm);
        if (!from || !to || !form || !form->item || form->item->list != from) {
            if (dragWnd) DestroyWindow(dragWnd);
            return false;
        }
        // The index is asked for again because the handler may have added or removed items before
        // this one.
        long at = form->item->Index();
        // Ownership moves out first, so erasing the slot does not destroy the item whose form the
        // host still needs.
        dragged = std::move(from->items[static_cast<size_t>(at)]);
        from->items.erase(from->items.begin() + at);
        // clicked does not own its item and must not go on pointing at one that has left the list.
        if (from->clicked == dragged.get()) from->clicked = nullptr;
        LayoutItems(from);

        auto made = std::make_unique<ListItem>();
        made->list = to;
        made->data = dragged->data;
        made->text = dragged->text;
        // The target's template decides how the new item looks; without one the dragged form
        // itself is copied.
        const Node& pattern = to->templ && NodeById(to->templ->id) ? *to->templ : *dragged->form;
        // The null parent makes the clone the top of its own tree, and the item pointer set below
        // lets InItem find the list from any control in it.
        made->form = CloneNode(pattern, to->skin, to->surface, nullptr);
        made->form->visible = true;
        made->form->item = made.get();
        // Counted after the removal, which matters within one list: moving item 0 of A, B, C to
        // index 2 leaves B, C and gives B, C, A. A negative or too large index appends.
        long size = static_cast<long>(to->items.size());
        if (toIndex < 0 || toIndex > size) toIndex = size;
        drop->code = DUI_DROP_LISTITEM;
        drop->state = 1;
        drop->newItem = made.get();
        drop->dragForm = dragForm;
        // The vector takes ownership, but the item itself does not move in memory, so the pointer
        // in newItem stays valid.
        to->items.insert(to->items.begin() + toIndex, std::move(made));
        LayoutItems(to);
        toHost = HostOf(to);
        InvalidateHost(to->surface);
    }
    if (toHost) SendMessageA(toHost, WM_DUI_DROP, reinterpret_cast<WPARAM>(drop.get()), 0);
    {
        Lock lock(EngineMutex());
        dragged.reset();  // the dragged form lived until the drop was handled
    }
    if (dragWnd) DestroyWindow(dragWnd);
    return true;
}

void SetMenuScript(MenuScript script) {
    Lock lock(EngineMutex());
    // This script answers every menu until it is replaced, and setting it cancels a waiting
    // one-shot choice. An empty script leaves menus to the screen again.
    Menus().script = std::move(script);
    Menus().oneShot = false;
}

void ChooseNextMenuItem(long id) {
    Lock lock(EngineMutex());
    // Replaces any lasting script as well; after the next menu no script is left, not the earlier
    // one.
    Menus().script = [id](const MenuView&) { return id; };
    Menus().oneShot = true;
}

void CloseNextMenu() {
    // Makes RunMenuScript return 0 with chosen false.
    ChooseNextMenuItem(kMenuNoChoice);
}

MenuView LastMenu() {
    Lock lock(EngineMutex());
    return Menus().last;
}

int MenusShown() {
    Lock lock(EngineMutex());
    return Menus().shown;
}

void Render(IDirectUI* surface, cairo_t* cr) {
    Lock lock(EngineMutex());
    auto* s = static_cast<Surface*>(surface);
    if (s && SurfaceIsLive(s)) RenderSurface(s, cr);
}

bool RenderToPng(IDirectUI* surface, const char* path) {
    Lock lock(EngineMutex());
    auto* s = static_cast<Surface*>(surface);
    if (!s || !SurfaceIsLive(s) || !path) return false;
    // At least one pixel each way, so an empty surface still gives a valid image.
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1L, s->root->w), std::max(1L, s->root->h));
    cairo_t* cr = cairo_create(image);
    RenderSurface(s, cr);
    cairo_destroy(cr);
    // The result is kept so that the image is freed whether or not the file could be written.
    bool ok = cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    return ok;
}

void FailNextOpenSkin() {
    FailNextOpenSkinInternal();
}
void FailNextCreateDirectUI() {
    FailNextCreateDirectUIInternal();
}

int SelectionFaults() {
    return SelectionFaultCount();
}

int OpenSkinCount() {
    Lock lock(EngineMutex());
    return CountSkins();
}

}  // namespace velum::test
