// The toolbar holder of a play cell.
#include "PlayWindowUnit/WindowToolBar.h"

#include <new>

#include "PlayWindowUnit/CloseButton.h"
#include "PlayWindowUnit/CommonToolbar.h"
#include "PlayWindowUnit/ReplayToolbar.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "qlog/qlog.h"

// Owns up to three toolbar windows of a cell and passes each request to those that exist. Create
// must come first, as it stores the parent and manager that the later, on-demand creation of the
// replay toolbar needs. The replay-mode flag then decides which of the common and replay toolbars
// Show displays and GetHeight measures, while the close button follows Show in both modes.
// Requests for a window that has not been made are dropped, not remembered.
CWindowToolBar::~CWindowToolBar() {
    // A destructor is noexcept by default, so an exception leaving it would end the program; it is
    // swallowed here.
    try {
        DestroyToolbars();
    } catch (...) {
    }
    m_hParent = nullptr;
    m_pMgr = nullptr;
}

bool CWindowToolBar::Create(HWND parent, CToolBtnMgr* mgr, bool withCloseBtn, bool withPlayback) {
    // Rejected before anything is stored, so a failed call of this kind leaves the object as it
    // was.
    if (!parent || !mgr) return false;
    m_hParent = parent;
    m_pMgr = mgr;
    bool ok = CreateCommonToolBar(withPlayback);
    // The close button does not depend on the toolbar's skin: a cell keeps it either way.
    if (withCloseBtn && !CreateCloseBtn()) ok = false;
    return ok;
}

namespace {

// Shared creation step for the three windows. `member` is a reference to the holder's own pointer,
// and an existing window makes the call a no-op that returns true, so callers may repeat it
// freely. The trailing arguments go unchanged to the window's Create, which lets the common
// toolbar take one more than the others.
template <typename Wnd, typename... Args>
bool MakeToolbar(Wnd*& member, const char* function, const char* newFailed, const char* createFailed,
                 Args... args) {
    if (member) return true;
    member = new (std::nothrow) Wnd;
    if (!member) {
        qlog::log(4, "", "<%d>\t<%s>,%s", __LINE__, function, newFailed);
        return false;
    }
    if (!member->Create(args...)) {
        qlog::log(4, "", "<%d>\t<%s>,%s", __LINE__, function, createFailed);
        return false;
    }
    return true;
}

}  // namespace

bool CWindowToolBar::CreateCommonToolBar(bool withPlayback) {
    return MakeToolbar(m_pCommon, "CWindowToolBar::CreateCommonToolBar", "FAILED to new CCommonToolbar",
                       "FAILED to create CCommonToolbar", m_hParent, m_pMgr, withPlayback);
}

bool CWindowToolBar::CreateCloseBtn() {
    return MakeToolbar(m_pClose, "CWindowToolBar::CreateCloseBtn", "FAILED to new CCloseButton",
                       "FAILED to create CCloseButton", m_hParent, m_pMgr);
}

bool CWindowToolBar::CreateReplayToolBar() {
    return MakeToolbar(m_pReplay, "CWindowToolBar::CreateReplayToolBar", "FAILED to new CReplayToolbar",
                       "FAILED to create CReplayToolbar", m_hParent, m_pMgr);
}

void CWindowToolBar::DestroyToolbars() {
    DestroyOwnedWnd(m_pCommon);
    DestroyOwnedWnd(m_pReplay);
    DestroyOwnedWnd(m_pClose);
}

void CWindowToolBar::Show(bool show) {
    if (m_pClose) m_pClose->Show(show);
    // At most one of the two toolbars is asked to show: in replay mode Show(true) hides the common
    // one and shows the replay one, and Show(false) hides both without changing the mode.
    if (m_pCommon) m_pCommon->Show(show && !m_replayMode);
    if (m_pReplay) m_pReplay->Show(show && m_replayMode);
}

// The close button alone is enough to count as visible, although GetHeight ignores it.
bool CWindowToolBar::IsVisible() const {
    return (m_pCommon && m_pCommon->IsWindowVisible()) || (m_pReplay && m_pReplay->IsWindowVisible()) ||
           (m_pClose && m_pClose->IsWindowVisible());
}

bool CWindowToolBar::IsHiddenToolbarHovered() const {
    return (m_pCommon && m_pCommon->IsHiddenToolbarHovered()) ||
           (m_pReplay && m_pReplay->IsHiddenToolbarHovered());
}

void CWindowToolBar::Layout() {
    if (m_pCommon) m_pCommon->Layout();
    if (m_pReplay) m_pReplay->Layout();
    if (m_pClose) m_pClose->Layout();
}

void CWindowToolBar::UpdateButtons() {
    if (m_pCommon) m_pCommon->UpdateButtons();
    // The replay toolbar refreshes only its hidden buttons here, whereas the common one updates
    // its buttons as a whole.
    if (m_pReplay) m_pReplay->UpdateHiddenButtons();
}

int CWindowToolBar::GetHeight() const {
    // The casts give both branches the common base type that the conditional operator needs.
    CWndBase* current = m_replayMode ? static_cast<CWndBase*>(m_pReplay) : static_cast<CWndBase*>(m_pCommon);
    if (!current || !current->GetHWND() || !current->IsWindowVisible()) return 0;
    RECT client{};
    current->GetClientRect(&client);
    return client.bottom - client.top;
}

void CWindowToolBar::ShowPbToolbar(bool show) {
    if (m_pCommon) m_pCommon->ShowPbToolbar(show);
}

void CWindowToolBar::SetPbState(const PbToolbarState* state) {
    if (m_pCommon) m_pCommon->SetPbState(state);
}

void CWindowToolBar::SetReplayMode(bool on) {
    // The mode starts as false, so an initial SetReplayMode(false) ends here and creates no replay
    // toolbar.
    if (on == m_replayMode) return;
    // Builds the window on the first switch and does nothing once it exists.
    CreateReplayToolBar();
    m_replayMode = on;
    if (m_pReplay) {
        m_pReplay->Show(on);
        if (on) {
            // Each entry into replay resets the play state to 102 and both times to zero, so a
            // caller must set its own values after switching, not before.
            m_pReplay->SetPlayState(102);
            m_pReplay->SetTimes(0, 0);
        }
    }
    if (m_pCommon) m_pCommon->Show(!on);
}

void CWindowToolBar::SetReplayPlayState(int stateId) {
    if (m_pReplay) m_pReplay->SetPlayState(stateId);
}

void CWindowToolBar::SetReplayTime(int current, int total) {
    // The casts turn a negative time into a very large one (-1 becomes 4294967295 with a 32-bit
    // unsigned), so both times must be zero or more.
    if (m_pReplay) m_pReplay->SetTimes(static_cast<unsigned>(current), static_cast<unsigned>(total));
}
