/*
 * Draws a skinned paging bar and turns clicks on it into requests for a range of rows. The window
 * object holds the row total, the page size and the current page; a button click or a new page
 * size changes these, then refreshes the label and buttons and calls the registered callbacks.
 * Controls are looked up when WM_CREATE arrives, and the drawing methods do nothing for controls
 * that were not found. CPageBarCtrl is a thin handle that forwards to the window object and
 * ignores setters until Create has made one.
 */
#include "widgetkit/PageBarCtrl.h"

#include <cstdlib>
#include <new>

#include "plainwin/wndbase.h"
#include "skin.h"
#include "widgetkit/WidgetKit.h"
#include "win32/crt.h"

using widgetkit::Select;

class CPageBarWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CPageBarWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        // LoadSkin tests both pointers for null, so clearing them lets a window created later on
        // this object open the skin afresh.
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
    }

    void SetCount(long total);
    void SetDynamicCount(long total);
    void SetFun(PageBarFun fn, void* user) {
        m_pageFun = fn;
        m_pageUser = user;
    }
    void SetPageShowFun(PageBarFun fn, void* user) {
        m_sizeFun = fn;
        m_sizeUser = user;
    }
    int GetPageEachCount() const { return m_nPerPage; }

  private:
    void LoadSkin();
    void OnButton(IDUIControlBase* control);
    void OnPageSize(IDUIControlBase* control);
    void ShowPage();
    void UpdateButtons();
    // Rounds up so that a partly filled last page counts: 45 rows at 20 per page give 2 + 1 = 3. A
    // page size of 0 leaves the old page count in place instead of dividing by zero.
    void CountPages() {
        if (m_nPerPage != 0) m_nPages = m_nTotal / m_nPerPage + (m_nTotal % m_nPerPage ? 1 : 0);
    }
    // Passes the index of the page's first row and the index just past its last. Page 3 at 20 rows
    // gives 40 and 60. The end is not cut to the total, so with 45 rows the receiver still gets
    // 60.
    void CallPageFun() {
        if (!m_pageFun) return;
        unsigned int first = static_cast<unsigned int>((m_nCurrent - 1) * m_nPerPage);
        m_pageFun(first, static_cast<long>(first + static_cast<unsigned int>(m_nPerPage)), m_pageUser);
    }

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pCboPage = nullptr;
    IDUIControlBase* m_pBtnHome = nullptr;
    IDUIControlBase* m_pBtnPrevious = nullptr;
    IDUIControlBase* m_pBtnEnd = nullptr;
    IDUIControlBase* m_pBtnNext = nullptr;
    IDUIControlBase* m_pEditPageShow = nullptr;
    IDUIControlBase* m_pTxtTotal = nullptr;
    IDUIControlBase* m_pUifPage = nullptr;
    int m_nPages = 0;
    // Counts from 1; 0 means there are no pages.
    int m_nCurrent = 0;
    int m_nPerPage = 0;
    int m_nTotal = 0;
    PageBarFun m_pageFun = nullptr;
    void* m_pageUser = nullptr;
    PageBarFun m_sizeFun = nullptr;
    void* m_sizeUser = nullptr;
};

void CPageBarWnd::LoadSkin() {
    widgetkit::ModuleDirGuard guard;
    if (!m_pSkin)
        m_pSkin = OpenSkinA("skin\\public\\PageBar\\PageBar.dui", "skin\\public\\PageBar\\PageBar.skn",
                            nullptr, 0, 0);
    if (!m_pSkin) return;
    if (!m_pDirectUI) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "PageBar", GetHWND());
    if (!m_pDirectUI) return;
    m_pCboPage = SkinFindControl(true, m_pDirectUI, "cboPage");
    if (auto* combo = DUICast<IDUIComboBox>(Select(m_pCboPage))) {
        long count = 0;
        combo->GetItemCount(&count);
        // Sizes go only into an empty combo, so entries it already holds are not doubled.
        if (count == 0) {
            const char* sizes[] = {"10", "20", "50"};
            for (long i = 0; i < 3; ++i) {
                BSTR text = widgetkit::ToBstr(sizes[i]);
                Select(m_pCboPage);
                combo->InsertItem(i, text, nullptr);
                SysFreeString(text);
            }
            Select(m_pCboPage);
            combo->SetCurSel(0);
            BSTR first = nullptr;
            Select(m_pCboPage);
            combo->GetItemText(0, &first);
            // The starting size is read back from the first entry, here "10", so it agrees with
            // what the combo shows.
            m_nPerPage = std::atoi(widgetkit::FromBstr(first).c_str());
            SysFreeString(first);
        }
    }
    m_pBtnHome = SkinFindControl(true, m_pDirectUI, "btnHomePage");
    m_pBtnPrevious = SkinFindControl(true, m_pDirectUI, "btnPreviousPage");
    m_pBtnEnd = SkinFindControl(true, m_pDirectUI, "btnEndPage");
    m_pBtnNext = SkinFindControl(true, m_pDirectUI, "btnNextPage");
    m_pEditPageShow = SkinFindControl(true, m_pDirectUI, "editPageShow");
    m_pTxtTotal = SkinFindControl(true, m_pDirectUI, "txtTotal");
    m_pUifPage = SkinFindControl(true, m_pDirectUI, "uifPage");
}

// Starts a new result set: back to page 1, with a page callback at once. 45 rows at 10 per page
// show "1 / 5" and request 0 to 10. A negative total changes nothing.
void CPageBarWnd::SetCount(long total) {
    if (total < 0) return;
    m_nTotal = static_cast<int>(total);
    m_nCurrent = total > 0 ? 1 : 0;
    if (m_pTxtTotal) SkinSetText(m_pTxtTotal, IntToText(m_nTotal));
    // Must come before the next two calls, which both read m_nPages.
    CountPages();
    ShowPage();
    UpdateButtons();
    CallPageFun();
}

// Takes a total that changes while the user is browsing. The current page is kept where possible,
// and no callback runs.
void CPageBarWnd::SetDynamicCount(long total) {
    if (total < 0) return;
    m_nTotal = static_cast<int>(total);
    CountPages();
    // A page that no longer exists falls back to the first page, not the last: on page 5, a drop
    // to 3 pages leads to page 1.
    if (m_nCurrent > m_nPages) m_nCurrent = m_nPages == 0 ? 0 : 1;
    ShowPage();
}

void CPageBarWnd::OnButton(IDUIControlBase* control) {
    if (control == m_pBtnHome) {
        if (m_nCurrent > 1) m_nCurrent = 1;
    } else if (control == m_pBtnPrevious) {
        if (m_nCurrent > 1) --m_nCurrent;
    } else if (control == m_pBtnNext) {
        if (m_nCurrent < m_nPages) ++m_nCurrent;
    } else if (control == m_pBtnEnd) {
        if (m_nCurrent <= m_nPages) m_nCurrent = m_nPages;
    } else {
        return;
    }
    // Runs even when the page did not move, so pressing Next on the last page requests that page
    // again.
    CallPageFun();
    if (m_nCurrent >= 0) {
        ShowPage();
        UpdateButtons();
    }
}

void CPageBarWnd::OnPageSize(IDUIControlBase* control) {
    if (control != m_pCboPage) return;
    m_nPerPage = std::atoi(SkinGetText(m_pCboPage).c_str());
    if (m_nPerPage != 0) {
        CountPages();
        // The old page number would point at other rows under the new size: page 3 starts at row
        // 20 with 10 per page, but at row 100 with 50.
        m_nCurrent = m_nPages > 0 ? 1 : 0;
    }
    ShowPage();
    UpdateButtons();
    // The size callback goes first, so its receiver knows the new size before the page callback
    // asks for rows. Its second argument is always 0.
    if (m_sizeFun) m_sizeFun(static_cast<unsigned int>(m_nPerPage), 0, m_sizeUser);
    CallPageFun();
}

void CPageBarWnd::ShowPage() {
    if (!m_pEditPageShow) return;
    char text[19];
    // The buffer leaves 15 characters for the two numbers. StringCchPrintfA cuts longer text and
    // still terminates it.
    StringCchPrintfA(text, sizeof text, "%d / %d", m_nCurrent, m_nPages);
    SkinSetText2(m_pEditPageShow, text);
}

void CPageBarWnd::UpdateButtons() {
    if (!m_pBtnHome || !m_pBtnPrevious || !m_pBtnNext || !m_pBtnEnd) return;
    int c = m_nCurrent, n = m_nPages;
    // Pairs that no branch below matches, such as page 0 of 3, keep the buttons as they are.
    int back = -1, forward = -1;  // -1: unchanged
    if ((c == 0 && n == 0) || (c == 1 && n == 1)) {
        back = 0, forward = 0;
    } else if (c == 1 && n > 1) {
        back = 0, forward = 1;
    } else if (c > 1 && c < n) {
        back = 1, forward = 1;
    } else if (c > 1 && c == n) {
        back = 1, forward = 0;
    }
    if (back >= 0) {
        SkinSetEnable(m_pBtnHome, back == 1);
        SkinSetEnable(m_pBtnPrevious, back == 1);
    }
    if (forward >= 0) {
        SkinSetEnable(m_pBtnNext, forward == 1);
        SkinSetEnable(m_pBtnEnd, forward == 1);
    }
    if (m_pUifPage) {
        Select(m_pUifPage)->Relayout();
        Select(m_pUifPage)->Redraw(0);
    }
}

LRESULT CPageBarWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Only the skin's own messages carry a control here. For others the cast value is meaningless,
    // so it is used only after uMsg has been checked.
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (uMsg == WM_CREATE) {
        LoadSkin();
    } else if (uMsg == WM_DUI_LBUTTONUP && control) {
        OnButton(control);
    } else if (uMsg == WM_DUI_CBNSELENDOK && control) {
        OnPageSize(control);
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

CPageBarCtrl::CPageBarCtrl() = default;

// Assignment makes two handles share one window object, so the destructor deletes nothing.
// DestroyWindow is where the object is freed.
CPageBarCtrl::~CPageBarCtrl() {
    m_pWnd = nullptr;
}

CPageBarCtrl& CPageBarCtrl::operator=(const CPageBarCtrl& other) {
    m_pWnd = other.m_pWnd;
    return *this;
}

// With a null parent only the object is made, which is enough for storing callbacks. Later calls
// reuse the object, and a window that already exists keeps its parent.
HWND CPageBarCtrl::Create(HWND parent) {
    if (!m_pWnd) {
        m_pWnd = new (std::nothrow) CPageBarWnd();
        if (!m_pWnd) return nullptr;
    }
    // A bar made without a parent gets its window from the first call that brings one.
    if (parent && !m_pWnd->GetHWND()) {
        RECT empty{0, 0, 0, 0};
        m_pWnd->Create(parent, "", WS_CHILD | WS_VISIBLE, 0, empty);
    }
    return m_pWnd->GetHWND();
}

void CPageBarCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    // The window goes before the object, because the object handles the messages sent while the
    // window is being destroyed.
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}

void CPageBarCtrl::SetCount(long total) {
    if (m_pWnd) m_pWnd->SetCount(total);
}

void CPageBarCtrl::SetDynamicCount(long total) {
    if (m_pWnd) m_pWnd->SetDynamicCount(total);
}

void CPageBarCtrl::SetFun(PageBarFun fn, void* user) {
    if (m_pWnd) m_pWnd->SetFun(fn, user);
}

void CPageBarCtrl::SetPageShowFun(PageBarFun fn, void* user) {
    if (m_pWnd) m_pWnd->SetPageShowFun(fn, user);
}

int CPageBarCtrl::GetPageEachCount() {
    return m_pWnd ? m_pWnd->GetPageEachCount() : 0;
}
