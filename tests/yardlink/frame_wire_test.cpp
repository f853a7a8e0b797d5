// The envelope's hand-written wire format against protobuf's own: the writer gives the bytes
// protobuf serialises, the reader the message protobuf parses, or leaves the input to
// protobuf; frames enciphered from a message's payload are the frames of its serialisation.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FrameWire.h"
#include "yardlink/ChannelFrame.h"

using namespace BASE_IO;
using sendImgInfo::ProtocolMessage;

namespace {

// Command and seqId are set explicitly, so both count as present and go on the wire even when
// their value is 0. The helpers below take such a message by value and return it with one more
// part, so calls can be nested.
ProtocolMessage Envelope(int command, int64_t seq) {
    ProtocolMessage m;
    m.mutable_header()->set_command(static_cast<sendImgInfo::CommandType>(command));
    m.mutable_header()->set_seqid(seq);
    return m;
}

// Makes the API message and its param present even for 0 bytes, which is the "empty param" shape.
// The fill starts 7, 38, 69 and, as 31 is odd, repeats only after 256 bytes, so bytes lost or
// moved by a few places show up in a comparison.
ProtocolMessage WithParam(ProtocolMessage m, size_t bytes) {
    std::string param(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i) param[i] = static_cast<char>(i * 31 + 7);
    m.mutable_apimsg()->set_param(param);
    return m;
}

// Setting the code makes the response present, also for code 0, which therefore still has to
// appear in the bytes.
ProtocolMessage WithError(ProtocolMessage m, int32_t code) {
    m.mutable_response()->set_errorcode(code);
    return m;
}

// The shapes the codec writes and reads by hand, required fields present or not.
std::vector<std::pair<std::string, ProtocolMessage>> EnvelopeShapes() {
    // The numbers sit where a varint changes its length. Seven bits go into a byte, so a length of
    // 127 takes one byte and 128 two, 16383 two and 16384 three. For the seqId, 2^35 takes six
    // bytes, INT64_MAX nine, and a negative value ten. A writer that measures one of these a byte
    // off puts the bytes after it in the wrong place.
    std::vector<std::pair<std::string, ProtocolMessage>> shapes = {
        {"heartbeat", Envelope(sendImgInfo::HEARTBEAT_REQ, 1)},
        {"seq 0", Envelope(sendImgInfo::LOGIN_REQ, 0)},
        {"seq max", Envelope(sendImgInfo::PTZCTRL_RESP, INT64_MAX)},
        {"seq min", Envelope(sendImgInfo::PTZCTRL_RESP, INT64_MIN)},
        {"seq -1", Envelope(sendImgInfo::UPLOADIMG_RESP, -1)},
        {"seq 2^35", Envelope(sendImgInfo::MONITORINFO_REQ, int64_t{1} << 35)},
        {"response 0", WithError(Envelope(sendImgInfo::LOGIN_RESP, 2), 0)},
        {"response -1", WithError(Envelope(sendImgInfo::LOGIN_RESP, 2), -1)},
        {"response min", WithError(Envelope(sendImgInfo::LOGIN_RESP, 2), INT32_MIN)},
        {"response max", WithError(Envelope(sendImgInfo::LOGIN_RESP, 2), INT32_MAX)},
        {"empty param", WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 3), 0)},
        {"param 127", WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 3), 127)},
        {"param 128", WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 3), 128)},
        {"param 16383", WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 3), 16383)},
        {"param 16384", WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 3), 16384)},
        {"param 1 MB", WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 3), 1000000)},
        {"response and param", WithParam(WithError(Envelope(sendImgInfo::PLAYVIEW_RESP, 9), 7), 300)},
    };
    // The vector keeps a copy, so the same message can be changed and added again. A type set to
    // its default value is still present and must be written, unlike one that was never set.
    ProtocolMessage typed = Envelope(sendImgInfo::CAPTURE_RESP, 4);
    typed.mutable_header()->set_msgtype(sendImgInfo::RESPONSE_MSG);
    shapes.emplace_back("message type", typed);
    typed.mutable_header()->set_msgtype(sendImgInfo::REQUEST_MSG);
    shapes.emplace_back("message type at its default", typed);
    // The shapes from here to the end leave something out. The writer must still give protobuf's
    // partial bytes for them, while the reader may take just those that IsInitialized accepts.
    ProtocolMessage partial;
    partial.mutable_header()->set_seqid(5);
    shapes.emplace_back("header without command", partial);
    shapes.emplace_back("empty header", [] {
        ProtocolMessage m;
        m.mutable_header();
        return m;
    }());
    ProtocolMessage no_param = Envelope(sendImgInfo::UPLOADIMG_REQ, 6);
    no_param.mutable_apimsg();
    shapes.emplace_back("API message without param", no_param);
    ProtocolMessage no_code = Envelope(sendImgInfo::LOGIN_RESP, 6);
    no_code.mutable_response();
    shapes.emplace_back("response without code", no_code);
    shapes.emplace_back("response alone", WithError(ProtocolMessage(), 3));
    return shapes;
}

// Follows the writer's two steps: MeasureEnvelope fixes the sizes, then WriteEnvelopeHead fills
// the first layout.head bytes and the payload goes in behind them. A message the writer does not
// cover yields a text that equals no expected serialisation, so the comparison fails with a
// readable reason.
std::string WriteByHand(const ProtocolMessage& m) {
    EnvelopeLayout layout;
    if (!MeasureEnvelope(m, &layout)) return "not an envelope";
    std::string out(layout.Size(), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    WriteEnvelopeHead(m, layout, p);
    // Replaces exactly as many bytes as the payload has, so the string keeps the measured size. If
    // the head were measured too short or too long, the result would differ from protobuf's bytes.
    out.replace(layout.head, layout.payload.size(), layout.payload);
    return out;
}

// The frame pb2Stream writes, and the frame of protobuf's serialisation of the message.
std::string Frame(const ProtocolMessage& m) {
    IOBuffer buf;
    IOBuffer::OStream os(&buf);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    EXPECT_EQ(pb2Stream(m, os), 0);
    return std::string(buf.Data(), static_cast<size_t>(buf.BytesConsumable()));
}

std::string ReferenceFrame(const ProtocolMessage& m) {
    const std::string plain = m.SerializePartialAsString();
    // Four bytes for the length, then the ciphertext, with 32 bytes to spare because it can be
    // longer than the plain text.
    std::string frame(4 + plain.size() + 32, '\0');
    // Goes in as the room behind the length prefix and comes back as the number of bytes written,
    // to which the frame is then cut.
    int len = static_cast<int>(frame.size() - 4);
    EXPECT_EQ(ORV_SslAes(reinterpret_cast<const unsigned char*>(plain.data()),
                         reinterpret_cast<unsigned char*>(frame.data() + 4), true,
                         static_cast<int>(plain.size()), &len),
              0);
    frame.resize(4 + static_cast<size_t>(len));
    // The length is big-endian and does not count its own four bytes: a ciphertext of 2064 bytes,
    // 0x810, gets the prefix 00 00 08 10.
    for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>(len >> (24 - 8 * i));
    return frame;
}

// Reads `bytes` by hand and with protobuf. When the hand reader takes them it must give
// protobuf's message; when it leaves them, the target must be untouched. Returns whether it
// took them.
bool ReadsAsProtobuf(const std::string& bytes, const std::string& name) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    ProtocolMessage reference;
    // ParseFromArray's verdict, without its log line for missing required fields.
    const bool parsed = reference.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())) &&
                        reference.IsInitialized();
    // A target holding fields of an earlier frame, an unknown field among them.
    ProtocolMessage fast = WithParam(Envelope(sendImgInfo::PASSCAR_REQ, 77), 40);
    // Nothing set here may survive a successful read. A reader that filled in the new fields
    // without clearing the old ones would differ from the reference, which was parsed into an
    // empty message.
    fast.mutable_loginreq()->set_gatewayno("g");
    fast.mutable_header()->set_msgtype(sendImgInfo::RESPONSE_MSG);
    fast.mutable_unknown_fields()->AddVarint(99, 1);
    const std::string before = fast.SerializePartialAsString();
    const bool taken = ReadEnvelope(data, bytes.size(), &fast);
    if (taken) {
        EXPECT_TRUE(parsed) << name;
        EXPECT_EQ(fast.SerializePartialAsString(), reference.SerializePartialAsString()) << name;
        EXPECT_EQ(fast.DebugString(), reference.DebugString()) << name;
    } else {
        // Leaving the bytes is not a verdict on them: protobuf may accept or refuse them. It needs
        // the target as it was, so a reader that gives up halfway must not have written to it.
        EXPECT_EQ(fast.SerializePartialAsString(), before) << name;
    }
    // The kept message of a reader, already in envelope shape, is reused as it is.
    ProtocolMessage kept = WithError(WithParam(Envelope(sendImgInfo::LOGIN_RESP, 1), 20), 5);
    kept.mutable_header()->set_msgtype(sendImgInfo::RESPONSE_MSG);
    if (ReadEnvelope(data, bytes.size(), &kept)) {
        EXPECT_EQ(kept.DebugString(), reference.DebugString()) << name;
    }
    return taken;
}

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends them
// one by one, so zero bytes are kept where a C string would end.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

TEST(EnvelopeWire, AnUnknownFieldSetEmptiedByClearingCountsAsNone) {
    // A kept message that once read a frame with unknown fields keeps their empty set: it is
    // still written and read as an envelope, with protobuf's bytes and messages.
    ProtocolMessage m = WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, 1), 3000);
    m.mutable_unknown_fields()->AddVarint(40, 1);
    m.mutable_header()->mutable_unknown_fields()->AddVarint(9, 1);
    m.mutable_unknown_fields()->Clear();
    m.mutable_header()->mutable_unknown_fields()->Clear();
    EnvelopeLayout layout;
    EXPECT_TRUE(MeasureEnvelope(m, &layout));
    EXPECT_EQ(Frame(m), ReferenceFrame(m));
    const std::string bytes = WithError(Envelope(sendImgInfo::LOGIN_RESP, 4), 2).SerializeAsString();
    // A copy need not carry over an emptied unknown field set, so the copy is given one of its own
    // by adding a field and clearing it again.
    ProtocolMessage kept = m;
    kept.mutable_unknown_fields()->AddVarint(40, 1);
    kept.mutable_unknown_fields()->Clear();
    ASSERT_TRUE(ReadEnvelope(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &kept));
    EXPECT_EQ(kept.SerializeAsString(), bytes);
    // The bytes hold a header and a response but no API message, so the 3000 param bytes kept from
    // before must be dropped.
    EXPECT_FALSE(kept.has_apimsg());
}

}  // namespace

TEST(EnvelopeWire, TheWriterGivesProtobufsBytesAndFrames) {
    for (const auto& [name, m] : EnvelopeShapes()) {
        EXPECT_EQ(WriteByHand(m), m.SerializePartialAsString()) << name;
        EXPECT_EQ(Frame(m), ReferenceFrame(m)) << name;
    }
    // Payloads enciphered from where they lie: every alignment of head and payload end.
    for (size_t bytes = 2040; bytes < 2090; ++bytes) {
        for (int64_t seq : {int64_t{1}, int64_t{300}, int64_t{-1}}) {
            const ProtocolMessage m =
                WithParam(WithError(Envelope(sendImgInfo::UPLOADIMG_REQ, seq), -2), bytes);
            ASSERT_EQ(Frame(m), ReferenceFrame(m)) << bytes << " seq " << seq;
            const ProtocolMessage plain = WithParam(Envelope(sendImgInfo::UPLOADIMG_REQ, seq), bytes);
            ASSERT_EQ(Frame(plain), ReferenceFrame(plain)) << bytes << " seq " << seq;
        }
    }
}

TEST(EnvelopeWire, OtherShapesAreLeftToProtobuf) {
    // A payload other than the API message, then an unknown field at each level the envelope has:
    // the message itself, its header, its API message and its response. The hand format has no
    // place for them, so MeasureEnvelope must refuse instead of dropping them.
    ProtocolMessage login = Envelope(sendImgInfo::LOGIN_REQ, 1);
    login.mutable_loginreq()->set_gatewayno("gate");
    ProtocolMessage unknown = Envelope(sendImgInfo::LOGIN_REQ, 1);
    unknown.mutable_unknown_fields()->AddVarint(40, 1);
    ProtocolMessage header_unknown = Envelope(sendImgInfo::LOGIN_REQ, 1);
    header_unknown.mutable_header()->mutable_unknown_fields()->AddLengthDelimited(9, "x");
    ProtocolMessage api_unknown = WithParam(Envelope(sendImgInfo::LOGIN_REQ, 1), 3000);
    api_unknown.mutable_apimsg()->mutable_unknown_fields()->AddFixed32(2, 5);
    ProtocolMessage response_unknown = WithError(Envelope(sendImgInfo::LOGIN_RESP, 1), 0);
    response_unknown.mutable_response()->mutable_unknown_fields()->AddVarint(3, 5);
    for (const ProtocolMessage* m : {&login, &unknown, &header_unknown, &api_unknown, &response_unknown}) {
        EnvelopeLayout layout;
        EXPECT_FALSE(MeasureEnvelope(*m, &layout)) << m->DebugString();
        // pb2Stream serialises them with protobuf: unknown fields travel on.
        EXPECT_EQ(Frame(*m), ReferenceFrame(*m)) << m->DebugString();
        EXPECT_FALSE(ReadsAsProtobuf(m->SerializePartialAsString(), m->DebugString()));
    }
}

TEST(EnvelopeWire, TheReaderTakesTheCodecsShapesAsProtobufParsesThem) {
    for (const auto& [name, m] : EnvelopeShapes()) {
        // The writer and the reader differ here: a shape without a required field is written by
        // hand but not read by hand, so what is expected follows IsInitialized.
        const std::string bytes = m.SerializePartialAsString();
        // Missing required fields are protobuf's to refuse.
        EXPECT_EQ(ReadsAsProtobuf(bytes, name), m.IsInitialized()) << name;
    }
}

TEST(EnvelopeWire, UnusualOrDamagedBytesGetProtobufsVerdict) {
    // 0x0A is field 1 with wire type 2, followed by its length 4. Inside, 08 69 is field 1 with
    // the value 105 and 10 01 is field 2 with the value 1.
    const std::string header = Bytes({0x0A, 0x04, 0x08, 0x69, 0x10, 0x01});  // UPLOADIMG_REQ, seq 1
    // The tag takes two bytes: 0x92 0x01 is 0x12 + (1 << 7) = 146, which is field 18 with wire
    // type 2. Five bytes follow, param as field 1 with the length 3 and its text.
    const std::string api = Bytes({0x92, 0x01, 0x05, 0x0A, 0x03, 'a', 'b', 'c'});
    struct Case {
        const char* name;
        std::string bytes;
        // Whether the hand reader takes the bytes, not whether they are valid: a repeated header
        // or an unknown field is legal protobuf and still left to it.
        bool taken;
    };
    // Nine varint bytes carry 63 bits, so the tenth may add just one: 0x01 is taken, 0x7F is left.
    // Padding is allowed within the limit, as 81 00 is 1 and 84 80 00 is 4, but a length stops at
    // five bytes. The cases with a wrong length shift fields out of their message: with header
    // length 2, the bytes 10 02 are read at the top level, as field 2 with the wrong wire type.
    const Case cases[] = {
        {"header then API", header + api, true},
        {"API then header", api + header, true},
        {"seq before command", Bytes({0x0A, 0x04, 0x10, 0x01, 0x08, 0x69}), true},
        {"seq as a non-minimal varint", Bytes({0x0A, 0x05, 0x08, 0x69, 0x10, 0x81, 0x00}), true},
        {"seq -1 in ten bytes",
         Bytes({0x0A, 0x0D, 0x08, 0x04, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         true},
        {"seq with a tenth byte over 64 bits",
         Bytes({0x0A, 0x0D, 0x08, 0x04, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
         false},
        {"seq in eleven bytes",
         Bytes({0x0A, 0x0E, 0x08, 0x04, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81,
                0x00}),
         false},
        {"non-minimal length", Bytes({0x0A, 0x84, 0x80, 0x00, 0x08, 0x69, 0x10, 0x01}), true},
        {"length in six bytes", Bytes({0x0A, 0x84, 0x80, 0x80, 0x80, 0x80, 0x00, 0x08, 0x69, 0x10, 0x01}),
         false},
        {"unknown command", Bytes({0x0A, 0x04, 0x08, 0x63, 0x10, 0x01}), false},
        {"negative command",
         Bytes({0x0A, 0x0D, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x10, 0x01}),
         false},
        {"unknown message type", Bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x01, 0x18, 0x02}), false},
        {"command twice", Bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x01, 0x08, 0x05}), false},
        {"header twice", header + header, false},
        {"API twice", header + api + api, false},
        {"unknown top-level field", header + Bytes({0x98, 0x01, 0x01}), false},
        {"unknown header field", Bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x01, 0x20, 0x01}), false},
        {"seq with the wrong wire type", Bytes({0x0A, 0x04, 0x08, 0x04, 0x12, 0x00}), false},
        {"header with the wrong wire type", Bytes({0x08, 0x01}), false},
        {"group tag", header + Bytes({0x0B}), false},
        {"zero tag", header + Bytes({0x00}), false},
        {"empty input", "", false},
        {"no header", api, false},
        {"header without seq", Bytes({0x0A, 0x02, 0x08, 0x04}), false},
        {"empty header before its own fields", Bytes({0x0A, 0x00, 0x08, 0x12, 0x10, 0x02}), false},
        {"header cut before its seq", Bytes({0x0A, 0x02, 0x08, 0x12, 0x10, 0x02}), false},
        {"header length 3", Bytes({0x0A, 0x03, 0x08, 0x12, 0x10, 0x02}), false},
        {"response without code", header + Bytes({0x12, 0x00}), false},
        {"API without param", header + Bytes({0x92, 0x01, 0x00}), false},
        {"truncated header", Bytes({0x0A, 0x04, 0x08, 0x69, 0x10}), false},
        {"header length past the end", Bytes({0x0A, 0x09, 0x08, 0x69, 0x10, 0x01}), false},
        {"param length past its message", header + Bytes({0x92, 0x01, 0x02, 0x0A, 0x03, 'a', 'b', 'c'}),
         false},
        {"truncated varint", Bytes({0x0A, 0x03, 0x08, 0x04, 0x10, 0x80}), false},
        {"half an API tag", header + Bytes({0x92}), false},
        {"param with a second field", header + Bytes({0x92, 0x01, 0x05, 0x0A, 0x01, 'a', 0x0A, 0x00}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadsAsProtobuf(c.bytes, c.name), c.taken) << c.name;
}

TEST(EnvelopeWire, RandomMessagesAndDamagedCopiesAgreeWithProtobuf) {
    // The fixed seed repeats the same rounds on each run of a build, so a failure can be
    // reproduced.
    std::mt19937_64 random(20261217);
    const int64_t seqs[] = {0, 1, 127, 128, -1, INT64_MIN, INT64_MAX, 1 << 20};
    const int commands[] = {0, 4, 5, 22, 101, 105, 110};
    int taken = 0;
    for (int round = 0; round < 4000; ++round) {
        ProtocolMessage m;
        if (random() % 8)
            m.mutable_header()->set_command(
                static_cast<sendImgInfo::CommandType>(commands[random() % std::size(commands)]));
        if (random() % 8) {
            // Near the ends of the range the sum wraps, as the wire's two's complement does.
            const uint64_t near = static_cast<uint64_t>(seqs[random() % std::size(seqs)]) + random() % 3;
            m.mutable_header()->set_seqid(static_cast<int64_t>(near));
        }
        if (random() % 3 == 0)
            m.mutable_header()->set_msgtype(static_cast<sendImgInfo::MsgType>(random() % 2));
        if (random() % 3 == 0) m.mutable_response()->set_errorcode(static_cast<int32_t>(random()));
        // Half of the rounds get a param. Two thirds of those stay below 200 bytes, around the
        // step from a one-byte to a two-byte length, and the rest go up to 4999.
        if (random() % 2) m = WithParam(m, random() % 3 ? random() % 200 : random() % 5000);
        const std::string bytes = m.SerializePartialAsString();
        ASSERT_EQ(WriteByHand(m), bytes) << m.DebugString();
        taken += ReadsAsProtobuf(bytes, m.DebugString());
        // Damaged copies: a byte changed, bytes cut off, a byte inserted.
        std::string damaged = bytes;
        // A round can leave out every part and serialise to nothing; the check keeps the modulo
        // from dividing by zero.
        if (!damaged.empty()) damaged[random() % damaged.size()] = static_cast<char>(random());
        // The result is not compared with an expected one, since a damaged copy may still be a
        // good envelope. The checks are those inside ReadsAsProtobuf: protobuf's message, or an
        // untouched target.
        ReadsAsProtobuf(damaged, "changed " + m.DebugString());
        ReadsAsProtobuf(bytes.substr(0, random() % (bytes.size() + 1)), "cut " + m.DebugString());
        std::string longer = bytes;
        longer.insert(random() % (bytes.size() + 1), 1, static_cast<char>(random()));
        ReadsAsProtobuf(longer, "inserted " + m.DebugString());
        // The helper's EXPECTs do not stop the test, so it ends at the first bad round instead of
        // reporting thousands.
        if (HasFailure()) return;
    }
    // Command and seqId are each present in 7 of 8 rounds, so about 49 in 64, some 3060 of the
    // 4000, are complete. The bound is far below that and fails if the reader starts leaving
    // ordinary envelopes.
    EXPECT_GT(taken, 1000);  // the hand reader really ran
}
