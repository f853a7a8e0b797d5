#include "key_picture.h"

#include <cstring>

namespace playctrl {
namespace {

// The position after the next start code prefix (00 00 01) at or after `from`, or `size`.
size_t NextUnit(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size;) {
        const auto* hit = static_cast<const uint8_t*>(std::memchr(data + i + 2, 0x01, size - i - 2));
        if (!hit) break;
        const size_t at = static_cast<size_t>(hit - data);
        if (data[at - 1] == 0 && data[at - 2] == 0) return at + 1;
        i = at - 1;
    }
    return size;
}

// Bytes of a unit's payload with the emulation prevention bytes (00 00 03) taken out.
class Rbsp {
  public:
    Rbsp(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Next(uint8_t* byte) {
        if (at_ >= size_) return false;
        uint8_t b = data_[at_++];
        if (zeros_ >= 2 && b == 0x03) {
            zeros_ = 0;
            if (at_ >= size_) return false;
            b = data_[at_++];
        }
        zeros_ = b == 0 ? zeros_ + 1 : 0;
        *byte = b;
        return true;
    }
    size_t left() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    int zeros_ = 0;
};

// A value of an SEI message header: bytes of 0xFF add 255 each, the last adds itself.
bool SeiValue(Rbsp* rbsp, size_t* value) {
    *value = 0;
    uint8_t b;
    do {
        if (!rbsp->Next(&b)) return false;
        *value += b;
    } while (b == 0xFF && *value < (size_t{1} << 24));
    return true;
}

// True when the H.264 SEI unit (after its header byte) holds a recovery point.
bool HasRecoveryPoint(const uint8_t* payload, size_t size) {
    constexpr size_t kRecoveryPoint = 6;
    Rbsp rbsp(payload, size);
    // Messages follow one another until the trailing bits (0x80) end the unit.
    while (rbsp.left() > 1) {
        size_t type, length;
        if (!SeiValue(&rbsp, &type) || !SeiValue(&rbsp, &length)) return false;
        if (type == kRecoveryPoint) return true;
        uint8_t skipped;
        for (size_t i = 0; i < length; ++i)
            if (!rbsp.Next(&skipped)) return false;
    }
    return false;
}

bool H264Key(const uint8_t* data, size_t size) {
    bool recovery = false;
    for (size_t at = NextUnit(data, size, 0); at < size;) {
        const size_t next = NextUnit(data, size, at + 1);
        const int type = data[at] & 0x1F;
        if (type == 5) return true;                   // instantaneous refresh slice
        if (type >= 1 && type <= 4) return recovery;  // the picture's first slice
        if (type == 6) {
            // The unit ends where the next start code's zeros begin.
            const size_t end = next < size ? next - 3 : size;
            recovery = recovery || HasRecoveryPoint(data + at + 1, end - (at + 1));
        }
        at = next;
    }
    return false;
}

bool H265Key(const uint8_t* data, size_t size) {
    for (size_t at = NextUnit(data, size, 0); at < size; at = NextUnit(data, size, at + 1)) {
        const int type = (data[at] >> 1) & 0x3F;
        if (type < 32) return type >= 16 && type <= 23;  // the first slice: random access or not
    }
    return false;
}

// MPEG-2: the picture header's coding type; MPEG-4: the picture (VOP) header's.
bool MpegVideoKey(bool mpeg4, const uint8_t* data, size_t size) {
    for (size_t at = NextUnit(data, size, 0); at < size; at = NextUnit(data, size, at + 1)) {
        if (!mpeg4 && data[at] == 0x00) return at + 3 <= size && ((data[at + 2] >> 3) & 0x07) == 1;
        if (mpeg4 && data[at] == 0xB6) return at + 2 <= size && (data[at + 1] >> 6) == 0;
    }
    return false;
}

}  // namespace

bool IsKeyPicture(AVCodecID codec, const uint8_t* data, size_t size) {
    switch (codec) {
        case AV_CODEC_ID_H264:
            return H264Key(data, size);
        case AV_CODEC_ID_HEVC:
            return H265Key(data, size);
        case AV_CODEC_ID_MPEG1VIDEO:
        case AV_CODEC_ID_MPEG2VIDEO:
            return MpegVideoKey(false, data, size);
        case AV_CODEC_ID_MPEG4:
            return MpegVideoKey(true, data, size);
        default:
            return true;
    }
}

}  // namespace playctrl
