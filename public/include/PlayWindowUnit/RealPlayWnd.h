// The video window of a play cell (CRealPlayWnd) and the digital-zoom overview
// (CThumbnailWnd). Both report to their parent, the cell, with SendMessage, using the
// cell's private numbers (Win32 message + 1024).
//
// Threads: the cell's UI thread; CRealPlayWnd::SetText may be called from any thread.
#pragma once

#include "plainwin/wndbase.h"

// Private numbers the video, tip and zoom windows send to the cell.
enum : UINT {
    PWM_ZOOM_DRAG = 1027,
    PWM_VIDEO_PAINTED = 1028,
    PWM_KEYDOWN = WM_KEYDOWN + 1024,          // 1280
    PWM_KEYUP = WM_KEYUP + 1024,              // 1281
    PWM_MOUSEMOVE = WM_MOUSEMOVE + 1024,      // 1536
    PWM_LBUTTONDOWN = WM_LBUTTONDOWN + 1024,  // 1537
    PWM_LBUTTONUP = WM_LBUTTONUP + 1024,
    PWM_LBUTTONDBLCLK = WM_LBUTTONDBLCLK + 1024,
    PWM_RBUTTONDOWN = WM_RBUTTONDOWN + 1024,
    PWM_RBUTTONUP = WM_RBUTTONUP + 1024,    // 1541
    PWM_MOUSEWHEEL = WM_MOUSEWHEEL + 1024,  // 1546
    PWM_MOUSEHOVER = WM_MOUSEHOVER + 1024,  // 1697
    PWM_MOUSELEAVE = WM_MOUSELEAVE + 1024,  // 1699
};

class CRealPlayWnd : public CWndBase {
  public:
    CRealPlayWnd() = default;
    ~CRealPlayWnd() override = default;
    LPCSTR GetWindowClassName() const override { return "CRealPlayWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // A visible child of `parent` with an empty rectangle; false for a null parent or when
    // the window cannot be made.
    bool Create(HWND parent);
    // The text drawn in the middle (at most 1022 characters; null empties it); posts a repaint.
    void SetText(const char* text);
    const char* GetText() const { return m_text; }

  private:
    static constexpr UINT kRepaint = 6025;
    void Paint();
    void ToParent(UINT msg, WPARAM wParam = 0);

    bool m_trackArmed = true;
    char m_text[1024] = {0};
    bool m_keyDown = false;
};

class CThumbnailWnd : public CWndBase {
  public:
    CThumbnailWnd() = default;
    ~CThumbnailWnd() override = default;
    LPCSTR GetWindowClassName() const override { return "CThumbnailWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    // The zoom region as fractions of the picture; nothing is repainted.
    void SetZoomRect(float left, float top, float width, float height);
    bool PtInZoomRect(const POINT* point) const;

  private:
    int m_originX = 0, m_originY = 0;
    int m_dragging = 0;
    int m_pressX = 0, m_pressY = 0;
    float m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};
