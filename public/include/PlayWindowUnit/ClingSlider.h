// CClingSlider: the pop-up volume slider that clings to a toolbar button carrying a value
// (the sound button). Its own skin "skin\Preview\SkinPreview.dui" + "Preview.skn", surface
// "DUISoundBar", slider "SoundBar" (0-100). Releasing the mouse on it reports the position
// to the button manager. It hides itself 1 ms after the pointer leaves it, 1000 ms after it
// loses the focus, or when its owner's 200 ms timer runs out. UI thread only.
#pragma once

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

class CToolBtnMgr;

class CClingSlider : public CWndBase {
  public:
    CClingSlider() = default;
    ~CClingSlider() override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    // Creates the (hidden) window and its skin when missing, then binds the button. True
    // when the window existed before the call.
    bool Bind(int id, int linkId, CToolBtnMgr* mgr);
    // Places the slider with its bottom edge on y (with the offset: 20 px left, 50 px lower)
    // and shows it; a visible slider is not moved.
    void ShowAt(int x, int y, bool offset);
    bool SetPos(int value);
    void StartHideTimer(int ms) { SetTimer(1, static_cast<UINT>(ms)); }
    void StopHideTimer() { KillTimer(1); }

    int BoundId() const { return m_id; }
    int BoundLinkId() const { return m_linkId; }
    IDUIControlBase* Slider() const { return m_pSlider; }

  private:
    void LoadSkin();
    LRESULT OnSliderLButtonUp(IDUIControlBase* control);

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pSlider = nullptr;
    CToolBtnMgr* m_pMgr = nullptr;
    int m_id = 0x7FFFFFFF;
    int m_linkId = 0x7FFFFFFF;
    bool m_trackNextMove = false;
    RECT m_size{};
};
