// The status bar of a play cell.
#include "PlayWindowUnit/WindowStatusBar.h"

#include "PlayWindowUnit/SkinUtil.h"
#include "qlog/qlog.h"
#include "win32/crt.h"

// Shows a cell's marks as a row of skin controls and sizes the window to fit them. Mark changes
// arrive as posted messages, so the controls are touched on the window's own thread. Each change
// runs in a fixed order: ApplyMark switches the control and its flag, Show decides from the flags
// whether the bar is visible, Layout packs the visible controls and computes the width, and Place
// applies that width. While recording, a one-second timer advances the time text.
CWindowStatusBar::~CWindowStatusBar() {
    // The pointers are only cleared here; nothing is released through them.
    m_pDirectUI = nullptr;
    m_pClose = m_pAlarm = m_pSound = m_pRecord = m_pRecordTime = m_pClip = m_pImportant = nullptr;
}

bool CWindowStatusBar::Create(HWND parent) {
    if (!parent) return false;
    // Created with zero size and without WS_VISIBLE; Show and Place give it its visibility and
    // size later.
    return CWndBase::Create(parent, "", WS_CHILD, 0, 0, 0, 0, 0) != nullptr;
}

int CWindowStatusBar::GetHeight() const {
    if (!GetHWND() || !IsWindowVisible()) return 0;
    RECT client{};
    GetClientRect(&client);
    return client.bottom - client.top;
}

void CWindowStatusBar::Place() {
    HWND parent = GetParent();
    if (!parent) return;
    RECT client{};
    ::GetClientRect(parent, &client);
    // Uses the width from the last Layout, which is 0 until Layout has run.
    MoveWindow(client.left, client.top, m_barWidth, 26, TRUE);
}

void CWindowStatusBar::Show(bool allowed) {
    // Stored even when nothing is shown, since later mark and close changes call Show with this
    // value again.
    m_allowed = allowed;
    if (allowed && (AnyMark() || m_closeShown)) {
        ShowWindow(SW_SHOW);
        Place();
    } else {
        ShowWindow(SW_HIDE);
    }
}

void CWindowStatusBar::SetCloseVisible(bool visible) {
    // Without the control m_closeShown stays false, so a missing close button cannot keep an empty
    // bar on screen.
    if (!m_pClose) return;
    CtlSetVisible(m_pClose, visible, true, false);
    // The close control sits after the marks, so the bar is laid out and sized again.
    m_closeShown = visible;
    // Show reads m_closeShown, so the flag is set first. Show may place the bar with the old
    // width; Layout then recomputes it and the second Place applies it.
    Show(m_allowed);
    Layout();
    Place();
}

// On either failure the control pointers stay null, and the mark, close and layout code then skips
// them.
void CWindowStatusBar::LoadSkin() {
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin) {
        qlog::log(5, "", "<%d>\t<%s>,pDUIRes is NULL", __LINE__, "CWindowStatusBar::LoadSkin");
        return;
    }
    m_pDirectUI = OpenDirectUI(skin, "StatusBar", GetHWND());
    if (!m_pDirectUI) {
        qlog::log(5, "", "<%d>\t<%s>,CreateDirectUI err", __LINE__, "CWindowStatusBar::LoadSkin");
        return;
    }
    // `hide` is set for the controls that must start invisible straight away. The record, time and
    // alarm controls are hidden by the ApplyMark calls in WM_CREATE instead.
    auto find = [this](const char* caption, bool hide) {
        IDUIControlBase* control = FindSkinCtrl(m_pDirectUI, DUI_RESTYPE_OBJECT, caption, true);
        if (control && hide) CtlSetVisible(control, false, true, false);
        return control;
    };
    m_pSound = find("btnSound", true);
    m_pRecord = find("btnRecord", false);
    m_pClose = find("btnClose", true);
    m_pRecordTime = find("txtRecordTime", false);
    m_pAlarm = find("btnAlarm", false);
    m_pClip = find("btnRecordCut", true);
    m_pImportant = find("btnImportant", true);
}

void CWindowStatusBar::ApplyMark(int kind, bool on) {
    // The flag changes only when the control exists, so AnyMark never counts a mark that cannot be
    // drawn.
    auto simple = [on](IDUIControlBase* control, bool& mark) {
        if (!control) return;
        CtlSetVisible(control, on, true, false);
        mark = on;
    };
    switch (kind) {
        case MARK_RECORD:
            // The recording mark needs both its icon and its time text; if one is missing, neither
            // the timer nor the flag changes.
            if (!m_pRecord || !m_pRecordTime) return;
            CtlSetVisible(m_pRecord, on, true, false);
            CtlSetVisible(m_pRecordTime, on, true, false);
            if (on) {
                CtlSetText(m_pRecordTime, "REC:00:00:00");
                // Each "on" restarts the count at zero, even if recording was already marked;
                // setting timer 1 again replaces the running one.
                m_recordSeconds = 0;
                SetTimer(1, 1000);
            } else {
                KillTimer(1);
            }
            m_recording = on;
            break;
        case MARK_ALARM:
            simple(m_pAlarm, m_alarm);
            break;
        case MARK_SOUND:
            simple(m_pSound, m_sound);
            break;
        case MARK_CLIP:
            simple(m_pClip, m_clip);
            break;
        case MARK_IMPORTANT:
            simple(m_pImportant, m_important);
            break;
        default:
            break;
    }
}

void CWindowStatusBar::OnTimer(UINT_PTR id) {
    if (id != 1) return;
    // Counts timer ticks rather than reading a clock.
    ++m_recordSeconds;
    if (!m_pRecordTime) return;
    char text[20] = {0};
    // 3725 seconds gives 3725/3600 = 1, 3725/60%60 = 2 and 3725%60 = 5, shown as "REC:01:02:05".
    StringCchPrintfA(text, sizeof(text), "REC:%02d:%02d:%02d", m_recordSeconds / 3600,
                     m_recordSeconds / 60 % 60, m_recordSeconds % 60);
    CtlSetText(m_pRecordTime, text);
}

void CWindowStatusBar::Layout() {
    long x = 2;
    for (IDUIControlBase* control :
         {m_pSound, m_pAlarm, m_pClip, m_pRecord, m_pRecordTime, m_pImportant, m_pClose}) {
        // Hidden controls take no room, so the visible ones close up without gaps.
        if (!control || !CtlIsVisible(control)) continue;
        Select(control);
        IDUIPosition* pos = nullptr;
        if (FAILED(control->GetPosObject(&pos)) || !pos) continue;
        long w = pos->GetWidth();
        pos->SetLeft(x);
        pos->SetRight(x + w);
        Select(control);
        control->SetPosObject(pos);
        // With widths 20 and 60, the controls span 2-22 and 24-84, x ends at 86 and the bar width
        // is 84. With nothing visible the width is 0.
        x = pos->GetRight() + 2;
    }
    m_barWidth = static_cast<int>(x - 2);
}

LRESULT CWindowStatusBar::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            // The skin must be loaded before the ApplyMark calls below, which need the controls it
            // finds.
            LoadSkin();
            SetWindowPos(GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ApplyMark(MARK_RECORD, false);
            ApplyMark(MARK_ALARM, false);
            break;
        case WM_TIMER:
            OnTimer(wParam);
            break;
        case kMarkMessage:
            // Must come before Show, which tests the flags set here.
            ApplyMark(static_cast<int>(wParam), lParam != 0);
            // The cell's last word on visibility holds: status-bar mode 0 and idle cells
            // keep the bar hidden whatever marks change.
            Show(m_allowed);
            Layout();
            Place();
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
