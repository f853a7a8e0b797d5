// The pipe transport's block reassembly on bytes from a peer, fed in pieces of sizes the
// input chooses (its first byte seeds the cut sizes).
#include <cstddef>
#include <cstdint>

#include "socket_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned cut = data[0] | 1u;
    ++data;
    --size;
    ipc::pipecourier::BlockReader reader;
    size_t at = 0;
    while (at < size) {
        size_t piece = std::min<size_t>(size - at, 1 + (cut * (at + 7)) % 97);
        size_t used = 0;
        while (used < piece) {
            size_t consumed = 0;
            auto result =
                reader.Feed(reinterpret_cast<const char*>(data + at + used), piece - used, &consumed);
            if (result == ipc::pipecourier::BlockReader::Result::kTooLong) return 0;
            if (result == ipc::pipecourier::BlockReader::Result::kBlock) {
                // Every byte of the block is read: a block handed on where it lies must lie
                // within what was fed.
                unsigned sum = 0;
                for (char c : reader.block()) sum += static_cast<unsigned char>(c);
                volatile unsigned kept = sum;
                (void)kept;
            }
            if (consumed == 0) break;
            used += consumed;
        }
        at += piece;
    }
    return 0;
}
