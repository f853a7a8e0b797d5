// Window messages, styles, show commands, virtual keys and the other numeric constants of
// the Win32 window part, with the values Windows uses (private message numbers of the
// system are derived from them, and some cross process boundaries).
#pragma once

#include "win32/types.h"

// ---- Messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
// The length leaves out the terminator, while the size passed with WM_GETTEXT includes it: for
// "abc" this answers 3 and the buffer needs 4.
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
// Arrives after WM_DESTROY and after the child windows are gone, so per-window data freed here can
// still be used by the handlers that run before it.
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_CTLCOLORSTATIC 0x0138
// Lower bound of the inclusive mouse range that ends at WM_MOUSELAST. It equals WM_MOUSEMOVE, as
// WM_MOUSELAST equals WM_MOUSEWHEEL, so a switch naming both of such a pair does not compile.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
// Takes the place of the second WM_LBUTTONDOWN, and just for window classes registered with
// CS_DBLCLKS; other classes see two plain presses.
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_MOUSEHOVER 0x02A1
// Has to be requested through TrackMouseEvent with TME_LEAVE, and the request is used up when it
// arrives, so it must be renewed once the pointer comes back.
#define WM_MOUSELEAVE 0x02A3
#define WM_QUERYDRAGICON 0x0037
// Numbers from here up to 0x7FFF belong to the window class and may clash between classes; WM_APP
// starts the range for the application's own messages.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse key state in wParam of mouse messages.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define WHEEL_DELTA 120
// The cast to short restores the sign that HIWORD drops: a wParam of 0xFF880000 gives 0xFF88,
// which is 65416 unsigned but -120 here, one WHEEL_DELTA towards the user.
#define GET_WHEEL_DELTA_WPARAM(wp) (static_cast<short>(HIWORD(wp)))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))

// ---- Window styles ----
#define WS_OVERLAPPED 0x00000000L
// This is bit 31, so a style held in a signed 32-bit integer turns negative; test it with &, not
// with > 0.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). A plain & is also non-zero for a
// window with just a border, so compare the masked result with WS_CAPTION itself.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Same bit as WS_MAXIMIZEBOX: it means a tab stop on a child control and a maximize box on a
// window with a caption, so check the kind of window before reading it.
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800
#define CS_DROPSHADOW 0x00020000

// The smallest int, -2147483648, outside any sensible coordinate. Test for it before doing
// arithmetic on a position or size, since subtracting from it overflows.
#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ---- ShowWindow commands ----
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// ---- SetWindowPos ----
#define SWP_NOSIZE 0x0001
// The SWP_NO... flags switch parts off: with flags 0 the call applies position, size and z-order
// together, so name each part that must stay.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200
// These are marker values in place of window handles. HWND_TOP is the same as a null HWND, so a
// null handle passed by mistake as the insert-after window means "to the top".
#define HWND_TOP (IntToHandle<HWND>(0))
#define HWND_BOTTOM (IntToHandle<HWND>(1))
#define HWND_TOPMOST (IntToHandle<HWND>(-1))
#define HWND_NOTOPMOST (IntToHandle<HWND>(-2))
#define HWND_MESSAGE (IntToHandle<HWND>(-3))

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// Get/SetWindowLongPtr indices.
#define GWLP_WNDPROC (-4)
// Negative, so the indices cannot collide with the byte offsets from 0 up that address a window's
// extra memory.
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_USERDATA GWLP_USERDATA
#define GWL_ID GWLP_ID

// RedrawWindow flags.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400

// PeekMessage flags.
#define PM_NOREMOVE 0x0000
// Zero, so it cannot be tested with &; peeking without removal is the absence of PM_REMOVE.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Monitors.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

// GetSystemMetrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

// SystemParametersInfo.
#define SPI_GETWORKAREA 0x0030

// TrackMouseEvent.
#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

// Keyboard hooks.
#define WH_KEYBOARD 2
#define WH_MOUSE 7
#define WH_KEYBOARD_LL 13
#define HC_ACTION 0
// The message was peeked and stays in the queue, so the hook may see the same key again; counting
// it here as well as under HC_ACTION would count it twice.
#define HC_NOREMOVE 3

// Hit-test results.
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2

// Dialog and message-box results and styles.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
// The icon is a number in bits 4 to 7, not a set of flags: MB_ICONWARNING (0x30) contains the bits
// of both MB_ICONERROR and MB_ICONQUESTION. Mask with 0xF0 and compare.
#define MB_ICONERROR 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L

// WM_SYSCOMMAND codes.
#define SC_CLOSE 0xF060
// The low four bits of wParam in WM_SYSCOMMAND are used by the system, so mask before comparing:
// 0xF021 & 0xFFF0 gives 0xF020.
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_RESTORE 0xF120

// ---- Virtual keys ----
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
// The function keys are consecutive, so key n is VK_F1 + n - 1; F5 is 0x70 + 4 = 0x74.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
// Key messages carry the side-neutral VK_SHIFT, VK_CONTROL and VK_MENU in wParam; the left and
// right codes serve key state queries and low-level hooks.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

// Stock cursors (LoadCursor with a null instance).
#define IDC_ARROW (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32512)))
#define IDC_IBEAM (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32513)))
#define IDC_WAIT (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32514)))
#define IDC_CROSS (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32515)))
#define IDC_SIZENWSE (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32642)))
#define IDC_SIZENESW (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32643)))
#define IDC_SIZEWE (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32644)))
#define IDC_SIZENS (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32645)))
#define IDC_SIZEALL (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32646)))
#define IDC_HAND (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(32649)))
// Packs a 16-bit id into a pointer that must not be read as text. The WORD cast cuts larger
// values: 70000 becomes 4464.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA

// Clipboard formats.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // A millisecond tick count that wraps after about 49.7 days; take differences in unsigned
    // 32-bit arithmetic, which stay right across the wrap.
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;
