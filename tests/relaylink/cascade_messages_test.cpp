// Cascade requests as bytes: the wire form of start, stop and PTZ requests, the shared
// request counter, bounded reads of fixed text fields, and the platform payload wrapper.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cascade/pb_for_comproto.h"
#include "cascade/pb_for_dxproto.h"
#include "protocol/DXProto.pb.h"
#include "qlog/qlog.h"

using relaylink::CPBForComProto;
using relaylink::CPBForDXProto;

namespace {

// Builds requests in two ways and checks the resulting bytes. The static builders take the
// sequence number as an argument, so their output can be compared byte for byte or parsed back on
// its own. The pack_ calls on the shared instance draw the number from a counter that lives on
// between tests, so those tests compare numbers only with one they have just read. The last tests
// pass finished bytes to the payload wrapper, which keeps the message it returns and replaces it
// on the next call of the same kind.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

stReqRealStream StartRecord(const char* camcode, const char* recip, int recport) {
    stReqRealStream r{};
    // The bound is the whole field, so a code that fills it would get no terminating NUL. Shorter
    // text is padded with zeros.
    std::strncpy(r.camcode, camcode, sizeof r.camcode);
    std::strncpy(r.recip, recip, sizeof r.recip);
    r.recport = recport;
    return r;
}

cascpackage::DXProtocolMessage Parse(const std::string& bytes) {
    cascpackage::DXProtocolMessage m;
    // A failed parse is recorded but does not end the test, because a function that returns a
    // value cannot use ASSERT. The caller then goes on with whatever was read.
    EXPECT_TRUE(m.ParseFromString(bytes));
    return m;
}

TEST(CascadeRequestBytes, StartAndStopMatchTheirKnownWireForm) {
    const stReqRealStream start = StartRecord("cam1", "10.0.0.5", 8000);
    // 0A 04 opens the header (command 2, number 1) and 1A 23 a body of 35 bytes. In the body, the
    // session is -1, which as a varint takes ten bytes (nine FF, then 01). The camera code,
    // address and port follow as text, so port 8000 is the four characters 38 30 30 30.
    EXPECT_EQ(CPBForDXProto::StartRequestBytes(start, 1),
              Bytes({0x0A, 0x04, 0x08, 0x02, 0x10, 0x01, 0x1A, 0x23, 0x08, 0x02, 0x10, 0xFF, 0xFF, 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x1A, 0x04, 0x63, 0x61, 0x6D, 0x31, 0x22, 0x08, 0x31,
                     0x30, 0x2E, 0x30, 0x2E, 0x30, 0x2E, 0x35, 0x2A, 0x04, 0x38, 0x30, 0x30, 0x30}));
    // The stop body is only four bytes: command 1 and session 7, with no camera code, address or
    // port.
    EXPECT_EQ(CPBForDXProto::StopRequestBytes(7, 2),
              Bytes({0x0A, 0x04, 0x08, 0x04, 0x10, 0x02, 0x1A, 0x04, 0x08, 0x01, 0x10, 0x07}));
}

TEST(CascadeRequestBytes, PtzCarriesItsNumbersAsDecimalText) {
    stPtz ptz{};
    std::strcpy(ptz.camCode, "dome-7");
    ptz.ptzCommand = 21;
    ptz.action = 1;
    ptz.speed = 5;
    // A negative value shows that the sign survives the conversion to text.
    ptz.priority = -3;
    ptz.index = 12;
    ptz.reserved[0] = 99;  // not part of the request
    const auto m = Parse(CPBForDXProto::PtzRequestBytes(ptz, 9));
    EXPECT_EQ(m.header().command(), cascpackage::PTZCONTROL_REQ);
    EXPECT_EQ(m.header().seqid(), 9);
    EXPECT_FALSE(m.has_realstream());
    const auto& p = m.ptzcontrol();
    EXPECT_EQ(p.camcode(), "dome-7");
    EXPECT_EQ(p.ptzcommand(), "21");
    EXPECT_EQ(p.action(), "1");
    EXPECT_EQ(p.index(), "12");
    EXPECT_EQ(p.speed(), "5");
    EXPECT_EQ(p.priority(), "-3");
    // Optional fields that the request does not fill must be absent, not sent as empty strings.
    EXPECT_FALSE(p.has_userid() || p.has_matrixcameraid() || p.has_monitorid() || p.has_locktime() ||
                 p.has_ptzcruisepoint() || p.has_ptzcruiseinput());
}

TEST(CascadeRequestBytes, PtzCarriesCoordinatesOnlyForAPointOrABox) {
    // Only counts 1 and 2 produce coordinates. A count of 3 or -1 is treated like 0 and the whole
    // coordinates message is left out.
    struct Case {
        int pointCount;
        bool point, corner;  // x1/y1, x2/y2 present
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointCount);
        stPtz ptz{};
        std::strcpy(ptz.camCode, "dome-7");
        // Counts 0 and 2 share command 99 but differ in the result, so the count decides here, not
        // the command.
        ptz.ptzCommand = c.pointCount == 1 ? 301 : 99;
        ptz.pointCount = c.pointCount;
        // All four values are set in every case, so with a count of 1 the test shows that the 255
        // and 1000 are held back.
        ptz.points[0] = 10, ptz.points[1] = 0, ptz.points[2] = 255, ptz.points[3] = 1000;
        // The copy is needed: ptzcontrol() refers into the parsed message, a temporary that is
        // gone after this statement.
        const auto p = Parse(CPBForDXProto::PtzRequestBytes(ptz, 1)).ptzcontrol();
        ASSERT_EQ(p.has_coordinates(), c.point);
        if (!c.point) continue;
        EXPECT_EQ(p.coordinates().x1(), 10);
        EXPECT_EQ(p.coordinates().y1(), 0);
        EXPECT_EQ(p.coordinates().has_x2(), c.corner);
        EXPECT_EQ(p.coordinates().has_y2(), c.corner);
        if (c.corner) {
            EXPECT_EQ(p.coordinates().x2(), 255);
            EXPECT_EQ(p.coordinates().y2(), 1000);
        }
    }
}

TEST(CascadeRequestBytes, AServerWithoutTheCoordinatesFieldReadsTheRestUnchanged) {
    // The PTZ schema as it was before the coordinates: a reader built from it still finds
    // every field it knows, and keeps the new one as an unknown field.
    google::protobuf::FileDescriptorProto file;
    // Starting from the compiled schema keeps every other field, with its number and type, the
    // same as in the current one.
    cascpackage::DXProtocolMessage::descriptor()->file()->CopyTo(&file);
    for (auto& message : *file.mutable_message_type()) {
        if (message.name() != "PTZControl") continue;
        auto* fields = message.mutable_field();
        // Going backwards keeps the indexes still to be visited valid after a removal.
        for (int i = fields->size() - 1; i >= 0; --i)
            if (fields->Get(i).name() == "coordinates") fields->DeleteSubrange(i, 1);
    }
    file.set_name("old/DXProto.proto");
    google::protobuf::DescriptorPool pool;
    const google::protobuf::FileDescriptor* old = pool.BuildFile(file);
    ASSERT_NE(old, nullptr);
    // The pool must outlive the factory, and the factory the messages made from it. Declaring them
    // in this order destroys them in reverse.
    google::protobuf::DynamicMessageFactory factory(&pool);
    std::unique_ptr<google::protobuf::Message> message(
        factory.GetPrototype(old->FindMessageTypeByName("DXProtocolMessage"))->New());

    stPtz ptz{};
    std::strcpy(ptz.camCode, "dome-7");
    ptz.ptzCommand = 99;
    ptz.speed = 4;
    ptz.pointCount = 2;
    ptz.points[2] = 200;
    ASSERT_TRUE(message->ParseFromString(CPBForDXProto::PtzRequestBytes(ptz, 5)));
    ASSERT_TRUE(message->IsInitialized());
    const auto* control_field =
        old->FindMessageTypeByName("DXProtocolMessage")->FindFieldByName("ptzControl");
    const google::protobuf::Message& control = message->GetReflection()->GetMessage(*message, control_field);
    const auto* type = control.GetDescriptor();
    // Confirms that the removal took effect; otherwise the reader would know the field and the
    // test would prove nothing.
    EXPECT_EQ(type->FindFieldByName("coordinates"), nullptr);
    const auto* reflection = control.GetReflection();
    EXPECT_EQ(reflection->GetString(control, type->FindFieldByName("camCode")), "dome-7");
    EXPECT_EQ(reflection->GetString(control, type->FindFieldByName("ptzCommand")), "99");
    EXPECT_EQ(reflection->GetString(control, type->FindFieldByName("speed")), "4");
    // The coordinates count as one unknown field, however many numbers they hold inside.
    EXPECT_EQ(reflection->GetUnknownFields(control).field_count(), 1);
}

TEST(CascadeRequestBytes, PortZeroIsTheDigitZero) {
    const auto m = Parse(CPBForDXProto::StartRequestBytes(StartRecord("c", "10.0.0.1", 0), 1));
    EXPECT_EQ(m.realstream().port(), "0");
}

TEST(CascadeRequestBytes, RequestsDrawConsecutiveNumbersFromOneCounter) {
    CPBForDXProto& packer = CPBForDXProto::Instance();
    const stReqRealStream start = StartRecord("cam1", "10.0.0.5", 8000);
    stPtz ptz{};
    // Earlier tests may have used the counter, so the start is read, not assumed. If it is 5, the
    // next three requests must carry 6, 7 and 8, whatever their kind.
    const int64_t first = Parse(packer.pack_startrealstream(&start)).header().seqid();
    EXPECT_GE(first, 1);
    EXPECT_EQ(Parse(packer.pack_ptzcontrol(1, &ptz)).header().seqid(), first + 1);
    EXPECT_EQ(Parse(packer.pack_stoprealstream(3)).header().seqid(), first + 2);
    EXPECT_EQ(Parse(packer.pack_startrealstream(&start)).header().seqid(), first + 3);
}

TEST(CascadeRequestBytes, NullRecordsGiveNothingAndUseNoNumber) {
    qlog::Capture log;
    CPBForDXProto& packer = CPBForDXProto::Instance();
    const int64_t before = Parse(packer.pack_stoprealstream(1)).header().seqid();
    EXPECT_EQ(packer.pack_startrealstream(nullptr), "");
    EXPECT_EQ(packer.pack_ptzcontrol(1, nullptr), "");
    // The two refused calls in between took no number, so this request directly follows the first.
    EXPECT_EQ(Parse(packer.pack_stoprealstream(1)).header().seqid(), before + 1);
    EXPECT_TRUE(log.contains("stReqRealStream is null! ", 5));
    EXPECT_TRUE(log.contains("stPtz is null! ", 5));
}

// Camera codes that fill their field without a NUL are read up to the field's size, never
// into the next field.
TEST(CascadeRequestBytes, FullCameraCodeFieldsAreReadWithinTheirSize) {
    const std::string full(32, 'A');
    stReqRealStream start{};
    std::memcpy(start.camcode, full.data(), 32);
    std::strcpy(start.recip, "10.0.0.5");
    const auto s = Parse(CPBForDXProto::StartRequestBytes(start, 1));
    // The two requests differ here: the start request cuts the code to 31 characters, while the
    // PTZ request below keeps all 32.
    EXPECT_EQ(s.realstream().camcode(), full.substr(0, 31));
    EXPECT_EQ(s.realstream().ip(), "10.0.0.5");

    stPtz ptz{};
    std::memcpy(ptz.camCode, full.data(), 32);
    ptz.ptzCommand = 0x41414141;  // would read as text if the code ran on
    const auto p = Parse(CPBForDXProto::PtzRequestBytes(ptz, 1));
    EXPECT_EQ(p.ptzcontrol().camcode(), full);
}

TEST(CascadeRequestBytes, EmptyPtzCameraCodeIsPresentAndEmpty) {
    stPtz ptz{};
    // The number 1 matters for the search below: 42 would be encoded as the byte 2A and be found
    // in the header first.
    const std::string bytes = CPBForDXProto::PtzRequestBytes(ptz, 1);
    // ptzControl (field 5) begins with camCode (field 1) of length 0.
    const size_t at = bytes.find(Bytes({0x2A}));
    ASSERT_NE(at, std::string::npos);
    // Skips the tag and its length, which is a single byte as long as the body is shorter than 128
    // bytes.
    EXPECT_EQ(bytes.substr(at + 2, 2), Bytes({0x0A, 0x00}));
    EXPECT_TRUE(Parse(bytes).ptzcontrol().has_camcode());

    // The payload field carries every byte, the zero byte and what follows it included.
    auto* msg = CPBForComProto::Instance().pack_ptzctrlparam("", bytes, "id");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->ptzctrlparam(), bytes);
    EXPECT_EQ(msg->ptzctrlparam().size(), bytes.size());
}

TEST(CascadePayloadWrapper, FillsMonitorPayloadAndClientFields) {
    // Zero bytes inside the payload would cut it short if it were handled as a C string.
    const std::string bytes = Bytes({0x0A, 0x00, 0x10, 0x00, 0x7F});
    auto* msg = CPBForComProto::Instance().pack_playviewparam("cam9", bytes, "client-1");
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->monitorno(), "cam9");
    EXPECT_EQ(msg->playviewparam(), bytes);
    EXPECT_EQ(msg->clientno(), "client-1");
}

// One slot per kind: the next stream payload replaces the last one (ASan's leak check sees
// the freed one), and the PTZ payload stays as it was.
TEST(CascadePayloadWrapper, NextPayloadOfAKindReplacesOnlyThatKind) {
    CPBForComProto& wrapper = CPBForComProto::Instance();
    auto* ptz = wrapper.pack_ptzctrlparam("ptzcam", "p", "id");
    // The returned pointer is deliberately not kept, since the next call of this kind frees the
    // message.
    wrapper.pack_playviewparam("first", "a", "id");
    auto* second = wrapper.pack_playviewparam("second", "b", "id");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->monitorno(), "second");
    EXPECT_EQ(ptz->monitorno(), "ptzcam");
    EXPECT_EQ(ptz->ptzctrlparam(), "p");
}

}  // namespace
