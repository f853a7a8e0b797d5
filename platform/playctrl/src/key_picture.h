// Tells whether a whole coded picture is a key picture (one a decoder can start from), from
// the headers at its start: H.264 instantaneous refresh pictures and pictures after a
// recovery point, H.265 random access pictures, MPEG-2 and MPEG-4 intra pictures. Only the
// units before the picture's first slice are looked at, so the cost does not grow with the
// picture. Input from outside: reads stay within `size`.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace playctrl {

// True for a key picture of `codec`; for codecs without such headers every picture counts as
// one (each is coded on its own).
bool IsKeyPicture(AVCodecID codec, const uint8_t* data, size_t size);

}  // namespace playctrl
