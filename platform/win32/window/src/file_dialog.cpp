// The window system's own open and save dialog: a modal top-level window with the folder it
// shows (and a button to the folder above), the list of its folders and files, the file name
// box, the type choice and OK/Cancel. Drawn with GDI, driven by the pointer and the keyboard
// (Tab moves between the parts; Enter chooses, Esc cancels; arrows move in the list and the
// type choice; Backspace in the list goes up a folder).
//
// Threads: the dialog lives on the thread that asked for it and runs its modal loop there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop.h"
#include "file_dialog_model.h"
#include "internal.h"
#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace win32::detail {
namespace {

namespace fd = filedialog;

// ---- Texts, in the language of the person's locale ----

struct Texts {
    // The two language tables below fill these pointers by position, and as they all have the same
    // type a text added or moved in one place shifts the rest without a word from the compiler:
    // change the struct and both tables together. replace, noFolder and noFile hold one %s, which
    // Format fills.
    const char *save, *open, *folder, *up, *name, *type, *saveButton, *openButton, *cancel, *yes, *no,
        *replace, *noFolder, *noFile, *tooLong, *empty, *browse, *folderName, *select, *openType;
};

const Texts kEnglish{"Save As",
                     "Open",
                     "Folder:",
                     "Up",
                     "File name:",
                     "Save as type:",
                     "Save",
                     "Open",
                     "Cancel",
                     "Yes",
                     "No",
                     "%s already exists. Do you want to replace it?",
                     "The folder %s does not exist.",
                     "%s was not found.",
                     "The path is too long.",
                     "(no files of this type)",
                     "Browse For Folder",
                     "Folder name:",
                     "Select Folder",
                     "Files of type:"};
const Texts kChinese{"另存为",
                     "打开",
                     "文件夹:",
                     "上一级",
                     "文件名:",
                     "保存类型:",
                     "保存",
                     "打开",
                     "取消",
                     "是",
                     "否",
                     "%s 已存在。要替换它吗?",
                     "文件夹 %s 不存在。",
                     "找不到 %s。",
                     "路径太长。",
                     "(没有此类型的文件)",
                     "浏览文件夹",
                     "文件夹名:",
                     "选择文件夹",
                     "文件类型:"};

// The first of the three variables that is set and not empty decides alone: LC_ALL=en_US.UTF-8
// with LANG=zh_CN.UTF-8 gives English. Two letters are compared, so zh_CN and zh_TW both get the
// Chinese table; without a value in any of them the texts are English.
const Texts& TextsOfLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return strncmp(value, "zh", 2) == 0 ? kChinese : kEnglish;
    }
    return kEnglish;
}

// Replaces the first %s and reads nothing else as a pattern, so a percent sign in a file name is
// shown as it stands. A text without %s comes back unchanged.
std::string Format(const char* pattern, const std::string& value) {
    std::string out = pattern;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// ---- Layout (client coordinates) ----

constexpr int kWidth = 620, kHeight = 452;
constexpr int kMargin = 14, kLabelWidth = 120, kRow = 24, kListTop = 50, kListBottom = 304;
const RECT kFolderBox{kMargin + 70, 12, kWidth - kMargin - 96, 40};
const RECT kUpButton{kWidth - kMargin - 88, 12, kWidth - kMargin, 40};
const RECT kList{kMargin, kListTop, kWidth - kMargin, kListBottom};
const RECT kMessage{kMargin, kListBottom + 6, kWidth - kMargin, kListBottom + 30};
const RECT kNameBox{kMargin + kLabelWidth, 340, kWidth - kMargin, 368};
const RECT kTypeBox{kMargin + kLabelWidth, 376, kWidth - kMargin, 404};
const RECT kOkButton{kWidth - kMargin - 242, 414, kWidth - kMargin - 112, 442};
const RECT kCancelButton{kWidth - kMargin - 100, 414, kWidth - kMargin, 442};
// (304 - 50 - 4) / 24 = 10 whole rows. The 4 is the inset of 2 pixels above and below the rows
// that Paint and ButtonDown also count with; Select scrolls by this number.
constexpr int kVisibleRows = (kListBottom - kListTop - 4) / kRow;

const COLORREF kFace = RGB(240, 240, 240), kWhite = RGB(255, 255, 255), kText = RGB(20, 20, 20),
               kBorder = RGB(150, 150, 150), kFocus = RGB(0, 102, 204), kSelected = RGB(0, 102, 204),
               kFolderIcon = RGB(226, 180, 70), kError = RGB(190, 30, 30), kHint = RGB(120, 120, 120);

// The parts that can hold the keyboard focus. The Up button is not among them: it is reached with
// the pointer, or with Backspace in the list.
enum class Part { List, Name, Type, Ok, Cancel };

// State of one dialog. It lives on the stack of RunFileDialog or RunFolderDialog, and the window
// reaches it through GWLP_USERDATA, so it has to outlive the window's use of it; Run sees to that
// by clearing the pointer before it destroys the window.
struct Dialog {
    fd::Rules rules;
    bool save = false;
    bool folders = false;  // a folder browser: folders only, the answer is a folder
    std::string heading;   // the folder browser's text for the person, over its buttons
    const Texts* texts = &kEnglish;
    HWND hwnd = nullptr;
    HFONT font = nullptr;

    std::vector<fd::FileType> types;
    // Counts from 0 into types, while the answer's filterIndex and OPENFILENAMEA's nFilterIndex
    // count from 1.
    int type = 0;
    std::string folder;
    std::vector<fd::Entry> entries;
    // Indexes into entries: selected is -1 when no row is marked, top is the entry drawn in the
    // first row. Both lose their meaning when entries is listed anew, so Show resets them.
    int selected = -1, top = 0;
    std::string name;
    // A byte offset into name, not a count of characters.
    size_t caret = 0;
    bool nameSelected = true;  // the whole name is selected: typing replaces it
    Part focus = Part::Name;
    std::string message;
    // While this is set the two buttons mean Yes and No, and confirmPath holds the path that Yes
    // will answer with.
    bool confirming = false;
    std::string confirmPath;

    // Set by Finish; the modal loop in Run watches it.
    bool done = false;
    win32::testing::FileDialogAnswer answer;
};

// No erase is asked for, as Paint fills the whole client area itself.
void Redraw(Dialog& d) {
    InvalidateRect(d.hwnd, nullptr, FALSE);
}

// Null when the caller gave no filter. The pointer leads into d.types and holds as long as that
// vector is left alone.
const fd::FileType* CurrentType(const Dialog& d) {
    return d.types.empty() ? nullptr : &d.types[static_cast<size_t>(d.type)];
}

// Lists a folder anew and drops what belonged to the old listing: mark, scroll position, message
// and a pending question. The name box keeps its text; a caller that wants it empty clears it
// afterwards, as Accept does.
void Show(Dialog& d, const std::string& folder) {
    d.folder = folder;
    d.entries = fd::ListFolder(folder, CurrentType(d), d.folders);
    d.selected = -1;
    d.top = 0;
    d.message.clear();
    d.confirming = false;
    Redraw(d);
}

void SetName(Dialog& d, const std::string& name) {
    d.name = name;
    d.caret = name.size();
    d.nameSelected = false;
}

// Records the answer and nothing more: the window stays until Run leaves its loop and destroys it.
// With types the index is counted from 1, so the second type (d.type 1) is reported as 2; 0 says
// there were none.
void Finish(Dialog& d, bool ok, const std::string& path) {
    d.answer.ok = ok;
    d.answer.path = path;
    d.answer.filterIndex = d.types.empty() ? 0 : d.type + 1;
    d.done = true;
}

// The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A folder browser's choice: the folder typed, else the one marked in the list, else the one
// shown.
void AcceptFolder(Dialog& d) {
    // Blanks and tabs alone count as nothing typed. The mark in the list then wins over the folder
    // shown.
    if (d.name.find_first_not_of(" \t") == std::string::npos) {
        bool marked = d.selected >= 0 && d.selected < static_cast<int>(d.entries.size());
        Finish(d, true, marked ? Child(d.folder, d.entries[static_cast<size_t>(d.selected)].name) : d.folder);
        return;
    }
    fd::Decision decision = fd::Decide(d.folder, d.name, d.rules);
    // Navigate is the decision that names a folder to go to, which here is the answer itself. Each
    // other decision is reported as a folder that does not exist, and the dialog stays open.
    if (decision.what == fd::Decision::Navigate) {
        Finish(d, true, decision.path);
        return;
    }
    d.message = Format(d.texts->noFolder, decision.path);
    Redraw(d);
}

// Carries out what fd::Decide makes of the folder and the typed name. Choose ends the dialog here;
// Confirm needs a second OK, and the remaining cases leave the person in the dialog.
void Accept(Dialog& d) {
    if (d.folders) return AcceptFolder(d);
    fd::Decision decision = fd::Decide(d.folder, d.name, d.rules);
    switch (decision.what) {
        case fd::Decision::Nothing:
            return;
        case fd::Decision::Navigate:
            Show(d, decision.path);
            // The text has served as a path; left in the box, the next OK would resolve it again,
            // now against the new folder.
            SetName(d, "");
            return;
        case fd::Decision::Choose:
            Finish(d, true, decision.path);
            return;
        case fd::Decision::Confirm:
            d.confirming = true;
            d.confirmPath = decision.path;
            // The question names the file without its folder: "/home/a/b.txt" is asked about as
            // "b.txt". A path without a slash is shown whole, since npos + 1 is 0.
            d.message = Format(d.texts->replace, decision.path.substr(decision.path.find_last_of('/') + 1));
            // With the focus on this button, Enter or Space answers Yes.
            d.focus = Part::Ok;
            Redraw(d);
            return;
        case fd::Decision::Refuse:
            // A missing folder is named by the parent of the refused path, as the path itself ends
            // in the file's name.
            d.message = decision.problem == fd::Decision::TooLong ? d.texts->tooLong
                        : decision.problem == fd::Decision::NoFile
                            ? Format(d.texts->noFile, decision.path)
                            : Format(d.texts->noFolder, fd::ParentFolder(decision.path));
            Redraw(d);
            return;
    }
}

// The question answered No: back to the name, selected whole so that typing replaces it.
void EndConfirm(Dialog& d) {
    d.confirming = false;
    d.message.clear();
    d.focus = Part::Name;
    d.nameSelected = !d.name.empty();
    Redraw(d);
}

// A Yes takes the stored path and does not go through Accept again, which would decide afresh and
// could put the same question once more.
void Ok(Dialog& d) {
    if (d.confirming) {
        Finish(d, true, d.confirmPath);
        return;
    }
    Accept(d);
}

// During the question this is the No button and leads back to the name; a further Cancel then ends
// the dialog without a choice.
void Cancel(Dialog& d) {
    if (d.confirming) {
        EndConfirm(d);
        return;
    }
    Finish(d, false, "");
}

// The list's entry was chosen (Enter or a double-click): a folder opens, a file is the answer.
void Activate(Dialog& d, int row) {
    if (row < 0 || row >= static_cast<int>(d.entries.size())) return;
    const fd::Entry& e = d.entries[static_cast<size_t>(row)];
    if (e.folder) {
        // Show replaces d.entries, which leaves e dangling, so nothing may read e after this call.
        // The path is built before the call starts.
        Show(d, Child(d.folder, e.name));
        return;
    }
    SetName(d, e.name);
    Accept(d);
}

// Callers may pass a row out of range, such as selected - 1 at the top or a page beyond the end;
// it is pulled to the nearest entry. Scrolling moves no further than needed: with top 0 and 10
// visible rows, row 12 makes top 3, so rows 3 to 12 show.
void Select(Dialog& d, int row) {
    if (d.entries.empty()) return;
    row = std::clamp(row, 0, static_cast<int>(d.entries.size()) - 1);
    d.selected = row;
    if (row < d.top) d.top = row;
    if (row >= d.top + kVisibleRows) d.top = row - kVisibleRows + 1;
    const fd::Entry& e = d.entries[static_cast<size_t>(row)];
    // Marking a file puts its name in the box, which is what OK reads. A folder leaves the text
    // alone, and in the folder browser an empty box lets AcceptFolder use the mark.
    if (!e.folder && !d.folders) SetName(d, e.name);
    Redraw(d);
}

void ChangeType(Dialog& d, int step) {
    if (d.types.size() < 2) return;
    int count = static_cast<int>(d.types.size());
    // Wraps both ways. The second addition is for negative remainders: with 3 types, type 0 and
    // step -1 give (-1 + 3) % 3 = 2.
    d.type = ((d.type + step) % count + count) % count;
    // The type filters the listing, so the same folder is read again.
    Show(d, d.folder);
}

void Up(Dialog& d) {
    Show(d, fd::ParentFolder(d.folder));
}

// ---- The name box's editing (UTF-8, the caret on character boundaries) ----

size_t PreviousChar(const std::string& s, size_t at) {
    // Steps back one byte, then over UTF-8 continuation bytes (10xxxxxx). In "aé", bytes 61 C3 A9,
    // position 3 goes to 2, finds A9 and ends at 1.
    if (at == 0) return 0;
    at--;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at--;
    return at;
}

size_t NextChar(const std::string& s, size_t at) {
    // The mirror of PreviousChar: in "aé" position 1 passes C3 and A9 and ends at 3, the size. At
    // or past the end it stays at the size.
    if (at >= s.size()) return s.size();
    at++;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) at++;
    return at;
}

void TypeInName(Dialog& d, const std::string& bytes) {
    // Has to come before the test of nameSelected: EndConfirm selects the whole name, so typing
    // "b" at the question about "a.txt" leaves "b" in the box.
    if (d.confirming) EndConfirm(d);
    if (d.nameSelected) {
        d.name.clear();
        d.caret = 0;
        d.nameSelected = false;
    }
    d.name.insert(d.caret, bytes);
    // The bytes may be a part of a character, as Char passes one at a time; moving the caret past
    // each lets the next one land right behind it and complete the character.
    d.caret += bytes.size();
    d.focus = Part::Name;
    d.message.clear();
    Redraw(d);
}

// True when the key was one of the editing keys. On a name selected whole, Backspace and Delete
// empty it, while the arrows, Home and End move the caret and end the selection.
bool EditName(Dialog& d, UINT key) {
    if (d.nameSelected && (key == VK_BACK || key == VK_DELETE)) {
        d.name.clear();
        d.caret = 0;
        d.nameSelected = false;
        Redraw(d);
        return true;
    }
    switch (key) {
        case VK_BACK:
            if (d.caret > 0) {
                size_t from = PreviousChar(d.name, d.caret);
                d.name.erase(from, d.caret - from);
                d.caret = from;
            }
            break;
        case VK_DELETE:
            if (d.caret < d.name.size()) d.name.erase(d.caret, NextChar(d.name, d.caret) - d.caret);
            break;
        case VK_LEFT:
            d.caret = PreviousChar(d.name, d.caret);
            break;
        case VK_RIGHT:
            d.caret = NextChar(d.name, d.caret);
            break;
        case VK_HOME:
            d.caret = 0;
            break;
        case VK_END:
            d.caret = d.name.size();
            break;
        default:
            return false;
    }
    d.nameSelected = false;
    Redraw(d);
    return true;
}

void NextFocus(Dialog& d, bool back) {
    static const Part order[] = {Part::List, Part::Name, Part::Type, Part::Ok, Part::Cancel};
    int at = 0;
    for (int i = 0; i < 5; i++)
        if (order[i] == d.focus) at = i;
    do {
        // Adding 4 modulo 5 is a step back by one. Without types the type box is passed over: Tab
        // from the name (1) goes by 2 to the OK button (3).
        at = (at + (back ? 4 : 1)) % 5;
    } while (order[at] == Part::Type && d.types.empty());
    d.focus = order[at];
    // Marks the first row so that the arrows start from something visible. It does so without
    // Select, which would overwrite the typed name with that file's.
    if (d.focus == Part::List && d.selected < 0 && !d.entries.empty()) d.selected = 0;
    Redraw(d);
}

// Esc, Tab and Enter work the same way from nearly every part and are taken first; other keys go
// to the part with the focus.
void KeyDown(Dialog& d, UINT key) {
    if (key == VK_ESCAPE) return Cancel(d);
    if (key == VK_TAB) return NextFocus(d, GetKeyState(VK_SHIFT) < 0);
    if (key == VK_RETURN) {
        if (d.focus == Part::Cancel) return Cancel(d);
        // Enter on a marked folder opens it, in the folder browser too. A marked file needs no
        // case of its own: Select has put its name in the box, and OK takes it from there.
        if (d.focus == Part::List && d.selected >= 0 && d.entries[static_cast<size_t>(d.selected)].folder)
            return Activate(d, d.selected);
        return Ok(d);
    }
    switch (d.focus) {
        case Part::List:
            // Select clamps the row, so the ends of the list need no test here.
            if (key == VK_UP) Select(d, d.selected - 1);
            if (key == VK_DOWN) Select(d, d.selected + 1);
            if (key == VK_PRIOR) Select(d, d.selected - kVisibleRows);
            if (key == VK_NEXT) Select(d, d.selected + kVisibleRows);
            if (key == VK_HOME) Select(d, 0);
            if (key == VK_END) Select(d, static_cast<int>(d.entries.size()) - 1);
            if (key == VK_BACK) Up(d);
            break;
        case Part::Name:
            if (key == VK_DOWN && !d.entries.empty()) {
                d.focus = Part::List;
                // Going down into the list marks a row at once, and if that is a file its name
                // replaces what was typed.
                Select(d, d.selected < 0 ? 0 : d.selected);
                break;
            }
            EditName(d, key);
            break;
        case Part::Type:
            if (key == VK_UP || key == VK_LEFT) ChangeType(d, -1);
            if (key == VK_DOWN || key == VK_RIGHT) ChangeType(d, 1);
            break;
        case Part::Ok:
        case Part::Cancel:
            if (key == VK_LEFT || key == VK_RIGHT) {
                d.focus = d.focus == Part::Ok ? Part::Cancel : Part::Ok;
                Redraw(d);
            }
            if (key == VK_SPACE) d.focus == Part::Ok ? Ok(d) : Cancel(d);
            break;
    }
}

void Char(Dialog& d, WPARAM c) {
    // Enter, Esc, Tab and Backspace are keys (WM_KEYDOWN); control characters type nothing.
    if (c < 0x20 || c == 0x7f) return;
    if (d.focus == Part::Ok || d.focus == Part::Cancel) {
        // With a button focused, Space is the key that presses it in KeyDown, so its character is
        // not typed. Other characters go to the name box, and TypeInName moves the focus there.
        if (c == ' ') return;
    }
    // Each message carries one byte; a character of several UTF-8 bytes arrives as several
    // messages.
    TypeInName(d, std::string(1, static_cast<char>(c)));
}

// `doubleClick`: the press is the second of a double click (the window system's rule of time
// and distance), which opens the entry the first press chose.
void ButtonDown(Dialog& d, int x, int y, bool doubleClick) {
    POINT p{x, y};
    if (PtInRect(&kUpButton, p)) return Up(d);
    if (PtInRect(&kOkButton, p)) return Ok(d);
    if (PtInRect(&kCancelButton, p)) return Cancel(d);
    if (PtInRect(&kNameBox, p)) {
        d.focus = Part::Name;
        d.nameSelected = false;
        // The caret goes to the end of the name wherever in the box the press was.
        d.caret = d.name.size();
        Redraw(d);
        return;
    }
    if (PtInRect(&kTypeBox, p)) {
        d.focus = Part::Type;
        ChangeType(d, 1);
        // ChangeType returns without drawing when there are fewer than two types, but the focus
        // frame still has to move.
        Redraw(d);
        return;
    }
    if (PtInRect(&kList, p)) {
        d.focus = Part::List;
        // The reverse of the row placement in Paint: y = 100 with top 0 gives (100 - 50 - 2) / 24
        // = 2, the third row. Change both together.
        int row = d.top + (y - kListTop - 2) / kRow;
        if (row >= static_cast<int>(d.entries.size())) {
            Redraw(d);
            return;
        }
        // Has to be read before Select, which makes the pressed row the selected one. A second
        // press on a different row than the first merely marks it.
        const bool open = doubleClick && row == d.selected;
        Select(d, row);
        if (open) Activate(d, row);
    }
}

// ---- Drawing ----

void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Draws one-pixel frames one inside the other, so a wider frame grows inwards and stays within r.
void Frame(HDC dc, const RECT& r, COLORREF colour, int width = 1) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT f = r;
    for (int i = 0; i < width; i++) {
        FrameRect(dc, &f, brush);
        InflateRect(&f, -1, -1);
    }
    DeleteObject(brush);
}

void Text(HDC dc, const std::string& text, RECT r, COLORREF colour, UINT format) {
    SetTextColor(dc, colour);
    // DT_NOPREFIX keeps an ampersand in a file name from becoming an underline, and DT_VCENTER
    // works for single lines alone.
    win32::detail::DrawTextUtf8(dc, text, &r, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void Box(HDC dc, const RECT& r, bool focused) {
    Fill(dc, r, kWhite);
    Frame(dc, r, focused ? kFocus : kBorder, focused ? 2 : 1);
}

void Button(HDC dc, const RECT& r, const char* label, bool focused) {
    Fill(dc, r, RGB(225, 225, 225));
    Frame(dc, r, focused ? kFocus : kBorder, focused ? 2 : 1);
    Text(dc, label, r, kText, DT_CENTER);
}

void Label(HDC dc, const char* text, int top, int bottom, int right) {
    Text(dc, text, RECT{kMargin, top, right, bottom}, kText, DT_LEFT);
}

// Draws the whole dialog from its state each time, background first, so a change of state needs no
// more than Redraw to become visible.
void Paint(Dialog& d, HDC dc) {
    HGDIOBJ oldFont = SelectObject(dc, d.font);
    SetBkMode(dc, TRANSPARENT);
    RECT all{0, 0, kWidth, kHeight};
    Fill(dc, all, kFace);
    Frame(dc, all, kBorder);

    Label(dc, d.texts->folder, kFolderBox.top, kFolderBox.bottom, kFolderBox.left - 4);
    Box(dc, kFolderBox, false);
    RECT inside = kFolderBox;
    InflateRect(&inside, -6, 0);
    Text(dc, d.folder, inside, kText, DT_LEFT | DT_PATH_ELLIPSIS);
    Button(dc, kUpButton, d.texts->up, false);

    Box(dc, kList, d.focus == Part::List);
    if (d.entries.empty()) {
        RECT hint{kList.left + 8, kList.top + 2, kList.right - 8, kList.top + 2 + kRow};
        Text(dc, d.texts->empty, hint, kHint, DT_LEFT);
    }
    for (int i = 0; i < kVisibleRows; i++) {
        int index = d.top + i;
        if (index >= static_cast<int>(d.entries.size())) break;
        const fd::Entry& e = d.entries[static_cast<size_t>(index)];
        // Row i starts 2 + 24 * i pixels below the top of the list: row 2 covers y 100 to 124.
        RECT row{kList.left + 2, kList.top + 2 + i * kRow, kList.right - 2, kList.top + 2 + (i + 1) * kRow};
        bool chosen = index == d.selected;
        if (chosen) Fill(dc, row, kSelected);
        RECT icon{row.left + 6, row.top + 6, row.left + 22, row.bottom - 6};
        if (e.folder) {
            Fill(dc, icon, kFolderIcon);
        } else {
            Fill(dc, icon, kWhite);
            Frame(dc, icon, chosen ? kWhite : kBorder);
        }
        RECT text{row.left + 30, row.top, row.right - 6, row.bottom};
        Text(dc, e.folder ? e.name + "/" : e.name, text, chosen ? kWhite : kText, DT_LEFT | DT_END_ELLIPSIS);
    }

    if (!d.message.empty()) Text(dc, d.message, kMessage, kError, DT_LEFT | DT_END_ELLIPSIS);

    Label(dc, d.folders ? d.texts->folderName : d.texts->name, kNameBox.top, kNameBox.bottom,
          kNameBox.left - 4);
    Box(dc, kNameBox, d.focus == Part::Name);
    RECT nameText = kNameBox;
    InflateRect(&nameText, -6, 0);
    SIZE before{};
    // The width of the text before the caret is the caret's distance from the start of the text.
    win32::detail::TextExtentUtf8(dc, d.name.substr(0, d.caret), &before);
    if (d.nameSelected && !d.name.empty() && d.focus == Part::Name) {
        SIZE all_{};
        win32::detail::TextExtentUtf8(dc, d.name, &all_);
        RECT mark{nameText.left, nameText.top + 4, std::min<LONG>(nameText.left + all_.cx, nameText.right),
                  nameText.bottom - 4};
        Fill(dc, mark, kSelected);
        Text(dc, d.name, nameText, kWhite, DT_LEFT);
    } else {
        Text(dc, d.name, nameText, kText, DT_LEFT);
    }
    if (d.focus == Part::Name && !d.nameSelected) {
        // The text does not scroll, so for a name wider than the box the caret stops at the last
        // pixel inside it: x is at most 599.
        int x = std::min<LONG>(nameText.left + before.cx, nameText.right - 1);
        RECT caret{x, nameText.top + 5, x + 1, nameText.bottom - 5};
        Fill(dc, caret, kText);
    }

    // The heading uses the strip of the type box. The two do not meet: RunFolderDialog sets a
    // heading and no types, RunFileDialog the reverse.
    if (!d.heading.empty())
        Text(dc, d.heading, RECT{kMargin, kTypeBox.top, kWidth - kMargin, kTypeBox.bottom}, kText,
             DT_LEFT | DT_END_ELLIPSIS);
    if (!d.types.empty()) {
        Label(dc, d.save ? d.texts->type : d.texts->openType, kTypeBox.top, kTypeBox.bottom,
              kTypeBox.left - 4);
        Box(dc, kTypeBox, d.focus == Part::Type);
        RECT typeText = kTypeBox;
        typeText.left += 6;
        typeText.right -= 28;
        Text(dc, d.types[static_cast<size_t>(d.type)].label, typeText, kText, DT_LEFT | DT_END_ELLIPSIS);
        if (d.types.size() > 1) {
            // A small arrow: the choice changes on a click or with the arrow keys.
            int cx = kTypeBox.right - 14, cy = (kTypeBox.top + kTypeBox.bottom) / 2;
            POINT arrow[] = {{cx - 5, cy - 2}, {cx + 5, cy - 2}, {cx, cy + 3}};
            HBRUSH brush = CreateSolidBrush(kText);
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            Polygon(dc, arrow, 3);
            SelectObject(dc, oldBrush);
            DeleteObject(brush);
        }
    }

    // The question comes first in the choice of label, as it can stand over a save or an open
    // dialog alike.
    Button(dc, kOkButton,
           d.confirming ? d.texts->yes
           : d.folders  ? d.texts->select
           : d.save     ? d.texts->saveButton
                        : d.texts->openButton,
           d.focus == Part::Ok);
    Button(dc, kCancelButton, d.confirming ? d.texts->no : d.texts->cancel, d.focus == Part::Cancel);
    // Run deletes d.font later, and a font must not be selected into a device context when it is
    // deleted.
    SelectObject(dc, oldFont);
}

constexpr char kClassName[] = "Win32FileDialog";

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    // There is no state while CreateWindowExA is still running, nor once Run has cleared the
    // pointer before DestroyWindow; such messages get the default handling.
    if (!d) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            Paint(*d, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Reports the background as erased; Paint covers it all, and erasing first would
            // flicker.
            return 1;
        case WM_KEYDOWN:
            KeyDown(*d, static_cast<UINT>(wp));
            return 0;
        case WM_CHAR:
            Char(*d, wp);
            return 0;
        case WM_LBUTTONDOWN:
        // With CS_DBLCLKS the second press arrives as this message in place of WM_LBUTTONDOWN, so
        // both have to lead to ButtonDown.
        case WM_LBUTTONDBLCLK:
            ButtonDown(*d, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), msg == WM_LBUTTONDBLCLK);
            return 0;
        case WM_MOUSEWHEEL: {
            // Three rows for each message, whatever the size of the delta; a turn away from the
            // person goes up. The mark stays on its entry and may scroll out of view.
            int rows = GET_WHEEL_DELTA_WPARAM(wp) > 0 ? -3 : 3;
            // The last useful top row: 25 entries with 10 visible give 15, and a list that fits
            // gives 0.
            int last = std::max(0, static_cast<int>(d->entries.size()) - kVisibleRows);
            d->top = std::clamp(d->top + rows, 0, last);
            Redraw(*d);
            return 0;
        }
        case WM_CLOSE:
            // Closing ends the dialog even during the question, where Cancel would go back to the
            // name. The message is not passed on, since the default handling would destroy the
            // window before Run does.
            Finish(*d, false, "");
            return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

void RegisterOnce() {
    // The initialiser of a function's static runs once, even when dialogs open on several threads
    // together.
    static bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = DialogProc;
        wc.lpszClassName = kClassName;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        return RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
}

HWND TopLevelOf(HWND hwnd) {
    while (hwnd && (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
    return hwnd;
}

// Over the middle of the owner when it is shown, else of the work area of the monitor the
// owner (or the primary monitor) is on.
POINT PlaceFor(HWND owner) {
    RECT around{};
    if (owner && IsWindowVisible(owner)) {
        GetWindowRect(owner, &around);
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY)
                                 : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (monitor && GetMonitorInfoA(monitor, &info)) around = info.rcWork;
    }
    // The owner may reach beyond its monitor, so the place is fitted to the work area of the
    // monitor nearest to it; without monitor data the rectangle itself serves.
    RECT work = around;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromRect(&around, MONITOR_DEFAULTTOPRIMARY);
    if (monitor && GetMonitorInfoA(monitor, &info)) work = info.rcWork;
    LONG x = (around.left + around.right - kWidth) / 2, y = (around.top + around.bottom - kHeight) / 2;
    // The left and top limits are applied last, so they win when the area is smaller than the
    // dialog: in one 600 wide from 0 the right limit is -20, and x becomes 0.
    x = std::max(work.left, std::min(x, work.right - kWidth));
    y = std::max(work.top, std::min(y, work.bottom - kHeight));
    return POINT{x, y};
}

// Shows the dialog modal to `owner` and runs its loop until the person chose or cancelled.
void Run(Dialog& d, HWND owner, const std::string& title) {
    RegisterOnce();
    // Listed here and not through Show, as there is no window to redraw yet.
    d.entries = fd::ListFolder(d.folder, CurrentType(d), d.folders);
    d.font = CreateFontA(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
    // The request may name a control inside a window; it is the top-level window that has to be
    // blocked and centred on.
    owner = TopLevelOf(owner);
    if (owner && !IsWindow(owner)) owner = nullptr;
    POINT at = PlaceFor(owner);
    // The owner takes no input until the dialog ends, however it ends.
    win32::ModalOwner modalTo(owner);
    d.hwnd =
        CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                        at.x, at.y, kWidth, kHeight, owner, nullptr, nullptr, nullptr);
    if (!d.hwnd) {
        DeleteObject(d.font);
        return;
    }
    // Attached before the window is shown and focused, so the messages these calls cause already
    // find the dialog's state.
    SetWindowLongPtrA(d.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&d));
    ShowWindow(d.hwnd, SW_SHOW);
    SetActiveWindow(d.hwnd);
    SetFocus(d.hwnd);
    Redraw(d);

    // The window can also be destroyed from outside, in which case done never comes; the second
    // test ends the loop then.
    int ended = RunModalLoop(d.hwnd, [&] { return d.done || !IsWindow(d.hwnd); });
    // An answer counts when the loop ended with 0 and Finish was called; otherwise whatever was
    // recorded is dropped.
    if (ended != 0 || !d.done) d.answer = win32::testing::FileDialogAnswer{};

    // The owner takes input again before the dialog goes: a window still disabled cannot be
    // activated, and the activation would pass to some other window.
    modalTo.Restore();
    if (IsWindow(d.hwnd)) {
        SetWindowLongPtrA(d.hwnd, GWLP_USERDATA, 0);
        DestroyWindow(d.hwnd);
    }
    DeleteObject(d.font);
    if (d.answer.ok) LogLine(2, "file dialog: %s chosen", d.answer.path.c_str());
}

}  // namespace

// Reads the caller's structure and writes nothing back to it; path and filter index are handed
// over in the returned answer.
win32::testing::FileDialogAnswer RunFileDialog(const OPENFILENAMEA& ofn, bool save) {
    Dialog d;
    d.save = save;
    d.rules.save = save;
    d.rules.defExt = ofn.lpstrDefExt ? ofn.lpstrDefExt : "";
    d.rules.flags = ofn.Flags;
    d.rules.maxFile = ofn.nMaxFile;
    d.texts = &TextsOfLocale();
    d.types = fd::ParseFilter(ofn.lpstrFilter);
    // nFilterIndex counts from 1, so 2 selects types[1]. 0 or a number past the last type leaves
    // the first one chosen.
    if (!d.types.empty() && ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= d.types.size())
        d.type = static_cast<int>(ofn.nFilterIndex) - 1;
    // The buffer may lack a terminating zero, so no more than nMaxFile bytes of it are read.
    std::string initialFile =
        ofn.lpstrFile ? std::string(ofn.lpstrFile, strnlen(ofn.lpstrFile, ofn.nMaxFile)) : "";
    d.folder = fd::StartFolder(ofn.lpstrInitialDir ? ofn.lpstrInitialDir : "", initialFile);
    d.name = fd::StartName(initialFile);
    d.caret = d.name.size();
    d.nameSelected = !d.name.empty();
    std::string title = ofn.lpstrTitle && *ofn.lpstrTitle ? ofn.lpstrTitle
                        : save                            ? d.texts->save
                                                          : d.texts->open;
    Run(d, ofn.hwndOwner, title);
    return d.answer;
}

// The caller's title becomes the heading inside the dialog, while the caption is the fixed browse
// text. The name box starts empty, so OK without typing answers with the marked folder, or with
// the one shown when none is marked.
win32::testing::FolderAnswer RunFolderDialog(HWND owner, const std::string& title, const std::string& start) {
    Dialog d;
    d.folders = true;
    d.rules.maxFile = MAX_PATH;
    d.texts = &TextsOfLocale();
    d.folder = fd::StartFolder(start, "");
    d.nameSelected = false;
    d.focus = Part::List;
    d.heading = title;
    Run(d, owner, d.texts->browse);
    return win32::testing::FolderAnswer{d.answer.ok, d.answer.path};
}

}  // namespace win32::detail
