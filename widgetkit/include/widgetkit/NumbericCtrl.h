// CNumbericCtrl: a skinned spin box for a whole number within a range, a child window of
// the caller's window (an edit with an up and a down button).
//
// The value is kept apart from the edit's text: the buttons step from the shown text, typing
// stores the first digit as typed and clamps at the second, SetValue changes only the value.
//
// Threads: the thread that owns the parent window.
#pragma once

#include "win32/types.h"

class CNumbericWnd;

class CNumbericCtrl {
  public:
    CNumbericCtrl(long minimum, long maximum, long value);
    // Forgets the window; the owner calls DestroyWindow first.
    ~CNumbericCtrl();
    // Copies share the window.
    CNumbericCtrl(const CNumbericCtrl& other) = default;
    CNumbericCtrl& operator=(const CNumbericCtrl& other) = default;

    // Creates the window (WS_CHILD | WS_VISIBLE, placed by the caller through the HWND) once;
    // returns its HWND, null on failure.
    HWND Create(HWND parent);
    void DestroyWindow();
    // The current value; 0 without window.
    int GetValue();
    // Sets the value when it lies within the range; the shown text stays.
    void SetValue(int value);

  private:
    CNumbericWnd* m_pWnd = nullptr;
    long m_nMin;
    long m_nMax;
    long m_nValue;
};
