/*
 * Provides a small number box with up and down buttons and a minimum and maximum. Creating the
 * window loads the skin and shows the starting value; from then on button clicks and edit changes
 * arrive as messages and update the stored number. The buttons step from the text on display, not
 * from the stored number. The outer control passes its limits to the window at creation and
 * afterwards just forwards calls.
 */
#include "widgetkit/NumbericCtrl.h"

#include <cstdlib>
#include <new>

#include "plainwin/wndbase.h"
#include "skin.h"
#include "widgetkit/WidgetKit.h"
#include "win32/crt.h"

class CNumbericWnd : public CWndBase {
  public:
    CNumbericWnd(int value, int maximum, int minimum) : m_nValue(value), m_nMax(maximum), m_nMin(minimum) {}
    LPCSTR GetWindowClassName() const override { return "CNumbericWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }
    int GetValue() const { return m_nValue; }
    // A value outside the range is ignored, not clamped, and the old number stays.
    void SetValue(int value) {
        if (value >= m_nMin && value <= m_nMax) m_nValue = value;
    }

  private:
    void Load();
    void Step(bool up);
    void OnEditChange();

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pBtnUp = nullptr;
    IDUIControlBase* m_pBtnDown = nullptr;
    IDUIControlBase* m_pEdit = nullptr;
    int m_nValue;
    int m_nMax;
    int m_nMin;
};

void CNumbericWnd::Load() {
    m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\Numberic\\NumbericSkin.dui",
                                        "skin\\public\\Numberic\\NumbericSkin.skn");
    if (!m_pSkin) return;
    m_pDirectUI = SkinCreateDirectUI(m_pSkin, "Numberic", GetHWND());
    if (!m_pDirectUI) return;
    m_pEdit = SkinFindControl(true, m_pDirectUI, "editNum");
    if (m_pEdit) {
        char text[10];
        // Pads to two digits, so 7 is shown as "07". A number too long for the buffer is cut short
        // and still terminated.
        StringCchPrintfA(text, sizeof text, "%02d", m_nValue);
        SkinSetText2(m_pEdit, text);
    }
    m_pBtnUp = SkinFindControl(true, m_pDirectUI, "btnUp");
    m_pBtnDown = SkinFindControl(true, m_pDirectUI, "btnDown");
}

// An empty edit is left alone. With a range of 0 to 23 and "45" shown, the text is clamped to 23:
// up stays at 23 and down gives 22.
void CNumbericWnd::Step(bool up) {
    if (!m_pEdit) return;
    std::string text = SkinGetEditText(m_pEdit);
    if (text.empty()) return;
    // The shown text may hold a number outside the range (typed, or an unchecked first
    // digit); the step starts from it clamped, so the value never leaves the range.
    int value = std::atoi(text.c_str());
    if (value < m_nMin) value = m_nMin;
    if (value > m_nMax) value = m_nMax;
    if (up && value < m_nMax) ++value;
    if (!up && value > m_nMin) --value;
    m_nValue = value;
    SkinSetText2(m_pEdit, IntToText(m_nValue));
}

// Uses the caret position to tell how far typing has got. After the first digit the number is
// stored as it is, since a second digit may follow; after the second it is clamped and rewritten.
// With a range of 0 to 23, typing "45" stores 4, then 23. At other caret positions the stored
// number does not change.
void CNumbericWnd::OnEditChange() {
    auto* edit = DUICast<IDUIEditCtrl>(widgetkit::Select(m_pEdit));
    if (!edit) return;
    long position = 0;
    edit->GetCaretPos(&position);
    widgetkit::Select(m_pEdit);
    // Collapses the selection to the caret.
    edit->SetSel(position, position, 0);
    int number = std::atoi(SkinGetEditText(m_pEdit).c_str());
    if (position == 1) {
        m_nValue = number;
    } else if (position == 2) {
        if (number < m_nMin) number = m_nMin;
        if (number > m_nMax) number = m_nMax;
        char text[10];
        StringCchPrintfA(text, sizeof text, "%02d", number);
        SkinSetText2(m_pEdit, text);
        m_nValue = number;
    }
}

LRESULT CNumbericWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (uMsg == WM_CREATE) {
        Load();
    } else if (uMsg == WM_DUI_LBUTTONUP && control) {
        if (control == m_pBtnUp) Step(true);
        if (control == m_pBtnDown) Step(false);
    } else if (uMsg == WM_DUI_EDITCHANGE && control && control == m_pEdit) {
        OnEditChange();
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

CNumbericCtrl::CNumbericCtrl(long minimum, long maximum, long value)
    : m_nMin(minimum), m_nMax(maximum), m_nValue(value) {}

// Frees nothing: the owner must call DestroyWindow first, as that is where the window object is
// deleted.
CNumbericCtrl::~CNumbericCtrl() {
    m_pWnd = nullptr;
}

// A second call returns the existing handle and ignores later changes to the limits.
HWND CNumbericCtrl::Create(HWND parent) {
    if (m_pWnd) return m_pWnd->GetHWND();
    m_pWnd = new (std::nothrow)
        CNumbericWnd(static_cast<int>(m_nValue), static_cast<int>(m_nMax), static_cast<int>(m_nMin));
    if (!m_pWnd) return nullptr;
    RECT empty{0, 0, 0, 0};
    return m_pWnd->Create(parent, "", WS_CHILD | WS_VISIBLE, 0, empty);
}

void CNumbericCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

// Gives 0 without a window, so read the value before DestroyWindow.
int CNumbericCtrl::GetValue() {
    return m_pWnd ? m_pWnd->GetValue() : 0;
}

void CNumbericCtrl::SetValue(int value) {
    if (m_pWnd) m_pWnd->SetValue(value);
}
