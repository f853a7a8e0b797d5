/*
 * Shows a small topmost popup with an animated picture and a line of text while the calling thread
 * is busy. ShowBusyWait builds the object, which loads its pictures, and creates the window;
 * WM_CREATE then starts a painter thread that draws straight onto the window, so the animation
 * does not depend on the caller's message loop. The two threads share the text, under a lock, and
 * an atomic stop flag. Destroying the window stops the painter and waits for it before the
 * pictures are freed. CBusyWait ties showing and hiding to a scope.
 */
#include "widgetkit/BusyWait.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "plainwin/wndbase.h"
#include "skin.h"
#include "taskrun/taskrun.h"
#include "widgetkit/WidgetKit.h"
#include "win32/codepage.h"
#include "win32/crt.h"
#include "win32/gdi.h"
#include "win32/gdiplus.h"
#include "win32/sysinfo.h"

namespace {
// The least time a frame stays: one turn of the 12 frames takes at least 12 * 40 = 480 ms.
const DWORD kFrameMs = 40;
const unsigned kFrames = 12;

// A picture of the indicator's folder as a GDI bitmap over opaque white; null when it cannot
// be read (or GDI+ is not running).
HBITMAP LoadPicture(const std::string& name) {
    std::string path = std::string(GetModuleDir()) + "skin\\public\\BusyWait\\Res\\" + name;
    std::wstring wide = AnsiToWide(path.c_str());
    Gdiplus::GpBitmap* picture = nullptr;
    if (GdipCreateBitmapFromFile(wide.c_str(), &picture) != Gdiplus::Ok || !picture) return nullptr;
    HBITMAP bitmap = nullptr;
    if (GdipCreateHBITMAPFromBitmap(picture, &bitmap, 0xFFFFFFFF) != Gdiplus::Ok) bitmap = nullptr;
    GdipDisposeImage(picture);
    return bitmap;
}

// `buffer` must hold 1024 characters; a longer text is cut to 1023 and terminated.
void CopyText(char* buffer, const char* text) {
    std::strncpy(buffer, text, 1023);
    buffer[1023] = '\0';
}
}  // namespace

class CBusyWaitWndEx : public CWndBase, public taskrun::Thread {
  public:
    CBusyWaitWndEx(BUSY_WAIT_TYPE type, const char* text);
    ~CBusyWaitWndEx() override;
    LPCSTR GetWindowClassName() const override { return "CBusyWaitWndEx"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

    void SetText(const char* text) {
        std::lock_guard<std::mutex> lock(m_textLock);
        CopyText(m_text, text);
    }

  protected:
    void Run() override;

  private:
    void Paint();
    void StopAndFree();

    char m_text[1024];
    std::mutex m_textLock;  // the text is replaced on the caller's thread, read by the painter
    std::atomic<bool> m_stop{false};
    HFONT m_font = nullptr;
    HBITMAP m_background = nullptr;
    // Borrowed from m_frames, so it is never deleted on its own.
    HBITMAP m_current = nullptr;
    // Keys 0 to 11 hold the pictures Obj-1 to Obj-12; a picture that failed to load is kept as
    // null and not drawn.
    std::map<unsigned, HBITMAP> m_frames;
};

// For the three types below the language text replaces `text`, so the caller's own text shows only
// with another type. No lock is needed here because the painter has not started.
CBusyWaitWndEx::CBusyWaitWndEx(BUSY_WAIT_TYPE type, const char* text) {
    m_text[0] = '\0';
    if (text) CopyText(m_text, text);
    const char* key = nullptr;
    switch (type) {
        case BUSY_WAIT_LOADING:
            key = "LAN_ONLOAD_WAITING";
            break;
        case BUSY_WAIT_CLOSING:
            key = "LAN_ONCLOSE_WAITING";
            break;
        case BUSY_WAIT_EXITING:
            key = "LAN_ONEXIT_WAITING";
            break;
    }
    if (key) CopyText(m_text, widgetkit::LanText(key).c_str());
    m_background = LoadPicture("loadingbg.png");
    for (unsigned n = 1; n <= kFrames; ++n) {
        char name[32];
        StringCchPrintfA(name, sizeof name, "Obj-%u.png", n);
        m_frames[n - 1] = LoadPicture(name);
    }
    m_current = m_frames[0];
    LOGFONTA font{};
    font.lfHeight = 20;
    font.lfWeight = 400;
    // Microsoft YaHei, in the ANSI code page.
    std::string face = win32::Utf8ToAnsi("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91");
    // The structure was zeroed, so leaving out the last character keeps the face name terminated.
    std::strncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    m_font = CreateFontIndirectA(&font);
}

CBusyWaitWndEx::~CBusyWaitWndEx() {
    StopAndFree();
}

// Runs at WM_DESTROY and again from the destructor; the handles are nulled and the map emptied, so
// the second run frees nothing twice.
void CBusyWaitWndEx::StopAndFree() {
    m_stop = true;
    // The painter selects these bitmaps and the font into its DCs, so it must have ended before
    // anything is deleted.
    Wait();
    if (m_background) DeleteObject(m_background);
    m_background = nullptr;
    m_current = nullptr;
    for (auto& frame : m_frames)
        if (frame.second) DeleteObject(frame.second);
    m_frames.clear();
    if (m_font) DeleteObject(m_font);
    m_font = nullptr;
}

LRESULT CBusyWaitWndEx::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            CenterWindow();
            ::SetWindowPos(GetHWND(), HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
            // Must come before Start, or a flag left set would end the painter's loop at once.
            m_stop = false;
            Start();
            break;
        case WM_DESTROY:
            StopAndFree();
            break;
        case WM_ERASEBKGND:
            return 0;  // the painter covers the whole window
        default:
            break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CBusyWaitWndEx::Run() {
    DWORD last = GetTickCount();
    unsigned index = 0;
    while (!m_stop) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x1C
        // gives 44, which is due.
        if (GetTickCount() - last >= kFrameMs) {
            index = (index + 1) % kFrames;
            auto it = m_frames.find(index);
            if (it != m_frames.end()) m_current = it->second;
            last = GetTickCount();
        }
        // Painting on every pass, not just on a frame change, lets a new text appear without
        // waiting for the next frame.
        Paint();
        Sleep(1);
    }
}

// Composes ground, background, frame and text on an off-screen bitmap and copies it over in one
// step, so no half-drawn state is seen. Each early return releases what was obtained up to there.
void CBusyWaitWndEx::Paint() {
    HWND hwnd = GetHWND();
    HDC dc = GetDC(hwnd);
    if (!dc) return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) {
        ReleaseDC(hwnd, dc);
        return;
    }
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would give
    // a monochrome canvas.
    HBITMAP canvas = CreateCompatibleBitmap(dc, client.right, client.bottom);
    if (!canvas) {
        DeleteDC(memory);
        ReleaseDC(hwnd, dc);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(memory, canvas);
    // A light ground under the pictures: without them (no GDI+, a missing file) the black
    // text would otherwise land on a black canvas.
    HBRUSH ground = CreateSolidBrush(RGB(0xF4, 0xF4, 0xF4));
    if (ground) {
        FillRect(memory, &client, ground);
        DeleteObject(ground);
    }
    HDC picture = CreateCompatibleDC(dc);
    if (picture && m_background) {
        BITMAP info{};
        GetObjectA(m_background, sizeof info, &info);
        HGDIOBJ old = SelectObject(picture, m_background);
        StretchBlt(memory, 0, 0, client.right, client.bottom, picture, 0, 0, info.bmWidth, info.bmHeight,
                   SRCCOPY);
        SelectObject(picture, old);
    }
    if (picture && m_current) {
        BITMAP info{};
        GetObjectA(m_current, sizeof info, &info);
        HGDIOBJ old = SelectObject(picture, m_current);
        BitBlt(memory, 20, 20, info.bmWidth, info.bmHeight, picture, 0, 0, SRCCOPY);
        SelectObject(picture, old);
    }
    if (picture) DeleteDC(picture);
    char text[1024];
    {
        // Copying under the lock keeps SetText from waiting for the drawing.
        std::lock_guard<std::mutex> lock(m_textLock);
        std::memcpy(text, m_text, sizeof text);
    }
    if (text[0]) {
        SetTextColor(memory, RGB(0, 0, 0));
        SetBkMode(memory, TRANSPARENT);
        HGDIOBJ oldFont = SelectObject(memory, m_font);
        RECT area{62, 26, 230, 54};
        // DT_NOPREFIX shows an '&' in the text as it is.
        DrawTextA(memory, text, -1, &area, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(memory, oldFont);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // The canvas must leave the DC before it is deleted, as GDI does not delete a selected bitmap.
    SelectObject(memory, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(memory);
    ReleaseDC(hwnd, dc);
}

void* ShowBusyWait(BUSY_WAIT_TYPE type, const char* text) {
    auto* wnd = new (std::nothrow) CBusyWaitWndEx(type, text);
    if (!wnd) return nullptr;
    RECT rc{0, 0, 260, 74};
    wnd->Create(nullptr, "", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, rc);
    return wnd;
}

void SetBusyText(void* handle, const char* text) {
    if (!handle || !text) return;
    static_cast<CBusyWaitWndEx*>(handle)->SetText(text);
}

void HideBusyWait(void* handle) {
    if (!handle) return;
    // The handle was made from a CBusyWaitWndEx pointer and must be cast back to just that type,
    // since the class has two bases. It is invalid after this call, which belongs on the thread
    // that showed the window.
    auto* wnd = static_cast<CBusyWaitWndEx*>(handle);
    wnd->DestroyWindow();
    delete wnd;
}

CBusyWait::CBusyWait(BUSY_WAIT_TYPE type, const char* text)
    : m_pWnd(static_cast<CBusyWaitWndEx*>(ShowBusyWait(type, text))) {}

CBusyWait::~CBusyWait() {
    // An exception leaving a destructor would end the process, so it is swallowed here.
    try {
        HideBusyWait(m_pWnd);
    } catch (...) {
    }
    m_pWnd = nullptr;
}

void CBusyWait::SetText(const char* text) {
    SetBusyText(m_pWnd, text);
}
