// GDI of the window part, drawn with cairo. Device contexts (a window's DC over the
// window's own surface, memory DCs over bitmaps), pens, brushes, fonts (cairo's own text,
// no shaping), text, rectangles, lines, bitmaps, BitBlt/StretchBlt and AlphaBlend.
//
// Objects are handles from one table: HDC, HPEN, HBRUSH, HFONT and HBITMAP values are small
// integers; stock objects are never freed. DeleteObject of an object selected into a DC
// fails, as on Windows. A DC is used by one thread at a time; GetDC/ReleaseDC and the object
// calls may come from any thread.
//
// Pixels: window surfaces, compatible bitmaps and DIB sections are 32-bit BGRX (cairo's
// RGB24: bytes blue, green, red, unused; rows top-down whatever the sign of biHeight, stride
// width * 4); GDI ignores the fourth byte except AlphaBlend with AC_SRC_ALPHA, which reads
// it as premultiplied alpha. Loaded pictures are 32-bit premultiplied ARGB (cairo's ARGB32);
// copying one with BitBlt composes it over black. Colours are COLORREF (0x00BBGGRR).
//
// Text: narrow strings are in the process's ANSI code page (win32/codepage.h), wide ones
// UTF-32; both are drawn as UTF-8 (bytes that are not valid UTF-8 are drawn as '?', bytes that
// are no character of GBK as U+FFFD).
#pragma once

#include "win32/types.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

// Pen and brush styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_NULL 5
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Raster operations.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062
#define PATCOPY 0x00F00021
#define HALFTONE 4
#define COLORONCOLOR 3

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_WORD_ELLIPSIS 0x00040000

// Font weights and sizes.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define LF_FACESIZE 32
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

// Bitmaps.
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

// GetObjectType results.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

#define CLR_INVALID 0xFFFFFFFF

// System colours for GetSysColor and class brushes (COLOR_x + 1 as an HBRUSH value).
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;  // x is the width
    COLORREF lopnColor;
};
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};
struct LOGFONTA {
    LONG lfHeight;  // < 0: character height in pixels; > 0: cell height; 0: 12 pixels
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA LOGFONT;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;  // the pixels of a DIB section, null otherwise
};
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};
struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
};

// ---- Device contexts ----
// A DC over the window's surface (client area); null for a stale window. Release with
// ReleaseDC. GetDC(null) gives a DC over a screen-sized scratch surface.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// A memory DC with a 1x1 bitmap selected; select a bitmap to draw into it.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
HWND WindowFromDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);

// ---- Objects ----
HGDIOBJ GetStockObject(int index);
// Selects a pen, brush, font or bitmap (memory DCs only); returns the previous object of
// that kind, null on failure (wrong kind, bitmap already selected in another DC).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// FALSE for a stale handle, a stock object or an object still selected into a DC.
BOOL DeleteObject(HGDIOBJ object);
// Fills a BITMAP, LOGPEN, LOGBRUSH or LOGFONTA; returns the bytes written, 0 on failure.
int GetObjectA(HGDIOBJ object, int size, LPVOID out);
inline int GetObject(HGDIOBJ object, int size, LPVOID out) {
    return GetObjectA(object, size, out);
}
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONTA* font) {
    return CreateFontIndirectA(font);
}
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
inline HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                        DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
    return CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, faceName);
}
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- Attributes ----
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
int SetStretchBltMode(HDC hdc, int mode);

// ---- Drawing ----
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outlines with the pen and fills with the brush; right and bottom are excluded.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);  // the end point is not drawn, as on Windows
BOOL Polyline(HDC hdc, const POINT* points, int count);
BOOL Polygon(HDC hdc, const POINT* points, int count);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the surface
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);

// ---- Text ----
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length);
// length -1: up to the terminating zero. Returns the height of the text drawn (or measured
// with DT_CALCRECT, which sets the rectangle's right and bottom and draws nothing).
int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format);
int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, SIZE* size);
BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* metrics);
inline BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
    return TextOutA(hdc, x, y, text, length);
}
inline int DrawText(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
    return DrawTextA(hdc, text, length, rect, format);
}

// ---- Bitmaps ----
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);  // opaque black
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
// 32 bits per pixel only (null otherwise); *bits receives the pixel pointer, valid until
// the bitmap is deleted. Rows are top-down and width * 4 bytes apart.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
// Composes the source over the destination with its alpha (AC_SRC_ALPHA) and the constant alpha.
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend);
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);

// ---- Extensions of this window system ----
namespace win32 {

// The cairo context of a DC with its origin and clipping applied, for code that draws with
// cairo directly (the skin engine, the play library). Valid until the DC is released or
// deleted; balance any cairo_save with cairo_restore.
cairo_t* DCGetCairo(HDC hdc);
// The cairo surface behind a bitmap or a window (owned by the window system; flush before
// reading pixels and mark dirty after writing them directly).
cairo_surface_t* BitmapGetSurface(HBITMAP bitmap);
cairo_surface_t* WindowGetSurface(HWND hwnd);
// The window's surface with a reference of the caller's own (release it with
// cairo_surface_destroy): it stays valid while another thread resizes or destroys the window.
cairo_surface_t* WindowReferenceSurface(HWND hwnd);
// Whole pictures. A window's surface has a picture lock. A thread that draws a whole picture
// into a window's surface outside the window's own painting (the play library's threads)
// holds it exclusively from the picture's first pixel to its last; code that reads a surface's
// pixels to show them (the screen, pictures of window trees) holds it shared while it reads,
// so what is shown is never half of one picture and half of the next. A reader waits only
// while a picture is drawn, so a thread may read a surface it already reads. Never wait for it
// while holding another lock of the window system. Surfaces that did not come from the window
// system have no picture lock: the calls do nothing for them. Any thread.
void LockPicture(cairo_surface_t* surface);
void UnlockPicture(cairo_surface_t* surface);
void LockPictureShared(cairo_surface_t* surface);
void UnlockPictureShared(cairo_surface_t* surface);
// A new 32-bit bitmap holding a copy of an image surface's pixels; null on failure.
HBITMAP CreateBitmapFromSurface(cairo_surface_t* surface);
// Loads a PNG or JPEG file (chosen by content, not by name) into a new 32-bit bitmap; `\` in
// the path is read as `/`. Null with a log line when the file is missing or not a picture.
HBITMAP LoadBitmapFromFile(const char* path);
// Paints the window tree (through the owning threads) and writes it, children composed
// over their parents, as a PNG file; false for a stale window or an unwritable file. The
// same as win32::testing::RenderWindowToPng, for programs that keep a picture of a window.
bool RenderWindowToPng(HWND hwnd, const char* path);

}  // namespace win32
