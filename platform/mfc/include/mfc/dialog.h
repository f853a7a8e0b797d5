// CDialog: a dialog window from a template of the current module (or one given in memory),
// modeless (Create) or modal (DoModal). OnInitDialog runs after WM_CREATE, before Create
// returns or the modal loop starts. OK and Cancel (IDOK/IDCANCEL commands, Enter and Escape
// reaching the dialog, WM_CLOSE) call the virtual OnOK/OnCancel, which end a modal run with
// EndDialog; a derived dialog that must stay open overrides them.
//
// Threads: as CWnd; the modal loop runs on the creating thread.
#pragma once

#include "mfc/wnd.h"

// Dialog units to pixels (the template font's average character is 6 x 13 pixels).
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;

class CDialog : public CWnd {
  public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Modeless creation from a template of the current module; FALSE when the module has no
    // such template or the window cannot be made.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // The same under a parent given by handle (a window without an object of this layer).
    BOOL Create(UINT templateId, HWND parent);
    BOOL CreateIndirect(const DialogTemplate& dialog, CWnd* parent);
    BOOL CreateIndirect(const DialogTemplate& dialog, HWND parent);
    // The template a later DoModal shows, in place of the constructor's id.
    BOOL InitModalIndirect(const DialogTemplate& dialog, CWnd* parent = nullptr);
    // The same over a parent given by handle (a window without an object of this layer).
    BOOL InitModalIndirect(const DialogTemplate& dialog, HWND parent);

    // Creates the window and runs a modal loop until EndDialog (or until the window is
    // destroyed otherwise); the window is destroyed before it returns. While it runs, the
    // parent's top-level window is disabled (win32::ModalOwner); it is enabled and active again
    // when DoModal returns. Returns the value given to EndDialog, -1 when the window could not
    // be made or the loop was given up.
    virtual INT_PTR DoModal();
    // Ends a modal run with `result`; a modeless dialog is hidden.
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    UINT m_nIDHelp = 0;  // the template id
    CWnd* m_pParentWnd = nullptr;

  private:
    bool FindTemplate(DialogTemplate* dialog) const;

    bool has_indirect_ = false;
    DialogTemplate indirect_;
    HWND modal_parent_ = nullptr;  // the parent of a modal run given by handle
    bool modal_ = false;
    bool modal_ended_ = false;
    int modal_result_ = -1;
};
