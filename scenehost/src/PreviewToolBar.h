// CPreviewToolBar: the 51-pixel strip along the live-view dialog's lower edge.
//
// For now only the window and the states the dialog sets on it (close-all, record, snapshot
// and label enabled, the record, adaptive and full-screen boxes); its buttons, pictures and
// the messages they post to the dialog come with the toolbar's own work.
//
// Threads: the UI thread.
#pragma once

#include "mfc/afxwin.h"

class CPreviewToolBar : public CWnd {
  public:
    static constexpr int kHeight = 51;

    // Creates the strip as a child of `parent`; `skin` is the dialog's skin (may be null).
    BOOL Create(CWnd* parent, void* skin);

    void EnableCloseAll(BOOL on) { closeAll_ = on != 0; }
    void EnableRecord(BOOL on) { record_ = on != 0; }
    void EnableSnapshot(BOOL on) { snapshot_ = on != 0; }
    void EnableLabel(BOOL on) { label_ = on != 0; }
    void SetRecordState(int on) { recording_ = on != 0; }
    void SetAdaptiveState(int on) { adaptive_ = on != 0; }
    void SetFullScreenState(int on) { fullScreen_ = on != 0; }

    bool closeAllEnabled() const { return closeAll_; }
    bool recordEnabled() const { return record_; }
    bool snapshotEnabled() const { return snapshot_; }
    bool labelEnabled() const { return label_; }
    bool recordState() const { return recording_; }
    bool fullScreenState() const { return fullScreen_; }

  protected:
    void OnPaint() override;

  private:
    bool closeAll_ = false, record_ = false, snapshot_ = false, label_ = false;
    bool recording_ = false, adaptive_ = false, fullScreen_ = false;
};
