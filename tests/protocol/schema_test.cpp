// The sendImgInfo schema as the channel relies on it: presence, required fields on
// reading, enum values outside their enum, undeclared fields and exact wire bytes.
#include <gtest/gtest.h>

#include <string>

#include "protocol/CommunicationProto.pb.h"

using namespace sendImgInfo;

namespace {

// Takes ints so that values above 0x7F, such as 0xFF, can stand in a braced list without a
// narrowing error. The bytes are appended one by one, so zeros are kept.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Writes the message without checking its required fields. The tests need this to get the bytes of
// messages left incomplete on purpose; SerializeToString would refuse those in debug builds.
std::string Wire(const google::protobuf::MessageLite& m) {
    std::string s;
    m.SerializePartialToString(&s);
    return s;
}

// Fills both fields a header needs to be read, so when a test's envelope fails to parse, the cause
// lies in the body and not here.
ProtocolMessage WithHeader(CommandType command, int64_t seq) {
    ProtocolMessage m;
    m.mutable_header()->set_command(command);
    m.mutable_header()->set_seqid(seq);
    return m;
}

// A record that parses as it stands. Tests clear one field of it to get an incomplete record with
// a single known gap.
PassCarRecord CompleteRecord(const std::string& card) {
    PassCarRecord r;
    r.set_clientid("c1");
    r.set_cardnum(card);
    r.set_crosstime(1700000000);
    return r;
}

}  // namespace

// The expected bytes are tag 0x0A (field 1, length-delimited), length 4, then 08 04 for command 4
// and 10 01 for seqId 1. The command is written although it equals the default, because it was
// set; msgType was not set and takes no bytes.
TEST(Schema, HeaderDefaultsAndTheHeartbeatRequestBytes) {
    Header h;
    EXPECT_EQ(h.command(), HEARTBEAT_REQ);
    EXPECT_EQ(h.msgtype(), REQUEST_MSG);
    EXPECT_FALSE(h.has_command());
    EXPECT_EQ(Wire(WithHeader(HEARTBEAT_REQ, 1)), Bytes({0x0A, 0x04, 0x08, 0x04, 0x10, 0x01}));
}

// The loop runs past both ends of each range, so the neighbours -1, 23, 100 and 111 are checked as
// invalid too.
TEST(Schema, CommandTypeValidValues) {
    for (int v = -1; v <= 120; ++v) {
        const bool expected = (v >= 0 && v <= 22) || (v >= 101 && v <= 110);
        EXPECT_EQ(CommandType_IsValid(v), expected) << v;
    }
}

// Envelopes that must fail to read as a whole.
TEST(Schema, IncompleteEnvelopesFailToRead) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    ProtocolMessage no_seq;
    no_seq.mutable_header()->set_command(LOGIN_REQ);
    // Calling mutable_response() alone makes the empty response present, so its missing errorCode
    // fails the whole envelope.
    ProtocolMessage no_error = WithHeader(HEARTBEAT_RESP, 3);
    no_error.mutable_response();
    ProtocolMessage bad_edit = WithHeader(FIXEDCAR_REQ, 4);
    FixedCar* car = bad_edit.mutable_fixedcarmsg()->add_fixedcar();
    car->set_cardnum("A1");
    car->set_name("n");
    car->set_clientid("c");
    car->mutable_unknown_fields()->AddVarint(10, 3);  // debug-build setters refuse it
    // Field 3 with value 7 goes out as an ordinary varint. The reader finds no such enum value,
    // keeps it as an unknown field and leaves editType unset, which fails the required check.
    ProtocolMessage bad_monitor = WithHeader(MONITORINFO_REQ, 5);
    MonitorInfo* mi = bad_monitor.mutable_monitorinfomsg()->add_monitorinfo();
    mi->set_monitorno("m");
    mi->set_name("n");
    mi->mutable_unknown_fields()->AddVarint(3, 7);
    ProtocolMessage no_img = WithHeader(UPLOADIMG_REQ, 6);
    UploadImgMsg* up = no_img.mutable_uploadimgmsg();
    up->set_gatewayno("g");
    up->set_reformid(1);
    up->set_taskid(2);
    up->set_count(1);
    ProtocolMessage unset_client = WithHeader(PTZCTRL_REQ, 7);
    unset_client.mutable_ptzctrlparammsg()->set_monitorno("m");
    unset_client.mutable_ptzctrlparammsg()->set_ptzctrlparam("p");

    // Command 50 (0x32) falls in the gap between 22 and 101, so it reads as a missing command. The
    // last case announces 16 bytes but only two follow, so it breaks off in the wire format
    // itself.
    const Case cases[] = {
        {"no header", Wire(ProtocolMessage())},
        {"header without seqId", Wire(no_seq)},
        {"command 50", Bytes({0x0A, 0x04, 0x08, 0x32, 0x10, 0x01})},
        {"response without errorCode", Wire(no_error)},
        {"editType 3 in FixedCar", Wire(bad_edit)},
        {"editType 7 in MonitorInfo", Wire(bad_monitor)},
        {"UploadImgMsg without uploadImg", Wire(no_img)},
        {"PTZCtrlParamMsg without clientNo", Wire(unset_client)},
        {"truncated length", Bytes({0x0A, 0x10, 0x08, 0x04})},
    };
    for (const Case& c : cases) {
        ProtocolMessage m;
        EXPECT_FALSE(m.ParseFromString(c.bytes)) << c.name;
    }
}

TEST(Schema, PassCarMsgWithOneIncompleteRecordFailsButIsWritten) {
    PassCarMsg msg;
    msg.set_gatewayno("g");
    msg.set_starttime(1);
    msg.set_endtime(2);
    *msg.add_passcarrecord() = CompleteRecord("A");
    PassCarRecord* second = msg.add_passcarrecord();
    *second = CompleteRecord("B");
    second->clear_crosstime();
    *msg.add_passcarrecord() = CompleteRecord("C");

    const std::string wire = Wire(msg);
    PassCarMsg back;
    // Both calls read the same bytes; only the first insists on required fields. The gap in the
    // middle record does not stop the third from being read.
    EXPECT_FALSE(back.ParseFromString(wire));
    EXPECT_TRUE(back.ParsePartialFromString(wire));
    ASSERT_EQ(back.passcarrecord_size(), 3);
    EXPECT_FALSE(back.passcarrecord(1).has_crosstime());
    EXPECT_TRUE(back.passcarrecord(2).has_crosstime());

    // Here the record is a single required field: leaving it out fails, and so does a present
    // record without its cardNum.
    AbnormalCarMsg abnormal;
    abnormal.set_gatewayno("g");
    abnormal.set_starttime(1);
    abnormal.set_endtime(2);
    AbnormalCarMsg read;
    EXPECT_FALSE(read.ParseFromString(Wire(abnormal)));
    *abnormal.mutable_passcarrecord() = CompleteRecord("A");
    abnormal.mutable_passcarrecord()->clear_cardnum();
    EXPECT_FALSE(read.ParseFromString(Wire(abnormal)));
}

TEST(Schema, UnknownEnumValuesAndFieldsSurviveACopy) {
    // msgType 5 and an undeclared field 40 (varint and length-delimited).
    const std::string in =
        Bytes({0x0A, 0x06, 0x08, 0x04, 0x10, 0x01, 0x18, 0x05, 0xC0, 0x02, 0x07, 0xC2, 0x02, 0x02, 'h', 'i'});
    ProtocolMessage m;
    ASSERT_TRUE(m.ParseFromString(in));
    // A value outside the enum is moved to the unknown fields, so the field counts as unset and
    // its getter gives the default.
    EXPECT_FALSE(m.header().has_msgtype());
    EXPECT_EQ(m.header().msgtype(), REQUEST_MSG);
    ProtocolMessage copy;
    copy.CopyFrom(m);
    // The bytes match exactly because unknown fields are written after the known ones, in the
    // order the input already has.
    EXPECT_EQ(Wire(copy), in);

    PassCarRecord r = CompleteRecord("A");
    // 0x50 is the tag of field 10 as a varint, and 13 is no value of its enum.
    const std::string with13 = Wire(r) + Bytes({0x50, 0x0D});
    PassCarRecord back;
    ASSERT_TRUE(back.ParseFromString(with13));
    EXPECT_FALSE(back.has_carcolor());
    EXPECT_EQ(back.carcolor(), CCOLOR_WHILE);
    EXPECT_NE(Wire(back).find(Bytes({0x50, 0x0D})), std::string::npos);
}

TEST(Schema, WireBytesOfSignedAndDoubleFields) {
    Response r;
    r.set_errorcode(-1);
    // A negative int32 is sign-extended to 64 bits before encoding, so -1 takes ten varint bytes
    // after the tag.
    EXPECT_EQ(Wire(r), Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    Response back;
    ASSERT_TRUE(back.ParseFromString(Wire(r)));
    EXPECT_EQ(back.errorcode(), -1);

    FixedCharge fc;
    // 0x21 is the tag of field 4 as a 64-bit value. It is absent while amount is unset, but a 0.0
    // that was set is written in full: presence decides, not the value.
    EXPECT_EQ(Wire(fc).find('\x21'), std::string::npos);
    fc.set_amount(0.0);
    EXPECT_EQ(Wire(fc), Bytes({0x21, 0, 0, 0, 0, 0, 0, 0, 0}));

    ParkingPlace pp;
    pp.set_leftplace(-1);
    EXPECT_EQ(Wire(pp).size(), 11u);  // tag + ten-byte varint
}

// A repeated field may be empty in a complete message, so neither message here needs any entries.
TEST(Schema, EmptyListsAreCompleteAndEmptySetStringsAreWritten) {
    FixedChargeMsg fcm;
    fcm.set_gatewayno("g");
    fcm.set_starttime(1);
    fcm.set_endtime(2);
    EXPECT_TRUE(fcm.IsInitialized());
    CaptureMsg cap;
    cap.set_gatewayno("g");
    cap.set_reformid(1);
    cap.set_taskid(2);
    EXPECT_TRUE(cap.IsInitialized());

    PTZCtrlParamMsg ptz;
    ptz.set_monitorno("m");
    ptz.set_ptzctrlparam("p");
    ptz.set_clientno("");
    EXPECT_TRUE(ptz.IsInitialized());
    const std::string wire = Wire(ptz);
    // Fields are written in number order, so clientNo, field 3, comes last: tag 0x1A and length 0.
    EXPECT_EQ(wire.substr(wire.size() - 2), Bytes({0x1A, 0x00}));

    ProtocolMessage m = WithHeader(PLAYVIEW_REQ, 1);
    m.mutable_playviewparammsg();
    // The header takes the first six bytes. Then come the two-byte tag of field 16 (16 * 8 + 2 =
    // 130, written 82 01) and length 0.
    EXPECT_EQ(Wire(m).substr(6), Bytes({0x82, 0x01, 0x00}));
}

TEST(Schema, CarrierKeepsEveryByteAndHeadersMerge) {
    PlayViewParamMsg pv;
    pv.set_monitorno("cam");
    // The explicit length 5 is needed: built from the literal alone, the string would end at the
    // first zero byte.
    pv.set_playviewparam(std::string("a\0b\xff\0", 5));
    pv.set_clientno("client");
    PlayViewParamMsg back;
    ASSERT_TRUE(back.ParseFromString(Wire(pv)));
    PlayViewParamMsg copy(back);
    EXPECT_EQ(copy.playviewparam(), std::string("a\0b\xff\0", 5));

    // A second header carrying only seqId keeps the first one's command.
    const std::string two = Bytes({0x0A, 0x04, 0x08, 0x6B, 0x10, 0x01, 0x0A, 0x02, 0x10, 0x09});
    // A singular message met twice is merged field by field: seqId 1 is replaced by 9, while
    // command 0x6B (107) stays.
    ProtocolMessage m;
    ASSERT_TRUE(m.ParseFromString(two));
    EXPECT_EQ(m.header().command(), PLAYVIEW_REQ);
    EXPECT_EQ(m.header().seqid(), 9);
}
