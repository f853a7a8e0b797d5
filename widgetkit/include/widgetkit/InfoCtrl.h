// Information boxes: skinned modal message boxes (error, confirmation, alarm, tip, a
// confirmation with a do-not-show-again box, one with a check box and its own text, and an
// error box with a foldable detail text). A box runs modally over its parent and returns
// which button ended it; an optional countdown ends it as cancelled.
//
// Results: 1 confirmed, 2 cancelled (also the end of the countdown, a box whose skin could
// not be built, no window, or a null message), 8 closed with the close button.
//
// Threads: the caller's UI thread; Show and the free functions block in the box's modal loop.
#pragma once

#include <string>

#include "win32/types.h"

// Any other value is accepted (an error image, no title, two buttons), hence the fixed type.
enum INFO_DIALOG_TYPE : int {
    INFO_DLG_ERROR = 1,
    INFO_DLG_CONFIRM = 2,
    INFO_DLG_ALARM = 3,
    INFO_DLG_NOSHOWAGAIN = 4,
    INFO_DLG_TIP = 5,
    INFO_DLG_CHECK = 6,
    INFO_DLG_DETAIL = 7,
};

class CInfoWnd;

// Runs one box at a time. It owns its box window, so it cannot be copied.
class CInfoCtrl {
  public:
    CInfoCtrl();
    // Deletes the box window object.
    virtual ~CInfoCtrl();
    CInfoCtrl(const CInfoCtrl&) = delete;
    CInfoCtrl& operator=(const CInfoCtrl&) = delete;

    // Countdown of the next Show in seconds (0 or less: none).
    void SetExitTimer(int seconds);
    // Initial state of the check box of the next type-6 box.
    void SetChecked(bool checked);
    // Runs one box and returns its result. The box window object is kept afterwards for
    // IsChecked and IsNoShowAgain; a later Show runs a fresh box.
    int Show(HWND parent, INFO_DIALOG_TYPE type, const std::string& message, const std::string& checkText,
             const std::string& detail);
    // The do-not-show-again state of the last type-4 box; false otherwise.
    bool IsNoShowAgain() const;
    // The check state of the last type-6 box; false otherwise.
    bool IsChecked() const;

  private:
    CInfoWnd* m_pWnd = nullptr;
    int m_nExitSeconds = 0;
    bool m_bChecked = false;
};

// One box with an empty check text and detail.
int InfoCtrlShow(HWND parent, INFO_DIALOG_TYPE type, const std::string& message);
// InfoCtrlShow; a null message shows nothing and gives 2.
int InfoCtrlShow_C(HWND parent, INFO_DIALOG_TYPE type, const char* message);
// A type-7 box with a foldable detail text.
int InfoCtrlShowDetail(HWND parent, const std::string& message, const std::string& detail);
