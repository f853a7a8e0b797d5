// The envelope's hand-written wire format against protobuf's on any bytes: whatever the hand
// reader takes must parse with protobuf to the same message, and whatever it leaves it must
// leave untouched; every message it gives must be written back by the hand writer as
// protobuf writes it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FrameWire.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    sendImgInfo::ProtocolMessage reference;
    const bool parsed =
        reference.ParsePartialFromArray(data, static_cast<int>(size)) && reference.IsInitialized();

    sendImgInfo::ProtocolMessage fast;
    fast.mutable_header()->set_seqid(-5);
    fast.mutable_loginreq()->set_gatewayno("earlier frame");
    const std::string before = fast.SerializePartialAsString();
    if (!BASE_IO::ReadEnvelope(data, size, &fast)) {
        Check(fast.SerializePartialAsString() == before);
        return 0;
    }
    Check(parsed);
    const std::string bytes = reference.SerializePartialAsString();
    Check(fast.SerializePartialAsString() == bytes);
    Check(fast.DebugString() == reference.DebugString());

    BASE_IO::EnvelopeLayout layout;
    Check(BASE_IO::MeasureEnvelope(fast, &layout));
    std::string written(layout.Size(), '\0');
    BASE_IO::WriteEnvelopeHead(fast, layout, reinterpret_cast<unsigned char*>(written.data()));
    written.replace(layout.head, layout.payload.size(), layout.payload);
    Check(written == bytes);
    return 0;
}
