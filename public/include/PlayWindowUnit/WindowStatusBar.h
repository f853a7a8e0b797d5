// CWindowStatusBar: the strip in a playing cell's top-left corner with the cell's marks
// (sound, alarm, recording with its running "REC:" time, clip, important) and a close
// control, on the shared cell skin's surface "StatusBar".
//
// Threads: the window lives on the cell's UI thread; the mark setters only post and may be
// called from any thread.
#pragma once

#include "plainwin/wndbase.h"
#include "velum/Velum.h"

class CWindowStatusBar : public CWndBase {
  public:
    // Kinds of the bar's own message 1025 (wParam; lParam is on/off).
    enum MarkKind { MARK_RECORD = 2, MARK_ALARM = 4, MARK_SOUND = 6, MARK_CLIP = 7, MARK_IMPORTANT = 8 };
    static constexpr UINT kMarkMessage = 1025;

    CWindowStatusBar() = default;
    ~CWindowStatusBar() override;
    LPCSTR GetWindowClassName() const override { return "CWindowStatusBar"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // A hidden child of `parent`; false for a null parent or failure.
    bool Create(HWND parent);
    // Client height while visible, else 0.
    int GetHeight() const;
    // Top-left corner of the parent, bar width x 26.
    void Place();
    // Allowed: shown while any mark or the close control is on, else hidden. Not allowed: hidden. The last
    // value is kept, so a later mark change cannot show a bar the cell keeps hidden.
    void Show(bool allowed);
    // Shows or hides the close control, laid out after the marks; the bar's width follows.
    void SetCloseVisible(bool visible);

    void SetRecordMark(bool on) { PostMessageA(kMarkMessage, MARK_RECORD, on); }
    void SetAlarmMark(bool on) { PostMessageA(kMarkMessage, MARK_ALARM, on); }
    void SetSoundMark(bool on) { PostMessageA(kMarkMessage, MARK_SOUND, on); }
    void SetClipMark(bool on) { PostMessageA(kMarkMessage, MARK_CLIP, on); }
    void SetImportantMark(bool on) { PostMessageA(kMarkMessage, MARK_IMPORTANT, on); }

    int BarWidth() const { return m_barWidth; }
    int RecordSeconds() const { return m_recordSeconds; }

  private:
    void LoadSkin();
    void ApplyMark(int kind, bool on);
    void OnTimer(UINT_PTR id);
    void Layout();
    bool AnyMark() const { return m_alarm || m_recording || m_sound || m_clip || m_important; }

    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pClose = nullptr;
    IDUIControlBase* m_pAlarm = nullptr;
    IDUIControlBase* m_pSound = nullptr;
    IDUIControlBase* m_pRecord = nullptr;
    IDUIControlBase* m_pRecordTime = nullptr;
    IDUIControlBase* m_pClip = nullptr;
    IDUIControlBase* m_pImportant = nullptr;
    int m_recordSeconds = 0;
    bool m_alarm = false, m_recording = false, m_sound = false, m_clip = false;
    int m_barWidth = 0;
    bool m_important = false;
    bool m_allowed = true;
    bool m_closeShown = false;
};
