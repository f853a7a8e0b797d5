// The information box windows behind CInfoCtrl.
#pragma once

#include <string>

#include "plainwin/wndbase.h"
#include "velum/Velum.h"
#include "widgetkit/InfoCtrl.h"

// The plain message box and the base of the boxes with extra controls. The setters must run before
// the window is created, because Initialize reads their values on WM_CREATE. Subclasses change the
// layout, title and icon through the virtual getters and leave Initialize as it is. The control
// and image pointers are null until then and are never deleted here.
class CInfoWnd : public CWndBase {
  public:
    CInfoWnd() = default;
    ~CInfoWnd() override = default;
    LPCSTR GetWindowClassName() const override { return "CInfoWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    // Names the surface Initialize opens in the shared skin. A subclass layout must keep the same
    // control names, such as STATitle and BTNConfirm, for the base lookups to find them.
    virtual std::string GetDuiName() const { return "DUIInfo"; }
    virtual std::string GetTitleText() const;
    virtual std::string GetMessageText() const;
    virtual IDUIImageBase* GetTypeImage() const;
    // Does nothing here, and CInfoWnd's own HandleMessage does not call it; the subclasses call it
    // for each button release after the base has handled the same click.
    virtual void OnCtrlClick(IDUIControlBase*) {}

    void SetType(INFO_DIALOG_TYPE type) { m_type = type; }
    INFO_DIALOG_TYPE GetType() const { return m_type; }
    void SetMessage(const std::string& message) { m_message = message; }
    void SetSecondsLeft(int seconds) { m_nSecondsLeft = seconds; }

  protected:
    // Builds the box on WM_CREATE; false when it has no surface (the box then closes).
    bool Initialize();
    void OnTimer();
    void OnClick(IDUIControlBase* control);

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    int m_nSecondsLeft = 0;
    IDUIControlBase* m_pTitle = nullptr;
    IDUIControlBase* m_pIcon = nullptr;
    IDUIControlBase* m_pDescription = nullptr;
    INFO_DIALOG_TYPE m_type = INFO_DLG_ERROR;
    std::string m_message;
    IDUIImageBase* m_pImgError = nullptr;
    IDUIImageBase* m_pImgConfirm = nullptr;
    IDUIImageBase* m_pImgAlarm = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    IDUIControlBase* m_pBtnConfirm = nullptr;
    IDUIControlBase* m_pBtnCancel = nullptr;
    IDUIControlBase* m_pBtnConfirmClose = nullptr;
    std::string m_cancelCaption;
};

// Type 4: a confirmation with a do-not-show-again box.
class CInfoWndWithShowCheck : public CInfoWnd {
  public:
    LPCSTR GetWindowClassName() const override { return "CInfoWndWithShowCheck"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    std::string GetDuiName() const override { return "DUIInfoWithShowCheck"; }
    std::string GetTitleText() const override;
    std::string GetMessageText() const override;
    IDUIImageBase* GetTypeImage() const override { return m_pImgConfirm; }
    void OnCtrlClick(IDUIControlBase* control) override;
    bool IsNoShowAgain() const { return m_bNoShowAgain; }

  private:
    IDUIControlBase* m_pCkShow = nullptr;
    // Stays false unless the user clicks the check box, even if the skin shows it checked from the
    // start.
    bool m_bNoShowAgain = false;
};

// Type 6: a confirmation with a check box and its own text.
class CInfoWndWithCheck : public CInfoWnd {
  public:
    LPCSTR GetWindowClassName() const override { return "CInfoWndWithCheck"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    std::string GetDuiName() const override { return "DUIInfoWithCheck"; }
    std::string GetTitleText() const override;
    std::string GetMessageText() const override;
    IDUIImageBase* GetTypeImage() const override { return m_pImgConfirm; }
    void OnCtrlClick(IDUIControlBase* control) override;
    void SetCheckText(const std::string& text) { m_checkText = text; }
    // Sets the starting state before Create; later the same member takes the user's clicks, so
    // IsChecked without any click returns the value given here.
    void SetChecked(bool checked) { m_bChecked = checked; }
    bool IsChecked() const { return m_bChecked; }

  private:
    IDUIControlBase* m_pCkInfo = nullptr;
    // Separate from the check box: m_checkText goes into this control, not into a caption of
    // CKInfo.
    IDUIControlBase* m_pStaInfo = nullptr;
    bool m_bChecked = false;
    std::string m_checkText;
};

// Type 7: an error box with a foldable detail text.
class CInfoWndWithDetail : public CInfoWnd {
  public:
    LPCSTR GetWindowClassName() const override { return "CInfoWndWithDetail"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    std::string GetDuiName() const override { return "DUIInfoWithDetail"; }
    std::string GetTitleText() const override;
    std::string GetMessageText() const override;
    IDUIImageBase* GetTypeImage() const override { return m_pImgError; }
    void OnCtrlClick(IDUIControlBase* control) override;
    // Takes effect only before Create, since the text is put into the edit once, on WM_CREATE.
    void SetDetail(const std::string& detail) { m_detail = detail; }

  private:
    // Its checked state stands for unfolded; a click on it shows or hides m_pEditDetail and
    // resizes the window.
    IDUIControlBase* m_pChkFold = nullptr;
    IDUIControlBase* m_pEditDetail = nullptr;
    std::string m_detail;
};
