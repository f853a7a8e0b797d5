// Date and time pickers.
//
// Time values are C `tm` records of which only the first six members are used, with the
// calendar's own convention: tm_mon 1-12 and tm_year the full year (2016, not 116).
// tm_wday, tm_yday and tm_isdst are neither read nor written.
//
// Threads: the thread that owns the parent window.
#pragma once

#include <ctime>

#include "win32/types.h"

class CHMSWnd;
class CTimeSingleWnd;

// An hour/minute/second control: a child window with three two-digit edits and up/down
// buttons. It starts with the current local time.
class CHMSCtrl {
  public:
    CHMSCtrl();
    // Forgets the window; the owner calls DestroyWindow first.
    virtual ~CHMSCtrl();
    // Copies share the window.
    CHMSCtrl(const CHMSCtrl& other) = default;
    CHMSCtrl& operator=(const CHMSCtrl& other) = default;

    // Creates the child window once; its HWND, null on failure.
    HWND Create(HWND parent);
    void DestroyWindow();
    void ShowWindow();
    void MoveWindow(int x, int y, int w, int h);
    // Enables or disables the edits, the buttons and the window.
    void EnableWindow(int enable);
    // Out-of-range values (0-23, 0-59) are ignored.
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);
    // The stored fields; 0 without window.
    int GetHour();
    int GetMinute();
    int GetSecond();

  private:
    CHMSWnd* m_pWnd = nullptr;
};

// A modal date-and-time popup: a calendar, an hour/minute/second control, confirm and close.
class CDateCtrl {
  public:
    CDateCtrl();
    // Forgets the window; the owner calls DestroyWindow first.
    virtual ~CDateCtrl();
    CDateCtrl(const CDateCtrl& other) = default;
    CDateCtrl& operator=(const CDateCtrl& other) = default;

    // Creates the popup once with `style` (WS_POPUP: shown by DoModal); its HWND.
    HWND Create(HWND parent, DWORD style);
    void DestroyWindow();
    // Shows `t` in the popup; false when it has no calendar.
    bool SetDateTime(tm t);
    // The value taken at the last confirm (zeros before); only the six used members of `t`
    // are written.
    void GetDateTime(tm& t);
    // 1 after confirm, 2 after close; 0 without window.
    int DoModal();
    // Moves the popup to `pt`, its right and bottom edges kept inside the work area of the
    // nearest monitor; `pt` receives the final top-left corner.
    void Move2Pt(POINT& pt);

  private:
    CTimeSingleWnd* m_pWnd = nullptr;
};
