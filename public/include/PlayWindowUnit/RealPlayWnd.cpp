// The video window and the digital-zoom overview of a play cell.
#include "PlayWindowUnit/RealPlayWnd.h"

#include <cstring>

#include "PlayWindowUnit/CellWnd.h"
#include "tilewall/TileWallCommon.h"
#include "win32/gdi.h"

// Implements two child windows that pass user input to their parent. The video window paints a
// dark background with optional text and forwards keys, mouse events and finished paints; the
// overview window turns a press inside its zoom region into a drag and reports the movement.
// Reports go out with SendMessage, so the parent has handled each one before the child continues.
// Apart from painting and background erasing, messages still reach the base class afterwards.
bool CRealPlayWnd::Create(HWND parent) {
    if (!parent) return false;
    return CWndBase::Create(parent, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                            0) != nullptr;
}

void CRealPlayWnd::SetText(const char* text) {
    // Byte 1023 is never written, so a paint running meanwhile always finds an end.
    size_t length = text ? std::strlen(text) : 0;
    // A text of 1500 bytes is cut to 1022, with the terminator at index 1022.
    if (length > 1022) length = 1022;
    if (length) std::memcpy(m_text, text, length);
    m_text[length] = '\0';
    // Posting makes the invalidation run on the window's own thread, after the copy is complete.
    PostMessageA(kRepaint);
}

void CRealPlayWnd::ToParent(UINT msg, WPARAM wParam) {
    HWND parent = GetParent();
    if (parent) ::SendMessageA(parent, msg, wParam, 0);
}

void CRealPlayWnd::Paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(GetHWND(), &ps);
    RECT client{};
    GetClientRect(&client);
    HBRUSH brush = CreateBrushByColor(0x262626);
    FillRect(dc, &client, brush);
    if (m_text[0] != '\0') {
        int width = client.right - client.left;
        // Windows at least 300 pixels wide get the larger font.
        HFONT font = CreateUIFont(width >= 300 ? 23 : 16);
        HGDIOBJ old = SelectObject(dc, font);
        SetTextColor(dc, 0x0B0CA4);
        SetBkMode(dc, TRANSPARENT);
        RECT area = client;
        // Text starts 20 pixels above the middle and wraps downwards: in a client area 200 high it
        // begins at 80. DrawText centres vertically only for single lines, hence the manual
        // offset.
        area.top += (client.bottom - client.top) / 2 - 20;
        DrawTextA(dc, m_text, -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
        // The old font goes back first, because a GDI object must not be deleted while selected
        // into a device context.
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteObject(brush);
    // Sent once background and text are drawn but before EndPaint, so the parent's handler runs
    // inside this paint.
    ToParent(PWM_VIDEO_PAINTED);
    EndPaint(GetHWND(), &ps);
}

LRESULT CRealPlayWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            // Paint fills the whole client area, so erasing first would only add flicker.
            return 0;
        case WM_KEYDOWN:
            // Holding a key makes Windows repeat WM_KEYDOWN; the flag lets only the first through
            // until a key up clears it.
            if (!m_keyDown) {
                ToParent(PWM_KEYDOWN, wParam);
                m_keyDown = true;
            }
            break;
        case WM_KEYUP:
            ToParent(PWM_KEYUP, wParam);
            m_keyDown = false;
            break;
        case WM_MOUSEMOVE:
            ArmHoverLeave(GetHWND(), m_trackArmed);
            ToParent(PWM_MOUSEMOVE);
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            ForwardButtonToParent(GetHWND(), uMsg);
            break;
        case WM_MOUSEWHEEL:
            ToParent(PWM_MOUSEWHEEL, wParam);
            break;
        case WM_MOUSEHOVER:
            // Cleared on hover and set again on leave; each mouse move hands the flag to
            // ArmHoverLeave.
            m_trackArmed = false;
            ToParent(PWM_MOUSEHOVER);
            break;
        case WM_MOUSELEAVE:
            m_trackArmed = true;
            ToParent(PWM_MOUSELEAVE);
            break;
        case kRepaint:
            Invalidate();
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

// A drag under way keeps the origin taken at its press, so new values count from the next press.
void CThumbnailWnd::SetZoomRect(float left, float top, float width, float height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

// Fractions are scaled to client pixels. In a 200 by 100 client, 0.25, 0.5, 0.5, 0.25 gives left
// 50, top 50, right 150, bottom 75. PtInRect excludes the right and bottom edges, so x = 150 is
// outside, and the initial all-zero region contains no point.
bool CThumbnailWnd::PtInZoomRect(const POINT* point) const {
    if (!point) return false;
    RECT client{};
    GetClientRect(&client);
    int w = client.right - client.left;
    int h = client.bottom - client.top;
    RECT zoom{};
    zoom.left = static_cast<LONG>(client.left + w * m_left);
    zoom.top = static_cast<LONG>(client.top + h * m_top);
    zoom.right = static_cast<LONG>(zoom.left + w * m_width);
    zoom.bottom = static_cast<LONG>(zoom.top + h * m_height);
    return PtInRect(&zoom, *point) == TRUE;
}

LRESULT CThumbnailWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            // Raises the window above its siblings without moving or resizing it.
            SetWindowPos(GetHWND(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            break;
        case WM_ERASEBKGND:
            return 0;
        case WM_LBUTTONDOWN: {
            POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (PtInZoomRect(&point)) {
                // With the capture, moves and the button release keep arriving when the pointer
                // leaves this small window; otherwise the drag could miss its end.
                SetCapture(GetHWND());
                RECT client{};
                GetClientRect(&client);
                m_originX = static_cast<int>(client.left + (client.right - client.left) * m_left);
                m_originY = static_cast<int>(client.top + (client.bottom - client.top) * m_top);
                m_pressX = point.x;
                m_pressY = point.y;
                m_dragging = 1;
            }
            break;
        }
        case WM_LBUTTONUP:
            // Only a drag begun by a press in the region is ended here.
            if (m_dragging == 1) {
                m_dragging = 0;
                ReleaseCapture();
                m_originX = m_originY = 0;
            }
            break;
        case WM_MOUSEMOVE:
            if (m_dragging == 1 && GetParent()) {
                int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
                WPARAM origin = MAKEWPARAM(m_originX, m_originY);
                // The offset is measured from the press, not from the previous move. It can be
                // negative: from 60 to 50 gives -10, stored as 65526, so the receiver must read
                // each half as a signed 16-bit value.
                LPARAM offset = MAKELPARAM(static_cast<WORD>(x - m_pressX), static_cast<WORD>(y - m_pressY));
                ::SendMessageA(GetParent(), PWM_ZOOM_DRAG, origin, offset);
            }
            break;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}
