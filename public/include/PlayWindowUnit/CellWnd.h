// Window chores shared by the child windows of a play cell: making a child that sits on top
// of its siblings, asking once for the next hover and leave, and passing mouse buttons on
// to the cell.
//
// Threads: the UI thread that owns the window.
#pragma once

#include "plainwin/wndbase.h"

// Makes `wnd` a child of `parent` with `style` and an empty rectangle, then raises it above
// its siblings. False when the window cannot be made.
bool CreateTopChild(CWndBase& wnd, HWND parent, DWORD style = WS_CHILD);

// Places `wnd` along the bottom of its parent's client area, `height` high, full width.
// False, doing nothing, when the window has no parent.
bool DockAtParentBottom(CWndBase& wnd, int height);

// While `armed`, asks for one WM_MOUSEHOVER (10 ms) and one WM_MOUSELEAVE for `wnd` and
// disarms; the window arms again on WM_MOUSELEAVE.
void ArmHoverLeave(HWND wnd, bool& armed);

// Passes a mouse button message of `wnd` to its parent as the matching PWM_* message
// (SendMessage, no parameters). A press captures the mouse, a release frees it, and a left
// release takes the focus back once the parent has seen it. False, doing nothing, for any
// other message.
bool ForwardButtonToParent(HWND wnd, UINT msg);
