// The gateway's stream URL: the exact text, and the record fields that cannot make one.
#include "stream/stream_url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "relaylink/stream_settings.h"

namespace {

using relaylink::BuildStreamUrl;
using relaylink::StreamUrlProblem;

// A record that gives a valid URL; tests alter one field at a time. Callbacks and user stay null,
// which BuildStreamUrl accepts.
stStreamParam ExampleRecord() {
    stStreamParam param{};
    std::strcpy(param.media_ip, "10.1.1.1");
    param.media_port = 554;
    std::strcpy(param.mts_ip, "10.2.2.2");
    param.mts_port = 8000;
    std::strcpy(param.camcode, "1001");
    return param;
}

// Pins the layout: the media address and port form the host part, while the mts address, mts port
// and camera code are joined by colons in the path.
TEST(StreamUrl, GatewayExampleWithTheDefaultPassword) {
    EXPECT_EQ(relaylink::GetStreamPassword(), "60817");
    std::string url;
    ASSERT_EQ(BuildStreamUrl(ExampleRecord(), relaylink::GetStreamPassword(), &url), StreamUrlProblem::kNone);
    EXPECT_EQ(url,
              "rtsp://10.1.1.1:554/rlx01/10.2.2.2:8000:1001?rlxMode=0&usrName=admin&passWord=60817&"
              "isActiveConnDown=0");
}

// Each special character becomes a percent sign and two hex digits: & is %26, = is %3D, space is
// %20, # is %23 and % itself is %25. Letters pass unchanged, so the whole text stays one value.
TEST(StreamUrl, PasswordIsPercentEncodedSoItCannotAddQueryKeys) {
    std::string url;
    ASSERT_EQ(BuildStreamUrl(ExampleRecord(), "a&usrName=root #%", &url), StreamUrlProblem::kNone);
    EXPECT_EQ(url,
              "rtsp://10.1.1.1:554/rlx01/10.2.2.2:8000:1001?rlxMode=0&usrName=admin&passWord="
              "a%26usrName%3Droot%20%23%25&isActiveConnDown=0");
}

// Unlike the password, these fields are refused rather than encoded. Each case spoils one field of
// the valid record, so the problem code can name just that field. For ports, 0, negative numbers
// and 65536, one above the largest 16-bit value, are out of range.
TEST(StreamUrl, FieldsThatWouldChangeTheUrlStructureAreRefused) {
    struct Case {
        const char* what;
        void (*change)(stStreamParam&);
        StreamUrlProblem problem;
    };
    const Case cases[] = {
        {"camcode adds a path", [](stStreamParam& p) { std::strcpy(p.camcode, "10/01"); },
         StreamUrlProblem::kBadCamcode},
        {"camcode starts a query", [](stStreamParam& p) { std::strcpy(p.camcode, "1001?passWord=1"); },
         StreamUrlProblem::kBadCamcode},
        {"camcode adds a key", [](stStreamParam& p) { std::strcpy(p.camcode, "1001&usrName=x"); },
         StreamUrlProblem::kBadCamcode},
        {"camcode adds a colon", [](stStreamParam& p) { std::strcpy(p.camcode, "1:2"); },
         StreamUrlProblem::kBadCamcode},
        {"camcode with a fragment", [](stStreamParam& p) { std::strcpy(p.camcode, "1#2"); },
         StreamUrlProblem::kBadCamcode},
        {"camcode with an escape", [](stStreamParam& p) { std::strcpy(p.camcode, "1%2F"); },
         StreamUrlProblem::kBadCamcode},
        {"camcode with a space", [](stStreamParam& p) { std::strcpy(p.camcode, "1 2"); },
         StreamUrlProblem::kBadCamcode},
        {"empty camcode", [](stStreamParam& p) { p.camcode[0] = 0; }, StreamUrlProblem::kBadCamcode},
        {"mts_ip with a port", [](stStreamParam& p) { std::strcpy(p.mts_ip, "10.2.2.2:99"); },
         StreamUrlProblem::kBadMtsIp},
        {"mts_ip with a path", [](stStreamParam& p) { std::strcpy(p.mts_ip, "10.2.2.2/x"); },
         StreamUrlProblem::kBadMtsIp},
        {"media_ip with user info", [](stStreamParam& p) { std::strcpy(p.media_ip, "evil@10.1.1.1"); },
         StreamUrlProblem::kBadMediaIp},
        {"media_ip with a path", [](stStreamParam& p) { std::strcpy(p.media_ip, "evil.example/x?"); },
         StreamUrlProblem::kBadMediaIp},
        {"empty media_ip", [](stStreamParam& p) { p.media_ip[0] = 0; }, StreamUrlProblem::kBadMediaIp},
        {"media_port 0", [](stStreamParam& p) { p.media_port = 0; }, StreamUrlProblem::kBadPort},
        {"media_port too large", [](stStreamParam& p) { p.media_port = 65536; }, StreamUrlProblem::kBadPort},
        {"negative mts_port", [](stStreamParam& p) { p.mts_port = -1; }, StreamUrlProblem::kBadPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stStreamParam param = ExampleRecord();
        c.change(param);
        // Starts non-empty to prove that a refusal clears the output, so a caller that ignores the
        // result does not go on with an old URL.
        std::string url = "left over";
        EXPECT_EQ(BuildStreamUrl(param, "60817", &url), c.problem);
        EXPECT_EQ(url, "");
    }
}

TEST(StreamUrl, FieldsWithoutNulAreReadToTheirSizeOnly) {
    stStreamParam param = ExampleRecord();
    // The field is 64 bytes long, as the expected text shows. A read that ran on to the next NUL
    // would append mts_ip, so the check wants the question mark right after the 64th A.
    std::memset(param.camcode, 'A', sizeof param.camcode);  // no NUL; mts_ip follows
    std::string url;
    ASSERT_EQ(BuildStreamUrl(param, "60817", &url), StreamUrlProblem::kNone);
    EXPECT_NE(url.find(":8000:" + std::string(64, 'A') + "?rlxMode=0"), std::string::npos) << url;
}

TEST(StreamUrl, UrlOverTheLimitIsRefusedNotCut) {
    std::string url;
    ASSERT_EQ(BuildStreamUrl(ExampleRecord(), "", &url), StreamUrlProblem::kNone);
    // With an empty password the URL has its shortest form for this record, and each plain letter
    // adds one character. If that form took 100 of 250 characters, `room` would be 150.
    const size_t room = relaylink::kMaxStreamUrlLength - url.size();
    // The limit is inclusive: a URL of exactly the maximum length is built, and one letter more is
    // refused with an empty output.
    ASSERT_EQ(BuildStreamUrl(ExampleRecord(), std::string(room, 'p'), &url), StreamUrlProblem::kNone);
    EXPECT_EQ(url.size(), relaylink::kMaxStreamUrlLength);
    EXPECT_EQ(BuildStreamUrl(ExampleRecord(), std::string(room + 1, 'p'), &url), StreamUrlProblem::kTooLong);
    EXPECT_EQ(url, "");
    // Encoding counts: one '&' takes three characters.
    EXPECT_EQ(BuildStreamUrl(ExampleRecord(), std::string(room - 2, 'p') + "&", &url),
              StreamUrlProblem::kTooLong);
}

}  // namespace
