// CTimeSpanCtrl: a modal dialog in which the user picks the start and the end of a span of
// recorded video (at most 31 days, ending after it starts) and the kinds of recording to
// look for (bit 0 plan recording, bit 2 alarm recording; other bits are kept as given).
//
// Time values follow the convention of widgetkit/DateCtrl.h (full year, month 1-12).
//
// Threads: the caller's UI thread.
#pragma once

#include <ctime>
#include <string>

#include "win32/types.h"

class CTimeSpanWnd;

class CTimeSpanCtrl {
  public:
    CTimeSpanCtrl();
    // Forgets the window; the owner calls DestroyWindow first.
    virtual ~CTimeSpanCtrl();
    // Copies share the window.
    CTimeSpanCtrl(const CTimeSpanCtrl& other) = default;
    CTimeSpanCtrl& operator=(const CTimeSpanCtrl& other) = default;

    // Creates the dialog, visible at once; its HWND (the existing one on later calls).
    HWND Create(HWND parent);
    void DestroyWindow();
    // Runs the dialog modally: 1 accepted, 2 closed; 0 without window.
    int ShowWindow();
    // Show a value in the start / end part; false when that part has no calendar.
    bool SetStartDateTime(tm t);
    bool SetEndDateTime(tm t);
    // The value each part took last (at a confirm or a calendar change); only the six used
    // members of `t` are written.
    void GetStartDateTime(tm& t);
    void GetEndDateTime(tm& t);
    // Appends `text` to the tip line; false without it.
    bool SetTipMsg(std::string text);
    // Sets the record-type mask and the two check boxes; false (nothing stored) without them.
    bool SetVideoType(unsigned int mask);
    bool GetVideoType(unsigned int& mask);

  private:
    CTimeSpanWnd* m_pWnd = nullptr;
};
