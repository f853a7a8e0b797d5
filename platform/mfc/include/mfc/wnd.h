// CWnd: the window object of this MFC layer, over the window system of platform/win32.
// Message maps are virtual dispatch: WindowProc hands every message to OnWndMsg, the class's
// message map. CWnd's OnWndMsg routes the standard messages to the virtual handlers below
// (OnCreate, OnDestroy, OnSize, ...); a derived class overrides OnWndMsg, handles its own
// messages (the first match wins, as in a map) and passes the rest to its base. Messages no
// map takes go to DefWindowProc; inside a handler Default() does the same for the message
// being handled.
//
// Threads: a CWnd lives on the thread that created its window; its handlers run there.
// PostMessage, IsWindow and the queries may be called from any thread. Not copyable.
#pragma once

#include <string>
#include <vector>

#include "mfc/module_state.h"
#include "win32/window.h"

// A menu of recorded items (the system menu of a window).
class CMenu {
  public:
    struct Item {
        UINT flags;
        UINT_PTR id;
        std::string text;
    };
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr);
    const std::vector<Item>& items() const { return items_; }

  private:
    std::vector<Item> items_;
};
#define MF_STRING 0x0000u
#define MF_SEPARATOR 0x0800u

class CWnd {
  public:
    CWnd();
    // Destroys a window still attached (on its own thread), without calling back into the
    // half-destroyed object.
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return GetSafeHwnd(); }
    // The CWnd attached to a window of this layer, null for any other window.
    static CWnd* FromHandle(HWND hwnd);

    // Creates the window with this object behind it; a null class name uses the layer's own
    // window class. WM_CREATE reaches OnCreate before this returns.
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id);
    // The same with a parent handle, which may be a window of another process.
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect,
                  HWND parent, UINT id);
    virtual BOOL DestroyWindow();

    BOOL ShowWindow(int cmdShow);
    BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    // Re-parents the window; `parent` may be a window of another process (kept as given).
    HWND SetParent(HWND parent);
    CWnd* GetParent() const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    BOOL IsIconic() const;
    BOOL IsWindowVisible() const;
    void Invalidate(BOOL erase = TRUE);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    // The window's icons (big: TRUE); return the previous one.
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    // The window's system menu (made on first use; `revert` empties it).
    CMenu* GetSystemMenu(BOOL revert);

    // Message dispatch: see the file comment.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called with the last message, after the window is gone; the object may delete itself.
    virtual void PostNcDestroy();
    // The procedure of the layer's window class: routes each message to the attached object.
    static LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    // DefWindowProc of the message now being handled.
    LRESULT Default();

    // Standard handlers; each default does Default().
    virtual int OnCreate(LPCREATESTRUCT create);
    virtual void OnDestroy();
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnPaint();
    virtual void OnTimer(UINT_PTR id);
    virtual void OnSysCommand(UINT id, LPARAM lParam);
    virtual HCURSOR OnQueryDragIcon();
    virtual void OnClose();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

  private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage current_{0, 0, 0};
    HICON icon_big_ = nullptr;
    HICON icon_small_ = nullptr;
    CMenu* system_menu_ = nullptr;
};

// The layer's window class (registered by the first call).
LPCSTR AfxWndClassName();
