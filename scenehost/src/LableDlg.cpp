/*
 * Runs the dialog that collects a label's level and description and hands them on as a heap
 * record. The constructor registers the template, OnCreate builds the skin's controls and centres
 * the window, and each button-up message from the skin is matched by control pointer to closing,
 * submitting or choosing a level. Submitting fills the record and posts it to the main dialog,
 * which then owns it. Controls that were not found stay null, and the handlers check for that
 * before using them.
 */
#include "LableDlg.h"

#include <memory>
#include <new>
#include <string>

#include "SkinAccess.h"
#include "win32/codepage.h"

namespace {

void RegisterTemplate() {
    DialogTemplate lable;
    lable.style = WS_POPUP | WS_SYSMENU;
    lable.cx = 316;
    lable.cy = 183;
    AfxGetModuleState()->AddDialog(IDD_LABLE_DIALOG, lable);
}

}  // namespace

std::string CutAnsiText(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::wstring wide = win32::AnsiToWide(text);
    std::string cut;
    // Characters are converted back one at a time and added only whole, so three two-byte
    // characters cut to 5 bytes give 4. The first one that does not fit ends the loop, which keeps
    // the result a prefix of the text.
    for (wchar_t c : wide) {
        std::string one = win32::WideToAnsi(std::wstring(1, c));
        if (cut.size() + one.size() > maxBytes) break;
        cut += one;
    }
    return cut;
}

CLableDlg::CLableDlg(CWnd* owner, IDUIRes* skin, const char* cameraCode, int64_t tagTimeSeconds,
                     HWND mainDialog)
    : CDialog(IDD_LABLE_DIALOG, owner),
      m_pOwner(owner),
      m_pSkin(skin),
      m_strCameraCode(cameraCode ? cameraCode : ""),
      m_nTagTime(tagTimeSeconds),
      m_hMainDialog(mainDialog) {
    // Done here so that the template is known before the dialog's window is created.
    RegisterTemplate();
}

BOOL CLableDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_DUI_LBUTTONUP) {
        *result = OnDUILButtonUp(wParam, lParam);
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

int CLableDlg::OnCreate(LPCREATESTRUCT create) {
    if (CDialog::OnCreate(create) == -1) return -1;
    InitControls();
    // The window is named by the title it shows, so a desktop that lists windows (a window
    // manager's window list or task switcher) names it as the person sees it.
    std::wstring title;
    AnsiToWide(title, skinaccess::LanText("LAN_ZEB_ALL_TIP_ADDLABEL").c_str());
    ::SetWindowTextW(m_hWnd, title.c_str());
    // Centred on the parent.
    HWND parent = ::GetParent(m_hWnd);
    if (parent) {
        RECT outer{}, own{};
        ::GetWindowRect(parent, &outer);
        GetWindowRect(&own);
        int width = own.right - own.left, height = own.bottom - own.top;
        // A parent reaching from 100 to 900 and a dialog 300 wide give a left edge of 100 + (800 -
        // 300) / 2 = 350.
        MoveWindow(outer.left + (outer.right - outer.left - width) / 2,
                   outer.top + (outer.bottom - outer.top - height) / 2, width, height);
    }
    return 0;
}

void CLableDlg::InitControls() {
    using namespace skinaccess;
    m_pDirectUI = BuildSurface(m_pSkin, "Lable", m_hWnd);
    // Each step needs every control before it.
    if (!(m_pCancel = FindControl(m_pDirectUI, "ButtonCancel"))) return;
    SetKeyText(m_pCancel, "LAN_ZEB_ALL_TXT_CANCEL");
    if (!(m_pSure = FindControl(m_pDirectUI, "ButtonSure"))) return;
    SetKeyText(m_pSure, "LAN_ZEB_ALL_TIP_SURE");
    if (!(m_pDescription = FindControl(m_pDirectUI, "EditDescription"))) return;
    if (!(m_pGreen = FindControl(m_pDirectUI, "CheckBoxGreen"))) return;
    SetKeyToolTip(m_pGreen, "LAN_ZEB_PREVIEW_LOADSKIN_LOW");
    // Matches m_nLevel, which starts at 1, so submitting without a click on a level sends the one
    // shown.
    SetCheck(m_pGreen, true);
    if (!(m_pYellow = FindControl(m_pDirectUI, "CheckBoxYellow"))) return;
    SetKeyToolTip(m_pYellow, "LAN_ZEB_PREVIEW_TXT_MIDLEVEL");
    if (!(m_pRed = FindControl(m_pDirectUI, "CheckBoxRed"))) return;
    SetKeyToolTip(m_pRed, "LAN_ZEB_PREVIEW_LOADSKIN_HIGH");
    if (!(m_pClose = FindControl(m_pDirectUI, "ButtonClose"))) return;
    IDUIControlBase* title = FindControl(m_pDirectUI, "Lable");
    if (!title) return;
    SetKeyText(title, "LAN_ZEB_ALL_TIP_ADDLABEL");
    IDUIControlBase* type = FindControl(m_pDirectUI, "StaticModle");
    if (!type) return;
    SetKeyText(type, "LAN_ZEB_ZEBPREVIEW_TIP_LABLE_TYPE");
    IDUIControlBase* description = FindControl(m_pDirectUI, "StaticDescription");
    if (!description) return;
    SetKeyText(description, "LAN_ZEB_ZEBPREVIEW_TIP_TAG_DESCRIPTION");
    SetKeyDefaultText(m_pDescription, "LAN_PTZ_SET_LABLE_TIP");
}

LRESULT CLableDlg::OnDUILButtonUp(WPARAM wParam, LPARAM) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    // A null pointer would otherwise equal a member whose control was never found.
    if (!control) return 0;
    if (control == m_pCancel || control == m_pClose) {
        OnCancel();
    } else if (control == m_pSure) {
        SubmitLabel();
    } else if (control == m_pGreen || control == m_pYellow || control == m_pRed) {
        m_nLevel = control == m_pGreen ? 1 : control == m_pYellow ? 2 : 3;
        SelectLevel(m_nLevel);
    }
    return 1;
}

// Clears the boxes of the other two levels; the box of `level` itself is not touched.
void CLableDlg::SelectLevel(int level) {
    if (!m_pGreen || !m_pYellow || !m_pRed) return;
    if (level != 1) skinaccess::SetCheck(m_pGreen, false);
    if (level != 2) skinaccess::SetCheck(m_pYellow, false);
    if (level != 3) skinaccess::SetCheck(m_pRed, false);
}

void CLableDlg::OnOK() {
    // An empty description gives 0, so the base class does not close the dialog and the user can
    // go on typing.
    if (SubmitLabel()) CDialog::OnOK();
}

int CLableDlg::SubmitLabel() {
    if (!m_pDescription || !m_pOwner) return 0;
    auto record = std::make_unique<VideoTagRecord>();
    // Seconds become milliseconds: 1700000000 is sent as 1700000000000.
    record->tagTime = m_nTagTime * 1000;
    record->tagLevel = m_nLevel;
    if (skinaccess::GetTextLength(m_pDescription) == 0) {
        auto* tip = new (std::nothrow) std::string(skinaccess::LanText("LAN_ZEB_INPUT_LABLE_DESCRIPTION"));
        // Once the post succeeds the string belongs to the receiver, so it is deleted here only
        // when the post fails.
        if (tip && !m_pOwner->PostMessage(WM_SHOW_TIP_TEXT, TIP_TEXT_LABEL_DESCRIPTION,
                                          reinterpret_cast<LPARAM>(tip)))
            delete tip;
        return 0;
    }
    // The limit is one byte below the field's size, which leaves room for a terminating zero.
    CopyField(record->remarks,
              CutAnsiText(skinaccess::GetAnsiText(m_pDescription), sizeof record->remarks - 1));
    CopyField(record->cameraCode, CutAnsiText(m_strCameraCode, sizeof record->cameraCode - 1));
    EndDialog(1);
    HWND mainDialog = m_hMainDialog      ? m_hMainDialog
                      : m_pOwner->m_hWnd ? ::GetParent(m_pOwner->m_hWnd)
                                         : nullptr;
    if (mainDialog && ::IsWindow(mainDialog)) {
        if (::PostMessage(mainDialog, WM_INSERT_LABEL, reinterpret_cast<WPARAM>(record.get()), 0)) {
            // From here the receiver owns the record; where nothing was posted, the unique_ptr
            // frees it on return.
            record.release();
            return 1;
        }
    }
    return 0;
}
