// CTielwall: the wall's own window, a child of the host's window. gridplan lays the tiles'
// cell windows out on it, it paints the frames between them (the selected tile's, and the
// flashing frame of a marked, playing tile), relays the layout on every resize and reports
// message 1897 of its children to the host. It owns the window-item manager.
//
// Threads: the window and its timer live on the thread that created it (the host's UI
// thread). RunOnWindowThread carries work from other threads there.
#pragma once

#include <functional>

#include "WinItemMan.h"
#include "plainwin/wndbase.h"

class CTielwall : public CWndBase {
  public:
    CTielwall() = default;
    ~CTielwall() override = default;

    LPCSTR GetWindowClassName() const override { return "CTielwall"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT HandleChildMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // Makes the window (child, visible, clipping siblings and children) and then the
    // manager's tiles. 1 on success; 0 when the window cannot be made, and then nothing was
    // made.
    int Create(HWND parent, unsigned count);
    // Stops the flash timer, finishes the manager (tiles first) and destroys the window. The
    // owner deletes the object afterwards.
    void Destroy();
    // Marks the non-idle tiles showing `code` for flashing (on = 1) or clears their mark;
    // starts the flash timer when some playing tile is marked. Nothing for a null code.
    void SetWindowFlick(const char* code, int on);

    // Runs `work` on the window's thread: directly when called there, else through a sent
    // message (the caller waits). False when the window is gone and `work` did not run.
    bool RunOnWindowThread(const std::function<void()>& work);

    CWinItemMan& Manager() { return m_man; }

    static constexpr UINT_PTR kFlashTimerId = 22;
    static constexpr UINT kFlashPeriodMs = 1200;

  private:
    CWinItemMan m_man;
    UINT_PTR m_flashTimer = 0;
    bool m_flashPhase = true;
};
