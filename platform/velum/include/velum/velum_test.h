// Test inspection and stimulus for the Velum skin engine: find surfaces and controls, read
// every state a person would see, act as the user (click, type, pick a date, pick from a
// combo, move a slider, click in a list, drag and drop, choose from a menu), render a
// surface with cairo, and make the next open or surface creation fail.
//
// Stimuli change the engine's state first and then notify the host window the way the user's
// action would: control notifications are posted (the host sees them when its thread pumps),
// notifications with a record are sent. A stimulus on a hidden or disabled control does
// nothing and returns false.
//
// Threads: any thread; a stimulus that sends waits for the host's thread like SendMessage.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "velum/Velum.h"

namespace velum::test {

// The last surface built on `host`, or null.
IDirectUI* FindSurface(HWND host);
// A control of a surface by caption (outside list items), or null.
IDUIControlBase* FindControl(IDirectUI* surface, const char* caption);
// A control inside a list item's form, by the item's index and the child's caption.
IDUIControlBase* FindItemControl(IDUIControlBase* list, long index, const char* caption);

// Everything a person sees of a control, and a little more.
struct ControlView {
    long kind = 0;
    std::string caption;
    std::string text;       // UTF-8
    std::string shownText;  // the text as drawn in the control's box (shortened where it asks;
                            // a wrapping static's lines joined with "\n")
    // The same, line by line; none for an empty text.
    std::vector<std::string> shownLines;
    std::string text2;
    std::string tip;
    std::string defaultText;
    bool visible = false;  // the control's own flag
    bool shown = false;    // visible with all its parents
    bool enabled = false;
    bool pressed = false;
    bool focused = false;
    long check = 0;
    long state = 0;  // as GetState gives it (a check box in its own numbering)
    RECT rect{};     // in the host's client coordinates
    long caret = 0;
    long selStart = 0, selEnd = 0;
    bool readOnly = false;
    bool numberOnly = false;
    long limit = 0;
    long pos = 0, rangeMin = 0, rangeMax = 0;  // sliders
    long year = 0, month = 0, day = 0;         // calendars
    long curSel = -1;                          // combos
    std::vector<std::string> items;            // combo texts, list item texts, tree texts
    std::string image;                         // name of the image shown now, "" when none
    std::string bkImage;
    HWND attached = nullptr;
};
ControlView Inspect(IDUIControlBase* control);

// ---- Stimuli ----------------------------------------------------------------------------

// A left click on a control: edits take the focus; check boxes that check themselves turn
// over; then WM_DUI_LBUTTONDOWN and WM_DUI_LBUTTONUP (and WM_DUI_CHECKCHANGE for a check
// box). False when the control is missing, hidden or disabled.
bool Click(IDUIControlBase* control);
bool Click(IDirectUI* surface, const char* caption);
// A click at a point of the host's client area: the topmost shown control there.
bool ClickAt(IDirectUI* surface, long x, long y);
// Moves the keyboard focus to an edit (EDITKILLFOCUS to the edit that had it, then
// EDITSETFOCUS), or away from every edit of the surface with null.
bool Focus(IDirectUI* surface, IDUIControlBase* edit);
// Puts the caret (and an empty selection) at `position` in a focused or unfocused edit.
bool PlaceCaret(IDUIControlBase* edit, long position);
// Types UTF-8 text into an edit at the caret, replacing the selection, as the keyboard
// would: focus first, read-only edits take nothing, number-only edits drop non-digits, the
// limit cuts. Backspace is "\b". One WM_DUI_EDITCHANGE when the text changed.
bool Type(IDUIControlBase* edit, const std::string& text);
// Picks a date in a calendar and posts WM_DUI_CALENDARCHANGE.
bool PickDate(IDUIControlBase* calendar, long year, long month, long day);
// Picks a combo item: it becomes the text; WM_DUI_CBNSELCHANGE then WM_DUI_CBNSELENDOK.
bool PickComboItem(IDUIControlBase* combo, long index);
// Drags a slider to a position: WM_DUI_SLIDERTHUMBTRACK, then WM_DUI_SLIDERLBUTTONUP.
bool SlideTo(IDUIControlBase* slider, long position);
// Clicks an item of a list: on a child control (caption) or on the item itself (null).
// A self-checking check box child turns over first. Sends WM_DUI_LVNOTIFY.
bool ClickListItem(IDUIControlBase* list, long index, const char* childCaption);
// The pointer enters or leaves an item (WM_DUI_LVNOTIFY codes 13 and 14).
bool HoverListItem(IDUIControlBase* list, long index, bool enter);
// Picks a tab (WM_DUI_TABSELCHANGED with the new and the old index).
bool PickTab(IDUIControlBase* tab, long index);
// Clicks a tree item (WM_DUI_TREELBUTTONUP).
bool ClickTreeItem(IDUIControlBase* tree, long item);
// Drags item `index` of list `from` and drops it into list `to` at `toIndex` (-1: the end).
// Both lists must be registered for drag and drop. The host gets WM_DUI_DRAGINFO, then the
// item moves (the new item carries the dragged data and a copy of its form), then
// WM_DUI_DROP with the produced item and the dragged form.
bool DragDrop(IDUIControlBase* from, long index, IDUIControlBase* to, long toIndex);

// Raises a notification that no stimulus above produces (radio boxes, splitters, header
// controls, tree tools, tab item buttons, ...) on the host window of `surface`, with the
// parameters as the engine carries them (see velum/dui_types.h). Notifications with a record
// (WM_DUI_LVNOTIFY, WM_DUI_DRAGINFO, WM_DUI_DROP, WM_DUI_TREECUSTOMCLICK,
// WM_DUI_TREEUPDATEITEM) are sent, so the record may live on the caller's stack; the others
// are posted. False for a message that is no notification of the engine, or a surface
// without a live host.
bool Notify(IDirectUI* surface, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Menus ------------------------------------------------------------------------------

struct MenuItemView {
    long id = 0;
    std::string text;
    long style = 0;
    bool enabled = true;
    long check = 0;
};
struct MenuView {
    std::string name;
    HWND owner = nullptr;
    long x = 0, y = 0;
    std::vector<MenuItemView> items;
};
// Decides what the user does with a menu shown by TrackPopup/Track: return an item id to
// choose it, or kMenuNoChoice to close the menu without a choice. 0 chooses an item whose id
// is 0 and otherwise closes too. Choosing a missing, disabled or separator item counts as no
// choice. Without a script a menu closes without a choice.
constexpr long kMenuNoChoice = -2147483647L - 1;
using MenuScript = std::function<long(const MenuView&)>;
void SetMenuScript(MenuScript script);
// Shorthands: the next menu chooses `id` / closes without a choice, then the script is gone.
void ChooseNextMenuItem(long id);
void CloseNextMenu();
// The last menu shown, as it looked when it was shown.
MenuView LastMenu();
int MenusShown();
// The menu up now on a screen, where no script answers and a person chooses (see
// TrackPopup): its pop-up window (null when none), each item's rectangle in screen
// coordinates in the order of the items, and the highlighted item (-1 for none). Any thread.
struct ShownMenuView {
    HWND window = nullptr;
    std::vector<RECT> items;
    int hot = -1;
};
ShownMenuView ShownMenu();

// ---- Tooltips ---------------------------------------------------------------------------

// The tooltip shown now for a host window's controls: its pop-up window (null when none),
// its text (UTF-8) and its rectangle in screen coordinates. A tip shows once the pointer
// has rested on a control with a tip for half a second (the window system's timers, so the
// virtual clock moves it), near the pointer; it goes when the pointer leaves the control or
// the window, on a click, and five seconds after it showed.
struct TipView {
    HWND window = nullptr;
    std::string text;
    RECT rect{};
};
TipView ShownTip(HWND host);

// ---- Pictures ---------------------------------------------------------------------------

// Draws a surface at its size into `cr` (origin at the host's client origin).
void Render(IDirectUI* surface, cairo_t* cr);
// Draws a surface into a new PNG file; false when it cannot be written.
bool RenderToPng(IDirectUI* surface, const char* path);

// ---- Faults and counts ------------------------------------------------------------------

void FailNextOpenSkin();
void FailNextCreateDirectUI();
// Skins open now.
int OpenSkinCount();
// Operations called without a selection or on the wrong kind since the process started.
int SelectionFaults();

}  // namespace velum::test
