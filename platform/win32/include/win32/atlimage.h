// CImage: a picture loaded from a PNG or JPEG file and drawn into a DC (the subset of the
// ATL class the system uses). Not copyable; one thread at a time.
#pragma once

#include "win32/gdi.h"
#include "win32/types.h"

class CImage {
  public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // S_OK when the file was loaded; E_FAIL (and an empty image) otherwise.
    HRESULT Load(LPCSTR path);
    HRESULT Load(LPCWSTR path);
    // Makes an empty 32-bit image of the given size.
    BOOL Create(int width, int height, int bpp);
    void Destroy();
    bool IsNull() const { return bitmap_ == nullptr; }
    int GetWidth() const;
    int GetHeight() const;
    // Draws the whole image stretched into the rectangle, composing its alpha.
    BOOL Draw(HDC hdc, int x, int y, int width, int height) const;
    BOOL Draw(HDC hdc, int x, int y) const { return Draw(hdc, x, y, GetWidth(), GetHeight()); }
    // A DC with the image selected, for drawing into it; pair with ReleaseDC.
    HDC GetDC() const;
    void ReleaseDC() const;
    operator HBITMAP() const { return bitmap_; }
    // Gives up ownership of the bitmap.
    HBITMAP Detach();

  private:
    HBITMAP bitmap_ = nullptr;
    mutable HDC dc_ = nullptr;
    mutable HGDIOBJ old_ = nullptr;
};
