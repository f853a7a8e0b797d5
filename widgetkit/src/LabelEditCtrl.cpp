/*
 * Runs a modal dialog for adding or editing a time-stamped video label, with an optional lock
 * period. The control object owns a window object, and most of its calls are ignored until
 * CreateWnd has made that window, so the label, search span and callback are set between CreateWnd
 * and ShowModal. OK validates the input, stores it in the window's label and, in asynchronous
 * mode, hands it to the callback and blocks for a completion notice. The completion object is
 * shared by control and window, so a worker thread can report without touching the window. The
 * edited label is read back before DestroyWnd.
 */
#include "widgetkit/LabelEditCtrl.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "plainwin/wndbase.h"
#include "skin.h"
#include "widgetkit/DateCtrl.h"
#include "widgetkit/InfoCtrl.h"
#include "widgetkit/WidgetKit.h"
#include "widgetkit/testing.h"
#include "win32/crt.h"
#include "win32/sync.h"

using widgetkit::Select;

namespace {
// Milliseconds RunOperation waits for the completion notice. It is atomic, so it may be changed on
// one thread while the UI thread reads it.
std::atomic<DWORD> g_operationTimeout{30000};
const __time64_t kMaxLabelSpan = 259200;  // 3 days
}  // namespace

namespace widgetkit::testing {
void SetLabelOperationTimeout(DWORD milliseconds) {
    g_operationTimeout = milliseconds;
}
DWORD LabelOperationTimeout() {
    return g_operationTimeout;
}
}  // namespace widgetkit::testing

namespace widgetkit {

// The end of an asynchronous operation, shared by the handle and its window: the result and
// the semaphore the dialog waits on. A notice from a worker thread and the window's set-up or
// tear-down on the UI thread meet only under its lock, so a notice that comes while or after
// the window goes away never touches a freed window or a closed handle.
class LabelCompletion {
  public:
    ~LabelCompletion() { Close(); }
    // A new semaphore (count 0, maximum 1) and a fresh result.
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!semaphore_) semaphore_ = CreateSemaphoreA(nullptr, 0, 1, nullptr);
        // -1 is nonzero, so RunOperation would count it as a failure; a result left by an earlier
        // operation cannot pass for the new one's.
        result_ = -1;
    }
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (semaphore_) CloseHandle(semaphore_);
        semaphore_ = nullptr;
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return semaphore_ != nullptr;
    }
    // Stores the result before releasing the semaphore, so a woken waiter finds it in place. With
    // no semaphore open the result is just stored, and the next Open resets it. A second notice
    // before the wait fails to raise the count above 1, but its result replaces the first.
    void Notice(int result) {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        if (semaphore_) ReleaseSemaphore(semaphore_, 1, nullptr);
    }
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. Called on the window's thread, which is the
    // only one that closes the semaphore, so it stays open during the wait.
    DWORD Wait(DWORD milliseconds) {
        // The handle is copied under the lock and the wait runs outside it. Waiting with the lock
        // held would block Notice, and the semaphore could then never be released in time.
        HANDLE semaphore = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            semaphore = semaphore_;
        }
        if (!semaphore) return WAIT_FAILED;
        return WaitForSingleObject(semaphore, milliseconds);
    }
    int Result() {
        std::lock_guard<std::mutex> lock(mutex_);
        return result_;
    }

  private:
    std::mutex mutex_;
    HANDLE semaphore_ = nullptr;
    int result_ = -1;
};

}  // namespace widgetkit

class CLabelEditWnd : public CWndBase {
  public:
    CLabelEditWnd(bool addMode, bool adjustable, bool lockMode, bool async,
                  std::shared_ptr<widgetkit::LabelCompletion> completion)
        : m_bAddMode(addMode),
          m_bAdjustable(adjustable),
          m_bLockMode(lockMode),
          m_bAsync(async),
          m_completion(std::move(completion)) {}
    LPCSTR GetWindowClassName() const override { return "CLabelEditWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // Closes the skin but leaves the object alive: m_label stays readable through Label() until
    // the control deletes the window object.
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }

    void SetLabelInfo(const LabelWndParamInfo& info);
    const LabelWndParamInfo& Label() const { return m_label; }
    void SetSearchTimeSpan(__int64 start, __int64 end) {
        m_searchStart = start;
        m_searchEnd = end;
    }
    // A null function is ignored, so a callback set earlier stays in force.
    void SetCallback(StartOperateLabelCBK fn, void* user) {
        if (!fn) return;
        m_callback = fn;
        m_user = user;
    }

  private:
    void SetUp();
    void ShowTimes();
    void ShowText(IDUIControlBase* edit, const std::string& text, bool scroll);
    void PickTime(bool start);
    bool CheckInput();
    bool CheckLock();
    void Refuse(const std::string& message) { InfoCtrlShow(GetHWND(), INFO_DLG_TIP, message); }
    void RunOperation();

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pName = nullptr;
    IDUIControlBase* m_pStart = nullptr;
    IDUIControlBase* m_pEnd = nullptr;
    IDUIControlBase* m_pDesc = nullptr;
    IDUIControlBase* m_pBtnOK = nullptr;
    IDUIControlBase* m_pBtnCancel = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    IDUIControlBase* m_pStartCalendar = nullptr;
    IDUIControlBase* m_pEndCalendar = nullptr;
    IDUIControlBase* m_pCkLock = nullptr;
    IDUIControlBase* m_pValidTime = nullptr;
    IDUIControlBase* m_pStatic96 = nullptr;
    IDUIControlBase* m_pStatic94 = nullptr;
    IDUIControlBase* m_pStatic97 = nullptr;
    // Bounds for a new label, checked by CheckInput in add mode. Both start at 0, which refuses a
    // label with a present-day end time, so the span must be set before the user presses OK.
    __int64 m_searchStart = 0;
    __int64 m_searchEnd = 0;
    // The working copy: the calendars change its times at once, while name and description reach
    // it when OK passes its checks.
    LabelWndParamInfo m_label;
    bool m_bAddMode;
    bool m_bAdjustable;
    bool m_bLockMode;
    bool m_bAsync;
    StartOperateLabelCBK m_callback = nullptr;
    void* m_user = nullptr;
    std::shared_ptr<widgetkit::LabelCompletion> m_completion;
};

// Puts the caret at the start after setting the text; with scroll set, the view follows the caret,
// so a long description shows its beginning.
void CLabelEditWnd::ShowText(IDUIControlBase* edit, const std::string& text, bool scroll) {
    if (!edit) return;
    SkinSetText2(edit, text);
    SkinSetEditSel(edit, 0, 0);
    if (scroll)
        if (auto* e = DUICast<IDUIEditCtrl>(Select(edit))) e->ScrollCaret();
}

void CLabelEditWnd::ShowTimes() {
    if (m_pStart) SkinSetText2(m_pStart, FormatTime(m_label.startTime));
    if (m_pEnd) SkinSetText2(m_pEnd, FormatTime(m_label.endTime));
}

// Runs inside window creation, on WM_CREATE. It finds the controls, then sets limits and initial
// states according to the mode flags. When a needed control is missing it returns early, and the
// later steps can therefore use the pointers unchecked.
void CLabelEditWnd::SetUp() {
    m_pSkin = m_bLockMode
                  ? widgetkit::OpenModuleSkin("skin\\Playback\\PlayBack.dui", "skin\\Playback\\PlayBack.skn")
                  : widgetkit::OpenModuleSkin("skin\\public\\VideoLabel\\VideoLabel.dui",
                                              "skin\\public\\VideoLabel\\VideoLabel.skn");
    // Opened before the skin is checked, so an asynchronous window has its semaphore even when its
    // controls fail to load.
    if (m_bAsync) m_completion->Open();
    if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "VideoLabel", GetHWND());
    if (!m_pDirectUI) return;
    m_pName = SkinFindControl(true, m_pDirectUI, "edLabelName");
    m_pStart = SkinFindControl(true, m_pDirectUI, "edStartTime");
    m_pEnd = SkinFindControl(true, m_pDirectUI, "edEndTime");
    m_pDesc = SkinFindControl(true, m_pDirectUI, "edLabelDesc");
    m_pBtnOK = SkinFindControl(true, m_pDirectUI, "btnOK");
    m_pBtnCancel = SkinFindControl(true, m_pDirectUI, "btnCancel");
    m_pBtnClose = SkinFindControl(true, m_pDirectUI, "btnClose");
    m_pStartCalendar = SkinFindControl(true, m_pDirectUI, "stStartCalendar");
    m_pEndCalendar = SkinFindControl(true, m_pDirectUI, "stEndCalendar");
    for (IDUIControlBase* edit : {m_pName, m_pStart, m_pEnd, m_pDesc})
        if (edit) SkinInitEdit(edit);
    // Gate for the code below, which uses these pointers without further null checks.
    for (IDUIControlBase* c : {m_pName, m_pStart, m_pEnd, m_pDesc, m_pBtnOK, m_pBtnCancel, m_pBtnClose,
                               m_pStartCalendar, m_pEndCalendar})
        if (!c) return;
    if (m_bLockMode) {
        m_pCkLock = SkinFindControl(true, m_pDirectUI, "ckLock");
        m_pValidTime = SkinFindControl(true, m_pDirectUI, "edValidTime");
        if (m_pValidTime) SkinInitEdit(m_pValidTime);
        m_pStatic96 = SkinFindControl(true, m_pDirectUI, "Static96");
        m_pStatic94 = SkinFindControl(true, m_pDirectUI, "Static94");
        m_pStatic97 = SkinFindControl(true, m_pDirectUI, "Static97");
        for (IDUIControlBase* c : {m_pCkLock, m_pValidTime, m_pStatic96, m_pStatic94, m_pStatic97})
            if (!c) return;
    }
    // The time edits are read-only, so times change through the calendar buttons, where PickTime
    // can keep them within limits.
    for (IDUIControlBase* edit : {m_pStart, m_pEnd})
        DUICast<IDUIEditCtrl>(Select(edit))->SetReadOnly(VARIANT_TRUE);
    DUICast<IDUIEditCtrl>(Select(m_pName))->SetLimitText(32);
    DUICast<IDUIEditCtrl>(Select(m_pDesc))->SetLimitText(512);
    if (m_bLockMode) {
        if (auto* e = DUICast<IDUIEditCtrl>(Select(m_pValidTime))) e->SetNumberOnly(VARIANT_TRUE);
        // The day count starts disabled and becomes editable once the lock box is ticked; 7 is the
        // value offered first.
        SkinSetEnable(m_pValidTime, false);
        SkinSetText2(m_pValidTime, "7");
    }
    if (m_bAddMode) {
        ShowText(m_pStart, FormatTime(m_label.startTime), false);
        ShowText(m_pEnd, FormatTime(m_label.endTime), false);
        ShowText(m_pName, m_label.name, false);
        ShowText(m_pDesc, m_label.description, true);
    } else {
        SkinSetEnable(m_pStart, false);
        SkinSetEnable(m_pEnd, false);
    }
    // A non-adjustable label keeps its times: the calendars are disabled and, in lock mode, the
    // lock controls are hidden.
    if (m_bAdjustable) return;
    if (m_bLockMode)
        for (IDUIControlBase* c : {m_pCkLock, m_pValidTime, m_pStatic96, m_pStatic94, m_pStatic97})
            SkinSetVisible(c, false);
    SkinSetEnable(m_pStartCalendar, false);
    SkinSetEnable(m_pEndCalendar, false);
}

// Relies on SetUp having run during CreateWnd, so the controls can be filled here. Outside add
// mode the lock controls are also disabled, which keeps the lock choice from being changed by
// hand.
void CLabelEditWnd::SetLabelInfo(const LabelWndParamInfo& info) {
    m_label = info;
    if (!m_bAddMode) {
        if (m_pCkLock) SkinSetEnable(m_pCkLock, false);
        if (m_pValidTime) SkinSetEnable(m_pValidTime, false);
        ShowText(m_pName, m_label.name, false);
        ShowText(m_pDesc, m_label.description, true);
    }
    ShowTimes();
}

// Lets the user pick one end of the label, then brings both ends back within limits. The reference
// writes straight into m_label. Cancelling the picker still runs the limit checks, but failing to
// create it returns before them.
void CLabelEditWnd::PickTime(bool start) {
    __int64& current = start ? m_label.startTime : m_label.endTime;
    IDUIControlBase* edit = start ? m_pStart : m_pEnd;
    POINT cursor{};
    GetCursorPos(&cursor);
    CDateCtrl date;
    if (!date.Create(GetHWND(), WS_POPUP)) {
        date.DestroyWindow();
        return;
    }
    tm shown{};
    __time64_t value = current;
    if (_localtime64_s(&shown, &value) == 0) {
        // The date control works with full years and months 1 to 12, while tm counts years from
        // 1900 and months from 0. March 2024 is 124 and 2 in tm, and 2024 and 3 in the control;
        // the reverse conversion follows the dialog.
        shown.tm_year += 1900;
        shown.tm_mon += 1;
        date.SetDateTime(shown);
    }
    date.Move2Pt(cursor);
    if (date.DoModal() == 1) {
        tm picked{};
        date.GetDateTime(picked);
        picked.tm_year -= 1900;
        picked.tm_mon -= 1;
        // -1 lets _mktime64 work out whether daylight saving applies on the picked date, instead
        // of reusing a flag that belongs to another date.
        picked.tm_isdst = -1;
        __time64_t chosen = _mktime64(&picked);
        // -1 means the date could not be converted; the old time is then kept.
        if (chosen != -1) {
            current = chosen;
            if (edit) SkinSetText2(edit, FormatTime(current));
        }
    }
    date.DestroyWindow();

    // Labels lie in the past and span at most three days.
    bool changed = false;
    __time64_t now = _time64(nullptr);
    // Both ends are capped at now before the span is measured, because the span is cut back from
    // the final end. With now 1000000, start 600000 and end 1100000, the end becomes 1000000, the
    // span 400000 is too long, and the start moves to 740800. The start may still equal or follow
    // the end; CheckInput refuses that.
    if (m_label.startTime > now) m_label.startTime = now, changed = true;
    if (m_label.endTime > now) m_label.endTime = now, changed = true;
    if (m_label.endTime - m_label.startTime > kMaxLabelSpan) {
        m_label.startTime = m_label.endTime - kMaxLabelSpan;
        changed = true;
    }
    if (changed) ShowTimes();
}

// Reads the lock choice into m_label and returns false after telling the user what is wrong. An
// unlocked label needs no day count, and its lockExpireTime is left as it was.
bool CLabelEditWnd::CheckLock() {
    m_label.locked = SkinGetCheck(m_pCkLock) == 1;
    if (!m_label.locked) return true;
    std::string text = SkinGetEditText(m_pValidTime);
    if (text.empty()) {
        Refuse("请输入锁定时间。");
        return false;
    }
    // Text that does not begin with a number gives 0 here and fails the range check.
    int days = std::atoi(text.c_str());
    if (days < 1 || days > 999) {
        Refuse("有效时间范围必须在1-999天范围内。");
        return false;
    }
    // The expiry counts from the moment OK is pressed, not from the label's times: 7 days adds
    // 604800 seconds to now.
    m_label.lockExpireTime = _time64(nullptr) + static_cast<__int64>(days) * 86400;
    return true;
}

// Checks run in order and stop at the first failure, with a message for the user; missing controls
// fail silently. Name and description are copied to m_label last, so a refused input leaves the
// old texts there.
bool CLabelEditWnd::CheckInput() {
    if (!m_pName || !m_pDesc || !m_pStart || !m_pEnd) return false;
    if (m_bLockMode && (!m_pCkLock || !m_pValidTime)) return false;
    std::string name = SkinGetEditText(m_pName);
    std::string description = SkinGetEditText(m_pDesc);
    // Trimmed before the empty check, so a name of nothing but spaces is refused, and the trimmed
    // texts are what gets stored.
    TrimSpaces(name);
    TrimSpaces(description);
    if (name.empty()) {
        Refuse("请输入标签名称。");
        return false;
    }
    if (HasInvalidNameChar(name.c_str())) {
        Refuse(std::string("标签名称不能包含以下字符：") + kInvalidNameChars);
        return false;
    }
    if (HasInvalidNameChar(description.c_str())) {
        Refuse(std::string("备注不能包含以下字符：") + kInvalidNameChars);
        return false;
    }
    // The bounds themselves are allowed: a label may start exactly at the search start and end
    // exactly at the search end.
    if (m_bAddMode && (m_label.startTime < m_searchStart || m_label.endTime > m_searchEnd)) {
        Refuse("标签选择的时间段不在当前搜索录像的时间范围内，请重新选择。");
        return false;
    }
    if (m_label.startTime >= m_label.endTime) {
        Refuse("结束时间必须晚于开始时间。");
        return false;
    }
    if (m_bLockMode && !CheckLock()) return false;
    m_label.name = name;
    m_label.description = description;
    return true;
}

// Calls the callback and then blocks the UI thread until the notice or the timeout. A callback
// that gives its notice before returning is fine: the semaphore already counts 1 and the wait ends
// at once. The outcome decides which alarm is shown, if any; the dialog closes with 1 afterwards
// in each case.
void CLabelEditWnd::RunOperation() {
    if (!m_bAsync) return;
    if (m_callback) m_callback(m_label, 1, m_user);
    if (!m_completion->IsOpen()) return;
    DWORD waited = m_completion->Wait(widgetkit::testing::LabelOperationTimeout());
    if (waited == WAIT_TIMEOUT) {
        InfoCtrlShow(nullptr, INFO_DLG_ALARM, "添加标签超时！");
    } else if (waited == WAIT_OBJECT_0 && m_completion->Result() != 0) {
        InfoCtrlShow(nullptr, INFO_DLG_ALARM, "添加标签失败！");
    }
}

LRESULT CLabelEditWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    switch (uMsg) {
        case WM_CREATE:
            SetUp();
            break;
        case WM_DESTROY:
            // From here on a late notice finds no semaphore and merely stores its result.
            m_completion->Close();
            break;
        case WM_DUI_LBUTTONUP:
            if (!control) break;
            if (control == m_pBtnOK) {
                // A refused input leaves the dialog open for correction.
                if (CheckInput()) {
                    RunOperation();
                    Close(1);
                }
            } else if (control == m_pBtnCancel || control == m_pBtnClose) {
                Close(2);
            } else if (control == m_pStartCalendar) {
                PickTime(true);
            } else if (control == m_pEndCalendar) {
                PickTime(false);
            } else if (control == m_pCkLock) {
                SkinSetEnable(m_pValidTime, SkinGetCheck(m_pCkLock) == 1);
            }
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

// ---- CLabelEditCtrl ----

CLabelEditCtrl::CLabelEditCtrl() : m_completion(std::make_shared<widgetkit::LabelCompletion>()) {}

CLabelEditCtrl::~CLabelEditCtrl() {
    try {
        DestroyWnd();
    } catch (...) {
    }
}

// One window at a time: a second call returns false until DestroyWnd. The mode flags are fixed for
// the window's life, since SetUp acts on them during Create.
bool CLabelEditCtrl::CreateWnd(HWND parent, const RECT& rc, bool addMode, bool adjustable, bool lockMode,
                               bool async) {
    if (m_pWnd) return false;
    m_pWnd = new (std::nothrow) CLabelEditWnd(addMode, adjustable, lockMode, async, m_completion);
    if (!m_pWnd) return false;
    if (!m_pWnd->Create(parent, "标签", WS_POPUP, 0, rc)) {
        delete m_pWnd;
        m_pWnd = nullptr;
        return false;
    }
    m_pWnd->CenterWindow();
    return true;
}

void CLabelEditCtrl::CenterWnd() {
    if (m_pWnd) m_pWnd->CenterWindow();
}

// Without a window it returns 2, the same code the cancel and close buttons give, so callers see
// it as a cancelled dialog.
unsigned int CLabelEditCtrl::ShowModal() {
    if (!m_pWnd) return 2;
    return m_pWnd->ShowModal();
}

void CLabelEditCtrl::SetLabelInfo(const LabelWndParamInfo& info) {
    if (m_pWnd) m_pWnd->SetLabelInfo(info);
}

// Leaves info untouched when there is no window, so call it before DestroyWnd.
void CLabelEditCtrl::GetLabelInfo(LabelWndParamInfo& info) {
    if (m_pWnd) info = m_pWnd->Label();
}

void CLabelEditCtrl::SetSearchTimeSpan(const __int64& start, const __int64& end) {
    if (m_pWnd) m_pWnd->SetSearchTimeSpan(start, end);
}

void CLabelEditCtrl::SetStartOperateLabelCBK(StartOperateLabelCBK fn, void* user) {
    if (m_pWnd) m_pWnd->SetCallback(fn, user);
}

// Goes to the shared completion and never through m_pWnd, which is why it can be called from a
// worker thread; the control itself must still exist.
void CLabelEditCtrl::NoticeOperateLabelDone(int result) {
    m_completion->Notice(result);
}

// The window is destroyed first because its closing messages are still handled by the object;
// OnFinalMessage does not delete it, so the delete belongs here.
void CLabelEditCtrl::DestroyWnd() {
    if (!m_pWnd) return;
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}
