// CPlayTipWnd: the overlay a play cell shows in place of its video: one line of text and a
// replay and a close button, on its own skin "skin\public\PlayTipWnd". Clicks on the buttons
// reach the cell as 11024 (replay) and 11025 (close); other clicks as the cell's mouse
// messages. UI thread only.
#pragma once

#include <string>

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

enum : UINT { PWM_TIP_REPLAY = 11024, PWM_TIP_CLOSE = 11025 };

class CPlayTipWnd : public CWndBase {
  public:
    CPlayTipWnd() = default;
    ~CPlayTipWnd() override;
    LPCSTR GetWindowClassName() const override { return "CPlayTipWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    // A hidden child of `parent`, on top of its siblings; false for a null parent or failure.
    bool Create(HWND parent);
    void SetTipText(const char* text);
    const std::string& GetTipText() const { return m_text; }
    void ShowReplayBtn(bool show);
    void ShowCloseBtn(bool show);
    // Covers the parent's whole client area.
    void FillParent();

  private:
    void LoadSkin();

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pTipInfo = nullptr;
    IDUIControlBase* m_pBtnReplay = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    std::string m_text;
};
