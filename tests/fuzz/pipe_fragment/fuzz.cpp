// The host channel's fragment framer on received blocks: each input is cut into up to four
// blocks handed to one framer, as one connection would deliver them, first without and then
// with carry-over of incomplete fragments.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "ipc.pb.h"
#include "ipc/TransProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto blocks = fuzz::SplitInput(data, size, 4);
    for (bool carry : {false, true}) {
        ipc::CIpcTransProtocol framer;
        framer.SetCarryOver(carry);
        framer.SetPendingByteLimit(1 << 20);
        for (std::string_view block : blocks) {
            framer.Unpack(block.data(), block.size(), [](const char* payload, unsigned long length) {
                ipc::ipc_transfer envelope;
                (void)envelope.ParseFromArray(payload, static_cast<int>(length));
            });
        }
    }
    return 0;
}
