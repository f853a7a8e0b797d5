/*
 * Writes each picture as one pack, reusing the stream type and advancing the map version between
 * key pictures.
 */
#include "ps_writer.h"

#include <algorithm>

#include "pswriter/pswriter.h"

namespace muxshift {

void PsWriter::WritePicture(const std::vector<uint8_t>& picture, int64_t pts90k, bool key,
                            std::vector<uint8_t>* out) {
    // The pack time is 3600 ticks, or 40 ms, ahead of the picture: 90000 gives 86400, and anything
    // below 3600 gives 0.
    pswriter::AppendPackHeader(std::max<int64_t>(0, pts90k - 3600), out);
    if (key) {
        const pswriter::Stream video{pswriter::kVideoId, stream_type_};
        pswriter::AppendSystemHeader(&video, 1, out);
        pswriter::AppendStreamMap(&video, 1, map_version_, out);
        // Five bits wide, so 31 is followed by 0.
        map_version_ = static_cast<uint8_t>((map_version_ + 1) & 0x1F);
    }
    const pswriter::Part part{picture.data(), picture.size()};
    pswriter::AppendAccessUnit(pswriter::kVideoId, pts90k, &part, 1, out);
}

}  // namespace muxshift
