// Envelopes read where they lie, in pieces, against protobuf's own parser of the same bytes,
// and envelopes written in pieces against its serializer.
#include "ipc/Payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "envelope_io.h"
#include "ipc.pb.h"
#include "ipc/IpcTypes.h"
#include "ipc/TransProtocol.h"
#include "mainframe.pb.h"

using ipc::CPayload;
using ipc::EnvelopeView;
using ipc::ipc_transfer;
using ipc::PipeSlice;

namespace {

std::string Envelope(const std::string& message, int32_t type = 1) {
    ipc_transfer envelope;
    envelope.set_sequence(0x1234567890ull);
    envelope.set_type(type);
    envelope.set_method_name("PostPreviewInfo");
    envelope.set_message(message);
    envelope.set_user_data(-7);
    return envelope.SerializeAsString();
}

// `bytes` cut at `cuts` (sorted offsets) into pieces, some of them empty.
std::vector<PipeSlice> Cut(const std::string& bytes, const std::vector<size_t>& cuts) {
    std::vector<PipeSlice> pieces;
    size_t from = 0;
    for (size_t at : cuts) {
        pieces.push_back({bytes.data() + from, static_cast<unsigned long>(at - from)});
        from = at;
    }
    pieces.push_back({bytes.data() + from, static_cast<unsigned long>(bytes.size() - from)});
    return pieces;
}

void ExpectSameAsProtobuf(const std::string& bytes, const CPayload& payload, const std::string& label) {
    ipc_transfer expected;
    const bool parses = expected.ParseFromString(bytes);
    EnvelopeView view;
    ASSERT_EQ(ipc::ParseEnvelope(payload, &view), parses) << label;
    if (!parses) return;
    EXPECT_EQ(view.sequence, expected.sequence()) << label;
    EXPECT_EQ(view.type, expected.type()) << label;
    EXPECT_EQ(view.method_name, expected.method_name()) << label;
    EXPECT_EQ(view.message.ToString(), expected.message()) << label;
    EXPECT_EQ(view.user_data, expected.user_data()) << label;
}

TEST(Payload, EnvelopesReadInPiecesAgreeWithProtobuf) {
    oc::PreviewInfoReq request;
    request.set_cmd(2);
    request.set_xml(std::string(300, 'x'));
    const std::string good = Envelope(request.SerializeAsString());
    std::string unknown_field = good;
    unknown_field += std::string("\x30\x05", 2);  // field 6, a varint: kept by protobuf, skipped here
    std::string wrong_wire_type = Envelope("m");
    wrong_wire_type[0] = 0x0A;  // the sequence as bytes: an unknown field, so the sequence is missing
    ipc_transfer no_user_data;
    no_user_data.set_sequence(1);
    no_user_data.set_type(0);
    no_user_data.set_method_name("m");
    no_user_data.set_message("x");
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"whole", good},
        {"empty message", Envelope("")},
        {"negative type", Envelope("abc", -3)},
        {"fields repeated: the last wins", Envelope("first") + Envelope("second", 2)},
        {"unknown field", unknown_field},
        {"wrong wire type", wrong_wire_type},
        {"required field missing", no_user_data.SerializePartialAsString()},
        {"cut short", good.substr(0, good.size() - 5)},
        {"tag 0", good + std::string(1, '\0')},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        ExpectSameAsProtobuf(c.bytes, CPayload(c.bytes.data(), c.bytes.size()), c.label);
        // The same bytes cut in two at every point, and in pieces of 7 with empty ones between.
        for (size_t at = 0; at <= c.bytes.size(); ++at) {
            auto pieces = Cut(c.bytes, {at});
            ExpectSameAsProtobuf(c.bytes, CPayload(pieces.data(), pieces.size()),
                                 std::string(c.label) + ", cut at " + std::to_string(at));
        }
        std::vector<size_t> cuts;
        for (size_t at = 0; at < c.bytes.size(); at += 7) cuts.insert(cuts.end(), {at, at});
        auto pieces = Cut(c.bytes, cuts);
        ExpectSameAsProtobuf(c.bytes, CPayload(pieces.data(), pieces.size()),
                             std::string(c.label) + ", sevens");
    }
}

// A message inside an envelope read in pieces parses as from its own bytes, also partly.
TEST(Payload, MessagesParseFromThePiecesTheyLieIn) {
    oc::PreviewInfoReq request;
    request.set_cmd(5);
    request.set_xml(std::string(20000, 'q'));
    const std::string bytes = Envelope(request.SerializeAsString());
    std::vector<size_t> cuts;
    for (size_t at = 8192; at < bytes.size(); at += 8192) cuts.push_back(at);
    auto pieces = Cut(bytes, cuts);
    EnvelopeView view;
    ASSERT_TRUE(ipc::ParseEnvelope(CPayload(pieces.data(), pieces.size()), &view));
    EXPECT_EQ(view.message.Contiguous(), nullptr);
    oc::PreviewInfoReq parsed;
    ASSERT_TRUE(view.message.ParseInto(&parsed));
    EXPECT_EQ(parsed.SerializeAsString(), request.SerializeAsString());

    // Without its required field: only a partial parse takes it.
    oc::PreviewInfoReq no_cmd;
    no_cmd.set_xml("x");
    const std::string partial = no_cmd.SerializePartialAsString();
    oc::PreviewInfoReq into;
    EXPECT_FALSE(CPayload(partial.data(), partial.size()).ParseInto(&into));
    EXPECT_TRUE(CPayload(partial.data(), partial.size()).ParseInto(&into, true));
    EXPECT_EQ(into.xml(), "x");
    EXPECT_EQ(CPayload(bytes.data(), bytes.size()).Sub(3, 4).ToString(), bytes.substr(3, 4));
    EXPECT_EQ(CPayload(bytes.data(), bytes.size()).Sub(bytes.size() - 2, 10).ToString(),
              bytes.substr(bytes.size() - 2));
}

// An envelope written in one pass has protobuf's bytes; a large field of its message is not
// copied but lies in the pieces as it is, and the gathered framing of those pieces makes the
// block Pack makes of the joined bytes.
TEST(Payload, EnvelopesWrittenInPiecesMatchProtobufAndReferenceLargeFields) {
    ipc::EnvelopePieces pieces;  // reused, as by a sending thread
    for (size_t size : {size_t{0}, size_t{100}, size_t{5000}, size_t{40000}, size_t{1} << 20}) {
        oc::PreviewInfoReq request;
        request.set_cmd(3);
        std::string xml(size, '\0');
        for (size_t i = 0; i < size; ++i) xml[i] = static_cast<char>(i * 7 + i / 251);
        request.set_xml(xml);
        ASSERT_TRUE(
            ipc::SerializeEnvelope(42, ipc::IPC_TYPE_REQUEST, "PostPreviewInfo", request, -5, &pieces));
        ipc_transfer expected;
        expected.set_sequence(42);
        expected.set_type(ipc::IPC_TYPE_REQUEST);
        expected.set_method_name("PostPreviewInfo");
        expected.set_message(request.SerializeAsString());
        expected.set_user_data(-5);
        const std::string joined = pieces.payload().ToString();
        EXPECT_EQ(joined, expected.SerializeAsString()) << size;

        size_t referenced = 0;
        const std::string& field = request.xml();
        pieces.payload().ForEachPiece([&](const char* data, size_t length) {
            if (data >= field.data() && data < field.data() + field.size()) referenced += length;
        });
        EXPECT_EQ(referenced, size >= 40000 ? size : 0) << "large fields are referenced, small ones copied";

        ipc::CIpcTransProtocol gathered_packer, packer;
        ipc::CByteBuffer framing, block;
        std::vector<PipeSlice> parts;
        ASSERT_TRUE(gathered_packer.PackParts(pieces.payload(), framing, parts));
        std::string gathered;
        for (const PipeSlice& part : parts) gathered.append(part.data, part.length);
        ASSERT_TRUE(packer.Pack(joined.data(), static_cast<unsigned long>(joined.size()), block));
        EXPECT_EQ(gathered, std::string(block.begin(), block.end())) << size;
    }
}

}  // namespace
