/*
 * Runs a small paged tip window whose layout comes from a TipForm, so that record, snapshot and
 * PTZ tips share one implementation. OnCreate builds the surface and looks up the controls, and
 * must run before AddEntry can show anything. AddEntry stores a text, and NextPage and PrevPage
 * move m_nCurrent through m_entries and refresh the display through ShowEntry and
 * UpdatePageButtons. Clicks reach OnDUILButtonUp through OnWndMsg. A timer empties and hides the
 * tip once the cursor has stayed away long enough, and the owner hears of it through the close
 * callback.
 */
#include "TipWnd.h"

#include <algorithm>

#include "PTZTipWnd.h"
#include "RecordTipWnd.h"
#include "SkinAccess.h"
#include "SnapTipWnd.h"
#include "TipFiles.h"

// The values are matched to TipForm's fields by position, so their order must follow the struct.
// The captions have to equal those in the skin's form, or the lookup in OnCreate finds no control.
const TipForm CRecordTipWnd::kForm = {TIP_KIND_RECORD,  "DUIVideoBox",
                                      "BTNNextPage",    "BTNPrePage",
                                      "BTNClose",       "STAVideoName",
                                      "STACurrentPage", "STATotalPage",
                                      "BTNOpenFolder",  "LAN_ZEB_ZEBPREVIEW_TIP_OPEN_MENU",
                                      "BTNOpenVideo",   "LAN_ZEB_ZEBPREVIEW_TIP_VIDIEO_PLAY",
                                      "Reelmo.exe"};

const TipForm CSnapTipWnd::kForm = {TIP_KIND_SNAP,    "DUIImageBox",
                                    "BTNNextPage",    "BTNPrePage",
                                    "BTNClose",       "STAPictureName",
                                    "STACurrentPage", "STATotalPage",
                                    "BTNOpenFolder",  "LAN_ZEB_ZEBPREVIEW_TIP_OPEN_MENU",
                                    "BTNOpenPic",     "LAN_ZEB_ZEBPREVIEW_TIP_EDIT_PIC",
                                    "Stillbox.exe"};

// The null entries are the file buttons, their language keys and the viewer. OnCreate turns a null
// caption into a null control, which the skinaccess setters skip.
const TipForm CPTZTipWnd::kForm = {TIP_KIND_PTZ,
                                   "DUIPTZBox",
                                   "BTNPTZNextPage",
                                   "BTNPTZPrePage",
                                   "BTNPTZClose",
                                   "STAPTZName",
                                   "STAPTZCurrentPage",
                                   "STAPTZTotalPage",
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};

CTipWnd::CTipWnd(const TipForm& form, IDUIRes* skin) : m_form(form), m_pSkin(skin) {}

// Returns the first non-empty piece between '|' characters. For "|a|b" the bar at 0 gives an empty
// piece and is skipped, then start 1 and bar 2 give "a". An empty text, or one of bars only, gives
// "".
std::string CTipWnd::FirstPart(const std::string& entry) {
    size_t start = 0;
    while (start <= entry.size()) {
        size_t bar = entry.find('|', start);
        if (bar == std::string::npos) bar = entry.size();
        if (bar > start) return entry.substr(start, bar - start);
        start = bar + 1;
    }
    return {};
}

// Accepts both separators: "D:/pics/a.jpg" gives "a.jpg". A text without one is returned whole,
// and a path ending in one gives "".
std::string CTipWnd::FileName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int CTipWnd::OnCreate(LPCREATESTRUCT create) {
    if (hostwnd::CWndBase::OnCreate(create) == -1) return -1;
    m_pDirectUI = skinaccess::BuildSurface(m_pSkin, m_form.form, m_hWnd);
    // A skin form that cannot be built does not stop the window's creation, since only -1 does;
    // the controls are then not looked up.
    if (!m_pDirectUI) return 0;
    auto find = [this](const char* caption) {
        return caption ? skinaccess::FindControl(m_pDirectUI, caption) : nullptr;
    };
    m_pOpenFolder = find(m_form.openFolderButton);
    m_pOpenFile = find(m_form.openFileButton);
    skinaccess::SetVisible(m_pOpenFile, false, false, false);
    m_pNext = find(m_form.nextButton);
    m_pPrev = find(m_form.previousButton);
    m_pClose = find(m_form.closeButton);
    m_pName = find(m_form.nameStatic);
    // Measured before any entry is shown, as the baseline from which Height works out the extra
    // space.
    m_nNameHeight = skinaccess::GetHeight(m_pName);
    m_pCurrent = find(m_form.currentStatic);
    m_pTotal = find(m_form.totalStatic);
    if (HasFiles()) {
        skinaccess::SetKeyText(m_pOpenFolder, m_form.openFolderKey);
        skinaccess::SetKeyText(m_pOpenFile, m_form.openFileKey);
    }
    return 0;
}

BOOL CTipWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Handled completely here: the message does not reach the base class, and TRUE tells the
    // caller that *result is set.
    if (message == WM_DUI_LBUTTONUP) {
        *result = OnDUILButtonUp(wParam, lParam);
        return TRUE;
    }
    return hostwnd::CWndBase::OnWndMsg(message, wParam, lParam, result);
}

void CTipWnd::ShowOpenFolderFor(const std::string& entry) {
    if (!HasFiles()) return;
    // An entry with a separator is a path: the wall reports them with '/', others may use a backslash.
    bool path = entry.find_first_of("\\/") != std::string::npos;
    // For a plain message, such as a text about a failure, there is no folder to open, so the
    // button is hidden.
    skinaccess::SetVisible(m_pOpenFolder, path, path, false);
}

void CTipWnd::AddEntry(const char* text) {
    if (!text) return;
    if (HasFiles()) {
        // Without its folder button a file tip drops the entry, and NextPage and PrevPage refuse
        // in the same way.
        if (!m_pOpenFolder) return;
        ShowOpenFolderFor(text);
    }
    m_entries.emplace_back(text);
    // Keeps the greatest height of the entries added so far, so the window need not change size
    // while paging. It is measured from the same ShownName text that ShowEntry displays.
    m_nTextHeight = std::max(m_nTextHeight, skinaccess::GetTextHeight(m_pName, ShownName(m_entries.back())));
    skinaccess::SetNumber(m_pTotal, static_cast<int>(m_entries.size()));
    // -1 means that no entry is shown yet, so the first one is opened at once. Later entries leave
    // the current page alone and only update the buttons.
    if (m_nCurrent == -1)
        NextPage();
    else
        UpdatePageButtons();
    // Each new entry starts the waiting time again, so a tip that keeps receiving entries stays
    // open.
    SetTimer(kIdleTimer, 1000);
    m_nIdleTicks = 0;
}

int CTipWnd::Height() const {
    // Grows only by what the text needs beyond the name control: with a control of 16 and a text
    // of 48 the result is kHeight + 32. A shorter text adds 0.
    return kHeight + static_cast<int>(std::max(0L, m_nTextHeight - m_nNameHeight));
}

std::wstring CTipWnd::ShownName(const std::string& entry) const {
    std::wstring name;
    AnsiToWide(name, (HasFiles() ? FileName(FirstPart(entry)) : entry).c_str());
    return name;
}

// m_nCurrent must be a valid index here, as the vector access is unchecked; the paging methods
// ensure this before calling. The page number shown counts from 1.
void CTipWnd::ShowEntry() {
    if (!m_pCurrent || !m_pName) return;
    skinaccess::SetNumber(m_pCurrent, m_nCurrent + 1);
    const std::wstring name = ShownName(m_entries[static_cast<size_t>(m_nCurrent)]);
    skinaccess::SetText(m_pName, name);
    skinaccess::SetToolTip(m_pName, name);
}

void CTipWnd::NextPage() {
    if (HasFiles() && !m_pOpenFolder) return;
    // The size is cast to int before 1 is subtracted, so an empty list gives -1 instead of
    // wrapping round. From -1 with one entry, -1 < 0 holds and page 0 is shown.
    if (m_nCurrent < static_cast<int>(m_entries.size()) - 1) {
        ShowOpenFolderFor(m_entries[static_cast<size_t>(m_nCurrent + 1)]);
        ++m_nCurrent;
        ShowEntry();
    }
    UpdatePageButtons();
}

void CTipWnd::PrevPage() {
    if (HasFiles() && !m_pOpenFolder) return;
    if (m_nCurrent > 0) {
        ShowOpenFolderFor(m_entries[static_cast<size_t>(m_nCurrent - 1)]);
        --m_nCurrent;
        ShowEntry();
    }
    UpdatePageButtons();
}

void CTipWnd::UpdatePageButtons() {
    if (!m_pNext || !m_pPrev) return;
    int count = static_cast<int>(m_entries.size());
    // With no entry or a single one there is nothing to page through, so both buttons go.
    if (count < 2) {
        skinaccess::SetVisible(m_pNext, false, false, false);
        skinaccess::SetVisible(m_pPrev, false, false, false);
        return;
    }
    // With three entries, index 0 shows only next, index 1 both and index 2 only previous.
    bool next = m_nCurrent + 1 != count;
    bool previous = m_nCurrent != 0;
    skinaccess::SetVisible(m_pNext, next, next, false);
    skinaccess::SetVisible(m_pPrev, previous, previous, false);
}

void CTipWnd::OnTimer(UINT_PTR id) {
    if (id == kIdleTimer) {
        POINT cursor{};
        RECT rect{};
        ::GetCursorPos(&cursor);
        GetWindowRect(&rect);
        // Only consecutive ticks with the cursor outside count; one tick with it inside starts the
        // count again.
        if (::PtInRect(&rect, cursor)) {
            m_nIdleTicks = 0;
        } else if (++m_nIdleTicks >= kIdleTicksToHide) {
            ShowWindow(SW_HIDE);
            KillTimer(kIdleTimer);
            m_nIdleTicks = 0;
            // The state is reset before the callback runs, so the owner sees an empty tip, and the
            // next AddEntry starts from the first page again.
            m_entries.clear();
            m_nCurrent = -1;
            m_nTextHeight = 0;
            // The callback must not destroy this object, because the base class's OnTimer is still
            // called on it afterwards.
            NotifyClosed();
        }
    }
    hostwnd::CWndBase::OnTimer(id);
}

void CTipWnd::NotifyClosed() {
    if (m_pfnClose) m_pfnClose(this, m_pCloseUser);
}

LRESULT CTipWnd::OnDUILButtonUp(WPARAM wParam, LPARAM) {
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    // wParam carries the control object itself and is compared by pointer. With null ruled out
    // here, a click cannot match a member whose control was not found.
    if (!control) return 0;
    // Unlike the idle time-out, a click on close neither hides the window nor clears the entries
    // here; it only calls the callback.
    if (control == m_pClose)
        NotifyClosed();
    else if (HasFiles() && control == m_pOpenFolder)
        OpenFolder();
    else if (HasFiles() && (control == m_pOpenFile || control == m_pName))
        OpenFile();
    else if (control == m_pNext)
        NextPage();
    else if (control == m_pPrev)
        PrevPage();
    return 0;
}

void CTipWnd::OpenFolder() {
    // The range test covers -1, when no entry is shown. The file browser gets the entry's first
    // part, without anything after a '|'.
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size())) return;
    Fun_OpenInExplorer(FirstPart(m_entries[static_cast<size_t>(m_nCurrent)]).c_str());
}

// Reached from the open button and from a click on the name. The form's viewerProgram decides
// which viewer Fun_OpenWithViewer picks.
void CTipWnd::OpenFile() {
    if (m_nCurrent < 0 || m_nCurrent >= static_cast<int>(m_entries.size())) return;
    Fun_OpenWithViewer(FirstPart(m_entries[static_cast<size_t>(m_nCurrent)]).c_str(), m_form.viewerProgram);
}
