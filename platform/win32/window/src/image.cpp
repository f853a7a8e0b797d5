// Pictures: PNG (cairo) and JPEG (libjpeg) files into bitmaps, the small GDI+ and CImage
// over them, and window trees rendered to pictures and PNG files.
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>

#include <cstring>
#include <string>

#include "internal.h"
#include "win32/atlimage.h"
#include "win32/gdi.h"
#include "win32/gdiplus.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace {

using win32::detail::LogLine;

// mgr has to stay the first member: libjpeg hands the handlers a pointer to it, and they cast that
// pointer back to the whole JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    void (*emit_message)(j_common_ptr, int);  // libjpeg's own
    bool data_ended;
};

// Replaces libjpeg's default handler, which ends the process. libjpeg does not expect error_exit
// to return, so this saves the text and jumps back to the setjmp in LoadJpeg.
void OnJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    longjmp(err->jump, 1);
}

// Notes when the compressed data ends before the picture does (a cut file, or a marker in
// the middle of the scan): the rest would only be decoded from nothing, which for a small
// file that declares a huge picture costs seconds.
void OnJpegMessage(j_common_ptr info, int level) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    // A negative level marks a warning about damaged data. Decoding goes on after it, so only a
    // flag is set here and the row loop in LoadJpeg acts on it.
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        err->data_ended = true;
    err->emit_message(info, level);
}

// Decodes a JPEG file into an opaque ARGB32 surface; null on failure (message in `error`).
cairo_surface_t* LoadJpeg(FILE* file, std::string* error) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    // jpeg_std_error has filled in the default handler by now; it must be saved before the next
    // line replaces it, because OnJpegMessage passes each message on to it.
    err.emit_message = err.mgr.emit_message;
    err.mgr.emit_message = OnJpegMessage;
    err.data_ended = false;
    // Volatile because it is assigned after setjmp: an ordinary local changed in between has no
    // dependable value after longjmp, and the error branch must know whether there is a surface to
    // destroy.
    cairo_surface_t* volatile surface = nullptr;
    // The direct call gives 0 and decoding goes on; a libjpeg error comes back here with 1 and
    // message filled in.
    if (setjmp(err.jump)) {
        *error = err.message;
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Must be set after the header is read, which picks a default, and before decompression
    // starts. Greyscale and YCbCr files then also come out as three bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    int w = static_cast<int>(info.output_width), h = static_cast<int>(info.output_height);
    // The size limit also keeps the int offsets below in range: at 16384 wide a row takes 65536
    // bytes, so the last row starts at 16383 * 65536 = 1073676288, under the int maximum.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || info.output_components != 3) {
        *error = "unsupported picture size or colour layout";
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // An error jumps back to setjmp from anywhere below, so nothing here may need a
    // destructor: the row lives in libjpeg's own pool, freed by jpeg_destroy_decompress.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(w) * 3, 1);
    while (info.output_scanline < info.output_height && !err.data_ended) {
        // Taken before the read, since jpeg_read_scanlines advances output_scanline.
        int y = static_cast<int>(info.output_scanline);
        jpeg_read_scanlines(&info, rows, 1);
        auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
        const unsigned char* p = rows[0];
        // Packs R, G, B bytes into one opaque pixel: 0x10, 0x20, 0x30 become 0xFF102030. With
        // alpha at 255, cairo's premultiplied form equals the plain colour.
        for (int x = 0; x < w; x++, p += 3) out[x] = 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
    }
    if (info.output_scanline < info.output_height) {
        // The rows the data did not reach are grey, as libjpeg would have made them.
        for (int y = static_cast<int>(info.output_scanline); y < h; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
            std::fill(out, out + w, 0xFF808080u);
        }
        // jpeg_finish_decompress raises an error while rows are still unread, which would throw
        // away the partial picture; aborting ends the decode without that.
        jpeg_abort_decompress(&info);
    } else {
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    // Cairo has to be told that the pixels were written directly and not through its drawing
    // calls.
    cairo_surface_mark_dirty(surface);
    return surface;
}

std::string WidePath(const WCHAR* path) {
    return win32::detail::WideToUtf8(path, -1);
}

// Startups not yet matched by a shutdown. The Image constructor refuses to load while this is
// zero.
std::atomic<int> g_gdiplusUsers{0};

}  // namespace

namespace win32 {

// Picks the decoder from the first bytes of the file, not from its extension. Every failure is
// logged and gives null.
HBITMAP LoadBitmapFromFile(const char* path) {
    if (!path || !*path) {
        LogLine(4, "picture load: empty path");
        return nullptr;
    }
    std::string native = detail::NativePath(path);
    FILE* f = fopen(native.c_str(), "rb");
    if (!f) {
        LogLine(4, "picture load: cannot open \"%s\"", native.c_str());
        return nullptr;
    }
    unsigned char magic[8] = {};
    size_t n = fread(magic, 1, sizeof magic, f);
    // The JPEG decoder reads from this same handle and needs the signature bytes too.
    rewind(f);
    cairo_surface_t* surface = nullptr;
    std::string error;
    if (n >= 8 && memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
        // Cairo opens the file again by name, so the handle is closed here; setting it to null
        // keeps the common fclose below from closing it twice.
        fclose(f);
        f = nullptr;
        surface = cairo_image_surface_create_from_png(native.c_str());
        // Cairo reports failure through an error surface, not a null pointer, so the status is
        // checked and the surface turned into null for the shared failure path.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            error = cairo_status_to_string(cairo_surface_status(surface));
            cairo_surface_destroy(surface);
            surface = nullptr;
        } else if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
            // Keep every loaded picture in one format.
            cairo_surface_t* argb =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                           cairo_image_surface_get_height(surface));
            cairo_t* cr = cairo_create(argb);
            // The new surface starts fully transparent, so painting over it keeps the source
            // pixels; a PNG without alpha ends up opaque.
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            surface = argb;
        }
    } else if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        surface = LoadJpeg(f, &error);
    } else {
        error = "not a PNG or JPEG picture";
    }
    if (f) fclose(f);
    if (!surface) {
        LogLine(4, "picture load: \"%s\": %s", native.c_str(), error.c_str());
        return nullptr;
    }
    return detail::WrapSurface(surface);
}

}  // namespace win32

// =====================================================================================
// GDI+
// =====================================================================================

namespace Gdiplus {

// The token is the user count after this call, so the first caller gets 1 and the second 2.
// GdiplusShutdown only tests it for zero and does not match it to a caller.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
    if (!token || !input) return InvalidParameter;
    *token = static_cast<ULONG_PTR>(++g_gdiplusUsers);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    if (token == 0) return;
    int users = g_gdiplusUsers.load();
    // Lowers the count but never below zero. A failed exchange reloads users: if two threads both
    // see 1, one stores 0 and the other then reads 0 and stops.
    while (users > 0 && !g_gdiplusUsers.compare_exchange_weak(users, users - 1)) {
    }
}

// A constructor cannot return a Status, so the outcome is left in status_, and bitmap_ is set only
// when loading worked.
Image::Image(const WCHAR* path) {
    if (g_gdiplusUsers.load() <= 0) {
        status_ = GdiplusNotInitialized;
        return;
    }
    if (!path) {
        status_ = InvalidParameter;
        return;
    }
    std::string p = WidePath(path);
    // Opened only to tell a file that cannot be opened (FileNotFound) from one that cannot be
    // decoded (UnknownImageFormat); LoadBitmapFromFile opens it again itself.
    FILE* f = fopen(win32::detail::NativePath(p).c_str(), "rb");
    if (!f) {
        LogLine(4, "GDI+: cannot open \"%s\"", p.c_str());
        status_ = FileNotFound;
        return;
    }
    fclose(f);
    bitmap_ = win32::LoadBitmapFromFile(p.c_str());
    status_ = bitmap_ ? Ok : UnknownImageFormat;
}

Image::~Image() {
    if (bitmap_) DeleteObject(bitmap_);
}

// Gives an object even when loading failed, so the caller checks its status and deletes it in
// either case.
Image* Image::FromFile(const WCHAR* path) {
    return new Image(path);
}

UINT Image::GetWidth() const {
    BITMAP bm{};
    return bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm) ? static_cast<UINT>(bm.bmWidth) : 0;
}

UINT Image::GetHeight() const {
    BITMAP bm{};
    return bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm) ? static_cast<UINT>(bm.bmHeight) : 0;
}

Bitmap::Bitmap(const WCHAR* path) : Image(path) {}

Bitmap* Bitmap::FromFile(const WCHAR* path) {
    return new Bitmap(path);
}

// Makes a new bitmap with the picture laid over the background colour. The caller owns the result;
// the Image keeps its own bitmap.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) const {
    if (!out) return InvalidParameter;
    *out = nullptr;
    if (status_ != Ok || !bitmap_) return WrongState;
    int w = static_cast<int>(GetWidth()), h = static_cast<int>(GetHeight());
    // Every bitmap is 32-bit whatever the DC, so no screen DC is asked for: that would make
    // the desktop's screen-sized surface only to be ignored.
    HBITMAP result = CreateCompatibleBitmap(nullptr, w, h);
    if (!result) return OutOfMemory;
    cairo_surface_t* dst = win32::BitmapGetSurface(result);
    cairo_t* cr = cairo_create(dst);
    ARGB c = background.GetValue();
    // The background's alpha is ignored and the fill is opaque: 0xFF336699 gives 0.2, 0.4, 0.6.
    // Transparent parts of the picture then show this colour.
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, win32::BitmapGetSurface(bitmap_), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    *out = result;
    return Ok;
}

// Scales the whole picture to width by height and blends it by its own alpha.
Status Graphics::DrawImage(const Image* image, INT x, INT y, INT width, INT height) {
    if (!image || !image->NativeBitmap()) return InvalidParameter;
    HDC mem = CreateCompatibleDC(hdc_);
    HGDIOBJ old = SelectObject(mem, image->NativeBitmap());
    // The constant alpha of 255 adds no fading, so only the per-pixel alpha counts. AC_SRC_ALPHA
    // expects premultiplied colours, which is how cairo's ARGB32 holds them.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL ok = AlphaBlend(hdc_, x, y, width, height, mem, 0, 0, static_cast<int>(image->GetWidth()),
                         static_cast<int>(image->GetHeight()), blend);
    // The bitmap belongs to the image, so it is taken out of the temporary DC before that DC is
    // deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    return ok ? Ok : GenericError;
}

// Draws at the picture's own size. An image that failed to load has no bitmap and is refused by
// the overload called here.
Status Graphics::DrawImage(const Image* image, INT x, INT y) {
    if (!image) return InvalidParameter;
    return DrawImage(image, x, y, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
}

Status GdipCreateBitmapFromFile(const WCHAR* path, GpBitmap** bitmap) {
    if (!bitmap) return InvalidParameter;
    *bitmap = nullptr;
    // The constructor does all the checks, including for a null path; its status is returned, and
    // a failed object is deleted so that the caller gets only null.
    auto* b = new Bitmap(path);
    Status st = b->GetLastStatus();
    if (st != Ok) {
        delete b;
        return st;
    }
    *bitmap = b;
    return Ok;
}

Status GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* out, ARGB background) {
    if (!bitmap) return InvalidParameter;
    // Each cast keeps the low eight bits, so 0xFF112233 splits into alpha 0xFF, red 0x11, green
    // 0x22 and blue 0x33.
    return bitmap->GetHBITMAP(Color(static_cast<BYTE>(background >> 24), static_cast<BYTE>(background >> 16),
                                    static_cast<BYTE>(background >> 8), static_cast<BYTE>(background)),
                              out);
}

// An image that failed to load still gives Ok here, with a width of 0.
Status GdipGetImageWidth(GpImage* image, UINT* width) {
    if (!image || !width) return InvalidParameter;
    *width = image->GetWidth();
    return Ok;
}

Status GdipGetImageHeight(GpImage* image, UINT* height) {
    if (!image || !height) return InvalidParameter;
    *height = image->GetHeight();
    return Ok;
}

Status GdipDisposeImage(GpImage* image) {
    if (!image) return InvalidParameter;
    delete image;
    return Ok;
}

}  // namespace Gdiplus

// =====================================================================================
// CImage
// =====================================================================================

HRESULT CImage::Load(LPCSTR path) {
    // The old picture goes first, so a failed load leaves the object empty rather than unchanged.
    Destroy();
    bitmap_ = win32::LoadBitmapFromFile(path);
    return bitmap_ ? S_OK : E_FAIL;
}

HRESULT CImage::Load(LPCWSTR path) {
    // Unlike a null narrow path, this returns before Destroy, so the current picture stays.
    if (!path) return E_INVALIDARG;
    return Load(WidePath(path).c_str());
}

BOOL CImage::Create(int width, int height, int bpp) {
    Destroy();
    // Both depths are accepted but the bitmap is made with 32 bits, so code that walks the pixels
    // must step four bytes even after asking for 24. Other depths fail with the old picture
    // already gone.
    if (bpp != 32 && bpp != 24) return FALSE;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    // A negative height makes the rows run top-down, with row 0 at the top of the picture.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    return bitmap_ ? TRUE : FALSE;
}

void CImage::Destroy() {
    // Must come before DeleteObject: the bitmap may still be selected into the cached DC.
    ReleaseDC();
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
}

int CImage::GetWidth() const {
    BITMAP bm{};
    return bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm) ? bm.bmWidth : 0;
}

int CImage::GetHeight() const {
    BITMAP bm{};
    return bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm) ? bm.bmHeight : 0;
}

BOOL CImage::Draw(HDC hdc, int x, int y, int width, int height) const {
    if (!bitmap_) return FALSE;
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bitmap_);
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL ok = AlphaBlend(hdc, x, y, width, height, mem, 0, 0, GetWidth(), GetHeight(), blend);
    SelectObject(mem, old);
    DeleteDC(mem);
    return ok;
}

// Makes the DC on the first call and hands out the same one until ReleaseDC, Destroy or Detach.
// The object owns it, so callers must not delete it.
HDC CImage::GetDC() const {
    if (!bitmap_) return nullptr;
    if (!dc_) {
        dc_ = CreateCompatibleDC(nullptr);
        old_ = SelectObject(dc_, bitmap_);
    }
    return dc_;
}

void CImage::ReleaseDC() const {
    if (!dc_) return;
    // Puts back the object the DC held at first, which frees the bitmap for deletion or for
    // selection into another DC.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    dc_ = nullptr;
    old_ = nullptr;
}

// Passes ownership to the caller: with bitmap_ cleared, a later Destroy does not delete it. The DC
// is released first so that the bitmap is handed over unselected.
HBITMAP CImage::Detach() {
    ReleaseDC();
    HBITMAP b = bitmap_;
    bitmap_ = nullptr;
    return b;
}

// =====================================================================================
// Rendering of window trees
// =====================================================================================

namespace win32::testing {

COLORREF Picture::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    DWORD v = pixels[static_cast<size_t>(y) * width + x];
    // Pixels hold red in the high byte while a COLORREF holds it in the low one, so 0x112233 is
    // returned as 0x332211.
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Paints the tree, composes it into one surface, then pastes the embedded windows on top, so the
// order matters. Failure gives a default Picture.
Picture RenderWindow(HWND hwnd) {
    Picture pic;
    if (!IsWindow(hwnd)) return pic;
    detail::PaintTree(hwnd);
    cairo_surface_t* s = detail::ComposeTree(hwnd);
    if (s) detail::PasteEmbeddedWindows(hwnd, s);
    if (!s) return pic;
    pic.width = cairo_image_surface_get_width(s);
    pic.height = cairo_image_surface_get_height(s);
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    const unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < pic.height; y++) {
        // Rows are found by the stride, which cairo chooses; the copy in pixels is packed with no
        // gaps and has the alpha byte cleared.
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < pic.width; x++)
            pic.pixels[static_cast<size_t>(y) * pic.width + x] = row[x] & 0xFFFFFF;
    }
    cairo_surface_destroy(s);
    return pic;
}

bool RenderWindowToPng(HWND hwnd, const std::string& path) {
    if (!IsWindow(hwnd)) return false;
    detail::PaintTree(hwnd);
    cairo_surface_t* s = detail::ComposeTree(hwnd);
    if (s) detail::PasteEmbeddedWindows(hwnd, s);
    if (!s) return false;
    // An empty surface is not passed to cairo; it gets an error status instead, so it is logged
    // and reported like a failed write.
    cairo_status_t st = cairo_image_surface_get_width(s) > 0 && cairo_image_surface_get_height(s) > 0
                            ? cairo_surface_write_to_png(s, detail::NativePath(path).c_str())
                            : CAIRO_STATUS_INVALID_SIZE;
    cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) {
        LogLine(4, "render: cannot write \"%s\": %s", path.c_str(), cairo_status_to_string(st));
        return false;
    }
    return true;
}

}  // namespace win32::testing

namespace win32 {

bool RenderWindowToPng(HWND hwnd, const char* path) {
    // The null test comes first because building the std::string argument from a null pointer is
    // undefined.
    return path && testing::RenderWindowToPng(hwnd, path);
}

}  // namespace win32
