/*
 * The wall's window procedure and its flash cycle. SetWindowFlick starts the timer, each tick
 * flips m_flashPhase and invalidates the window, and the next WM_PAINT has the manager draw that
 * phase; a paint that finds nothing flashing ends the timer. Work from another thread comes in as
 * a sent message whose lParam points at the caller's function.
 */
#include "Tielwall.h"

#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/window.h"

namespace {

// Carries a std::function<void()>* in lParam to the window's thread.
constexpr UINT kRunOnWindowThread = WM_APP + 0x7A1;
constexpr UINT kCursorLeftTile = 1897;
constexpr DWORD kWallStyle = 0x56000000;  // child, visible, clip siblings, clip children

}  // namespace

int CTielwall::Create(HWND parent, unsigned count) {
    if (!CWndBase::Create(parent, "", kWallStyle, 0, RECT{0, 0, 0, 0})) return 0;
    m_man.Init(GetHWND(), count);
    return 1;
}

void CTielwall::Destroy() {
    if (m_flashTimer) {
        KillTimer(kFlashTimerId);
        m_flashTimer = 0;
    }
    m_man.Fini();
    DestroyWindow();
}

void CTielwall::SetWindowFlick(const char* code, int on) {
    if (!code) return;
    bool anyMarked = m_man.SetFlickerByCode(code, on);
    // The m_flashTimer test keeps a second mark from restarting a running period.
    if (anyMarked && !m_flashTimer) m_flashTimer = SetTimer(kFlashTimerId, kFlashPeriodMs);
}

bool CTielwall::RunOnWindowThread(const std::function<void()>& work) {
    HWND hwnd = GetHWND();
    if (!hwnd) return false;
    if (GetWindowThreadProcessId(hwnd, nullptr) == win32::CurrentThreadId()) {
        work();
        return true;
    }
    // SendMessageA returns after the handler has run, so the pointer to the caller's `work` stays
    // valid throughout. The handler answers 1; a failed send gives 0, which becomes false.
    return ::SendMessageA(hwnd, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(&work)) == 1;
}

LRESULT CTielwall::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(GetHWND(), &ps);
            bool flashing = m_man.Paint(dc, GetHWND(), m_flashPhase);
            // Ending the timer here covers cleared marks and also marked tiles that no longer
            // play. The phase returns to true, where the next flash begins.
            if (!flashing && m_flashTimer) {
                KillTimer(kFlashTimerId);
                m_flashPhase = true;
                m_flashTimer = 0;
            }
            EndPaint(GetHWND(), &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 0;
        case WM_TIMER:
            m_flashPhase = !m_flashPhase;
            InvalidateRect(GetHWND(), nullptr, FALSE);
            break;
        case WM_SIZE:
            m_man.MoveLayout(0, 0, LOWORD(lParam), HIWORD(lParam));
            break;
        case kRunOnWindowThread:
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 1;
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CTielwall::HandleChildMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == kCursorLeftTile)
        m_man.RaiseWindowMsg(kCursorLeftTile, static_cast<unsigned>(wParam), lParam, nullptr);
    return CWndBase::HandleChildMessage(uMsg, wParam, lParam);
}
