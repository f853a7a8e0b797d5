/*
 * Builds dialog windows from templates and runs them modeless or modal. The Create overloads look
 * up a template and meet in CreateIndirect, which makes the window hidden, sends WM_INITDIALOG and
 * then shows it if the template asks for that. DoModal creates its window the same way, then loops
 * until EndDialog sets modal_ended_ or the window is gone. OnWndMsg turns commands, keys and
 * WM_CLOSE into OnOK or OnCancel, whose defaults call EndDialog.
 */
#include "mfc/dialog.h"

#include "qlog/qlog.h"

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

bool CDialog::FindTemplate(DialogTemplate* dialog) const {
    if (has_indirect_) {
        *dialog = indirect_;
        return true;
    }
    return AfxGetModuleState()->FindDialog(m_nIDHelp, dialog);
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_pParentWnd = parent;
    return Create(templateId, parent ? parent->GetSafeHwnd() : nullptr);
}

BOOL CDialog::Create(UINT templateId, HWND parent) {
    DialogTemplate dialog;
    if (!AfxGetModuleState()->FindDialog(templateId, &dialog)) {
        qlog::log(5, "mfc", "dialog template %u not found in module \"%s\"", templateId,
                  AfxGetModuleState()->name().c_str());
        return FALSE;
    }
    m_nIDHelp = templateId;
    return CreateIndirect(dialog, parent);
}

BOOL CDialog::CreateIndirect(const DialogTemplate& dialog, CWnd* parent) {
    return CreateIndirect(dialog, parent ? parent->GetSafeHwnd() : nullptr);
}

BOOL CDialog::CreateIndirect(const DialogTemplate& dialog, HWND parent) {
    if (m_hWnd) return FALSE;
    // Four horizontal units make one base width and eight vertical units one base height: x 0 and
    // cx 200 give 200 * 6 / 4 = 300 pixels. Right and bottom are converted from the sums, so x 1
    // and cx 1 give left 1 and right 3.
    RECT rect{dialog.x * kDialogBaseUnitX / 4, dialog.y * kDialogBaseUnitY / 8,
              (dialog.x + dialog.cx) * kDialogBaseUnitX / 4, (dialog.y + dialog.cy) * kDialogBaseUnitY / 8};
    // Shown only after initialisation, as a dialog manager does.
    DWORD style = dialog.style & ~static_cast<DWORD>(WS_VISIBLE);
    // Cleared before the window exists, because OnCreate or OnInitDialog may already call
    // EndDialog; clearing it later would lose that request.
    modal_ended_ = false;
    if (!CreateEx(dialog.exStyle, nullptr, dialog.caption, style, rect, parent, 0)) return FALSE;
    // A copy, since OnInitDialog may destroy the window and the checks below must ask about this
    // one.
    HWND hwnd = m_hWnd;
    SendMessage(WM_INITDIALOG, 0, 0);
    if ((dialog.style & WS_VISIBLE) && ::IsWindow(hwnd)) ::ShowWindow(hwnd, SW_SHOW);
    return ::IsWindow(hwnd);
}

BOOL CDialog::InitModalIndirect(const DialogTemplate& dialog, CWnd* parent) {
    indirect_ = dialog;
    has_indirect_ = true;
    // A null parent keeps the one already set.
    if (parent) m_pParentWnd = parent;
    return TRUE;
}

BOOL CDialog::InitModalIndirect(const DialogTemplate& dialog, HWND parent) {
    indirect_ = dialog;
    has_indirect_ = true;
    m_pParentWnd = CWnd::FromHandle(parent);
    modal_parent_ = parent;
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    DialogTemplate dialog;
    if (!FindTemplate(&dialog)) {
        qlog::log(5, "mfc", "dialog template %u not found for a modal run", m_nIDHelp);
        return -1;
    }
    HWND parent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : modal_parent_;
    // The parent's top-level window takes no input until the run ends, however it ends.
    win32::ModalOwner owner(parent);
    // Set before creation so that EndDialog called from OnInitDialog takes the modal branch
    // instead of hiding the window.
    modal_ = true;
    modal_result_ = -1;
    if (!CreateIndirect(dialog, parent)) {
        modal_ = false;
        return -1;
    }
    HWND hwnd = m_hWnd;
    // A modal dialog shows itself (its template need not say WS_VISIBLE), unless its
    // creation already ended it.
    if (!modal_ended_ && ::IsWindow(hwnd) && !::IsWindowVisible(hwnd)) ::ShowWindow(hwnd, SW_SHOWNORMAL);
    int rc = win32::RunModalLoop(hwnd, [this, hwnd] { return modal_ended_ || !::IsWindow(hwnd); });
    modal_ = false;
    // The owner is back before the dialog goes, so the activation returns to it.
    owner.Restore();
    if (::IsWindow(hwnd) && m_hWnd == hwnd) ::DestroyWindow(hwnd);
    // A nonzero rc discards the value given to EndDialog; a window destroyed without EndDialog
    // leaves the -1 set before creation.
    return rc == 0 ? modal_result_ : -1;
}

// Destroys nothing itself: in a modal run it stores the result and sets the flag that DoModal's
// loop tests, and DoModal then destroys the window.
void CDialog::EndDialog(int result) {
    modal_result_ = result;
    if (modal_) {
        modal_ended_ = true;
        // Wakes the loop even when nothing else is queued.
        if (m_hWnd) ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_INITDIALOG:
            if (result) *result = OnInitDialog();
            return TRUE;
        case WM_COMMAND:
            // The id is in the low word; other ids go on to CWnd.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                LOWORD(wParam) == IDOK ? OnOK() : OnCancel();
                if (result) *result = 0;
                return TRUE;
            }
            break;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                wParam == VK_RETURN ? OnOK() : OnCancel();
                if (result) *result = 0;
                return TRUE;
            }
            break;
        case WM_CLOSE:
            // The close command of a dialog is its Cancel.
            OnCancel();
            if (result) *result = 0;
            return TRUE;
        default:
            break;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}
