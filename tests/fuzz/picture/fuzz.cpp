// Pictures (PNG and JPEG files) loaded into bitmaps.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "win32/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path =
        fuzz::WriteScratch("picture", std::string_view(reinterpret_cast<const char*>(data), size));
    if (HBITMAP bitmap = win32::LoadBitmapFromFile(path.c_str())) DeleteObject(bitmap);
    return 0;
}
