// The family of tip windows (snapshot, record and message tips): a small topmost skinned
// window that gathers texts as pages the user steps through, can open a page's file or its
// folder, and hides itself after ten one-second ticks without the cursor over it. The three
// kinds differ only in their form, control captions and file program (TipForm).
//
// Entries of snapshot and record tips are "|"-joined texts whose first part is a file path
// (as the tile wall reports them) or plain message texts; message tips show entries as they
// are. A page's text is shown whole, on as many lines as it needs: the tip is as tall as its
// tallest page asks, so paging never changes its size. Threads: the UI thread only.
#pragma once

#include <string>
#include <vector>

#include "WndBase.h"
#include "velum/Velum.h"

// What tells one tip kind from another.
struct TipForm {
    int kind;
    const char* form;
    const char* nextButton;
    const char* previousButton;
    const char* closeButton;
    const char* nameStatic;
    const char* currentStatic;
    const char* totalStatic;
    const char* openFolderButton;  // null: the kind has no files
    const char* openFolderKey;
    const char* openFileButton;
    const char* openFileKey;
    const char* viewerProgram;
};

class CTipWnd : public hostwnd::CWndBase {
  public:
    static constexpr UINT_PTR kIdleTimer = 3;
    static constexpr int kIdleTicksToHide = 10;
    static constexpr int kWidth = 318;
    static constexpr int kHeight = 106;

    CTipWnd(const TipForm& form, IDUIRes* skin);

    void SetCloseCallback(TipCloseCallback callback, void* user) {
        m_pfnClose = callback;
        m_pCloseUser = user;
    }
    void SetKey(int key) { m_nKey = key; }
    int GetKey() const { return m_nKey; }
    const TipForm& Form() const { return m_form; }

    // Adds one page; the first page after being empty is shown at once.
    void AddEntry(const char* text);
    void NextPage();
    void PrevPage();

    // The window's height: the skin's, grown by what the tallest page's text needs beyond the
    // height the skin gives the name.
    int Height() const;

    int CurrentIndex() const { return m_nCurrent; }
    const std::vector<std::string>& Entries() const { return m_entries; }

    // The first non-empty "|"-separated piece of an entry ("" when it has none) and the file
    // name of a path (after its last "\" or "/").
    static std::string FirstPart(const std::string& entry);
    static std::string FileName(const std::string& path);

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int OnCreate(LPCREATESTRUCT create) override;
    void OnTimer(UINT_PTR id) override;

  private:
    bool HasFiles() const { return m_form.openFolderButton != nullptr; }
    LRESULT OnDUILButtonUp(WPARAM wParam, LPARAM lParam);
    std::wstring ShownName(const std::string& entry) const;
    void ShowEntry();
    void UpdatePageButtons();
    void ShowOpenFolderFor(const std::string& entry);
    void OpenFolder();
    void OpenFile();
    void NotifyClosed();

    const TipForm& m_form;
    IDUIRes* m_pSkin;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pOpenFolder = nullptr;
    IDUIControlBase* m_pOpenFile = nullptr;
    IDUIControlBase* m_pNext = nullptr;
    IDUIControlBase* m_pPrev = nullptr;
    IDUIControlBase* m_pClose = nullptr;
    IDUIControlBase* m_pName = nullptr;
    IDUIControlBase* m_pCurrent = nullptr;
    IDUIControlBase* m_pTotal = nullptr;
    std::vector<std::string> m_entries;
    int m_nCurrent = -1;
    int m_nIdleTicks = 0;
    long m_nNameHeight = 0;  // the name's height in the skin
    long m_nTextHeight = 0;  // the height the tallest page's text needs
    TipCloseCallback m_pfnClose = nullptr;
    void* m_pCloseUser = nullptr;
    int m_nKey = -1;
};
