// The label dialog: the user tags the camera of the selected tile at its play time with a
// level (green, yellow, red) and a description. On confirmation a VideoTagRecord goes to the
// main dialog with WM_INSERT_LABEL (named by the live-view dialog, which in full screen is a
// child of its full-screen window rather than of the main dialog); an empty description is
// refused with a message tip request to the live-view dialog and the dialog stays open.
//
// The description is the user's text: it is cut to the record's field at a character
// boundary. Threads: the UI thread (a modal loop inside the live-view dialog's handler).
#pragma once

#include <cstdint>
#include <string>

#include "PreviewRecords.h"
#include "mfc/afxwin.h"
#include "velum/Velum.h"

#define IDD_LABLE_DIALOG 130
#ifndef WM_INSERT_LABEL
#define WM_INSERT_LABEL 0x0C36
#endif
// To the live-view dialog: wParam 3, lParam a heap std::string to show as a message tip.
#ifndef WM_SHOW_TIP_TEXT
#define WM_SHOW_TIP_TEXT 3052
#endif
#define TIP_TEXT_LABEL_DESCRIPTION 3

class CLableDlg : public CDialog {
  public:
    // `owner` is the live-view dialog. The label goes to `mainDialog`, or when null to the
    // owner's parent (the main dialog while the live view is not in full screen, where the
    // owner lives in a window of its own). Level 1 (green).
    CLableDlg(CWnd* owner, IDUIRes* skin, const char* cameraCode, int64_t tagTimeSeconds,
              HWND mainDialog = nullptr);

    int Level() const { return m_nLevel; }
    void OnOK() override;

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int OnCreate(LPCREATESTRUCT create) override;

  private:
    void InitControls();
    LRESULT OnDUILButtonUp(WPARAM wParam, LPARAM lParam);
    void SelectLevel(int level);
    int SubmitLabel();

    CWnd* m_pOwner;
    IDUIRes* m_pSkin;
    std::string m_strCameraCode;
    int64_t m_nTagTime;
    HWND m_hMainDialog;
    int m_nLevel = 1;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pSure = nullptr;
    IDUIControlBase* m_pClose = nullptr;
    IDUIControlBase* m_pCancel = nullptr;
    IDUIControlBase* m_pGreen = nullptr;
    IDUIControlBase* m_pYellow = nullptr;
    IDUIControlBase* m_pRed = nullptr;
    IDUIControlBase* m_pDescription = nullptr;
};

// `text` cut to at most `maxBytes` bytes of the ANSI code page without splitting a character.
std::string CutAnsiText(const std::string& text, size_t maxBytes);
