#include "PreviewToolBar.h"

#include "win32/gdi.h"

BOOL CPreviewToolBar::Create(CWnd* parent, void*) {
    RECT rect{0, 0, 0, kHeight};
    return CreateEx(0, nullptr, "PreviewToolBar", WS_CHILD | WS_CLIPSIBLINGS, rect, parent, 0);
}

void CPreviewToolBar::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    ::GetClientRect(m_hWnd, &client);
    HBRUSH brush = CreateSolidBrush(RGB(38, 42, 48));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(m_hWnd, &paint);
}
