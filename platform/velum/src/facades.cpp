// The engine's interfaces: control facades (selection enforced), the skin, the surface and
// the exported entry points.
#include <algorithm>
#include <cwchar>

#include "engine.h"
#include "qlog/qlog.h"
#include "win32/gdi.h"
#include "win32/window.h"

namespace velum {

namespace {

// Carries interface calls into the node tree and hands handles, objects and results back to the
// host program. A control call takes the engine lock, finds the object its thread selected with
// SetCurObject, checks its kind, changes or reads that node, and asks for a repaint where the look
// changed. Skins build surfaces by cloning prototypes, and each live node owns the facade through
// which it is reached. Calls that may wait on a window's thread or on the user first copy what
// they need and leave the locked block. Results come back both as an HRESULT and as the thread's
// last error.
const char* const kLog = "velum";

// Ends a getter: a null `out` is an error with nothing written, otherwise the value is stored and
// the call is marked as succeeded. The value is worked out before this runs, so it must be
// computed under the caller's lock.
template <typename Out>
HRESULT Put(Out* out, Out value) {
    if (!out) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    *out = value;
    Succeed();
    return S_OK;
}

// Ends an operation that has no value to return. It calls Succeed() as well as giving S_OK,
// because callers and the SELECT macro read the last error apart from the HRESULT.
HRESULT Done() {
    Succeed();
    return S_OK;
}

// Names a kind for log lines; a kind without a case here reads as "control".
const char* KindName(long kind) {
    switch (kind) {
        case DUI_KIND_FORM:
            return "form";
        case DUI_KIND_BUTTON:
            return "button";
        case DUI_KIND_STATIC:
            return "static";
        case DUI_KIND_EDIT:
            return "edit";
        case DUI_KIND_CHECKBOX:
            return "check box";
        case DUI_KIND_COMBOBOX:
            return "combo box";
        case DUI_KIND_LIST:
            return "list";
        case DUI_KIND_SLIDER:
            return "slider";
        case DUI_KIND_TREE:
            return "tree";
        case DUI_KIND_CALENDAR:
            return "calendar";
        case DUI_KIND_TAB:
            return "tab control";
        case DUI_KIND_WNDHOST:
            return "window host";
        case DUI_KIND_POPUPMENU:
            return "pop-up menu";
        default:
            return "control";
    }
}

// The object an operation called on `self` acts on: the object the calling thread selected in
// the skin. Null (with the error set and a log line) when the skin is closed, nothing is
// selected, or the selected object is not of `kind` (0: any kind). An operation called through
// another object than the selected one still acts on the selected one, as the engine's
// interfaces are shared, and is counted and logged so that a missing selection shows.
Node* Select(Node* self, long kind, const char* op) {
    Skin* skin = self->skin;
    if (!SkinIsOpen(skin)) {
        qlog::log(4, kLog, "%s on \"%s\" of a closed skin", op, self->caption.c_str());
        Fail(DUI_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    // The selection is kept as an id and looked up afresh on every call, so an object that has
    // since been removed from the registry gives null here instead of a stale pointer.
    Node* target = NodeById(SelectedIn(skin));
    if (!target || target->skin != skin) {
        CountSelectionFault();
        qlog::log(4, kLog, "%s on \"%s\" without a selected object (SetCurObject missing)", op,
                  self->caption.c_str());
        Fail(DUI_ERR_NOT_SELECTED);
        return nullptr;
    }
    // This case does not stop the call: from here on `target` is the object to work on, and `self`
    // only served to find the skin and to word the log.
    if (target != self) {
        CountSelectionFault();
        qlog::log(4, kLog, "%s called on \"%s\" acts on the selected \"%s\"", op, self->caption.c_str(),
                  target->caption.c_str());
    }
    if (kind != 0 && target->kind != kind) {
        qlog::log(4, kLog, "%s: \"%s\" is a %s, not a %s", op, target->caption.c_str(),
                  KindName(target->kind), KindName(kind));
        Fail(DUI_ERR_WRONG_KIND, E_NOTIMPL);
        return nullptr;
    }
    return target;
}

// Opens nearly every facade method: it declares `lock` and `t` in the enclosing scope, so the
// engine lock lasts until that scope ends and `t` may be used only inside it. Select returns no
// HRESULT, so the macro recovers one from the last error: E_NOTIMPL for a wrong kind, E_FAIL for a
// closed skin or a missing selection. It needs a `node_` member and a method that returns HRESULT.
#define SELECT(kind, op)               \
    Lock lock(EngineMutex());          \
    Node* t = Select(node_, kind, op); \
    if (!t) return static_cast<HRESULT>(DUIGetLastError() == DUI_ERR_WRONG_KIND ? E_NOTIMPL : E_FAIL)

// Menus are nodes without a surface, so for them there is no host window to repaint.
void Invalidate(Node* n) {
    if (n->surface) InvalidateHost(n->surface);
}

// Moving the caret and both selection ends together keeps them within the new text, whatever its
// length. They count UTF-16 units: setting "abc" on an edit leaves all three at 3.
void SetTextOf(Node* n, const std::u16string& text) {
    n->text = text;
    if (n->kind == DUI_KIND_EDIT) {
        // Text set by code: the caret goes to its end and nothing is notified.
        n->caret = n->selStart = n->selEnd = static_cast<long>(text.size());
    }
}

// The cast is unchecked, so callers must pass an image that came from this engine. Null stays
// null, which clears the picture slot it is stored in.
Image* ImageOf(IDUIImageBase* image) {
    return static_cast<Image*>(image);
}

// ---- The operations every control offers ----

template <typename Iface>
class Facade : public Iface, public FacadeHolder {
  public:
    // `node_` is borrowed: the node owns its facade through `holder`, so the facade must not be
    // used once the node is gone.
    explicit Facade(Node* node) : node_(node) {}

    // Answers for this very object and needs no selection, since callers use the id to make the
    // selection in the first place.
    long GetObjectID() override { return node_->id; }
    long GetKind() override { return node_->kind; }

    // Any facade of a skin can select any object of the same skin. The selection is written last,
    // so a bad id leaves the thread's earlier selection in force.
    HRESULT SetCurObject(long id) override {
        Lock lock(EngineMutex());
        if (!SkinIsOpen(node_->skin)) return Fail(DUI_ERR_BAD_ARGUMENT);
        Node* n = NodeById(id);
        if (!n || n->skin != node_->skin) {
            qlog::log(4, kLog, "SetCurObject: no object %ld in this skin", id);
            return Fail(DUI_ERR_NO_OBJECT, E_INVALIDARG);
        }
        SelectIn(node_->skin, id);
        return Done();
    }

    // Searches below the selected object and does not look into list item forms. A miss stores 0
    // in the handle and returns S_FALSE, which SUCCEEDED() accepts, so callers must test the
    // handle or compare with S_OK.
    HRESULT GetObjectByCaption(long, BSTR caption, VARIANT_BOOL, long* handle) override {
        SELECT(0, "GetObjectByCaption");
        if (!handle) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        std::string wanted = Utf16ToUtf8(FromBstr(caption));
        Node* found = t->Find(wanted, false);
        *handle = found ? found->id : 0;
        if (!found) {
            qlog::log(2, kLog, "\"%s\" holds no object \"%s\"", t->caption.c_str(), wanted.c_str());
            return Fail(DUI_ERR_NO_OBJECT, S_FALSE);
        }
        return Done();
    }

    HRESULT SetText(BSTR text, VARIANT_BOOL) override {
        SELECT(0, "SetText");
        SetTextOf(t, FromBstr(text));
        Invalidate(t);
        return Done();
    }
    // An edit has one text, so here the second text replaces the main one and moves the caret as
    // SetText does. Other kinds keep the two apart.
    HRESULT SetText2(BSTR text) override {
        SELECT(0, "SetText2");
        if (t->kind == DUI_KIND_EDIT)
            SetTextOf(t, FromBstr(text));
        else
            t->text2 = FromBstr(text);
        Invalidate(t);
        return Done();
    }
    HRESULT GetText(BSTR* text) override {
        SELECT(0, "GetText");
        return Put(text, ToBstr(t->text));
    }
    HRESULT GetTextLength(long* length) override {
        SELECT(0, "GetTextLength");
        return Put(length, static_cast<long>(t->text.size()));
    }
    HRESULT SetDefaultText(BSTR text) override {
        SELECT(0, "SetDefaultText");
        t->defaultText = FromBstr(text);
        Invalidate(t);
        return Done();
    }
    HRESULT SetToolTip(BSTR text) override {
        SELECT(0, "SetToolTip");
        t->tip = FromBstr(text);
        return Done();
    }
    HRESULT GetToolTip(BSTR* text) override {
        SELECT(0, "GetToolTip");
        return Put(text, ToBstr(t->tip));
    }
    // Shares the `tip` field with SetToolTip: the later of the two calls wins, and both getters
    // read the same text.
    HRESULT SetTipText(BSTR text) override {
        SELECT(0, "SetTipText");
        t->tip = FromBstr(text);
        return Done();
    }
    HRESULT GetTipText(BSTR* text) override {
        SELECT(0, "GetTipText");
        return Put(text, ToBstr(t->tip));
    }

    // Changes only the control's own flag. Children keep theirs, so showing a form again brings
    // back just those children that were visible before; Shown() is what combines a control with
    // its parents.
    HRESULT SetVisible(VARIANT_BOOL visible, VARIANT_BOOL, VARIANT_BOOL) override {
        SELECT(0, "SetVisible");
        // Any value but VARIANT_FALSE counts as true, so a caller passing a plain 1 gets the same
        // result as with VARIANT_TRUE, which is -1.
        t->visible = visible != VARIANT_FALSE;
        Invalidate(t);
        return Done();
    }
    // Reports the control's own flag, so it can be true for a control inside a hidden form.
    HRESULT IsVisible(VARIANT_BOOL* visible) override {
        SELECT(0, "IsVisible");
        return Put(visible, t->visible ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // Writes the same flag as SetVisible, and on any kind of control, so the two calls override
    // each other.
    HRESULT ShowButton(VARIANT_BOOL visible, VARIANT_BOOL, VARIANT_BOOL) override {
        SELECT(0, "ShowButton");
        t->visible = visible != VARIANT_FALSE;
        Invalidate(t);
        return Done();
    }
    // `result` is optional and is written only when the call succeeds; after a failed selection it
    // keeps the caller's value.
    HRESULT SetEnable(VARIANT_BOOL enable, VARIANT_BOOL, VARIANT_BOOL* result) override {
        SELECT(0, "SetEnable");
        t->enabled = enable != VARIANT_FALSE;
        if (result) *result = VARIANT_TRUE;
        Invalidate(t);
        return Done();
    }
    HRESULT IsEnabled(VARIANT_BOOL* enabled) override {
        SELECT(0, "IsEnabled");
        return Put(enabled, t->enabled ? VARIANT_TRUE : VARIANT_FALSE);
    }
    HRESULT SetState(long state) override {
        SELECT(0, "SetState");
        // Check box callers use their own numbering, so it is translated here and back again in
        // GetState. Without both halves a caller would not read back the number it had set.
        t->state = t->kind == DUI_KIND_CHECKBOX ? ButtonStateOfCheckState(state) : state;
        Invalidate(t);
        return Done();
    }
    HRESULT GetState(long* state) override {
        SELECT(0, "GetState");
        return Put(state, t->kind == DUI_KIND_CHECKBOX ? CheckStateOfButtonState(t->state) : t->state);
    }
    // `pressed` is kept apart from `state`: setting one does not change the other, and a check
    // box's picture is chosen from both together with the enabled flag.
    HRESULT SetPressed(VARIANT_BOOL pressed) override {
        SELECT(0, "SetPressed");
        t->pressed = pressed != VARIANT_FALSE;
        Invalidate(t);
        return Done();
    }
    HRESULT GetPressed(VARIANT_BOOL* pressed) override {
        SELECT(0, "GetPressed");
        return Put(pressed, t->pressed ? VARIANT_TRUE : VARIANT_FALSE);
    }
    // Stores the value and repaints without notifying the host, whereas a user's click on a check
    // box raises WM_DUI_CHECKCHANGE. A handler can therefore set checks without calling itself
    // again.
    HRESULT SetCheck(long check) override {
        SELECT(DUI_KIND_CHECKBOX, "SetCheck");
        t->check = check;
        Invalidate(t);
        return Done();
    }
    HRESULT GetCheck(long* check) override {
        SELECT(DUI_KIND_CHECKBOX, "GetCheck");
        return Put(check, t->check);
    }

    HRESULT SetImage(IDUIImageBase*, IDUIImageBase* image) override {
        SELECT(0, "SetImage");
        t->image = ImageOf(image);
        // Gives up the copy an earlier SetBitmap may have made. `image` already points at the new
        // picture by now, so the node no longer refers to the old one.
        t->ownImage.reset();
        Invalidate(t);
        return Done();
    }
    HRESULT SetBkImage(IDUIImageBase* image) override {
        SELECT(0, "SetBkImage");
        t->bkImage = ImageOf(image);
        Invalidate(t);
        return Done();
    }
    // Takes a copy of the pixels, so the caller keeps its bitmap and may redraw or delete it after
    // the call. Null, or a handle without a cairo surface, is refused and the present picture
    // stays.
    HRESULT SetBitmap(HBITMAP bitmap) override {
        SELECT(0, "SetBitmap");
        cairo_surface_t* source = bitmap ? win32::BitmapGetSurface(bitmap) : nullptr;
        if (!source) {
            qlog::log(4, kLog, "SetBitmap on \"%s\": not a bitmap", t->caption.c_str());
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        }
        // Completes any drawing still pending on the source before its pixels are read for the
        // copy.
        cairo_surface_flush(source);
        int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
        auto copy = std::make_shared<Image>();
        copy->name = "(bitmap)";
        copy->width = w, copy->height = h;
        // The Image owns this surface and releases it in its destructor, so only the cairo context
        // is destroyed below.
        copy->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(copy->surface);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // `ownImage` keeps the copy alive while `image` is the plain pointer the node shows. The
        // assignment may free an earlier copy that `image` still points at, so both must change
        // under the same lock.
        t->ownImage = copy;
        t->image = copy.get();
        Invalidate(t);
        return Done();
    }
    HRESULT SetGraphicsImage(long state, IDUIImageBase* image, VARIANT_BOOL) override {
        SELECT(0, "SetGraphicsImage");
        // The state is an index into `images`, which has DUI_BTN_STATE_COUNT slots, so it is
        // checked before the array is touched.
        if (state < 0 || state >= DUI_BTN_STATE_COUNT) return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->images[state] = ImageOf(image);
        Invalidate(t);
        return Done();
    }
    HRESULT GetGraphicsImage(long state, IDUIImageBase** image) override {
        SELECT(0, "GetGraphicsImage");
        if (state < 0 || state >= DUI_BTN_STATE_COUNT) return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        return Put<IDUIImageBase*>(image, t->images[state]);
    }
    // Fills the same slot as SetGraphicsImage and adds an optional success flag, which stays
    // unwritten when the state is out of range.
    HRESULT SetStateImage(long state, IDUIImageBase* image, VARIANT_BOOL, VARIANT_BOOL* result) override {
        SELECT(0, "SetStateImage");
        if (state < 0 || state >= DUI_BTN_STATE_COUNT) return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->images[state] = ImageOf(image);
        if (result) *result = VARIANT_TRUE;
        Invalidate(t);
        return Done();
    }

    // Hands out the node's own position object, refilled on each successful call. A second call
    // for the same control overwrites edges the caller has changed but not yet given to
    // SetPosObject. A control at (100, 50) sized 80 by 20 gives right 180 and bottom 70.
    HRESULT GetPosObject(IDUIPosition** pos) override {
        SELECT(0, "GetPosObject");
        POINT o = t->Origin();
        t->position.left = o.x, t->position.top = o.y;
        t->position.right = o.x + t->w, t->position.bottom = o.y + t->h;
        return Put<IDUIPosition*>(pos, &t->position);
    }
    HRESULT SetPosObject(IDUIPosition* pos) override {
        SELECT(0, "SetPosObject");
        if (!pos) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        POINT o = t->Origin();
        // The edges are read through the interface, since `pos` may be the object GetPosObject
        // gave out or one that belongs to another control.
        long left = pos->GetLeft(), top = pos->GetTop();
        // The edges are in host coordinates but the node keeps offsets to its parent, so only the
        // difference is added. With x 10 in a parent at 90 the origin is 100; a new left of 120
        // adds 20 and makes x 30.
        t->x += left - o.x;
        t->y += top - o.y;
        // Edges given in the wrong order would yield a negative size; it becomes 0 instead.
        t->w = std::max(0L, pos->GetRight() - left);
        t->h = std::max(0L, pos->GetBottom() - top);
        // The stored placement must follow the move, or a later ApplyPlacement, from Relayout for
        // instance, would work from the old numbers. With x 10 and width 80 in a parent 200 wide,
        // the right offset becomes 110.
        if (t->hasPlacement) {
            long parentWidth = t->parent ? t->parent->w : t->w;
            t->placement.left = t->x;
            t->placement.width = t->w;
            t->placement.right = parentWidth - t->x - t->w;
        }
        // Controls anchored to the bottom or stretched downwards are laid out from this distance,
        // so it is taken again from the new edges: parent height 300, y 250 and height 20 leave
        // 30.
        if (t->vanchor != Node::VAnchor::kTop) t->bottom = (t->parent ? t->parent->h : t->h) - t->y - t->h;
        Invalidate(t);
        return Done();
    }
    HRESULT GetPlacement(DUIPlacement* placement) override {
        SELECT(0, "GetPlacement");
        if (!placement) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        if (t->hasPlacement) {
            *placement = t->placement;
        } else {
            // A control without a stored placement gets one derived from its present geometry. A
            // node without a parent measures against its own width, so at x 0 its right offset is
            // 0.
            long parentWidth = t->parent ? t->parent->w : t->w;
            *placement = DUIPlacement{t->x, parentWidth - t->x - t->w, t->w, VARIANT_FALSE};
        }
        return Done();
    }
    HRESULT SetPlacement(const DUIPlacement* placement) override {
        SELECT(0, "SetPlacement");
        if (!placement) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        // The structure is copied, so the caller's may live on its stack. From here on
        // `hasPlacement` makes SetPosObject keep these offsets up to date.
        t->placement = *placement;
        t->hasPlacement = true;
        t->stretch = false;  // an explicit width wins over the skin's stretching
        ApplyPlacement(t);
        Invalidate(t);
        return Done();
    }
    HRESULT Relayout() override {
        SELECT(0, "Relayout");
        // The control's own geometry comes first, because a list's item forms are then laid out
        // within it.
        ApplyPlacement(t);
        if (t->kind == DUI_KIND_LIST) LayoutItems(t);
        Invalidate(t);
        return Done();
    }
    HRESULT Redraw(long) override {
        SELECT(0, "Redraw");
        Invalidate(t);
        return Done();
    }
    // Measures the text passed in, not the control's own, and changes nothing, so a caller can
    // size a control before setting its text. A null text counts as empty and gives 0.
    HRESULT GetTextHeight(BSTR text, long* height) override {
        SELECT(0, "GetTextHeight");
        return Put(height, TextHeight(t, Utf16ToUtf8(FromBstr(text))));
    }
    HRESULT AttachWindow(HWND child, VARIANT_BOOL* result) override {
        // These copies outlive the locked block, so the move further down needs neither the node
        // nor the lock.
        long x = 0, y = 0, w = 0, h = 0;
        {
            SELECT(0, "AttachWindow");
            if (!IsWindow(child)) {
                if (result) *result = VARIANT_FALSE;
                return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
            }
            t->attached = child;
            // The origin is relative to the host's client area. MoveWindow reads it relative to
            // the child's parent, so the child lands on the control when the host is that parent.
            POINT o = t->Origin();
            x = o.x, y = o.y, w = t->w, h = t->h;
        }
        // Moving waits for the child's thread, which may itself be waiting for the engine lock.
        MoveWindow(child, x, y, w, h, TRUE);
        if (result) *result = VARIANT_TRUE;
        return Done();
    }

  protected:
    Node* node_;
};

// Serves the kinds that add no operations of their own, such as forms, buttons, statics and window
// hosts.
class PlainFacade final : public Facade<IDUIControlBase> {
  public:
    using Facade::Facade;
};

class EditFacade final : public Facade<IDUIEditCtrl> {
  public:
    using Facade::Facade;
    HRESULT SetSel(long start, long end, long) override {
        SELECT(DUI_KIND_EDIT, "SetSel");
        long len = static_cast<long>(t->text.size());
        start = std::clamp(start, 0L, len);
        // A negative end means the end of the text, so SetSel(0, -1) on five characters selects 0
        // to 5 with the caret at 5.
        end = end < 0 ? len : std::clamp(end, 0L, len);
        // The ends are stored in order while the caret stays at the end the caller named:
        // SetSel(4, 1) gives the selection 1 to 4 with the caret at 1.
        t->selStart = std::min(start, end);
        t->selEnd = std::max(start, end);
        t->caret = end;
        Invalidate(t);
        return Done();
    }
    HRESULT GetSel(long* start, long* end) override {
        SELECT(DUI_KIND_EDIT, "GetSel");
        if (!start || !end) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        *start = t->selStart, *end = t->selEnd;
        return Done();
    }
    HRESULT GetCaretPos(long* position) override {
        SELECT(DUI_KIND_EDIT, "GetCaretPos");
        return Put(position, t->caret);
    }
    // Moves the engine's focus within the surface without notifying the host, unlike a user's
    // focus change, which raises EDITKILLFOCUS and EDITSETFOCUS.
    HRESULT SetFocus() override {
        SELECT(DUI_KIND_EDIT, "SetFocus");
        if (t->surface) {
            // The old edit is cleared before the new one is marked. When both are the same edit,
            // the later assignment turns its flag on again, so this order matters.
            if (t->surface->focus) t->surface->focus->focused = false;
            t->surface->focus = t;
        }
        t->focused = true;
        Invalidate(t);
        return Done();
    }
    // Governs what the user can type; SetText does not look at the flag and still replaces the
    // text.
    HRESULT SetReadOnly(VARIANT_BOOL on) override {
        SELECT(DUI_KIND_EDIT, "SetReadOnly");
        t->readOnly = on != VARIANT_FALSE;
        return Done();
    }
    HRESULT SetLimitText(long limit) override {
        SELECT(DUI_KIND_EDIT, "SetLimitText");
        // A negative limit is stored as 0. Text already in the edit is not cut here.
        t->limit = std::max(0L, limit);
        return Done();
    }
    HRESULT SetNumberOnly(VARIANT_BOOL on) override {
        SELECT(DUI_KIND_EDIT, "SetNumberOnly");
        t->numberOnly = on != VARIANT_FALSE;
        return Done();
    }
    HRESULT ScrollCaret() override {
        SELECT(DUI_KIND_EDIT, "ScrollCaret");
        return Done();
    }
    // The first argument of these six setters is a slot in `editOptions`, which holds exactly six
    // values, so a seventh option needs a larger array.
    HRESULT SetMultiLine(long on) override { return Option(0, on, "SetMultiLine"); }
    HRESULT SetWordWrap(long on) override { return Option(1, on, "SetWordWrap"); }
    HRESULT SetAutoHScroll(long on) override { return Option(2, on, "SetAutoHScroll"); }
    HRESULT SetAutoVScroll(long on) override { return Option(3, on, "SetAutoVScroll"); }
    HRESULT SetHScrollBar(long on) override { return Option(4, on, "SetHScrollBar"); }
    HRESULT SetVScrollBar(long on) override { return Option(5, on, "SetVScrollBar"); }

  private:
    // Takes the public method's name as `op`, so that log lines about a bad selection name the
    // call the host made.
    HRESULT Option(int index, long value, const char* op) {
        SELECT(DUI_KIND_EDIT, op);
        t->editOptions[index] = value;
        return Done();
    }
};

// The using declaration for SetStateImage keeps the inherited button form callable; the overload
// below would otherwise hide it.
class CheckFacade final : public Facade<IDUICheckBox> {
  public:
    using Facade::Facade;
    using Facade::SetStateImage;
    HRESULT SetStateImage(long state, long check, IDUIImageBase* image, VARIANT_BOOL) override {
        SELECT(DUI_KIND_CHECKBOX, "SetStateImage");
        // The first index is the look, 0 to 3, and the second the check value, 0 to 2, matching
        // the 4 by 3 array. These pictures are separate from the button pictures in `images`.
        if (state < 0 || state > 3 || check < 0 || check > 2) return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->checkImages[state][check] = ImageOf(image);
        Invalidate(t);
        return Done();
    }
};

class ComboFacade final : public Facade<IDUIComboBox> {
  public:
    using Facade::Facade;
    HRESULT InsertItem(long position, BSTR text, long* index) override {
        SELECT(DUI_KIND_COMBOBOX, "InsertItem");
        long size = static_cast<long>(t->comboItems.size());
        // A position outside the list appends, and `index` reports where the item really went: -1
        // with three items stores 3.
        if (position < 0 || position > size) position = size;
        t->comboItems.insert(t->comboItems.begin() + position, FromBstr(text));
        // Keeps the selection on the same item when one is inserted at or before it: with item 2
        // selected, an insertion at 1 makes it 3. With no selection, -1 is below every position
        // and stays.
        if (t->curSel >= position) ++t->curSel;
        if (index) *index = position;
        Invalidate(t);
        return Done();
    }
    // Clears the items and the selection but leaves the text shown in the combo as it was.
    HRESULT DeleteAllItems() override {
        SELECT(DUI_KIND_COMBOBOX, "DeleteAllItems");
        t->comboItems.clear();
        t->curSel = -1;
        Invalidate(t);
        return Done();
    }
    HRESULT GetItemCount(long* count) override {
        SELECT(DUI_KIND_COMBOBOX, "GetItemCount");
        return Put(count, static_cast<long>(t->comboItems.size()));
    }
    HRESULT GetItemText(long index, BSTR* text) override {
        SELECT(DUI_KIND_COMBOBOX, "GetItemText");
        if (index < 0 || index >= static_cast<long>(t->comboItems.size())) {
            // The output is cleared on a bad index, so a caller that frees the string whatever the
            // result frees null.
            if (text) *text = nullptr;
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        }
        return Put(text, ToBstr(t->comboItems[static_cast<size_t>(index)]));
    }
    // A negative index clears the selection and keeps the text; a valid one also copies the item's
    // text into the control. The host is not notified, as it would be when the user picks.
    HRESULT SetCurSel(long index) override {
        SELECT(DUI_KIND_COMBOBOX, "SetCurSel");
        if (index >= static_cast<long>(t->comboItems.size())) return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->curSel = index < 0 ? -1 : index;
        if (index >= 0) t->text = t->comboItems[static_cast<size_t>(index)];
        Invalidate(t);
        return Done();
    }
    HRESULT GetCurSel(long* index) override {
        SELECT(DUI_KIND_COMBOBOX, "GetCurSel");
        return Put(index, t->curSel);
    }
};

// The list owns its items through pointers, so an IDUIListItem handed to a caller keeps its
// address while other items come and go, and is valid until its own item is deleted.
class ListFacade final : public Facade<IDUIListCtrl> {
  public:
    using Facade::Facade;
    HRESULT SetItemTemplate(IDUIControlBase* form) override {
        SELECT(DUI_KIND_LIST, "SetItemTemplate");
        Node* f = NodeOfFacade(form);
        if (!f || f->skin != t->skin) {
            qlog::log(4, kLog, "SetItemTemplate: %p is no live form of this skin", static_cast<void*>(form));
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        }
        t->templ = f;
        return Done();
    }
    HRESULT InsertItem(long index, BSTR text, LONG_PTR data, VARIANT_BOOL, IDUIListItem** out) override {
        SELECT(DUI_KIND_LIST, "InsertItem");
        if (out) *out = nullptr;
        if (t->templ && !NodeById(t->templ->id)) t->templ = nullptr;
        // A text naming a form of the surface makes the item from that form.
        Node* pattern = t->templ;
        std::string named = Utf16ToUtf8(FromBstr(text));
        // The lookup is skipped for an empty text and does not search item forms. Only a form
        // counts, so a button with the same caption leaves the list's template in use. The text is
        // stored as the item's text either way.
        if (Node* form = t->surface && !named.empty() ? t->surface->root->Find(named, false) : nullptr;
            form && form->kind == DUI_KIND_FORM)
            pattern = form;
        if (!pattern) {
            qlog::log(4, kLog, "InsertItem: list \"%s\" has no item template", t->caption.c_str());
            return Fail(DUI_ERR_NO_OBJECT);
        }
        auto item = std::make_unique<ListItem>();
        item->list = t;
        item->data = data;
        item->text = FromBstr(text);
        // Each item gets its own copy with fresh ids, so its controls can be changed without
        // touching the pattern. The form has no parent node; it is tied to the list through its
        // `item` pointer.
        item->form = CloneNode(*pattern, t->skin, t->surface, nullptr);
        // The clone takes over the pattern's flags, and a pattern may be hidden, so the item's
        // form is shown explicitly.
        item->form->visible = true;
        item->form->item = item.get();
        long size = static_cast<long>(t->items.size());
        if (index < 0 || index > size) index = size;
        // Taken before the move, which empties `item`. The object itself stays where it is, so the
        // pointer can be returned to the caller.
        ListItem* raw = item.get();
        t->items.insert(t->items.begin() + index, std::move(item));
        LayoutItems(t);
        Invalidate(t);
        if (out) *out = raw;
        return Done();
    }
    HRESULT DeleteItem(long index) override {
        SELECT(DUI_KIND_LIST, "DeleteItem");
        if (index < 0 || index >= static_cast<long>(t->items.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        // Erasing frees the item, so a remembered click on it must go first, or GetClickedItem
        // would hand out a dead pointer.
        if (t->clicked == t->items[static_cast<size_t>(index)].get()) t->clicked = nullptr;
        t->items.erase(t->items.begin() + index);
        // The forms behind the deleted one have to close the gap.
        LayoutItems(t);
        Invalidate(t);
        return Done();
    }
    HRESULT DeleteAllItems() override {
        SELECT(DUI_KIND_LIST, "DeleteAllItems");
        t->clicked = nullptr;
        t->items.clear();
        t->selection = -1;
        Invalidate(t);
        return Done();
    }
    HRESULT GetItemCount(long* count) override {
        SELECT(DUI_KIND_LIST, "GetItemCount");
        return Put(count, static_cast<long>(t->items.size()));
    }
    HRESULT GetItem(long index, IDUIListItem** item) override {
        SELECT(DUI_KIND_LIST, "GetItem");
        if (!item) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        *item = nullptr;
        if (index < 0 || index >= static_cast<long>(t->items.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        *item = t->items[static_cast<size_t>(index)].get();
        return Done();
    }
    // Gives null with S_OK when no item is remembered as clicked, so callers must check the
    // pointer as well as the result.
    HRESULT GetClickedItem(IDUIListItem** item) override {
        SELECT(DUI_KIND_LIST, "GetClickedItem");
        return Put<IDUIListItem*>(item, t->clicked);
    }
    HRESULT SetSelection(long index, long) override {
        SELECT(DUI_KIND_LIST, "SetSelection");
        t->selection = index;
        Invalidate(t);
        return Done();
    }
    HRESULT SetItemState(long index, long state) override {
        SELECT(DUI_KIND_LIST, "SetItemState");
        if (index < 0 || index >= static_cast<long>(t->items.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->items[static_cast<size_t>(index)]->state = state;
        Invalidate(t);
        return Done();
    }
    HRESULT Refresh() override {
        SELECT(DUI_KIND_LIST, "Refresh");
        LayoutItems(t);
        Invalidate(t);
        return Done();
    }
};

class SliderFacade final : public Facade<IDUISliderbar> {
  public:
    using Facade::Facade;
    // Leaves the position alone, even when it falls outside the new range; a caller that wants it
    // inside sets it afterwards.
    HRESULT SetRange(long minimum, long maximum, VARIANT_BOOL) override {
        SELECT(DUI_KIND_SLIDER, "SetRange");
        t->rangeMin = minimum, t->rangeMax = maximum;
        Invalidate(t);
        return Done();
    }
    HRESULT GetRangeMin(long* v) override {
        SELECT(DUI_KIND_SLIDER, "GetRangeMin");
        return Put(v, t->rangeMin);
    }
    HRESULT GetRangeMax(long* v) override {
        SELECT(DUI_KIND_SLIDER, "GetRangeMax");
        return Put(v, t->rangeMax);
    }
    HRESULT SetOption(VARIANT_BOOL on) override {
        SELECT(DUI_KIND_SLIDER, "SetOption");
        t->sliderOption = on != VARIANT_FALSE;
        return Done();
    }
    HRESULT SetPos(long position, VARIANT_BOOL* result) override {
        SELECT(DUI_KIND_SLIDER, "SetPos");
        // Stored as given and without notifying the host, whereas a user's drag raises the slider
        // messages.
        t->pos = position;
        if (result) *result = VARIANT_TRUE;
        Invalidate(t);
        return Done();
    }
    HRESULT GetPos(long* v) override {
        SELECT(DUI_KIND_SLIDER, "GetPos");
        return Put(v, t->pos);
    }
};

// Tree items lie in one flat vector in the order of insertion; each names its parent by handle, so
// the hierarchy exists only through those links.
class TreeFacade final : public Facade<IDUISimpleTree> {
  public:
    using Facade::Facade;
    HRESULT InsertItem(long parent, BSTR text, VARIANT_BOOL, long* item) override {
        SELECT(DUI_KIND_TREE, "InsertItem");
        if (item) *item = 0;
        // Parent 0 means the top level. Any other handle must already exist, so parents have to be
        // inserted before their children.
        if (parent != 0 && !Find(t, parent)) return Fail(DUI_ERR_NO_OBJECT, E_INVALIDARG);
        TreeEntry entry;
        // Handles start at 1, which leaves 0 free to mean both "no parent" and, in `item`,
        // "nothing inserted".
        entry.handle = t->nextTreeHandle++;
        entry.parent = parent;
        entry.text = FromBstr(text);
        t->treeItems.push_back(entry);
        if (item) *item = entry.handle;
        Invalidate(t);
        return Done();
    }
    HRESULT Expand(long item, VARIANT_BOOL expand, VARIANT_BOOL* result) override {
        SELECT(DUI_KIND_TREE, "Expand");
        TreeEntry* e = Find(t, item);
        if (result) *result = e ? VARIANT_TRUE : VARIANT_FALSE;
        if (!e) return Fail(DUI_ERR_NO_OBJECT, E_INVALIDARG);
        e->expanded = expand != VARIANT_FALSE;
        Invalidate(t);
        return Done();
    }
    HRESULT GetItemText(long item, BSTR* text) override {
        SELECT(DUI_KIND_TREE, "GetItemText");
        TreeEntry* e = Find(t, item);
        if (!e) return Fail(DUI_ERR_NO_OBJECT, E_INVALIDARG);
        return Put(text, ToBstr(e->text));
    }

  private:
    // Returns a pointer into the vector, good only until the next insertion, which may move the
    // entries. Callers use it under the lock they already hold and do not keep it.
    static TreeEntry* Find(Node* t, long handle) {
        for (auto& e : t->treeItems)
            if (e.handle == handle) return &e;
        return nullptr;
    }
};

class CalendarFacade final : public Facade<IDUICalendar> {
  public:
    using Facade::Facade;
    HRESULT GetDate(long* year, long* month, long* day) override {
        SELECT(DUI_KIND_CALENDAR, "GetDate");
        if (!year || !month || !day) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        *year = t->year, *month = t->month, *day = t->day;
        return Done();
    }
    HRESULT SetDate(long year, long month, long day) override {
        SELECT(DUI_KIND_CALENDAR, "SetDate");
        t->year = year, t->month = month, t->day = day;
        Invalidate(t);
        return Done();
    }
    // Does the same as SetDate with shorter arguments. Both store the parts as given and raise no
    // WM_DUI_CALENDARCHANGE, which comes from a user's pick.
    HRESULT SetSelDate(short year, short month, short day) override {
        SELECT(DUI_KIND_CALENDAR, "SetSelDate");
        t->year = year, t->month = month, t->day = day;
        Invalidate(t);
        return Done();
    }
};

class TabFacade final : public Facade<IDUITabCtrl> {
  public:
    using Facade::Facade;
    HRESULT GetItemCount(long* count) override {
        SELECT(DUI_KIND_TAB, "GetItemCount");
        return Put(count, static_cast<long>(t->tabs.size()));
    }
    HRESULT GetItem(long index, IDUITabItem** item) override {
        SELECT(DUI_KIND_TAB, "GetItem");
        if (!item) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
        *item = nullptr;
        if (index < 0 || index >= static_cast<long>(t->tabs.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        *item = t->tabs[static_cast<size_t>(index)].get();
        return Done();
    }
    HRESULT SetCurSel(long index) override {
        SELECT(DUI_KIND_TAB, "SetCurSel");
        // Exactly -1 is accepted and means no tab; lower numbers are refused, whereas a combo box
        // takes any negative index as no selection.
        if (index < -1 || index >= static_cast<long>(t->tabs.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->curSel = index;
        Invalidate(t);
        return Done();
    }
    HRESULT GetCurSel(long* index) override {
        SELECT(DUI_KIND_TAB, "GetCurSel");
        return Put(index, t->curSel);
    }
};

}  // namespace

// Menus: tracking runs the test's script outside the engine lock.
long RunMenuScript(Node* menu, HWND owner, long x, long y, bool* chosen);  // stimulus.cpp

namespace {

// Menu objects belong to the skin and have no surface, so these methods change the items without
// asking for a repaint.
class MenuFacade final : public Facade<IDUIPopupMenu> {
  public:
    using Facade::Facade;
    HRESULT InitOption(VARIANT_BOOL on) override { return Option("InitOption", on); }
    HRESULT SetAutoDismiss(VARIANT_BOOL on) override { return Option("SetAutoDismiss", on); }
    HRESULT SetKeepSelection(VARIANT_BOOL on) override { return Option("SetKeepSelection", on); }
    HRESULT GetItemCount(long* count) override {
        SELECT(DUI_KIND_POPUPMENU, "GetItemCount");
        return Put(count, static_cast<long>(t->menuItems.size()));
    }
    // Items are addressed by position, not by id, so positions behind the removed item move down
    // by one.
    HRESULT RemoveItem(long position, long) override {
        SELECT(DUI_KIND_POPUPMENU, "RemoveItem");
        if (position < 0 || position >= static_cast<long>(t->menuItems.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->menuItems.erase(t->menuItems.begin() + position);
        return Done();
    }
    HRESULT InsertItem(long position, long id, BSTR text, BSTR text2, long, long style, VARIANT_BOOL enabled,
                       VARIANT_BOOL, IDUIMenuItem** item) override {
        SELECT(DUI_KIND_POPUPMENU, "InsertItem");
        auto entry = std::make_unique<MenuEntry>();
        entry->id = id;
        entry->text = FromBstr(text);
        entry->text2 = FromBstr(text2);
        entry->style = style;
        entry->enabled = enabled != VARIANT_FALSE;
        long size = static_cast<long>(t->menuItems.size());
        if (position < 0 || position > size) position = size;
        // The menu owns the entry after the move; the pointer given to the caller is borrowed and
        // ends when the item is removed.
        MenuEntry* raw = entry.get();
        t->menuItems.insert(t->menuItems.begin() + position, std::move(entry));
        if (item) *item = raw;
        return Done();
    }
    HRESULT EnableItem(short position, long, VARIANT_BOOL enable) override {
        SELECT(DUI_KIND_POPUPMENU, "EnableItem");
        if (position < 0 || position >= static_cast<short>(t->menuItems.size()))
            return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
        t->menuItems[static_cast<size_t>(position)]->enabled = enable != VARIANT_FALSE;
        return Done();
    }
    HRESULT TrackPopup(long, long x, long y, HWND owner, long* id) override { return Run(x, y, owner, id); }
    // Differs from TrackPopup in its 16-bit unsigned coordinates, which widen to 0 to 65535 and so
    // cannot name a point left of or above the origin.
    HRESULT Track(long, unsigned short x, unsigned short y, HWND owner, long* id) override {
        return Run(x, y, owner, id);
    }
    HRESULT EndTrack(long) override {
        SELECT(DUI_KIND_POPUPMENU, "EndTrack");
        return Done();
    }

  private:
    HRESULT Option(const char* op, VARIANT_BOOL on) {
        SELECT(DUI_KIND_POPUPMENU, op);
        // Options are recorded in the order of the calls under the method's name. Setting one
        // again adds another entry and does not replace the first.
        t->menuOptions.emplace_back(op, on != VARIANT_FALSE);
        return Done();
    }
    // Checks the call under the lock, then runs the menu without it. Showing a menu can last as
    // long as the user likes, and other threads must be able to use the engine meanwhile.
    HRESULT Run(long x, long y, HWND owner, long* id) {
        Node* menu = nullptr;
        {
            SELECT(DUI_KIND_POPUPMENU, "TrackPopup");
            // Cleared before the other checks, so a refused call leaves 0 and not an old id.
            if (id) *id = 0;
            if (!id) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
            if (!IsWindow(owner)) {
                qlog::log(4, kLog, "TrackPopup of \"%s\" without an owner window", t->caption.c_str());
                return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
            }
            menu = t;
        }
        bool chosen = false;
        *id = RunMenuScript(menu, owner, x, y, &chosen);
        Done();
        // The id alone cannot tell a choice from none, since an item may have id 0. S_OK means an
        // item was chosen and S_FALSE that the menu closed without one; neither counts as an
        // error.
        return chosen ? S_OK : S_FALSE;
    }
};

#undef SELECT

}  // namespace

// Creates the facade that fits the node's kind and returns it twice: as the owning FacadeHolder
// and, through `facade`, as the interface pointer callers use. Those are two bases of one object
// and may have different addresses. Deletion goes through FacadeHolder, whose destructor is
// virtual. A new kind with its own interface needs a case here, or it gets the plain facade.
std::unique_ptr<FacadeHolder> MakeFacade(Node* node, IDUIControlBase** facade) {
    auto make = [&](auto holder) -> std::unique_ptr<FacadeHolder> {
        *facade = holder.get();
        return holder;
    };
    switch (node->kind) {
        case DUI_KIND_EDIT:
            return make(std::make_unique<EditFacade>(node));
        case DUI_KIND_CHECKBOX:
            return make(std::make_unique<CheckFacade>(node));
        case DUI_KIND_COMBOBOX:
            return make(std::make_unique<ComboFacade>(node));
        case DUI_KIND_LIST:
            return make(std::make_unique<ListFacade>(node));
        case DUI_KIND_SLIDER:
            return make(std::make_unique<SliderFacade>(node));
        case DUI_KIND_TREE:
            return make(std::make_unique<TreeFacade>(node));
        case DUI_KIND_CALENDAR:
            return make(std::make_unique<CalendarFacade>(node));
        case DUI_KIND_POPUPMENU:
            return make(std::make_unique<MenuFacade>(node));
        case DUI_KIND_TAB:
            return make(std::make_unique<TabFacade>(node));
        default:
            return make(std::make_unique<PlainFacade>(node));
    }
}

// ---- Images as bitmaps ----

HRESULT Image::GetHBitmap(const RECT* rect, long, HBITMAP* bitmap) {
    if (!bitmap) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    *bitmap = nullptr;
    // A null rectangle means the whole picture. An empty or reversed one is refused below, after
    // `bitmap` has been set to null.
    RECT r = rect ? *rect : MakeRect(0, 0, width, height);
    long w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
    cairo_surface_t* part =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    cairo_t* cr = cairo_create(part);
    if (surface) {
        // Shifts the picture so that the rectangle's corner falls on (0, 0) of the part: for (10,
        // 20, 50, 60) a 40 by 40 part is made and the source is drawn at (-10, -20). Areas beyond
        // the picture stay transparent.
        cairo_set_source_surface(cr, surface, -r.left, -r.top);
    } else {
        // An image without a surface is one solid colour; cairo wants each channel from 0 to 1, so
        // 255 becomes 1.0.
        cairo_set_source_rgb(cr, GetRValue(fill) / 255.0, GetGValue(fill) / 255.0, GetBValue(fill) / 255.0);
    }
    cairo_paint(cr);
    cairo_destroy(cr);
    *bitmap = win32::CreateBitmapFromSurface(part);
    cairo_surface_destroy(part);
    if (!*bitmap) return Fail(DUI_ERR_BAD_ARGUMENT);
    Succeed();
    return S_OK;
}

// ---- Surface ----

HRESULT Surface::GetObjectByCaption(long, BSTR caption, VARIANT_BOOL, long* handle) {
    // Searches the surface without needing a selected object, so it can supply the first handle a
    // caller passes to SetCurObject.
    Lock lock(EngineMutex());
    if (!handle) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    std::string wanted = Utf16ToUtf8(FromBstr(caption));
    // A control named like its form (a dialog's title static, say) is what a lookup wants;
    // the form itself answers only when no control has the caption.
    Node* found = root->Find(wanted, false);
    if (!found && root->caption == wanted) found = root.get();
    *handle = found ? found->id : 0;
    if (!found) {
        qlog::log(2, kLog, "surface \"%s\" has no object \"%s\"", name.c_str(), wanted.c_str());
        return Fail(DUI_ERR_NO_OBJECT, S_FALSE);
    }
    Succeed();
    return S_OK;
}

HRESULT Surface::GetRootObject(IDUIRootObject** out) {
    Lock lock(EngineMutex());
    return Put<IDUIRootObject*>(out, &rootObject);
}

// Adding a message twice stores it twice, which does no harm because HostWants only asks whether
// it occurs.
HRESULT Surface::AddHostMessage(long message) {
    Lock lock(EngineMutex());
    hostMessages.push_back(message);
    return Done();
}

// Takes no lock itself, so callers must hold the engine lock while the list is read.
bool Surface::HostWants(long message) const {
    return std::find(hostMessages.begin(), hostMessages.end(), message) != hostMessages.end();
}

HRESULT Surface::Refresh() {
    Lock lock(EngineMutex());
    InvalidateHost(this);
    return Done();
}

HRESULT Surface::RegisterDragDrop(IDUIControlBase* control, long mode) {
    Lock lock(EngineMutex());
    // The control is found by its pointer and not by the thread's selection, so no SetCurObject is
    // needed before this call.
    Node* n = NodeOfFacade(control);
    if (!n || n->skin != skin) {
        qlog::log(4, kLog, "RegisterDragDrop: %p is no live control of this skin",
                  static_cast<void*>(control));
        return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
    }
    n->dragRegistered = true;
    n->dragMode = mode;
    return Done();
}

HRESULT Surface::GetHostWnd(HWND* out) {
    Lock lock(EngineMutex());
    return Put(out, host);
}

// The host is detached first, so that its messages stop reaching the nodes before they are freed.
// The Surface object itself stays in the skin's list until the skin erases it.
void DestroySurface(Surface* surface) {
    DetachHost(surface);
    surface->root.reset();
}

// ---- Skin ----

namespace {
// Makes one surface creation fail for a test; it is read and written under the engine lock.
bool g_failNextCreate = false;
}

void FailNextCreateDirectUIInternal() {
    Lock lock(EngineMutex());
    g_failNextCreate = true;
}

HRESULT Skin::CreateDirectUI(BSTR nameText, HWND host, IDirectUI** out) {
    long width = 0, height = 0;
    HRESULT hr = BuildSurface(nameText, host, out, &width, &height);
    // A failed build returns before the host window is touched, so its size changes only for a
    // surface that exists.
    if (hr != S_OK) return hr;
    // The host takes the surface's size, outside the engine lock: the resize waits for the
    // host's thread, which may itself be waiting for the lock.
    SetWindowPos(host, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Succeed();
    return S_OK;
}

HRESULT Skin::BuildSurface(BSTR nameText, HWND host, IDirectUI** out, long* width, long* height) {
    Lock lock(EngineMutex());
    if (out) *out = nullptr;
    if (!out) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    std::string name = Utf16ToUtf8(FromBstr(nameText));
    if (g_failNextCreate) {
        // Reset before returning, so one request fails one creation. It is used up even when the
        // name or the host would have been refused anyway.
        g_failNextCreate = false;
        qlog::log(4, kLog, "CreateDirectUI \"%s\": failure injected by a test", name.c_str());
        return Fail(DUI_ERR_INJECTED);
    }
    auto def = surfaceDefs.find(name);
    if (def == surfaceDefs.end()) {
        qlog::log(4, kLog, "CreateDirectUI: no surface \"%s\" in %s", name.c_str(), layoutPath.c_str());
        return Fail(DUI_ERR_NO_SURFACE);
    }
    if (!IsWindow(host)) {
        qlog::log(4, kLog, "CreateDirectUI \"%s\": the host is not a window", name.c_str());
        return Fail(DUI_ERR_BAD_ARGUMENT, E_INVALIDARG);
    }
    // Held by a unique_ptr until the tree is complete; only then does the skin's list take it
    // over.
    auto surface = std::make_unique<Surface>();
    surface->skin = this;
    surface->name = name;
    surface->host = host;
    surface->rootObject.surface = surface.get();
    // The definition stays untouched as a prototype, so the same name can be built again, on this
    // host or another.
    surface->root = CloneNode(*def->second, this, surface.get(), nullptr);
    // Templates are named by caption and may stand anywhere in the surface, so they can be
    // resolved only after the whole tree has been cloned.
    ResolveTemplates(surface.get(), surface->root.get());
    ApplyPlacement(surface->root.get());
    Surface* raw = surface.get();
    surfaces.push_back(std::move(surface));
    // Connected last, when the tree is laid out and the skin owns the surface, so host messages
    // find a finished surface.
    AttachHost(raw);
    *width = raw->root->w;
    *height = raw->root->h;
    *out = raw;
    Succeed();
    return S_OK;
}

HRESULT Skin::GetResObject(long type, BSTR nameText, long, VARIANT_BOOL, void** object) {
    Lock lock(EngineMutex());
    if (!object) return Fail(DUI_ERR_BAD_ARGUMENT, E_POINTER);
    *object = nullptr;
    std::string name = Utf16ToUtf8(FromBstr(nameText));
    // One lookup for maps of different value types: it gives the stored object's plain pointer, or
    // null for an unknown name. The objects stay owned by the skin and end with it.
    auto find = [&](auto& map) -> decltype(map.begin()->second.get()) {
        auto it = map.find(name);
        return it == map.end() ? nullptr : it->second.get();
    };
    switch (type) {
        case DUI_RESTYPE_IMAGE:
            *object = static_cast<IDUIImageBase*>(find(images));
            break;
        case DUI_RESTYPE_TEXTSTYLE:
            *object = static_cast<IDUITextStyle*>(find(styles));
            break;
        case DUI_RESTYPE_CURSOR:
            *object = static_cast<IDUICursor*>(find(cursors));
            break;
        case DUI_RESTYPE_OBJECT:
            // Menus are reached through their facade, not as nodes. In the other cases the cast to
            // the interface comes before the pointer turns into void*, because callers cast back
            // to that interface and its address may differ from the object's.
            if (Node* menu = find(menus)) *object = menu->facade;
            break;
        default:
            break;
    }
    // An unknown type and an unknown name both end here, with null in `object`.
    if (!*object) {
        qlog::log(4, kLog, "GetResObject: no object of type %ld named \"%s\" in %s", type, name.c_str(),
                  resourcePath.c_str());
        return Fail(DUI_ERR_NO_OBJECT);
    }
    Succeed();
    return S_OK;
}

HRESULT Skin::CloseSkin() {
    Lock lock(EngineMutex());
    if (!SkinIsOpen(this)) return Fail(DUI_ERR_BAD_ARGUMENT);
    // Ends the object OpenSkinA released to the caller. Nothing after this may touch a member; the
    // lock guards a mutex outside the skin, so it can still be released.
    delete this;
    Succeed();
    return S_OK;
}

Skin::~Skin() {
    // Leaves the registry first, so lookups no longer find the skin and no thread keeps a
    // selection in it while its surfaces go.
    RemoveSkin(this);
    // Every host is detached before the surfaces are freed. Images and styles, which live nodes
    // point at, are members and go only after this body has finished.
    for (auto& s : surfaces) DestroySurface(s.get());
    surfaces.clear();
    menus.clear();
}

}  // namespace velum

// ---- Entry points ----

namespace {
// Makes one skin opening fail for a test, guarded by the engine lock like its counterpart for
// surfaces.
bool g_failNextOpen = false;

std::string Utf8FromWide(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) {
        std::u16string one;
        char32_t cp = static_cast<char32_t>(*text);
        // Each wchar_t is taken as a whole code point, so values above 0xFFFF are split into a
        // surrogate pair before conversion: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and
        // 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            one.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            one.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            one.push_back(static_cast<char16_t>(cp));
        }
        out += velum::Utf16ToUtf8(one);
    }
    return out;
}
}  // namespace

namespace velum {
void FailNextOpenSkinInternal() {
    Lock lock(EngineMutex());
    g_failNextOpen = true;
}
}  // namespace velum

// Loads and registers a skin under one hold of the engine lock, so other threads see it complete
// or not at all. The caller owns the result and ends it with CloseSkin.
IDUIRes* OpenSkinA(const char* layoutPath, const char* resourcePath, void*, long, long) {
    using namespace velum;
    Lock lock(EngineMutex());
    if (g_failNextOpen) {
        g_failNextOpen = false;
        qlog::log(4, "velum", "OpenSkin %s: failure injected by a test", layoutPath ? layoutPath : "(null)");
        Fail(DUI_ERR_INJECTED);
        return nullptr;
    }
    if (!layoutPath || !resourcePath) {
        qlog::log(4, "velum", "OpenSkin without a layout or resource path");
        Fail(DUI_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    std::unique_ptr<Skin> skin = LoadSkin(layoutPath, resourcePath);
    // LoadSkin has already set and logged the error, so it is passed on unchanged.
    if (!skin) return nullptr;
    AddSkin(skin.get());
    Succeed();
    return skin.release();
}

IDUIRes* OpenSkinW(const wchar_t* layoutPath, const wchar_t* resourcePath, void* reserved, long option1,
                   long option2) {
    // Utf8FromWide turns null into an empty path, which OpenSkinA would accept as present. Nulls
    // are therefore passed on as nulls, so the error is reported in one place.
    if (!layoutPath || !resourcePath) return OpenSkinA(nullptr, nullptr, reserved, option1, option2);
    // The converted strings are temporaries that last until the call returns, so their c_str()
    // pointers hold while OpenSkinA runs.
    return OpenSkinA(Utf8FromWide(layoutPath).c_str(), Utf8FromWide(resourcePath).c_str(), reserved, option1,
                     option2);
}

// Turns a handle from a caption lookup into an interface pointer, with 0 failing like an unknown
// id. It does not select the object: operations on the result still need SetCurObject. The node
// owns the facade, so the pointer ends with the control.
IDUIControlBase* GetCtrlBase(long handle) {
    using namespace velum;
    Lock lock(EngineMutex());
    Node* n = handle ? NodeById(handle) : nullptr;
    if (!n) {
        Fail(DUI_ERR_NO_OBJECT);
        return nullptr;
    }
    Succeed();
    return n->facade;
}
