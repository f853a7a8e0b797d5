/*
 * Paints three small window classes by hand and runs popups of the dialog class modally on the
 * calling thread. A modal run keeps a DialogState on its caller's stack and the popup carries a
 * pointer to it; a button's WM_COMMAND, Enter, Escape or a close stores the result there, which
 * ends the wait in RunModal. The popup is then only hidden, so the caller can still work with its
 * children before destroying it, as the property frame does to apply its pages. The functions that
 * open windows register the classes first, and RemoveDialogClasses takes them out again.
 */
#include "ScenecontrolDialogs.h"

#include <algorithm>
#include <cstring>

#include "win32/gdi.h"

#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif

namespace scenecontrol {

namespace {

const COLORREF kFace = RGB(240, 240, 240);
const COLORREF kButtonFace = RGB(225, 225, 225);
const COLORREF kButtonFrame = RGB(112, 112, 112);
const COLORREF kText = RGB(0, 0, 0);

// Dialog units to pixels (6 x 13 pixel base units).
int DluX(int x) {
    // Multiplies before dividing, since 6 / 4 alone would give 1 in integers. The about box's
    // width of 234 units becomes 1404 / 4 = 351 pixels.
    return x * 6 / 4;
}
int DluY(int y) {
    // The fraction is dropped: the about box's 55 units give 715 / 8 = 89 pixels, the page's 62
    // units give 806 / 8 = 100.
    return y * 13 / 8;
}

// The template sizes, in dialog units.
const SIZE kAboutDlu = {234, 55};
const SIZE kPageDlu = {250, 62};
// Buttons are sized in pixels, unlike the two templates above, and must not go through DluX or
// DluY.
const int kButtonWidth = 75, kButtonHeight = 23;

// What a modal run of a dialog waits for.
struct DialogState {
    // Set together with `result` by DialogProc; RunModal polls it to leave its loop.
    bool ended = false;
    // Stays -1 until the dialog is ended with IDOK or IDCANCEL.
    int result = -1;
};

// The brush is made for each call and has to be deleted here, or every repaint would leak a GDI
// handle.
void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Texts longer than 511 characters are cut to fit the buffer with its terminator.
std::string TextOf(HWND hwnd) {
    char text[512] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    auto end = [&](int result) {
        // There is no state before WM_NCCREATE has stored it, nor in the property page's window,
        // which is created without one; ending is then a no-op.
        if (!state) return;
        state->result = result;
        state->ended = true;
    };
    switch (msg) {
        case WM_NCCREATE:
            // Keeps the pointer Popup passed as creation parameter, so that later messages find
            // the state of their own run.
            SetWindowLongPtrA(
                hwnd, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) end(LOWORD(wParam));
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) end(IDOK);
            if (wParam == VK_ESCAPE) end(IDCANCEL);
            return 0;
        case WM_CLOSE:
            end(IDCANCEL);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also validates the update region; without the BeginPaint and EndPaint
            // pair Windows would keep sending WM_PAINT.
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            Fill(dc, client, kFace);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_PAINT) return DefWindowProcA(hwnd, msg, wParam, lParam);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    // The low four bits of a static's style hold its type, so they are compared as a value and not
    // tested as single flags.
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    Fill(dc, client, kFace);
    if ((style & 0xF) == SS_ICON) {
        // The control's picture: a white field with the ellipse the control draws.
        Fill(dc, client, RGB(255, 255, 255));
        Frame(dc, client, kButtonFrame);
        Ellipse(dc, client.left + 2, client.top + 2, client.right - 2, client.bottom - 2);
    } else {
        if (style & WS_BORDER) Frame(dc, client, kButtonFrame);
        RECT text = client;
        // Keeps the text off the frame of a bordered static: a tab 88 by 24 leaves 80 by 20 for
        // its title.
        if (style & WS_BORDER) InflateRect(&text, -4, -2);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, kText);
        const std::string caption = TextOf(hwnd);
        // A bordered static is a tab title, centred on one line; a plain one wraps at word breaks,
        // which the property page's note relies on.
        DrawTextA(dc, caption.c_str(), -1, &text,
                  (style & WS_BORDER) ? (DT_CENTER | DT_VCENTER | DT_SINGLELINE) : DT_WORDBREAK);
    }
    EndPaint(hwnd, &ps);
    return 0;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_LBUTTONUP: {
            // The coordinates are signed 16-bit values. Without the cast to short, a point left of
            // or above the button would turn into a large positive number.
            const POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client;
            GetClientRect(hwnd, &client);
            if (PtInRect(&client, at)) {
                // For a child window GWLP_ID is the id that Child passed in the menu parameter,
                // here IDOK or IDCANCEL.
                const int id = static_cast<int>(GetWindowLongPtrA(hwnd, GWLP_ID));
                SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(hwnd));
            }
            return 0;
        }
        case WM_KEYDOWN:
            // Enter and Escape on a focused button act for its dialog.
            return SendMessageA(GetParent(hwnd), msg, wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            Fill(dc, client, kButtonFace);
            Frame(dc, client, kButtonFrame);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, kText);
            const std::string caption = TextOf(hwnd);
            DrawTextA(dc, caption.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

struct ClassEntry {
    const char* name;
    WNDPROC proc;
};
const ClassEntry kClasses[] = {
    {kDialogClass, &DialogProc}, {kStaticClass, &StaticProc}, {kButtonClass, &ButtonProc}};

HWND Child(HWND parent, const char* window_class, const char* text, DWORD style, int id, int x, int y, int w,
           int h) {
    // The menu parameter of a child window carries its id; the step through INT_PTR widens the int
    // to pointer size first.
    return CreateWindowExA(0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// A popup dialog of `size` centred over `owner` (over the screen without one).
HWND Popup(HWND owner, const char* caption, SIZE size, DialogState* state) {
    RECT over{};
    if (!owner || !GetWindowRect(owner, &over) || over.right <= over.left)
        GetClientRect(GetDesktopWindow(), &over);
    // An owner narrower than the dialog would give a negative offset; the dialog then starts at
    // the owner's left edge. Over an owner 1000 wide, the 351 wide about box is shifted by 324.
    const int x = over.left + std::max<LONG>(0, (over.right - over.left - size.cx) / 2);
    const int y = over.top + std::max<LONG>(0, (over.bottom - over.top - size.cy) / 2);
    return CreateWindowExA(0, kDialogClass, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, size.cx,
                           size.cy, owner, nullptr, nullptr, state);
}

// Shows `dialog` and runs its messages until it ends; the owner's top-level window takes no
// input meanwhile and is active again afterwards. The dialog is hidden, not destroyed.
int RunModal(HWND dialog, HWND owner, DialogState& state) {
    win32::ModalOwner modal_to(owner);
    ShowWindow(dialog, SW_SHOW);
    // The dialog itself takes the focus, so Enter and Escape reach DialogProc without a click on a
    // button first.
    SetFocus(dialog);
    // The IsWindow test ends the wait when the dialog is destroyed from elsewhere, for instance
    // together with its owner; no result is set in that case.
    const int loop = win32::RunModalLoop(dialog, [&] { return state.ended || !IsWindow(dialog); });
    // The owner is restored before the dialog is hidden. If the active window disappears while its
    // owner is still disabled, Windows may activate a window of another program.
    modal_to.Restore();
    if (IsWindow(dialog)) ShowWindow(dialog, SW_HIDE);
    // A result counts only when the loop finished normally and the dialog was ended; otherwise the
    // callers see -1.
    return loop == 0 && state.ended ? state.result : -1;
}

}  // namespace

bool EnsureDialogClasses() {
    for (const ClassEntry& entry : kClasses) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        // A class that is already registered is kept, so repeated calls cost little. The query may
        // have written to `wc`, which is why it is cleared again below.
        if (GetClassInfoExA(nullptr, entry.name, &wc)) continue;
        wc = {};
        wc.cbSize = sizeof(wc);
        // The class gets no background brush, so each procedure must fill its whole client area
        // when it paints.
        wc.lpfnWndProc = entry.proc;
        wc.lpszClassName = entry.name;
        if (!RegisterClassExA(&wc)) return false;
    }
    return true;
}

void RemoveDialogClasses() {
    // Windows refuses to unregister a class that still has windows, so these have to be destroyed
    // before.
    for (const ClassEntry& entry : kClasses) UnregisterClassA(entry.name, nullptr);
}

int RunAboutBox(HWND owner) {
    if (!EnsureDialogClasses()) return -1;
    DialogState state;
    HWND dialog = Popup(owner, kAboutCaption, SIZE{DluX(kAboutDlu.cx), DluY(kAboutDlu.cy)}, &state);
    if (!dialog) return -1;
    // Positions and sizes of the children are pixels. The OK button starts at 351 - 75 - 12 = 264,
    // to the right of the texts, which end at 250.
    Child(dialog, kStaticClass, "", SS_ICON, IDC_ABOUT_ICON, 12, 12, 32, 32);
    Child(dialog, kStaticClass, kControlTypeName, 0, IDC_ABOUT_NAME, 60, 14, 190, 18);
    Child(dialog, kStaticClass, kAboutVersion, 0, IDC_ABOUT_VERSION, 60, 40, 190, 18);
    Child(dialog, kButtonClass, "OK", WS_TABSTOP, IDOK, DluX(kAboutDlu.cx) - kButtonWidth - 12, 12,
          kButtonWidth, kButtonHeight);
    const int result = RunModal(dialog, owner, state);
    // `state` lives on this stack frame and the window points to it, so the window must be gone
    // before the return.
    DestroyWindow(dialog);
    return result;
}

SIZE PropPageSize() {
    return SIZE{DluX(kPageDlu.cx), DluY(kPageDlu.cy)};
}

HWND CreatePropPageWindow(HWND parent, const RECT& rect) {
    if (!EnsureDialogClasses()) return nullptr;
    // Created without WS_VISIBLE: the note inside is marked visible but appears only once the page
    // itself is shown.
    HWND page =
        CreateWindowExA(0, kDialogClass, kPropPageCaption, WS_CHILD, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
    if (page)
        Child(page, kStaticClass, kPropPageNote, 0, IDC_PROPPAGE_NOTE, 10, 12, DluX(kPageDlu.cx) - 20, 36);
    return page;
}

HRESULT ShowPropertyFrame(HWND owner, const std::string& caption, IUnknown* object,
                          const std::vector<CLSID>& pages) {
    if (!object) return E_POINTER;
    if (!EnsureDialogClasses()) return E_FAIL;
    std::vector<IPropertyPage*> made;
    // Detaches each page from the object before releasing it, so that a page someone else still
    // holds does not keep the object.
    auto release_all = [&] {
        for (IPropertyPage* page : made) {
            page->SetObjects(0, nullptr);
            page->Release();
        }
    };
    SIZE area{0, 0};
    std::vector<std::string> titles;
    for (const CLSID& clsid : pages) {
        IPropertyPage* page = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                      reinterpret_cast<void**>(&page));
        if (FAILED(hr)) {
            release_all();
            return hr;
        }
        // Stored before anything else is done with it, so that a failure with a later page
        // releases this one too.
        made.push_back(page);
        page->SetObjects(1, &object);
        PROPPAGEINFO info{};
        page->GetPageInfo(&info);
        titles.push_back(info.title);
        // The area takes the largest width and the largest height, possibly from different pages,
        // so that each page fits.
        area.cx = std::max(area.cx, info.size.cx);
        area.cy = std::max(area.cy, info.size.cy);
    }
    // The page titles as tabs above the page area, OK and Cancel below it.
    const int margin = 8, tab_height = 24;
    // With an area of 375 by 100 the page lies at (8, 32) to (383, 132), the buttons start at 142
    // and the frame is 391 by 175.
    const RECT page_rect = {margin, margin + tab_height, margin + area.cx, margin + tab_height + area.cy};
    const int buttons_top = page_rect.bottom + 10;
    const SIZE size = {page_rect.right + margin, buttons_top + kButtonHeight + 10};
    DialogState state;
    HWND frame = Popup(owner, caption.c_str(), size, &state);
    if (!frame) {
        release_all();
        return E_FAIL;
    }
    for (size_t i = 0; i < titles.size(); ++i)
        Child(frame, kStaticClass, titles[i].c_str(), WS_BORDER, IDC_FRAME_TAB + static_cast<int>(i),
              margin + static_cast<int>(i) * 90, margin, 88, tab_height);
    Child(frame, kButtonClass, "OK", WS_TABSTOP, IDOK, size.cx - 2 * (kButtonWidth + margin), buttons_top,
          kButtonWidth, kButtonHeight);
    Child(frame, kButtonClass, "Cancel", WS_TABSTOP, IDCANCEL, size.cx - kButtonWidth - margin, buttons_top,
          kButtonWidth, kButtonHeight);
    for (size_t i = 0; i < made.size(); ++i) {
        // All pages are activated, but only the first is shown.
        made[i]->Activate(frame, &page_rect, TRUE);
        made[i]->Show(i == 0 ? SW_SHOW : SW_HIDE);
    }
    const int result = RunModal(frame, owner, state);
    for (IPropertyPage* page : made) {
        // Changes are applied while the page is still active, since Deactivate ends its window.
        // Cancel and a failed run (-1) skip this and drop them.
        if (result == IDOK && page->IsPageDirty() == S_OK) page->Apply();
        page->Deactivate();
    }
    DestroyWindow(frame);
    release_all();
    return S_OK;
}

}  // namespace scenecontrol
