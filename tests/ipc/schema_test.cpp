#include <gtest/gtest.h>

#include "golden.h"
#include "ipc.pb.h"
#include "mainframe.pb.h"

namespace {

TEST(Schema, MessagesSerializeToTheGoldenBytes) {
    oc::FireEventReq event;
    event.set_evttype(oc::EVENT_ALL_WNDIDLE);
    event.set_intparam(-10);
    EXPECT_EQ(event.SerializeAsString(), ReadGoldenHex("ipc/fire_event_req.hex"));

    oc::PreviewInfoReq preview;
    preview.set_cmd(1);
    preview.set_xml("{}");
    EXPECT_EQ(preview.SerializeAsString(), ReadGoldenHex("ipc/preview_info_req.hex"));
}

TEST(Schema, DefaultsPresenceAndRequiredFields) {
    oc::PreviewInfoRsp empty_response;
    ASSERT_TRUE(empty_response.ParseFromString(""));
    EXPECT_EQ(empty_response.type(), oc::ERROR_UNKNOWN);
    EXPECT_FALSE(empty_response.has_errorreson());

    oc::FireEventReq no_type;
    EXPECT_FALSE(no_type.ParseFromString(""));
    EXPECT_TRUE(no_type.ParsePartialFromString(""));
    EXPECT_EQ(no_type.evttype(), oc::EVENT_UNKOWN);

    oc::FireEventReq only_type;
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
    ASSERT_EQ(service->method_count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(service->method(i)->name(), names[i]);
        EXPECT_EQ(service->method(i)->input_type()->name(), requests[i]);
        EXPECT_EQ(service->method(i)->output_type()->name(), responses[i]);
    }
}

}  // namespace
