// Whole-unit program-stream blocks as a live port takes them apart: the input is cut into up
// to eight blocks at the line "#--"; each block is read (from a buffer of its own size, so a
// read past its end is caught), and the video it gives is asked whether it is a key picture
// of each codec the port tells key pictures of.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "key_picture.h"
#include "ps_block_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    playctrl::PsBlockReader reader;
    playctrl::PsBlockReader::Block block;
    std::vector<uint8_t> picture;
    for (std::string_view part : fuzz::SplitInput(data, size, 8)) {
        const std::vector<uint8_t> bytes(part.begin(), part.end());
        reader.Read(bytes.data(), bytes.size(), &block);
        picture.clear();
        for (const auto& span : block.video) picture.insert(picture.end(), span.data, span.data + span.size);
        for (const auto& unit : block.sound)
            if (unit.payload.size > 0) (void)unit.payload.data[unit.payload.size - 1];
        const std::vector<uint8_t> exact(picture);  // sized exactly, for the same reason
        for (AVCodecID codec :
             {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MPEG4})
            (void)playctrl::IsKeyPicture(codec, exact.data(), exact.size());
    }
    return 0;
}
