#include "ps_writer.h"

#include <algorithm>
#include <cstddef>

namespace muxshift {
namespace {

constexpr int kMaxPesPayload = 65535 - 8;  // PES length field minus flags, header length, PTS
constexpr uint32_t kMuxRate = 0x3FFFFF;    // in 50-byte units; only informative here

void Put16(std::vector<uint8_t>* out, unsigned v) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

uint32_t Crc32Mpeg(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

}  // namespace

void PsWriter::PackHeader(int64_t scr90k, std::vector<uint8_t>* out) {
    uint64_t scr = static_cast<uint64_t>(scr90k) & 0x1FFFFFFFFULL;
    Put32(out, 0x000001BA);
    out->push_back(static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)));
    out->push_back(static_cast<uint8_t>(scr >> 20));
    out->push_back(static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)));
    out->push_back(static_cast<uint8_t>(scr >> 5));
    out->push_back(static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04));  // SCR extension 0
    out->push_back(0x01);
    out->push_back(static_cast<uint8_t>(kMuxRate >> 14));
    out->push_back(static_cast<uint8_t>(kMuxRate >> 6));
    out->push_back(static_cast<uint8_t>(((kMuxRate << 2) & 0xFC) | 0x03));
    out->push_back(0xF8);  // no stuffing
}

void PsWriter::SystemHeader(std::vector<uint8_t>* out) {
    Put32(out, 0x000001BB);
    Put16(out, 9);
    out->push_back(static_cast<uint8_t>(0x80 | (kMuxRate >> 15)));
    out->push_back(static_cast<uint8_t>(kMuxRate >> 7));
    out->push_back(static_cast<uint8_t>(((kMuxRate << 1) & 0xFE) | 0x01));
    out->push_back(0x04);  // audio bound 1, not fixed, not constrained
    out->push_back(0xE1);  // locks, marker, video bound 1
    out->push_back(0xFF);
    out->push_back(0xE0);  // stream 0xE0
    out->push_back(0xE0);  // buffer bound scale 1
    out->push_back(0xE8);  // buffer size bound 232 × 1024
}

void PsWriter::StreamMap(std::vector<uint8_t>* out) {
    size_t start = out->size();
    Put32(out, 0x000001BC);
    Put16(out, 0);                                                       // length, filled below
    out->push_back(static_cast<uint8_t>(0x80 | (map_version_ & 0x1F)));  // current, version
    map_version_ = static_cast<uint8_t>((map_version_ + 1) & 0x1F);
    out->push_back(0xFF);
    Put16(out, 0);  // program stream info length
    Put16(out, 4);  // elementary stream map length
    out->push_back(stream_type_);
    out->push_back(0xE0);
    Put16(out, 0);
    size_t length = out->size() - start - 6 + 4;  // through the CRC
    (*out)[start + 4] = static_cast<uint8_t>(length >> 8);
    (*out)[start + 5] = static_cast<uint8_t>(length);
    Put32(out, Crc32Mpeg(out->data() + start, out->size() - start));
}

void PsWriter::WritePicture(const std::vector<uint8_t>& picture, int64_t pts90k, bool key,
                            std::vector<uint8_t>* out) {
    PackHeader(std::max<int64_t>(0, pts90k - 3600), out);
    if (key) {
        SystemHeader(out);
        StreamMap(out);
    }
    size_t at = 0;
    bool first = true;
    do {
        size_t chunk = std::min<size_t>(picture.size() - at, kMaxPesPayload);
        Put32(out, 0x000001E0);
        if (first) {
            Put16(out, static_cast<unsigned>(chunk + 8));
            out->push_back(0x80);  // MPEG-2 PES, not scrambled
            out->push_back(0x80);  // PTS only
            out->push_back(5);
            uint64_t pts = static_cast<uint64_t>(pts90k) & 0x1FFFFFFFFULL;
            out->push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
            Put16(out, static_cast<unsigned>(((pts >> 14) & 0xFFFE) | 1));
            Put16(out, static_cast<unsigned>(((pts << 1) & 0xFFFE) | 1));
        } else {
            Put16(out, static_cast<unsigned>(chunk + 3));
            out->push_back(0x80);
            out->push_back(0x00);
            out->push_back(0);
        }
        out->insert(out->end(), picture.begin() + static_cast<ptrdiff_t>(at),
                    picture.begin() + static_cast<ptrdiff_t>(at + chunk));
        at += chunk;
        first = false;
    } while (at < picture.size());
}

}  // namespace muxshift
