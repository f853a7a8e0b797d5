/*
 * Runs a dialog in which the user picks a start time, an end time and two video types. Two
 * CDateTimeWnd pickers sit as child windows inside the skin; their values carry the full year and
 * months from 1, and two helpers convert these to and from seconds. When a calendar change puts
 * the times in the wrong order, the other picker is moved by a day, and confirming checks the
 * range again before the dialog closes. CTimeSpanCtrl needs Create first, then takes the preset
 * values, shows the dialog and reads the results.
 */
#include "widgetkit/TimeSpanCtrl.h"

#include <cstring>
#include <new>

#include "DateTimeWnd.h"
#include "skin.h"
#include "widgetkit/InfoCtrl.h"
#include "win32/crt.h"

using widgetkit::Select;

namespace {
const __time64_t kDay = 86400;
// 2,678,400 seconds; a range of exactly this length is still accepted.
const __time64_t kMaxSpan = 31 * kDay;

// Calendar time of a value in the pickers' convention; -1 when it cannot be converted.
__time64_t ToTime(const tm& picked) {
    tm t{};
    CopyPickedTime(picked, t);
    // _mktime64 counts years from 1900 and months from 0, so March 2024 arrives as 2024 and 3 and
    // becomes 124 and 2.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_wday = 0;
    t.tm_yday = 0;
    // Lets the runtime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    return _mktime64(&t);
}

// The reverse of ToTime, giving local time in the pickers' convention. On failure out is not
// touched.
bool FromTime(__time64_t time, tm& out) {
    tm local{};
    if (_localtime64_s(&local, &time) != 0) return false;
    out = local;
    out.tm_year += 1900;
    out.tm_mon += 1;
    return true;
}
}  // namespace

class CTimeSpanWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CTimeSpanWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }

    CDateTimeWnd& Start() { return m_start; }
    CDateTimeWnd& End() { return m_end; }
    // Adds to the tip already shown and does not replace it, so calling it twice shows both texts.
    // Returns false while the tip control is missing.
    bool SetTipMsg(const std::string& text) {
        if (!m_pTipMsg) return false;
        std::string joined = SkinGetText(m_pTipMsg) + text;
        SkinSetText(m_pTipMsg, joined);
        SkinSetText2(m_pTipMsg, joined);
        return true;
    }
    // Bit 0 drives CKPlan and bit 2 drives CKAlarm, so 5 ticks both. Other bits are kept and come
    // back through VideoType: with mask 7, unticking CKPlan leaves 6.
    bool SetVideoType(unsigned int mask) {
        if (!m_pCkPlan || !m_pCkAlarm) return false;
        m_mask = mask;
        SkinSetCheck(m_pCkPlan, (mask & 1) ? 1 : 0);
        SkinSetCheck(m_pCkAlarm, (mask & 4) ? 1 : 0);
        return true;
    }
    unsigned int VideoType() const { return m_mask; }

  private:
    void Load();
    void CreatePart(CDateTimeWnd& part, IDUIControlBase* host);
    void OnConfirm();
    LRESULT OnCalendarChange(IDUIControlBase* calendar);

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pHostStart = nullptr;
    IDUIControlBase* m_pHostEnd = nullptr;
    CDateTimeWnd m_start;
    CDateTimeWnd m_end;
    IDUIControlBase* m_pBtnConfirm = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    IDUIControlBase* m_pTipMsg = nullptr;
    IDUIControlBase* m_pCkPlan = nullptr;
    IDUIControlBase* m_pCkAlarm = nullptr;
    unsigned int m_mask = 0;
};

// Creates a picker over the rectangle of its host control and attaches it there. Without a
// position object no picker is created.
void CTimeSpanWnd::CreatePart(CDateTimeWnd& part, IDUIControlBase* host) {
    IDUIPosition* pos = nullptr;
    if (FAILED(Select(host)->GetPosObject(&pos)) || !pos) return;
    RECT rc{static_cast<LONG>(pos->GetLeft()), static_cast<LONG>(pos->GetTop()),
            static_cast<LONG>(pos->GetRight()), static_cast<LONG>(pos->GetBottom())};
    if (part.Create(GetHWND(), "", WS_CHILD | WS_VISIBLE, 0, rc)) SkinAttachChildWnd(host, part.GetHWND());
}

void CTimeSpanWnd::Load() {
    m_pSkin = widgetkit::OpenModuleSkin(kDateTimeDui, kDateTimeSkn);
    if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUITimeSpan", GetHWND());
    if (!m_pDirectUI) return;
    m_pHostStart = SkinFindControl(true, m_pDirectUI, "HWDStart");
    m_pHostEnd = SkinFindControl(true, m_pDirectUI, "HWDEnd");
    m_pBtnConfirm = SkinFindControl(true, m_pDirectUI, "BTNConfirm");
    m_pBtnClose = SkinFindControl(true, m_pDirectUI, "BTNClose");
    m_pTipMsg = SkinFindControl(true, m_pDirectUI, "STATipMsg");
    m_pCkPlan = SkinFindControl(true, m_pDirectUI, "CKPlan");
    m_pCkAlarm = SkinFindControl(true, m_pDirectUI, "CKAlarm");
    if (!m_pHostStart || !m_pHostEnd) return;
    // Both positions are tested before either picker is created, so a host without one does not
    // leave the dialog with a single picker.
    IDUIPosition* a = nullptr;
    IDUIPosition* b = nullptr;
    if (FAILED(Select(m_pHostStart)->GetPosObject(&a)) || !a) return;
    if (FAILED(Select(m_pHostEnd)->GetPosObject(&b)) || !b) return;
    CreatePart(m_start, m_pHostStart);
    CreatePart(m_end, m_pHostEnd);
}

void CTimeSpanWnd::OnConfirm() {
    m_start.GetDateTime();
    m_end.GetDateTime();
    // The picked values are read after GetDateTime has run on both pickers, in the same order as
    // in OnCalendarChange.
    __time64_t start = ToTime(m_start.Picked());
    __time64_t end = ToTime(m_end.Picked());
    // Equal times are refused as well. An end that cannot be converted is -1, which is never later
    // than the start, so it ends up here too.
    if (end <= start) {
        InfoCtrlShow(GetHWND(), INFO_DLG_TIP, "搜索结束时间必须晚于开始时间。");
    } else if (end - start > kMaxSpan) {
        InfoCtrlShow(GetHWND(), INFO_DLG_TIP, "搜索录像时间不能超过31天。");
    } else {
        // Only a valid range closes the dialog; after either message it stays open for another
        // try.
        Close(1);
    }
}

LRESULT CTimeSpanWnd::OnCalendarChange(IDUIControlBase* calendar) {
    // The comparison needs both calendars, so a change that arrives before both exist is ignored.
    if (!m_start.Calendar() || !m_end.Calendar()) return 0;
    m_start.GetDateTime();
    m_end.GetDateTime();
    __time64_t start = ToTime(m_start.Picked());
    __time64_t end = ToTime(m_end.Picked());
    // Left in, -1 would be compared as if it were a real time.
    if (start == -1 || end == -1) return 0;
    tm shown{};
    // The picker just changed keeps its value and the other one gives way. Setting the start to 10
    // March 08:00 with the end on 8 March moves the end 86,400 seconds past the start, normally 11
    // March 08:00. A further change message then finds the order right.
    if (calendar == m_start.Calendar() && start > end) {
        if (FromTime(start + kDay, shown)) m_end.SetDateTime(shown);
    } else if (calendar == m_end.Calendar() && end < start) {
        if (FromTime(end - kDay, shown)) m_start.SetDateTime(shown);
    }
    return 0;
}

LRESULT CTimeSpanWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    switch (uMsg) {
        case WM_CREATE:
            Load();
            break;
        case WM_DESTROY:
            // The pickers are members of this object, but their windows are closed together with
            // the dialog.
            m_start.DestroyWindow();
            m_end.DestroyWindow();
            break;
        case WM_DUI_CALENDARCHANGE:
            if (!control) return 0;
            OnCalendarChange(control);
            break;
        case WM_DUI_LBUTTONUP:
            if (!control) break;
            if (control == m_pBtnClose) {
                Close(2);
            } else if (control == m_pCkPlan) {
                // Only the bit of the clicked box changes: from 4, ticking CKPlan gives 5, and
                // unticking it gives 4 again.
                m_mask = SkinGetCheck(m_pCkPlan) == 1 ? (m_mask | 1u) : (m_mask & ~1u);
            } else if (control == m_pCkAlarm) {
                m_mask = SkinGetCheck(m_pCkAlarm) == 1 ? (m_mask | 4u) : (m_mask & ~4u);
            } else if (control == m_pBtnConfirm) {
                OnConfirm();
            }
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

CTimeSpanCtrl::CTimeSpanCtrl() = default;
// Just drops the pointer; the dialog object is deleted in DestroyWindow.
CTimeSpanCtrl::~CTimeSpanCtrl() {
    m_pWnd = nullptr;
}

HWND CTimeSpanCtrl::Create(HWND parent) {
    // A second call returns the existing window and ignores the new parent.
    if (m_pWnd) return m_pWnd->GetHWND();
    m_pWnd = new (std::nothrow) CTimeSpanWnd();
    if (!m_pWnd) return nullptr;
    RECT empty{0, 0, 0, 0};
    return m_pWnd->Create(parent, "", WS_POPUP | WS_VISIBLE, 0, empty);
}

void CTimeSpanCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

// Returns 0 when there is no dialog, which differs from the codes passed to Close: 1 for confirm
// and 2 for the close button.
int CTimeSpanCtrl::ShowWindow() {
    if (!m_pWnd) return 0;
    return static_cast<int>(m_pWnd->ShowModal());
}

// Expects the full year and months from 1, the form in which FromTime hands values to the same
// picker method.
bool CTimeSpanCtrl::SetStartDateTime(tm t) {
    return m_pWnd && m_pWnd->Start().SetDateTime(t);
}

bool CTimeSpanCtrl::SetEndDateTime(tm t) {
    return m_pWnd && m_pWnd->End().SetDateTime(t);
}

// Leaves t as it was when there is no dialog. Otherwise the value keeps the full year and months
// from 1.
void CTimeSpanCtrl::GetStartDateTime(tm& t) {
    if (m_pWnd) CopyPickedTime(m_pWnd->Start().Picked(), t);
}

void CTimeSpanCtrl::GetEndDateTime(tm& t) {
    if (m_pWnd) CopyPickedTime(m_pWnd->End().Picked(), t);
}

bool CTimeSpanCtrl::SetTipMsg(std::string text) {
    return m_pWnd && m_pWnd->SetTipMsg(text);
}

bool CTimeSpanCtrl::SetVideoType(unsigned int mask) {
    return m_pWnd && m_pWnd->SetVideoType(mask);
}

// Clicks change the mask at once, so it also reflects changes made before the dialog was left with
// the close button.
bool CTimeSpanCtrl::GetVideoType(unsigned int& mask) {
    if (!m_pWnd) return false;
    mask = m_pWnd->VideoType();
    return true;
}
