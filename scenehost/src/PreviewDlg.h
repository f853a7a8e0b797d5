// CPreviewDlg: the live-view dialog, the child that fills the main dialog (template 129).
//
// THIS IS THE PLACEHOLDER that stands until the tile wall and the real live-view dialog
// exist. It offers the operations the command handlers call and the window the main dialog
// lays out; it keeps the preview parameters of every camera it was asked to start (the cache
// the real dialog keeps too) and logs every request. Nothing is played: a start is reported
// to the control as a success of the selected window (0), a snapshot is not taken and no
// upload is made.
//
// Threads: the window lives on the UI thread. The operations below run on the pipe's
// receive thread; they take the dialog's own lock for the cache and post window work (tips,
// events) to the UI thread, never waiting for it.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "PreviewRecords.h"
#include "mfc/afxwin.h"

class CPreviewDlg : public CDialog {
  public:
    CPreviewDlg();
    ~CPreviewDlg() override;

    // Hands a start of live view to the wall: 1 when handed on, 0 when refused (no window, no
    // block or no camera code). The block is cached under its camera code.
    int StartPreview(const PreviewParamBlock* block);
    // 3D positioning on (non-zero) or off for the camera.
    void Set3DMode(const std::string& cameraCode, int mode);
    // Stores the PTZ speed (1 to 7) in the camera's cached parameters.
    void SetPTZSpeed(const std::string& cameraCode, int speed);
    // Shows `content` as a tip over the wall (on the UI thread).
    void ShowExceptionTip(const std::string& cameraCode, const std::string& content);
    // Stores a preset (kind 1, index 1..254) or cruise (kind 2, index 1..15) name.
    void SetPTZPoint(const std::string& cameraCode, const PtzPointRecord* point, int kind);
    // Completes the task (request time, file name and path in the tmp folder) and would take
    // the selected window's snapshot for upload.
    void SnapAndUpload(SnapUploadTask& task);
    // The text of a PTZ error code ("" for codes without one).
    std::string GetPTZErrReason(int code);

    // The cached parameters of a camera; false when it was never started.
    bool GetCachedParams(const std::string& cameraCode, PreviewParamBlock* block) const;
    // The last tip shown (UI thread).
    const std::string& last_tip() const { return last_tip_; }

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    int OnCreate(LPCREATESTRUCT create) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;

  private:
    mutable std::mutex cache_lock_;
    std::map<std::string, PreviewParamBlock*> m_previewCache;
    CWnd* m_pParent = nullptr;
    std::string last_tip_;
    std::string tmp_folder_;
};
