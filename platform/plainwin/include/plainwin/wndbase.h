// plainwin: CWndBase, the base class of every window of the control kit and the play
// window. One object owns one window of the window system (win32/window.h); the window's
// messages reach the object's HandleMessage.
//
// Threads: a CWndBase lives on the thread that called Create; its messages are dispatched
// there, and ShowModal, DestroyWindow, MoveWindow and the other window calls belong on that
// thread. PostMessageA and Close may be called from any thread.
//
// Life cycle:
// - Create registers the window class named by GetWindowClassName (once per name, with
//   GetClassStyle; with GetSuperClassName, the new class runs on that registered class's
//   procedure), creates the window and routes its messages to HandleMessage; WM_CREATE
//   reaches HandleMessage before Create returns. A WM_CREATE result of -1 fails Create.
// - DestroyWindow (or ::DestroyWindow of the handle, or the destruction of a parent)
//   sends WM_DESTROY, destroys the children, sends WM_NCDESTROY, clears GetHWND and then
//   calls OnFinalMessage(handle). After OnFinalMessage the base touches the object no more,
//   so a window may `delete this` there.
// - Deleting an object whose window still exists destroys the window first (without
//   OnFinalMessage reaching the object being deleted).
//
// Modal use: ShowModal shows the window, disables its owner's top-level window (given back
// enabled and active when it returns, however the loop ended) and runs a nested message loop
// until Close(code) ends it, and returns that code. Close only hides the window and ends
// the loop; the window stays, so its state can be read after ShowModal, and the caller
// destroys it. A Close before ShowModal (for example during WM_CREATE) makes ShowModal
// return that code at once. WM_CLOSE reaching the base handling closes with IDCANCEL.
#pragma once

#include <atomic>

#include "win32/messages.h"
#include "win32/types.h"
#include "win32/window.h"

class CWndBase {
  public:
    CWndBase();
    // Virtual operations, in this order.
    virtual ~CWndBase();
    // A registered class to build on (null: the default window procedure).
    virtual LPCSTR GetSuperClassName() const;
    // The window class name; derived windows return their class-name literal.
    virtual LPCSTR GetWindowClassName() const;
    // Class style used when the class is registered (default CS_DBLCLKS).
    virtual UINT GetClassStyle() const;
    // Handles a message of the window. The base does the default handling: WM_CLOSE ends the
    // window with IDCANCEL, user messages (WM_USER and above) of a child window that nobody
    // consumed go to the parent's HandleChildMessage, everything else to the class's
    // default procedure. Derived windows pass on what they do not consume.
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Messages that a child window passed up (see HandleMessage). The base returns 0.
    virtual LRESULT HandleChildMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // Called once after the window is gone (GetHWND is already null).
    virtual void OnFinalMessage(HWND hWnd);

    CWndBase(const CWndBase&) = delete;
    CWndBase& operator=(const CWndBase&) = delete;

    // The object behind a window made by Create; null for other windows.
    static CWndBase* FromHandle(HWND hWnd);

    // Both return the window handle, null on failure (or when the object already has one).
    HWND Create(HWND hwndParent, LPCSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc,
                HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);

    HWND GetHWND() const { return m_hWnd.load(); }
    operator HWND() const { return GetHWND(); }
    HWND GetParent() const;

    // ShowWindow with a show command; returns whether the window was visible before.
    BOOL ShowWindow(int nCmdShow);
    // Shows or hides; with bTakeFocus a shown window is activated, otherwise shown without
    // activation.
    void ShowWindow(bool bShow, bool bTakeFocus);
    BOOL MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    BOOL GetClientRect(LPRECT lpRect) const;
    BOOL GetWindowRect(LPRECT lpRect) const;
    BOOL ClientToScreen(LPPOINT lpPoint) const;
    BOOL ClientToScreen(LPRECT lpRect) const;
    BOOL ScreenToClient(LPPOINT lpPoint) const;
    BOOL ScreenToClient(LPRECT lpRect) const;
    static BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    // Centres the window over its owner (or parent) when it has one that is visible,
    // otherwise over the work area of the monitor it is on; kept inside that work area.
    void CenterWindow();
    void Invalidate(BOOL bErase = TRUE);
    BOOL PostMessageA(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT SendMessageA(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT uElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);
    void SetWindowTextA(LPCSTR text);

    // Runs the modal loop; returns the Close code. Without a window it returns 0 at once.
    // A loop given up by a test's idle limit returns (UINT)-1.
    UINT ShowModal();
    // Ends the window with nRet: hides it and ends a running (or the next) ShowModal.
    // Does nothing without a window. May be called from any thread.
    void Close(UINT nRet = IDOK);
    // Destroys the window; harmless without one. The object may be deleted on return (by
    // its OnFinalMessage), so do not touch it afterwards.
    void DestroyWindow();

    // Registers the window class; done by Create.
    bool RegisterWindowClass();

  protected:
    // The window procedure of every plainwin class.
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    std::atomic<HWND> m_hWnd{nullptr};
    WNDPROC m_superProc = nullptr;  // the super class's procedure, or null for DefWindowProcA

  private:
    std::atomic<bool> m_closed{false};
    std::atomic<UINT> m_closeCode{0};
    bool m_inModal = false;
    std::atomic<bool>* m_alive = nullptr;  // cleared by the destructor while a message is in flight
};
