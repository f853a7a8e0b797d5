// The protobuf wire format of the channel's envelope, read and written by hand for the
// shapes that make up nearly every frame: a ProtocolMessage holding a Header and at most a
// Response and an APIMsg, with no other field and no unknown field. For these shapes the
// bytes are exactly those protobuf writes, and a read gives exactly the message protobuf's
// parse gives; anything else is left to protobuf (the functions say so and touch nothing
// the caller sees), so unusual input keeps protobuf's behaviour, errors included.
//
// Thread-safety: no state; call from any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "protocol/CommunicationProto.pb.h"

namespace BASE_IO {

// Reads `size` bytes of a serialised ProtocolMessage into *message (cleared first, its
// parts and their memory reused) and returns true, when the bytes hold one of the envelope
// shapes with every required field present, each field at most once, enumerations of known
// values and no other field. Returns false for anything else, malformed input included,
// and then leaves *message unchanged: the caller parses with protobuf, which either gives
// the same message protobuf always gave or refuses the bytes.
bool ReadEnvelope(const unsigned char* data, size_t size, sendImgInfo::ProtocolMessage* message);

// How an envelope-shaped message serialises: `head` bytes, then the APIMsg's param (the
// message's last bytes; empty without an APIMsg).
struct EnvelopeLayout {
    size_t head = 0;
    std::string_view payload;
    size_t header_size = 0;    // the Header's own length
    size_t response_size = 0;  // the Response's own length
    size_t api_size = 0;       // the APIMsg's own length
    size_t Size() const { return head + payload.size(); }
};

// Measures `message` into *layout and returns true when it has an envelope shape (required
// fields may be missing: like protobuf's partial serialisation, only present fields are
// written); false when protobuf has to serialise it.
bool MeasureEnvelope(const sendImgInfo::ProtocolMessage& message, EnvelopeLayout* layout);

// Writes the first layout.head bytes of the serialisation of `message`, measured by
// MeasureEnvelope, at `out`; the payload's bytes follow them.
void WriteEnvelopeHead(const sendImgInfo::ProtocolMessage& message, const EnvelopeLayout& layout,
                       unsigned char* out);

}  // namespace BASE_IO
