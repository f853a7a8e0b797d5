// Program and transport stream analysis: the first input byte chooses the format (PS or TS)
// and the sizes the rest is fed in; every packet is taken out, and the remainder asked for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playctrl/media_head.h"
#include "streamsift/streamsift.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    uint8_t header[media_head::kSize];
    media_head::Build(header, (control & 1) ? media_head::kSysTs : media_head::kSysPs,
                      media_head::kCodecH264);
    QORANA_HANDLE analyser = QORANA_CreateStreamEx(64 * 1024, header, sizeof header);
    if (!analyser) return 0;
    const size_t block = 1 + (control >> 1) * 37;
    for (size_t at = 0; at < size; at += block) {
        QORANA_InputData(analyser, data + at, static_cast<int>(std::min(block, size - at)));
        QORANA_PACKET packet{};
        while (QORANA_GetOnePacketEx(analyser, &packet) == 0) {
            if (packet.length > 0 && packet.data) (void)packet.data[packet.length - 1];
        }
    }
    std::vector<uint8_t> rest(256 * 1024);
    int length = static_cast<int>(rest.size());
    QORANA_GetRemainData(analyser, rest.data(), &length);
    QORANA_ClearBuffer(analyser);
    length = static_cast<int>(rest.size());
    QORANA_GetRemainData(analyser, rest.data(), &length);
    QORANA_Destroy(analyser);
    return 0;
}
