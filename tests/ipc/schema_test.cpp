/*
 * Pins the wire format shared by the control and its host, so that a schema edit that would break
 * an existing peer fails here. Serialized messages are compared with golden bytes, small inputs
 * are parsed to check defaults and required fields, and the generated descriptors are compared
 * with tables of methods and fields. The tests share no state and run in any order. A deliberate
 * schema change must also be made in these tables, and in the golden files if it alters the bytes
 * of the messages they hold.
 */
#include <gtest/gtest.h>

#include <vector>

#include "golden.h"
#include "ipc.pb.h"
#include "mainframe.pb.h"

namespace {

TEST(Schema, MessagesSerializeToTheGoldenBytes) {
    oc::FireEventReq event;
    event.set_evttype(oc::EVENT_ALL_WNDIDLE);
    // A negative int32 is sign-extended to 64 bits on the wire, so -10 takes ten bytes, F6, eight
    // times FF, then 01. A change to sint32 would alter them.
    event.set_intparam(-10);
    // ReadGoldenHex returns no bytes for a file it cannot open, so a missing file shows up here as
    // a mismatch.
    EXPECT_EQ(event.SerializeAsString(), ReadGoldenHex("ipc/fire_event_req.hex"));

    oc::PreviewInfoReq preview;
    preview.set_cmd(1);
    preview.set_xml("{}");
    EXPECT_EQ(preview.SerializeAsString(), ReadGoldenHex("ipc/preview_info_req.hex"));
}

TEST(Schema, DefaultsPresenceAndRequiredFields) {
    oc::PreviewInfoRsp empty_response;
    ASSERT_TRUE(empty_response.ParseFromString(""));
    // An answer that never sets its type therefore does not pass for a success.
    EXPECT_EQ(empty_response.type(), oc::ERROR_UNKNOWN);
    EXPECT_FALSE(empty_response.has_errorreson());

    oc::FireEventReq no_type;
    EXPECT_FALSE(no_type.ParseFromString(""));
    EXPECT_TRUE(no_type.ParsePartialFromString(""));
    // After a partial parse the getter gives the default, so only has_evttype() tells a missing
    // type from a sent one.
    EXPECT_EQ(no_type.evttype(), oc::EVENT_UNKOWN);

    oc::FireEventReq only_type;
    // 08 is field 1 as a varint (1 * 8 + 0), and 06 is its value.
    ASSERT_TRUE(only_type.ParseFromString(std::string("\x08\x06", 2)));
    EXPECT_EQ(only_type.evttype(), oc::EVENT_PTZLOG);
    EXPECT_FALSE(only_type.has_xml());
    EXPECT_FALSE(only_type.has_intparam());

    // An envelope lacking any of its five fields does not parse.
    ipc::ipc_transfer envelope;
    envelope.set_sequence(1);
    envelope.set_type(0);
    envelope.set_method_name("PostPreviewInfo");
    envelope.set_message("");
    // The plain serializer expects all required fields to be set, and user_data is still missing.
    std::string partial = envelope.SerializePartialAsString();
    EXPECT_FALSE(ipc::ipc_transfer().ParseFromString(partial));
    envelope.set_user_data(3);
    EXPECT_TRUE(ipc::ipc_transfer().ParseFromString(envelope.SerializeAsString()));
}

TEST(Schema, ServiceMethodsInIndexOrder) {
    const auto* service = oc::MainFrameService::descriptor();
    const char* names[] = {"PostPreviewInfo", "PostFireEventInfo", "PostExeWndInfo",
                           "PostScenecontrolWndInfo", "PostPreviewOnsizeInfo"};
    const char* requests[] = {"PreviewInfoReq", "FireEventReq", "ExeWndReq", "ScenecontrolWndReq",
                              "PreviewOnsizeReq"};
    const char* responses[] = {"PreviewInfoRsp", "FireEventRsp", "ExeWndRsp", "OCXWndRsp", "OnsizeRsp"};
    // Stops here on a different count, so the loop cannot ask for a method that does not exist.
    ASSERT_EQ(service->method_count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(service->method(i)->name(), names[i]);
        EXPECT_EQ(service->method(i)->input_type()->name(), requests[i]);
        EXPECT_EQ(service->method(i)->output_type()->name(), responses[i]);
    }
}

// Every field of every message of the host channel, as the peer's code was built against:
// a field renumbered, made optional, retyped, added or dropped fails here.
TEST(Schema, EveryMessageHasExactlyTheseFields) {
    using FD = google::protobuf::FieldDescriptor;
    struct Field {
        // The spelling of the schema, case included: "hWnd", although its accessor is hwnd().
        const char* name;
        int number;
        FD::Label label;
        FD::Type type;
    };
    struct Message {
        const google::protobuf::Descriptor* descriptor;
        // An empty list states that the message has no fields.
        std::vector<Field> fields;
    };
    const FD::Label req = FD::LABEL_REQUIRED, opt = FD::LABEL_OPTIONAL;
    const Message messages[] = {
        {ipc::ipc_transfer::descriptor(),
         {{"sequence", 1, req, FD::TYPE_UINT64},
          {"type", 2, req, FD::TYPE_INT32},
          {"method_name", 3, req, FD::TYPE_STRING},
          {"message", 4, req, FD::TYPE_BYTES},
          {"user_data", 5, req, FD::TYPE_INT32}}},
        {oc::ScenecontrolWndReq::descriptor(), {{"hWnd", 1, req, FD::TYPE_INT32}}},
        {oc::PreviewOnsizeReq::descriptor(),
         {{"left", 1, req, FD::TYPE_INT32},
          {"top", 2, req, FD::TYPE_INT32},
          {"width", 3, req, FD::TYPE_INT32},
          {"height", 4, req, FD::TYPE_INT32}}},
        {oc::PreviewInfoReq::descriptor(),
         {{"cmd", 1, req, FD::TYPE_INT32}, {"xml", 2, opt, FD::TYPE_STRING}}},
        {oc::PreviewInfoRsp::descriptor(),
         {{"type", 1, opt, FD::TYPE_ENUM}, {"ErrorReson", 2, opt, FD::TYPE_STRING}}},
        {oc::FireEventReq::descriptor(),
         {{"EvtType", 1, req, FD::TYPE_ENUM},
          {"xml", 2, opt, FD::TYPE_STRING},
          {"intParam", 3, opt, FD::TYPE_INT32}}},
        {oc::FireEventRsp::descriptor(), {}},
        {oc::ExeWndReq::descriptor(), {{"ExeHwnd", 1, req, FD::TYPE_INT32}}},
        {oc::ExeWndRsp::descriptor(), {}},
        {oc::OCXWndRsp::descriptor(), {}},
        {oc::OnsizeRsp::descriptor(), {}},
    };
    for (const Message& m : messages) {
        // With equal counts and each listed name found below, the message can have no field beyond
        // the list.
        ASSERT_EQ(m.descriptor->field_count(), static_cast<int>(m.fields.size())) << m.descriptor->name();
        for (const Field& f : m.fields) {
            const FD* field = m.descriptor->FindFieldByName(f.name);
            ASSERT_NE(field, nullptr) << m.descriptor->name() << "." << f.name;
            EXPECT_EQ(field->number(), f.number) << m.descriptor->name() << "." << f.name;
            EXPECT_EQ(field->label(), f.label) << m.descriptor->name() << "." << f.name;
            EXPECT_EQ(field->type(), f.type) << m.descriptor->name() << "." << f.name;
        }
    }
    // The two files hold no other messages.
    EXPECT_EQ(ipc::ipc_transfer::descriptor()->file()->message_type_count(), 1);
    // The ten oc messages in the table above; adding one to the schema means adding a row and
    // raising this number.
    EXPECT_EQ(oc::FireEventReq::descriptor()->file()->message_type_count(), 10);
    // TYPE_ENUM does not say which enum, so the descriptors are compared.
    EXPECT_EQ(oc::PreviewInfoRsp::descriptor()->FindFieldByName("type")->enum_type(),
              oc::RspType_descriptor());
    EXPECT_EQ(oc::FireEventReq::descriptor()->FindFieldByName("EvtType")->enum_type(),
              oc::EventType_descriptor());
}

}  // namespace
