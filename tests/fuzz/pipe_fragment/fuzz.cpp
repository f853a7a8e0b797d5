// The host channel's fragment framer on received blocks: each input is cut into up to four
// blocks handed to one framer, as one connection would deliver them, first without and then
// with carry-over of incomplete fragments. Each message is read as an envelope where it lies,
// which must agree with protobuf's parser of the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
            framer.UnpackPieces(block.data(), block.size(), [](const ipc::CPayload& payload) {
                ipc::ipc_transfer envelope;
                const bool parsed = envelope.ParseFromString(payload.ToString());
                ipc::EnvelopeView view;
                if (ipc::ParseEnvelope(payload, &view) != parsed) std::abort();
                if (parsed &&
                    (view.sequence != envelope.sequence() || view.type != envelope.type() ||
                     view.method_name != envelope.method_name() ||
                     view.message.ToString() != envelope.message() || view.user_data != envelope.user_data()))
                    std::abort();
            });
        }
    }
    return 0;
}
