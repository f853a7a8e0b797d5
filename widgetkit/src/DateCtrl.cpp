/*
 * Implements the time field, the calendar with a time field, and the modal dialog for picking one
 * date and time, each as a window with a thin control class or host around it. CDateTimeWnd hosts
 * the time field as a child, and CTimeSingleWnd hosts CDateTimeWnd. Edit and button messages
 * update three stored numbers for hour, minute and second; a confirm copies these and the
 * calendar's date into a stored pick, which the caller reads afterwards. The control classes
 * create their window object once and free it only in DestroyWindow.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "DateTimeWnd.h"
#include "skin.h"
#include "win32/crt.h"

using widgetkit::Select;

// One skin holds the layouts of all three windows here; each opens it for itself and closes it in
// its own OnFinalMessage.
const char kDateTimeDui[] = "skin\\public\\DateTime\\DateTimeSkin.dui";
const char kDateTimeSkn[] = "skin\\public\\DateTime\\DateTimeSkin.skn";

namespace {
const char* const kEditCaptions[3] = {"EDTHour", "EDTMinute", "EDTSecond"};
// The highest hour, minute and second, indexed like kEditCaptions and the stored fields.
const int kFieldMax[3] = {23, 59, 59};

std::string TwoDigits(int value) {
    char text[16];
    StringCchPrintfA(text, sizeof text, "%02d", value);
    return text;
}

// Hours, minutes and seconds of a time are set only within their ranges.
bool InRange(int index, int value) {
    return value >= 0 && value <= kFieldMax[index];
}
}  // namespace

// Copies six members only; the weekday, day of year and daylight flag of `to` keep what the caller
// had there.
void CopyPickedTime(const tm& from, tm& to) {
    to.tm_sec = from.tm_sec;
    to.tm_min = from.tm_min;
    to.tm_hour = from.tm_hour;
    to.tm_mday = from.tm_mday;
    to.tm_mon = from.tm_mon;
    to.tm_year = from.tm_year;
}

// ---- CHMSWnd ----

void CHMSWnd::Load() {
    m_pSkin = widgetkit::OpenModuleSkin(kDateTimeDui, kDateTimeSkn);
    if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUIHMS", GetHWND());
    if (m_pDirectUI) {
        for (int i = 0; i < 3; ++i) {
            m_pEdits[i] = SkinFindControl(true, m_pDirectUI, kEditCaptions[i]);
            if (m_pEdits[i]) SkinInitEdit(m_pEdits[i]);
        }
        m_pBtnUp = SkinFindControl(true, m_pDirectUI, "BTNUp");
        m_pBtnDown = SkinFindControl(true, m_pDirectUI, "BTNDown");
    }
    // The field starts at the current local time. A part whose edit is missing from the skin is
    // skipped and its stored value is not set here.
    __time64_t now = _time64(nullptr);
    tm local{};
    if (_localtime64_s(&local, &now) != 0) return;
    const int values[3] = {local.tm_hour, local.tm_min, local.tm_sec};
    for (int i = 0; i < 3; ++i) {
        if (!m_pEdits[i]) continue;
        SkinSetText2(m_pEdits[i], TwoDigits(values[i]));
        m_fields[i] = values[i];
    }
}

// Returns -1 for null as well, so a missing edit never matches a message without a control.
int CHMSWnd::IndexOf(IDUIControlBase* edit) const {
    for (int i = 0; i < 3; ++i)
        if (edit && edit == m_pEdits[i]) return i;
    return -1;
}

void CHMSWnd::SelectToCaret(IDUIControlBase* edit) {
    auto* e = DUICast<IDUIEditCtrl>(Select(edit));
    if (!e) return;
    long caret = 0;
    e->GetCaretPos(&caret);
    SkinSetEditSel(edit, 0, static_cast<int>(caret));
}

// Uses the caret position to tell how many digits have been typed. At 1 the digit is stored as it
// is; at 2 the value is clamped, rewritten with two digits and stored, so "75" minutes become
// "59". At any other position the stored value stays.
void CHMSWnd::OnEditChange(int index) {
    IDUIControlBase* edit = m_pEdits[index];
    auto* e = DUICast<IDUIEditCtrl>(Select(edit));
    if (!e) return;
    long caret = 0;
    e->GetCaretPos(&caret);
    SkinSetEditSel(edit, static_cast<int>(caret), static_cast<int>(caret));
    int value = std::atoi(SkinGetEditText(edit).c_str());
    if (caret == 1) {
        m_fields[index] = value;
    } else if (caret == 2) {
        if (value < 0) value = 0;
        if (value > kFieldMax[index]) value = kFieldMax[index];
        SkinSetText2(edit, TwoDigits(value));
        m_fields[index] = value;
    }
}

// Steps the edit that had the focus last, and does nothing until one has had it. It works from the
// shown text and leaves the limits to OnEditChange: with the caret at 2, 59 minutes plus 1 gives
// "60" and is set back to 59, and 0 minus 1 gives "-1" and becomes 0. Nothing wraps or carries
// into the next field.
void CHMSWnd::Step(int delta) {
    if (!m_pEdits[0] || !m_pEdits[1] || !m_pEdits[2] || !m_pRemembered) return;
    int index = IndexOf(m_pRemembered);
    if (auto* e = DUICast<IDUIEditCtrl>(Select(m_pRemembered))) e->SetFocus();
    SelectToCaret(m_pRemembered);
    std::string text = SkinGetEditText(m_pRemembered);
    if (text.empty()) return;
    int value = std::atoi(text.c_str()) + delta;
    SkinSetText2(m_pRemembered, TwoDigits(value));
    OnEditChange(index);
}

// Unlike typing, a value out of range is ignored, not clamped: hour 24 leaves the old hour. The
// number is stored even without an edit to show it.
void CHMSWnd::SetField(int index, int value) {
    if (!InRange(index, value)) return;
    m_fields[index] = value;
    if (m_pEdits[index]) SkinSetText2(m_pEdits[index], TwoDigits(value));
}

void CHMSWnd::EnableControls(bool enable) {
    for (IDUIControlBase* c : {m_pEdits[0], m_pEdits[1], m_pEdits[2], m_pBtnUp, m_pBtnDown})
        if (c) SkinSetEnable(c, enable);
}

LRESULT CHMSWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    switch (uMsg) {
        case WM_CREATE:
            Load();
            break;
        case WM_DUI_EDITSETFOCUS:
            // Remembered because clicking an up or down button does not itself say which edit to
            // step.
            if (IndexOf(control) >= 0) m_pRemembered = control;
            break;
        case WM_DUI_EDITCHANGE:
            if (IndexOf(control) >= 0) OnEditChange(IndexOf(control));
            break;
        case WM_DUI_EDITKILLFOCUS:
            if (IndexOf(control) >= 0) {
                // Completes a field left after one digit: "7" becomes "07", and an empty text
                // becomes "00".
                SkinSetText2(control, TwoDigits(std::atoi(SkinGetEditText(control).c_str())));
                OnEditChange(IndexOf(control));
            }
            break;
        case WM_DUI_LBUTTONUP:
            if (control && control == m_pBtnUp) {
                Step(1);
            } else if (control && control == m_pBtnDown) {
                Step(-1);
            } else if (IndexOf(control) >= 0) {
                SelectToCaret(control);
            }
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CHMSWnd::OnFinalMessage(HWND) {
    if (m_pSkin) m_pSkin->CloseSkin();
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
}

// ---- CDateTimeWnd ----

CDateTimeWnd::CDateTimeWnd() {
    std::memset(&m_picked, 0, sizeof m_picked);
}

// Takes a fresh pick from the calendar and the time field. The calendar's year and month are
// stored unchanged, without the offsets the C library uses for tm, so the result must not go to
// mktime as it is. Without a calendar the earlier pick is kept.
bool CDateTimeWnd::GetDateTime() {
    auto* calendar = DUICast<IDUICalendar>(Select(m_pCalendar));
    if (!calendar) return false;
    std::memset(&m_picked, 0, sizeof m_picked);
    long year = 0, month = 0, day = 0;
    calendar->GetDate(&year, &month, &day);
    m_picked.tm_year = static_cast<int>(year);
    m_picked.tm_mon = static_cast<int>(month);
    m_picked.tm_mday = static_cast<int>(day);
    m_picked.tm_hour = m_hms.GetHour();
    m_picked.tm_min = m_hms.GetMinute();
    m_picked.tm_sec = m_hms.GetSecond();
    return true;
}

// Changes only what is shown; the pick follows at the next GetDateTime. Time parts are checked one
// by one, so an hour of 24 is skipped while minute and second are still set, and the result is
// true all the same.
bool CDateTimeWnd::SetDateTime(const tm& t) {
    auto* calendar = DUICast<IDUICalendar>(Select(m_pCalendar));
    if (!calendar) return false;
    calendar->SetDate(t.tm_year, t.tm_mon, t.tm_mday);
    Select(m_pCalendar);
    calendar->SetSelDate(static_cast<short>(t.tm_year), static_cast<short>(t.tm_mon),
                         static_cast<short>(t.tm_mday));
    m_hms.SetHour(t.tm_hour);
    m_hms.SetMinute(t.tm_min);
    m_hms.SetSecond(t.tm_sec);
    return true;
}

LRESULT CDateTimeWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        m_pSkin = widgetkit::OpenModuleSkin(kDateTimeDui, kDateTimeSkn);
        if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUIDateTime", GetHWND());
        if (m_pDirectUI) {
            m_pCalendar = SkinFindControl(true, m_pDirectUI, "Calendar");
            m_pHost = SkinFindControl(true, m_pDirectUI, "HWDHMS");
            IDUIPosition* pos = nullptr;
            if (m_pHost && SUCCEEDED(Select(m_pHost)->GetPosObject(&pos)) && pos) {
                HWND hms = m_hms.Create(GetHWND());
                if (hms) SkinAttachChildWnd(m_pHost, hms);
            }
        }
    } else if (uMsg == WM_DESTROY) {
        // Frees the time field's window object too, after which its getters return 0.
        m_hms.DestroyWindow();
    } else if (uMsg == WM_DUI_CALENDARCHANGE) {
        ::PostMessageA(::GetParent(GetHWND()), WM_DUI_CALENDARCHANGE, wParam, lParam);
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CDateTimeWnd::OnFinalMessage(HWND) {
    // Done at the final message because the window's DirectUI object and controls come from this
    // skin.
    if (m_pSkin) m_pSkin->CloseSkin();
    m_pSkin = nullptr;
    m_pDirectUI = nullptr;
    m_pCalendar = nullptr;
    m_pHost = nullptr;
}

// ---- CTimeSingleWnd ----

class CTimeSingleWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CTimeSingleWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }
    CDateTimeWnd& DateTime() { return m_dateTime; }

  private:
    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    IDUIControlBase* m_pBtnConfirm = nullptr;
    IDUIControlBase* m_pHost = nullptr;
    // A member, so the pick outlives the closed window and can be read until the dialog object is
    // deleted.
    CDateTimeWnd m_dateTime;
};

LRESULT CTimeSingleWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (uMsg == WM_CREATE) {
        m_pSkin = widgetkit::OpenModuleSkin(kDateTimeDui, kDateTimeSkn);
        if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUISingleTime", GetHWND());
        if (m_pDirectUI) {
            m_pHost = SkinFindControl(true, m_pDirectUI, "HWDCalendar");
            m_pBtnClose = SkinFindControl(true, m_pDirectUI, "BTNClose");
            m_pBtnConfirm = SkinFindControl(true, m_pDirectUI, "BTNConfirm");
            if (m_pHost) {
                RECT rc{0, 30, 220, 40};
                HWND part = m_dateTime.Create(GetHWND(), "", WS_CHILD | WS_VISIBLE, 0, rc);
                if (part) SkinAttachChildWnd(m_pHost, part);
            }
        }
    } else if (uMsg == WM_DUI_LBUTTONUP && control) {
        if (control == m_pBtnClose) {
            Close(2);
        } else if (control == m_pBtnConfirm) {
            // Must come before Close, while the calendar and the time field still exist to be
            // read. Closing with the other button skips this and leaves the earlier pick.
            m_dateTime.GetDateTime();
            Close(1);
        }
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

// ---- CHMSCtrl ----

CHMSCtrl::CHMSCtrl() = default;
CHMSCtrl::~CHMSCtrl() {
    // Destroys nothing; DestroyWindow has to be called before, or the window object stays.
    m_pWnd = nullptr;
}

HWND CHMSCtrl::Create(HWND parent) {
    // A later call returns the existing window's handle and ignores its `parent`.
    if (m_pWnd) return m_pWnd->GetHWND();
    m_pWnd = new (std::nothrow) CHMSWnd();
    if (!m_pWnd) return nullptr;
    RECT empty{0, 0, 0, 0};
    return m_pWnd->Create(parent, "", WS_CHILD | WS_VISIBLE, 0, empty);
}

void CHMSCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    // The window goes first, since its messages are handled by the object deleted next.
    if (m_pWnd->GetHWND()) m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

void CHMSCtrl::ShowWindow() {
    if (m_pWnd) m_pWnd->ShowWindow(SW_SHOW);
}

void CHMSCtrl::MoveWindow(int x, int y, int w, int h) {
    if (m_pWnd) m_pWnd->MoveWindow(x, y, w, h, TRUE);
}

void CHMSCtrl::EnableWindow(int enable) {
    if (!m_pWnd) return;
    // The skin's edits and buttons have an enabled state of their own, so they are switched along
    // with the window.
    m_pWnd->EnableControls(enable != 0);
    m_pWnd->EnableWindow(enable);
}

void CHMSCtrl::SetHour(int hour) {
    if (m_pWnd) m_pWnd->SetField(0, hour);
}
void CHMSCtrl::SetMinute(int minute) {
    if (m_pWnd) m_pWnd->SetField(1, minute);
}
void CHMSCtrl::SetSecond(int second) {
    if (m_pWnd) m_pWnd->SetField(2, second);
}
int CHMSCtrl::GetHour() {
    // Returns the stored number, which can differ from the shown text while a digit is being
    // typed.
    return m_pWnd ? m_pWnd->GetField(0) : 0;
}
int CHMSCtrl::GetMinute() {
    return m_pWnd ? m_pWnd->GetField(1) : 0;
}
int CHMSCtrl::GetSecond() {
    return m_pWnd ? m_pWnd->GetField(2) : 0;
}

// ---- CDateCtrl ----

CDateCtrl::CDateCtrl() = default;
CDateCtrl::~CDateCtrl() {
    m_pWnd = nullptr;
}

// Creates the dialog with an empty rectangle; Move2Pt can place it afterwards, keeping its current
// size.
HWND CDateCtrl::Create(HWND parent, DWORD style) {
    if (m_pWnd) return m_pWnd->GetHWND();
    m_pWnd = new (std::nothrow) CTimeSingleWnd();
    if (!m_pWnd) return nullptr;
    RECT empty{0, 0, 0, 0};
    return m_pWnd->Create(parent, "", style, 0, empty);
}

void CDateCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    if (m_pWnd->GetHWND()) m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

bool CDateCtrl::SetDateTime(tm t) {
    return m_pWnd && m_pWnd->DateTime().SetDateTime(t);
}

void CDateCtrl::GetDateTime(tm& t) {
    // Gives the last confirmed pick, not what the dialog shows now: zeros before the first
    // confirm, and `t` untouched without a window object.
    if (m_pWnd) CopyPickedTime(m_pWnd->DateTime().Picked(), t);
}

int CDateCtrl::DoModal() {
    if (!m_pWnd || !m_pWnd->GetHWND()) return 0;
    // Gives 1 after a confirm and 2 after the close button, the values passed to Close.
    return static_cast<int>(m_pWnd->ShowModal());
}

// Moves the dialog to `pt`, shifted so that it does not pass the right or bottom edge of the work
// area of the nearest monitor. The shifted point is handed back through `pt`.
void CDateCtrl::Move2Pt(POINT& pt) {
    if (!m_pWnd || !m_pWnd->GetHWND()) return;
    HMONITOR monitor = MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
    if (!monitor) return;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoA(monitor, &info)) return;
    RECT rc{};
    m_pWnd->GetWindowRect(&rc);
    int w = rc.right - rc.left;
    int h = rc.bottom - rc.top;
    // With a work area ending at 1920 and a width of 220, an x of 1800 would reach 2020 and
    // becomes 1700.
    if (pt.x + w > info.rcWork.right) pt.x = info.rcWork.right - w;
    if (pt.y + h > info.rcWork.bottom) pt.y = info.rcWork.bottom - h;
    m_pWnd->MoveWindow(pt.x, pt.y, w, h, TRUE);
}
