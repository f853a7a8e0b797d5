// CWnd: the window procedure that routes messages to the object, and the standard handlers.
#include "mfc/wnd.h"

#include "win32/gdi.h"

namespace {

const char kWndClass[] = "AfxWnd90";

}  // namespace

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCSTR text) {
    items_.push_back({flags, id, text ? text : ""});
    return TRUE;
}

// Registers the window class on the first call and remembers the outcome, so a failure is
// remembered too and gives null on every later call.
LPCSTR AfxWndClassName() {
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &CWnd::AfxWndProc;
        // Windows takes a system colour index plus one in place of a brush; the one keeps index 0
        // distinct from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = kWndClass;
        WNDCLASSEXA existing{};
        // A refused registration still counts as success when a class of this name already exists.
        return ::RegisterClassExA(&wc) != 0 || ::GetClassInfoExA(nullptr, kWndClass, &existing);
    }();
    return registered ? kWndClass : nullptr;
}

CWnd::CWnd() = default;

// Once the object is detached, the messages sent by DestroyWindow go to DefWindowProcA, so
// OnDestroy and PostNcDestroy do not run on this path. A derived class that needs them must
// destroy its window before its destructor finishes.
CWnd::~CWnd() {
    HWND hwnd = m_hWnd;
    if (hwnd && ::IsWindow(hwnd)) {
        // Detach first: the window's last messages must not reach a half-destroyed object.
        win32::SetWindowObject(hwnd, nullptr);
        m_hWnd = nullptr;
        ::DestroyWindow(hwnd);
    }
    delete system_menu_;
}

// Checks that the window's class uses AfxWndProc before casting, because the stored object pointer
// can be taken for a CWnd only then. Gives null for windows of other classes and for windows whose
// object has been detached.
CWnd* CWnd::FromHandle(HWND hwnd) {
    char name[64];
    WNDCLASSEXA wc{};
    if (!hwnd || !::GetClassNameA(hwnd, name, sizeof name) || !::GetClassInfoExA(nullptr, name, &wc) ||
        wc.lpfnWndProc != &CWnd::AfxWndProc)
        return nullptr;
    return static_cast<CWnd*>(win32::GetWindowObject(hwnd));
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id) {
    return CreateEx(exStyle, className, windowName, style, rect, parent ? parent->GetSafeHwnd() : nullptr,
                    id);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                    HWND parent_hwnd, UINT id) {
    // One object serves one window at a time; a new one can be created only after WM_NCDESTROY has
    // cleared m_hWnd.
    if (m_hWnd) return FALSE;
    LPCSTR own_class = AfxWndClassName();
    if (!className && !own_class) return FALSE;
    // For a child window the menu argument of CreateWindowExA carries the control id. Without
    // WS_CHILD the id is ignored.
    HMENU menu = (style & WS_CHILD) ? IntToHandle<HMENU>(static_cast<int>(id)) : nullptr;
    // WM_NCCREATE attaches the object (the procedure reads it from the create record).
    HWND hwnd = ::CreateWindowExA(exStyle, className ? className : own_class, windowName ? windowName : "",
                                  style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                  parent_hwnd, menu, nullptr, this);
    // Judged by the local handle, not by a member: if creation fails part way, PostNcDestroy may
    // already have run and an override may have deleted the object.
    return hwnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

BOOL CWnd::ShowWindow(int cmdShow) {
    return ::ShowWindow(m_hWnd, cmdShow);
}

BOOL CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    // Turns edges into a size: {10, 20, 110, 70} becomes position 10, 20 with width 100 and height
    // 50. A null rectangle is ignored.
    if (rect) MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

HWND CWnd::SetParent(HWND parent) {
    return ::SetParent(m_hWnd, parent);
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::GetClientRect(LPRECT rect) const {
    // On failure the caller gets an empty rectangle instead of whatever its variable held before.
    if (rect && !::GetClientRect(m_hWnd, rect)) ::SetRectEmpty(rect);
}

void CWnd::GetWindowRect(LPRECT rect) const {
    if (rect && !::GetWindowRect(m_hWnd, rect)) ::SetRectEmpty(rect);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}

// Only stores the handle in the object and returns the one it replaces; no message is sent and the
// old icon is not destroyed.
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    HICON& slot = big ? icon_big_ : icon_small_;
    HICON previous = slot;
    slot = icon;
    return previous;
}

HICON CWnd::GetIcon(BOOL big) const {
    return big ? icon_big_ : icon_small_;
}

// The menu is created on first request and belongs to this object. Reverting deletes it, so
// pointers obtained earlier become invalid, and the next plain call starts with an empty menu.
CMenu* CWnd::GetSystemMenu(BOOL revert) {
    if (revert) {
        delete system_menu_;
        system_menu_ = nullptr;
        return nullptr;
    }
    if (!system_menu_) system_menu_ = new CMenu;
    return system_menu_;
}

// Finds the object for a window and passes it the message. The object is attached at WM_NCCREATE
// and detached after WM_NCDESTROY has been handled; messages outside that span, such as the
// WM_GETMINMAXINFO that can precede WM_NCCREATE, get default handling.
LRESULT CALLBACK CWnd::AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* self;
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        self = create ? static_cast<CWnd*>(create->lpCreateParams) : nullptr;
        if (self) {
            self->m_hWnd = hwnd;
            win32::SetWindowObject(hwnd, self);
        }
    } else {
        self = static_cast<CWnd*>(win32::GetWindowObject(hwnd));
    }
    if (!self) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    LRESULT result = self->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        win32::SetWindowObject(hwnd, nullptr);
        // Cleared before PostNcDestroy because an override may delete the object; from there on
        // only the local result is used.
        self->m_hWnd = nullptr;
        self->PostNcDestroy();  // the object may be gone after this
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Handlers can cause nested messages, for example through SendMessage. Saving and restoring
    // the record lets Default() in the outer handler still forward the outer message and not the
    // nested one.
    CurrentMessage saved = current_;
    current_ = {message, wParam, lParam};
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    current_ = saved;
    return result;
}

// Returns FALSE for a message it does not handle, which makes WindowProc run the default
// procedure. For handled messages the result is 0 unless the handler supplies one.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    switch (message) {
        case WM_CREATE:
            r = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
            break;
        case WM_DESTROY:
            OnDestroy();
            break;
        case WM_SIZE:
            // The low word is the width and the high word the height: lParam 0x01E00280 gives 640
            // by 480.
            OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_PAINT:
            OnPaint();
            break;
        case WM_TIMER:
            OnTimer(wParam);
            break;
        case WM_SYSCOMMAND:
            OnSysCommand(static_cast<UINT>(wParam), lParam);
            break;
        case WM_QUERYDRAGICON:
            r = reinterpret_cast<LRESULT>(OnQueryDragIcon());
            break;
        case WM_CLOSE:
            OnClose();
            break;
        case WM_COMMAND:
            // The base OnCommand returns FALSE, so an unclaimed command goes on to the default
            // procedure.
            if (!OnCommand(wParam, lParam)) return FALSE;
            break;
        default:
            return FALSE;
    }
    if (result) *result = r;
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

void CWnd::PostNcDestroy() {}

// Forwards the message being handled with its original parameters, whatever values an override
// passed to the base handler. It is meaningful only while WindowProc is running.
LRESULT CWnd::Default() {
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

// A result of -1 makes Windows abandon the creation, so an override should pass on a failure from
// the base.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}

void CWnd::OnDestroy() {
    Default();
}

void CWnd::OnSize(UINT, int, int) {
    Default();
}

// The default procedure validates the window. An override that neither calls this nor validates
// the window itself will keep receiving WM_PAINT.
void CWnd::OnPaint() {
    Default();
}

void CWnd::OnTimer(UINT_PTR) {
    Default();
}

void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}

HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}

// The default procedure answers WM_CLOSE by destroying the window, so an override that skips this
// keeps it open.
void CWnd::OnClose() {
    Default();
}

BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}
