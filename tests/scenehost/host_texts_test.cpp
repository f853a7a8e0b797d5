// The host's command texts: preview and snap JSON, the XML command and event texts, and the
// checks on texts from the web page.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "HostText.h"
#include "PreviewJson.h"
#include "PreviewXml.h"
#include "qlog/qlog.h"

namespace {

// The four values are pasted in as raw JSON, so the caller decides their type: "\"7000\"" gives a
// string, "7000" a number and "[554]" an array. Addresses that should be strings must bring their
// own quotes.
std::string PreviewText(const std::string& gateway_ip, const std::string& gateway_port,
                        const std::string& media_ip, const std::string& media_port) {
    return R"({"monitorName":"Gate 1","monitorNo":"C001","DXWIP":)" + gateway_ip + R"(,"DXWPort":)" +
           gateway_port + R"(,"mediaIP":)" + media_ip + R"(,"mediaPort":)" + media_port + "}";
}

// The comment ahead of the object shows that the parser tolerates comments in the page's text.
TEST(PreviewJsonTest, AcceptedTextFillsTheBlock) {
    auto block = std::make_unique<PreviewParamBlock>();
    std::string text = "/* from the page */" + PreviewText("\"10.1.2.3\"", "7000", "\"10.1.2.4\"", "554");
    ASSERT_TRUE(ParsePreviewJson(text.c_str(), block.get()));
    EXPECT_STREQ(block->cameraName, "Gate 1");
    EXPECT_STREQ(block->cameraCode, "C001");
    EXPECT_STREQ(block->gatewayIp, "10.1.2.3");
    EXPECT_STREQ(block->mediaIp, "10.1.2.4");
    EXPECT_EQ(block->gatewayPort, 7000);
    EXPECT_EQ(block->mediaPort, 554);
    // The text names no rights, so the ones found here are set by the parser itself for an
    // accepted text.
    for (auto flag : block->rights) EXPECT_EQ(flag, 1);
    EXPECT_EQ(block->ptzSpeed, 0) << "fields the text does not name stay as they were";
}

// The log text tells at which of three stages a text was refused. Broken JSON, including a
// trailing comma or 100000 open brackets, fails at parsing. A value of the wrong type, or
// 4294967296, which is 2^32 and fits no 32-bit integer, fails while it is read. 65536 can be read
// as a number and is refused only by the port range check. "[1,2]" and "5" are valid JSON without
// fields, so they also get as far as validation.
TEST(PreviewJsonTest, RefusedTextsLeaveTheBlockZeroAndSayWhy) {
    const std::string ok_ip = "\"10.1.2.3\"";
    struct Case {
        std::string text;
        const char* log;
    } cases[] = {
        {"not json", "parse preview json parameters fail"},
        {"{\"monitorNo\":\"C1\",}", "parse preview json parameters fail"},
        {std::string(100000, '['), "parse preview json parameters fail"},
        {PreviewText(ok_ip, "\"7000\"", ok_ip, "554"),
         "exception detected when parsing preview json parameters"},
        {PreviewText(ok_ip, "7000", ok_ip, "[554]"),
         "exception detected when parsing preview json parameters"},
        {PreviewText("10", "7000", ok_ip, "554"), "exception detected when parsing preview json parameters"},
        {PreviewText(ok_ip, "4294967296", ok_ip, "554"),
         "exception detected when parsing preview json parameters"},
        {PreviewText(ok_ip, "7000", ok_ip, "0"), "validate preview parameter fail"},
        {PreviewText(ok_ip, "7000", ok_ip, "65536"), "validate preview parameter fail"},
        {PreviewText(ok_ip, "65536", ok_ip, "554"), "validate preview parameter fail"},
        {PreviewText(ok_ip, "-1", ok_ip, "554"), "validate preview parameter fail"},
        {R"({"DXWIP":"10.1.2.3","DXWPort":7000,"mediaIP":"10.1.2.4"})", "validate preview parameter fail"},
        {PreviewText("\"10.01.2.3\"", "7000", ok_ip, "554"), "validate preview parameter fail"},
        {"[1,2]", "validate preview parameter fail"},
        {"5", "validate preview parameter fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // A new capture for each case keeps a message logged for an earlier text from satisfying
        // this one.
        qlog::Capture capture;
        auto block = std::make_unique<PreviewParamBlock>();
        EXPECT_FALSE(ParsePreviewJson(c.text.c_str(), block.get()));
        EXPECT_TRUE(capture.contains(c.log, 5));
        PreviewParamBlock zero{};
        // Comparing all the bytes shows that a refused text leaves nothing behind, not even its
        // valid fields. With a media port of 0 the names and addresses are good, yet they must not
        // stay in the block.
        EXPECT_EQ(std::memcmp(block.get(), &zero, sizeof zero), 0);
    }
    // The temporary block lives until the end of the full expression, so the pointer is valid
    // during the call and the null text is the only thing wrong.
    EXPECT_FALSE(ParsePreviewJson(nullptr, std::make_unique<PreviewParamBlock>().get()));
}

// A long name does not get the text refused: of 200 characters the first 127 are kept, followed by
// the terminator. The ports 1 and 65535 are the two ends of the accepted range, next to the 0 and
// 65536 refused above.
TEST(PreviewJsonTest, LongNamesAreCutToTheirFields) {
    auto block = std::make_unique<PreviewParamBlock>();
    std::string name(200, 'n');
    std::string text =
        R"({"monitorName":")" + name +
        R"(","monitorNo":"C","DXWIP":"1.1.1.1","DXWPort":1,"mediaIP":"2.2.2.2","mediaPort":65535})";
    ASSERT_TRUE(ParsePreviewJson(text.c_str(), block.get()));
    EXPECT_EQ(std::string(block->cameraName), name.substr(0, 127));
}

// An address is exactly four decimal parts from 0 to 255 split by single dots. A part may be "0"
// but may not start with a zero, and signs, blanks or a newline at either end are refused rather
// than trimmed.
TEST(PreviewJsonTest, Ipv4AddressRule) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"0.0.0.0", true},     {"255.255.255.255", true}, {"10.1.2.3", true},   {"10.01.2.3", false},
                 {"256.1.1.1", false},  {"10.1.2", false},         {" 10.1.2.3", false}, {"10.1.2.3 ", false},
                 {"10.1.2.3.4", false}, {"+1.1.1.1", false},       {"", false},          {"1..1.1", false},
                 {"1.1.1.1\n", false}};
    for (const Case& c : cases) EXPECT_EQ(IsIPv4Address(c.text), c.ok) << "\"" << c.text << "\"";
}

// A missing field stays empty and reading goes on, but a field of the wrong type ends the reading
// without failing the call. In the second case the URL is kept, monitorNo is the number 5, and so
// monitorName stays empty although the text gives "Gate". A text without a URL is accepted, while
// a URL that is present must be http or https with a host.
TEST(SnapJsonTest, FieldsAreReadInOrderUntilAWrongType) {
    // Expected fields: URL, monitorNo, monitorName, accountId, randomPatrolId, gatewayNo.
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> fields;
    } cases[] = {
        {R"({"URL":"https://h/u","monitorNo":"C1","monitorName":"Gate","accountId":"a","randomPatrolId":"p","gatewayNo":"g"})",
         true,
         {"https://h/u", "C1", "Gate", "a", "p", "g"}},
        {R"({"URL":"http://h/u","monitorNo":5,"monitorName":"Gate"})",
         true,
         {"http://h/u", "", "", "", "", ""}},
        {"[1]", true, {"", "", "", "", "", ""}},
        {"7", true, {"", "", "", "", "", ""}},
        {R"({"monitorName":"..\\..\\x/y:z"})", true, {"", "", "_.__._x_y_z", "", "", ""}},
        {R"({"URL":"file:///etc/passwd"})", false, {}},
        {R"({"URL":"HTTP://h/u"})", true, {"HTTP://h/u", "", "", "", "", ""}},
        {R"({"URL":"http:///path"})", false, {}},
        {"not json", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SnapUploadTask task;
        ASSERT_EQ(ParseSnapJson(c.text, &task), c.ok);
        // What a refused text leaves in the task is not part of the contract checked here, so
        // those cases have no fields to compare.
        if (!c.ok) continue;
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        EXPECT_EQ((std::vector<std::string>{task.uploadUrl, task.monitorNo, task.monitorName, task.accountId,
                                            task.randomPatrolId, task.gatewayNo}),
                  c.fields);
    }
}

// The element must be the root, its name is matched with case, and its attributes may come in any
// order. A missing attribute or an unclosed element refuses the text, but a poor number does not:
// ' -3x' reads as -3, 'fast' as 0, and values beyond int are clamped to its ends.
TEST(CommandXmlTest, ParsersReadTheirElementsOnly) {
    // These are shared by all the cases, so an accepted text has to overwrite what the previous
    // one left. The 'fast' case follows one that gave -3 and must still end with 0.
    std::string code, content;
    int value = -7;
    struct IntCase {
        bool speed;  // else 3D mode
        const char* text;
        bool ok;
        const char* code;
        int value;
    } int_cases[] = {
        {true, "<ptzSpeed cameraSysCode='C1' speed='5'/>", true, "C1", 5},
        {true, "<?xml version='1.0'?><!-- c --><ptzSpeed speed=' -3x' cameraSysCode='C1'/>", true, "C1", -3},
        {true, "<ptzSpeed cameraSysCode='C1' speed='fast'/>", true, "C1", 0},
        {true, "<ptzSpeed cameraSysCode='C1' speed='99999999999'/>", true, "C1", INT_MAX},
        {true, "<ptzSpeed cameraSysCode='C1' speed='-99999999999'/>", true, "C1", INT_MIN},
        {true, "<ptzSpeed cameraSysCode='C1'/>", false, "", 0},
        {true, "<PtzSpeed cameraSysCode='C1' speed='1'/>", false, "", 0},
        {true, "<a><ptzSpeed cameraSysCode='C1' speed='1'/></a>", false, "", 0},
        {true, "<ptzSpeed cameraSysCode='C1' speed='1'>", false, "", 0},
        {true, "", false, "", 0},
        {false, "<ptz3dMode cameraSysCode='C&amp;1' open3d='1'/>", true, "C&1", 1},
        {false, "<ptz3dMode cameraSysCode='C1'/>", false, "", 0},
    };
    for (const IntCase& c : int_cases) {
        SCOPED_TRACE(c.text);
        bool ok =
            c.speed ? ParsePtzSpeedXml(c.text, &code, &value) : ParsePtz3dModeXml(c.text, &code, &value);
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(value, c.value);
    }

    EXPECT_TRUE(
        ParseExceptionInfoXml("<exceptionInfo cameraSysCode='C1' content='a &lt; b'/>", &code, &content));
    EXPECT_EQ(content, "a < b");
    EXPECT_FALSE(ParseExceptionInfoXml("<root><exceptionInfo cameraSysCode='C1' content='x'/></root>", &code,
                                       &content));
    EXPECT_FALSE(ParseExceptionInfoXml("<exceptionInfo content='x'/>", &code, &content));
}

// Wraps inner in the given number of elements, so Nested(2, "x") is "<a><a>x</a></a>" and
// Nested(0, "x") is just "x".
std::string Nested(int levels, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    text += inner;
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

// Only real elements count towards the depth; markup inside comments, attribute values, CDATA,
// instructions and document types does not. Siblings do not add up either: "<a></a><b><c/></b>" is
// 2 deep. In the case with an embedded zero, the "<c><d>" after it would make 4 levels, but
// reading stops at the zero and gives 2.
TEST(CommandXmlTest, NestingIsMeasuredAsTheParserReadsTheText) {
    struct Case {
        std::string text;
        int deepest;  // the deepest element's level
    } cases[] = {
        {"<a/>", 1},
        {"<a><b/></a>", 2},
        {"<a><b></b><c text='1'><d/></c></a>", 3},
        {"<a></a><b><c/></b>", 2},
        {"<a>text<b>more &amp; more</b>tail</a>", 2},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a x='<b><c>' y=\"<d>\"/>", 1},
        {"<a><![CDATA[<b><c>]]></a>", 1},
        {"<?xml version='1.0'?><?pi <b><c>?><a/>", 1},
        {"<?> ?><a><b/></a>", 2},
        {"<!DOCTYPE a [<!ELEMENT a (b)> <!-- [<b>] -->]><a/>", 1},
        {"<a><!other <b>><c/></a>", 2},
        {std::string("<a><b>") + '\0' + "<c><d></d></c></b></a>", 2},  // read up to the zero
        {"\xEF\xBB\xBF" + Nested(4), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Accepting the exact depth and refusing one less pins the measured value from both sides.
        // For "<a/>" that means a limit of 1 passes and a limit of 0 fails.
        EXPECT_TRUE(XmlNestingWithin(c.text, c.deepest));
        EXPECT_FALSE(XmlNestingWithin(c.text, c.deepest - 1));
    }
}

TEST(CommandXmlTest, TextsNestedBeyondTheLimitAreRefusedWithoutHarm) {
    // At the limit a text is still read; one level more, or a hundred thousand, and it is refused.
    const std::string inner = Nested(kMaxXmlNesting - 1);
    std::string code;
    int speed = 0;
    // The ptzSpeed element takes one level itself, so kMaxXmlNesting - 1 levels inside it reach
    // the limit exactly, and kMaxXmlNesting levels inside it go one over.
    EXPECT_TRUE(
        ParsePtzSpeedXml("<ptzSpeed cameraSysCode='C1' speed='5'>" + inner + "</ptzSpeed>", &code, &speed));
    EXPECT_EQ(speed, 5);
    EXPECT_FALSE(ParsePtzSpeedXml(
        "<ptzSpeed cameraSysCode='C1' speed='5'>" + Nested(kMaxXmlNesting) + "</ptzSpeed>", &code, &speed));

    // Whatever comes ahead of the elements, the parser counts the levels it goes down: an
    // instruction whose end is read from its own '?', comments, CDATA, document types and
    // unknown "<!" parts before a hundred thousand levels are all refused without harm.
    const std::string deep = Nested(100000);
    const std::string ahead[] = {
        "",
        "<?> ?>",
        "<?xml version='1.0'?><?pi <a><a> ?>",
        "<!-- <a> --><!---->",
        "<![CDATA[<a>]]>",
        "<!DOCTYPE a [<!ELEMENT a (a)> <!-- [<a>] -->]>",
        "<!other <a>",
        "\xEF\xBB\xBF",
    };
    std::string content;
    PtzPointRecord point{};
    int kind = 1;
    for (const std::string& prefix : ahead) {
        SCOPED_TRACE(prefix);
        const std::string text = prefix + deep;
        // This call checks the bound itself. The parsers below would not find their own element in
        // this text anyway, so what matters there is that each one returns false instead of
        // running out of stack.
        EXPECT_FALSE(XmlNestingWithin(text));
        EXPECT_FALSE(ParsePtz3dModeXml(text, &code, &speed));
        EXPECT_FALSE(ParsePtzSpeedXml(text, &code, &speed));
        EXPECT_FALSE(ParseExceptionInfoXml(text, &code, &content));
        EXPECT_FALSE(ParsePtzSetResultXml(text, &code, &point, &kind));
    }
    // The same prefixes before a text within the bound leave it readable.
    for (const std::string& prefix : ahead) {
        SCOPED_TRACE(prefix);
        // Here the parser has to step over the prefix and still find its element behind it, so the
        // nesting check must not count tags that appear only inside the prefix.
        EXPECT_TRUE(ParsePtzSpeedXml(
            prefix + "<ptzSpeed cameraSysCode='C2' speed='3'>" + Nested(kMaxXmlNesting - 1) + "</ptzSpeed>",
            &code, &speed));
        EXPECT_EQ(code, "C2");
        EXPECT_EQ(speed, 3);
    }
}

// The kind comes from typename, matched with case: 'preset' gives 1 and 'cruise' gives 2. The
// camera element may be left out, but if it is there it needs a sysCode, and typename, index and
// name are all required on ptzset.
TEST(CommandXmlTest, PointResultKindsAndNames) {
    struct Case {
        std::string text;
        bool ok;
        const char* code;
        int kind;
        int index;
        std::string name;
    } cases[] = {
        {"<ptzSetResult><camera sysCode='C1'/><ptzset typename='preset' index='4' "
         "name='Door'/></ptzSetResult>",
         true, "C1", 1, 4, "Door"},
        {"<ptzSetResult><ptzset typename='cruise' index='3' name='Round'/></ptzSetResult>", true, "", 2, 3,
         "Round"},
        {"<ptzSetResult><ptzset typename='Preset' index='3' name='x'/></ptzSetResult>", true, "", 9, 3, "x"},
        {"<ptzSetResult><ptzset typename='preset' index='1' name='" + std::string(200, 'n') +
             "'/></ptzSetResult>",
         true, "", 1, 1, std::string(127, 'n')},
        {"<ptzSetResult><camera/><ptzset typename='preset' index='1' name='x'/></ptzSetResult>", false, "", 0,
         0, ""},
        {"<ptzSetResult><ptzset index='1' name='x'/></ptzSetResult>", false, "", 0, 0, ""},
        {"<ptzSetResult><ptzset typename='preset' name='x'/></ptzSetResult>", false, "", 0, 0, ""},
        {"<ptzSetResult><ptzset typename='preset' index='1'/></ptzSetResult>", false, "", 0, 0, ""},
        {"<ptzSetResult/>", false, "", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // When the text has no camera element, the parser must clear this old value to an empty
        // string.
        std::string code = "old";
        PtzPointRecord point{};
        // An unknown typename such as 'Preset' still counts as success but leaves the kind as the
        // caller set it, so that case expects this 9 back. Callers therefore have to initialise
        // it.
        int kind = 9;
        ASSERT_EQ(ParsePtzSetResultXml(c.text, &code, &point, &kind), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(point.index, c.index);
        EXPECT_EQ(std::string(point.name), c.name);
    }
}

// Fields not given here start at zero. The strings are copied without a length check, so each must
// fit its field together with the terminator.
PtzResultRecord Record(const char* code, const char* content, int type, int index, const char* name) {
    PtzResultRecord r{};
    std::strcpy(r.cameraCode, code);
    std::strcpy(r.content, content);
    r.type = type;
    r.index = index;
    std::strcpy(r.name, name);
    return r;
}

// The whole text is compared, so attribute order, tabs, the closing blank line and the case of the
// encoding name are all fixed. A value holding double quotes is put in single quotes instead of
// being escaped, while "it's" stays in double quotes. A null record, null type name, empty camera
// code or empty content gives an empty string.
TEST(EventXmlTest, BuiltTextsHaveTheirExactLayout) {
    PtzResultRecord r = Record("C1", "turn <left> & \"up\"", 2, 3, "Door");
    // Only the level and the camera code are set on this tag, and the expected text leaves out
    // tagId, tagRemarks and tagTime, so fields left at their defaults are not written.
    VideoTagRecord tag;
    tag.tagLevel = 1;
    std::strcpy(tag.cameraCode, "C1");
    VideoTagRecord full;
    full.tagId = 7;
    // This value is larger than 32 bits can hold and must appear in the text with all its digits.
    full.tagTime = 1700000000123;
    full.tagLevel = 2;
    std::strcpy(full.remarks, "it's");
    std::strcpy(full.cameraCode, "C2");
    struct Case {
        std::string built;
        std::string expected;
    } cases[] = {
        {BuildPtzLogXml(&r),
         "<?xml version='1.0' encoding='utf-8' ?>\n<log cameraSysCode=\"C1\" content='turn &lt;left&gt; "
         "&amp; \"up\"' "
         "type=\"2\"/>\n\n"},
        {BuildPtzSetResultXml("preset", &r),
         "<?xml version='1.0' encoding='utf-8' ?>\n<ptzSetResult>\n\t<camera sysCode=\"C1\"/>\n\t<ptzset "
         "content='turn &lt;left&gt; &amp; \"up\"' type=\"2\" typename=\"preset\" index=\"3\" "
         "name=\"Door\"/>\n"
         "</ptzSetResult>\n\n"},
        {BuildPtz3dModeXml("C1", true),
         "<?xml version='1.0' encoding='utf-8' ?>\n<ptz3dMode cameraSysCode=\"C1\" open3d=\"1\"/>\n\n"},
        {BuildExceptionInfoXml("C1", "a<b"),
         "<?xml version='1.0' encoding='utf-8' ?>\n<exceptionInfo cameraSysCode=\"C1\" "
         "content=\"a&lt;b\"/>\n\n"},
        {BuildVideoTagXml(tag),
         "<?xml version='1.0' encoding='UTF-8' ?>\n<root>\n\t<content>\n\t\t<list>\n\t\t\t<videoTag "
         "tagLevel=\"1\" "
         "cameraSysCode=\"C1\"/>\n\t\t</list>\n\t</content>\n</root>\n\n"},
        {BuildVideoTagXml(full),
         "<?xml version='1.0' encoding='UTF-8' ?>\n<root>\n\t<content>\n\t\t<list>\n\t\t\t<videoTag "
         "tagId=\"7\" "
         "tagRemarks=\"it's\" tagTime=\"1700000000123\" tagLevel=\"2\" cameraSysCode=\"C2\"/>\n\t\t</list>\n"
         "\t</content>\n</root>\n\n"},
        {BuildPtzLogXml(nullptr), ""},
        {BuildPtzSetResultXml(nullptr, &r), ""},
        {BuildPtz3dModeXml("", true), ""},
        {BuildExceptionInfoXml("C1", ""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(EventXmlTest, BuiltTextsParseBackToWhatWasPut) {
    std::string code, content;
    // Starting from -1 shows that the 0 for a closed 3D mode is really written by the parser.
    int open3d = -1;
    ASSERT_TRUE(ParsePtz3dModeXml(BuildPtz3dModeXml("C&<1>", false), &code, &open3d));
    EXPECT_EQ(code, "C&<1>");
    EXPECT_EQ(open3d, 0);
    // The content holds both kinds of quote, so whichever kind encloses the attribute, the other
    // cannot save it from escaping, and the parser must undo that.
    ASSERT_TRUE(ParseExceptionInfoXml(BuildExceptionInfoXml("C1", "say \"hi\" & 'bye'"), &code, &content));
    EXPECT_EQ(content, "say \"hi\" & 'bye'");
    PtzResultRecord r = Record("C9", "x", 1, 12, "North gate");
    PtzPointRecord point{};
    int kind = 0;
    // The record's own type is 1, yet the kind read back is 2, because it follows the "cruise"
    // type name and not the type attribute.
    ASSERT_TRUE(ParsePtzSetResultXml(BuildPtzSetResultXml("cruise", &r), &code, &point, &kind));
    EXPECT_EQ(code, "C9");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(point.index, 12);
    EXPECT_STREQ(point.name, "North gate");
}

// Numbers are read as far as they go, after leading blanks: "  -7abc" is -7, while text without
// digits and null give 0. Values too large for int are clamped, not wrapped.
TEST(HostTextTest, PageTextChecks) {
    struct IntCase {
        const char* text;
        int value;
    } ints[] = {{"42", 42},
                {"  -7abc", -7},
                {"abc", 0},
                {"", 0},
                {nullptr, 0},
                {"99999999999999999999", INT_MAX},
                {"-99999999999999999999", INT_MIN}};
    for (const IntCase& c : ints)
        EXPECT_EQ(Fun_ParseClampedInt(c.text), c.value) << (c.text ? c.text : "null");

    struct UrlCase {
        const char* url;
        bool ok;
    } urls[] = {{"http://h/u", true},
                {"https://h:8443/u?x=1", true},
                {"HTTPS://h", true},
                {"file:///etc/passwd", false},
                {"ftp://h/", false},
                {"http://", false},
                {"http:///x", false},
                {"http://h/a b", false},
                {"//h/u", false},
                {"", false},
                {"javascript:alert(1)", false}};
    for (const UrlCase& c : urls) EXPECT_EQ(Fun_IsHttpUrl(c.url), c.ok) << c.url;

    // Slashes, backslashes, colons and control characters each become an underscore, and so does a
    // dot that has another dot after it. "...." thus gives "___.", where only the last dot
    // survives, and no ".." can remain. Characters outside ASCII are kept. The "\x01" literal is
    // split from the "b" because b is a hex digit and would be taken into the escape.
    struct StripCase {
        const char* name;
        const char* stripped;
    } names[] = {{"Gate 1", "Gate 1"},
                 {"../x", "_._x"},
                 {"a\\b/c", "a_b_c"},
                 {"C:x", "C_x"},
                 {"a\x01"
                  "b",
                  "a_b"},
                 {"....", "___."},
                 {"摄像机 1", "摄像机 1"}};
    for (const StripCase& c : names) EXPECT_EQ(Fun_StripPathChars(c.name), c.stripped) << c.name;
}

}  // namespace
