// CScenehostDlg: the host's main dialog, an empty caption-less frame whose whole client area
// is the live-view dialog. It connects to the control's pipe while it is created, announces
// its window, becomes a child of the control's window and follows its size; it runs the
// numbered commands and sends the events of the live-view dialog to the control. It cannot end
// itself (OK, Cancel and close do nothing); it ends when the control closes the pipe.
//
// Answer of PostPreviewInfo: only the start-preview command (1) sets `type`: ERROR_SUCC when
// the live-view dialog took the start, else ERROR_FAIL with "call SetRealPlayInfo fails".
// Commands 0, 6 and unknown numbers do nothing.
//
// Threads: created and destroyed on the UI thread, where every message handler runs and
// every call to the control is made. The PVX_ command handlers run on the pipe's receive
// thread; they never wait for the UI thread.
#pragma once

#include <string>

#include "HostMessages.h"
#include "LanguageSwitch.h"
#include "PreviewDlg.h"
#include "PreviewRecords.h"
#include "mfc/afxwin.h"

class TerminalImply;

class CScenehostDlg : public CDialog {
  public:
    explicit CScenehostDlg(CWnd* parent = nullptr);
    ~CScenehostDlg() override;

    // Command handlers (pipe thread); each takes the command's text.
    int PVX_StartPreview(const wchar_t* text);  // -1: no text or not parsed; else StartPreview's result
    void PVX_Set3DMode(const wchar_t* text);
    void PVX_SetSpeed(const wchar_t* text);
    void PVX_ShowExceptionMsg(const wchar_t* text);
    void PVX_SetPTZPoint(const wchar_t* text);
    void PVX_SetLanguageType(const wchar_t* text);  // text not read: switches to Chinese
    void PVX_Snap(const wchar_t* text);

    CPreviewDlg m_dlgMain;

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int OnCreate(LPCREATESTRUCT create) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnPaint() override;
    HCURSOR OnQueryDragIcon() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void PostNcDestroy() override;

  private:
    LRESULT OnPreviewOnsize(WPARAM wParam, LPARAM lParam);
    LRESULT OnPreviewSetParent(WPARAM wParam, LPARAM lParam);
    LRESULT OnPreviewEvent(WPARAM wParam, LPARAM lParam);
    LRESULT OnFileEvent(WPARAM wParam, LPARAM lParam);
    LRESULT OnInsertLabel(WPARAM wParam, LPARAM lParam);
    LRESULT OnPtzCtrlResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnPtzSetResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnPtzParamResult(WPARAM wParam, LPARAM lParam);
    LRESULT OnPtzException(WPARAM wParam, LPARAM lParam);
    LRESULT OnReleaseRecord(WPARAM wParam, LPARAM lParam);
    LRESULT OnPipeClosed(WPARAM wParam, LPARAM lParam);

    // Sends one event to the control and waits for its answer (or the channel's time-out).
    void FireEvent(int type, const std::string& xml, const int* intParam);
    // Posts a PTZ log event (EVENT_PTZLOG) with the text; false when it cannot be posted.
    bool PostPtzLogEvent(const std::string& text);

    bool __ParsePreviewJson(const char* text, PreviewParamBlock* block);
    bool __ParseSnapJson(const char* text, SnapUploadTask* task);
    void __SwitchLanguage(LanguageKind language);
    std::wstring __GetModuleFolder();

    HICON m_hIcon = nullptr;
    TerminalImply* m_pTerminalImp = nullptr;
    std::wstring m_programPath;
    std::wstring m_programFolder;
};

// The about box (template 100, one OK button).
class CAboutDlg : public CDialog {
  public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};
