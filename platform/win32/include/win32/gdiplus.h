// A small GDI+: pictures loaded from PNG and JPEG files into 32-bit bitmaps, the flat calls
// the system uses and the Image/Bitmap/Graphics classes over them.
//
// GdiplusStartup must have been called (and not yet shut down) for the loaders to succeed,
// as with the real library; without it they return GdiplusNotInitialized. Objects may be
// used from any thread, one thread at a time.
#pragma once

#include "win32/gdi.h"
#include "win32/types.h"

namespace Gdiplus {

enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    GdiplusNotInitialized = 18,
};

typedef DWORD ARGB;

struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};
// Counted: each successful startup needs one shutdown with its token.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

class Color {
  public:
    Color() : argb_(0xFF000000) {}
    Color(BYTE r, BYTE g, BYTE b) : argb_(0xFF000000u | (r << 16) | (g << 8) | b) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_((static_cast<ARGB>(a) << 24) | (r << 16) | (g << 8) | b) {}
    ARGB GetValue() const { return argb_; }

  private:
    ARGB argb_;
};

// A loaded picture. GetLastStatus tells whether loading worked; a failed picture has size 0.
class Image {
  public:
    explicit Image(const WCHAR* path);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    static Image* FromFile(const WCHAR* path);
    Status GetLastStatus() const { return status_; }
    UINT GetWidth() const;
    UINT GetHeight() const;
    // The picture's own bitmap (owned by the image).
    HBITMAP NativeBitmap() const { return bitmap_; }

  protected:
    Image() = default;
    HBITMAP bitmap_ = nullptr;
    Status status_ = GenericError;
};

class Bitmap : public Image {
  public:
    explicit Bitmap(const WCHAR* path);
    static Bitmap* FromFile(const WCHAR* path);
    // A new opaque GDI bitmap of the picture composed over `background`; the caller deletes it.
    Status GetHBITMAP(const Color& background, HBITMAP* out) const;
};

// Drawing of pictures into a DC.
class Graphics {
  public:
    explicit Graphics(HDC hdc) : hdc_(hdc) {}
    static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }
    Status DrawImage(const Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(const Image* image, INT x, INT y);

  private:
    HDC hdc_;
};

// Flat calls.
typedef Image GpImage;
typedef Bitmap GpBitmap;
Status GdipCreateBitmapFromFile(const WCHAR* path, GpBitmap** bitmap);
Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* out, ARGB background);
Status GdipGetImageWidth(GpImage* image, UINT* width);
Status GdipGetImageHeight(GpImage* image, UINT* height);
Status GdipDisposeImage(GpImage* image);

}  // namespace Gdiplus

using Gdiplus::GdipCreateBitmapFromFile;
using Gdiplus::GdipCreateHBITMAPFromBitmap;
using Gdiplus::GdipDisposeImage;
using Gdiplus::GdipGetImageHeight;
using Gdiplus::GdipGetImageWidth;
