// Operation tips: a small topmost skinned window with one line of text, centred on a screen
// point, that vanishes after a time without taking the focus.
//
// Threads: the thread that owns the owner window; the time-out is a window timer there.
#pragma once

#include "win32/types.h"

class COperTipWnd;

// Keeps one reusable tip: after its time it is hidden and emptied, and the next ShowTip
// shows it again. Owns its window, so it cannot be copied.
class COperTipCtrl {
  public:
    COperTipCtrl();
    // Destroys and deletes the tip window.
    ~COperTipCtrl();
    COperTipCtrl(const COperTipCtrl&) = delete;
    COperTipCtrl& operator=(const COperTipCtrl&) = delete;

    // Shows `text` centred on `point` (screen coordinates) for `milliseconds`; a show on a
    // visible tip replaces its text, moves it and restarts its time. False for a null text,
    // a time of 0 or less, or when the window cannot be created.
    bool ShowTip(HWND owner, const char* text, const POINT& point, int milliseconds);

  private:
    COperTipWnd* m_pWnd = nullptr;
};

// Shows a tip that frees itself when its time is up. False (and nothing kept) for a null
// text, a time of 0 or less, or when the window cannot be created.
bool ShowOperTip(HWND owner, const char* text, const POINT& point, int milliseconds);
