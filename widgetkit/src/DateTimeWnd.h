// The windows of the date and time pickers, shared with the time-span dialog.
#pragma once

#include <ctime>

#include "plainwin/wndbase.h"
#include "velum/Velum.h"
#include "widgetkit/DateCtrl.h"

extern const char kDateTimeDui[];
extern const char kDateTimeSkn[];

// Three two-digit edits (hour, minute, second) and up/down buttons.
class CHMSWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CHMSWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override;

    void SetField(int index, int value);
    int GetField(int index) const { return m_fields[index]; }
    void EnableControls(bool enable);

  private:
    void Load();
    int IndexOf(IDUIControlBase* edit) const;
    void OnEditChange(int index);
    void Step(int delta);
    void SelectToCaret(IDUIControlBase* edit);

    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pEdits[3] = {};
    IDUIControlBase* m_pBtnUp = nullptr;
    IDUIControlBase* m_pBtnDown = nullptr;
    IDUIControlBase* m_pRemembered = nullptr;
    int m_fields[3] = {0, 0, 0};  // hour, minute, second
};

// A calendar with an hour/minute/second control. Passes the calendar's changes on to its
// parent window.
class CDateTimeWnd : public CWndBase {
  public:
    CDateTimeWnd();
    LPCSTR GetWindowClassName() const override { return "CDateTimeWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override;

    // Takes the shown value as the picked value; false without calendar.
    bool GetDateTime();
    // Shows `t`; false without calendar.
    bool SetDateTime(const tm& t);
    const tm& Picked() const { return m_picked; }
    IDUIControlBase* Calendar() const { return m_pCalendar; }

  private:
    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pCalendar = nullptr;
    IDUIControlBase* m_pHost = nullptr;
    tm m_picked;
    CHMSCtrl m_hms;
};

// Copies the six used members of a picked value.
void CopyPickedTime(const tm& from, tm& to);
