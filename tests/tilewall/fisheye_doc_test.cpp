/*
 * Checks the XML document that carries a fisheye layout: its number, the boxes by view id and the
 * view parameters by layout index. One fixed document ties both directions down, since the writer
 * must give exactly that text and the reader must take exactly those values from it. Further tests
 * send other values through writer and reader and back, under two locales, and feed both sides
 * input they must refuse. A refusal has to leave the caller's outputs as they were, so those tests
 * fill them beforehand. Views are built by one helper, whose fixed cycle values match the document
 * text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "FishEyeDoc.h"

namespace {

// The structure is zeroed first, so a field not named here is 0 and not left over from the stack,
// which the byte comparison in SameView depends on. The cycle limits are the same for every view.
VPLAY_FEC_PARAM View(int update, int place, float x, float y, float zoom, float scan) {
    VPLAY_FEC_PARAM p{};
    p.updateType = update;
    p.placeAndCorrect = place;
    p.ptzX = x;
    p.ptzY = y;
    p.cycleLeft = 0.1f;
    p.cycleRight = 0.9f;
    p.cycleTop = 0.2f;
    p.cycleBottom = 0.8f;
    p.zoom = zoom;
    p.wideScanOffset = scan;
    return p;
}

// Compares bytes, without tolerance: a field the reader forgets to set counts as a difference, and
// so would 0 against -0.
bool SameView(const VPLAY_FEC_PARAM& a, const VPLAY_FEC_PARAM& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The document of a wall in the two-view fisheye layout, as a host receives it.
const char kTwoViewDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"
    "<fisheye layout=\"52\"><rects>"
    "<item index=\"2\" left=\"0.23\" right=\"0.43\" top=\"0.4\" bottom=\"0.6\" />"
    "<item index=\"3\" left=\"0.56\" right=\"0.76\" top=\"0.4\" bottom=\"0.6\" />"
    "</rects><items>"
    "<item index=\"1\"><update_type value=\"0\" /><place_correct value=\"196864\" />"
    "<ptz x=\"0.33\" y=\"0.5\" /><cycle left=\"0.1\" right=\"0.9\" top=\"0.2\" bottom=\"0.8\" />"
    "<zoom value=\"1\" /><wide_scan value=\"0\" /></item>"
    "<item index=\"2\"><update_type value=\"1\" /><place_correct value=\"196864\" />"
    "<ptz x=\"0.66\" y=\"0.5\" /><cycle left=\"0.1\" right=\"0.9\" top=\"0.2\" bottom=\"0.8\" />"
    "<zoom value=\"2.5\" /><wide_scan value=\"-0.125\" /></item>"
    "</items></fisheye>";

// The order inside a box is left, right, top, bottom, as in the document, and not the left, top,
// right, bottom of a RECT.
FishEyeDocBoxMap TwoViewBoxes() {
    return {{2, {0.23f, 0.43f, 0.4f, 0.6f}}, {3, {0.56f, 0.76f, 0.4f, 0.6f}}};
}

// Keys are layout indexes, which may start at 0, while box keys are view ids from 1. The packed
// value 3 << 16 | 256 is 196608 + 256 = 196864, the number in the place_correct elements.
FishEyeParamMap TwoViewParams() {
    return {{1, View(0, 3 << 16 | 256, 0.33f, 0.5f, 1.0f, 0.0f)},
            {2, View(1, 3 << 16 | 256, 0.66f, 0.5f, 2.5f, -0.125f)}};
}

TEST(FishEyeDocument, WriterGivesTheCompactDocument) {
    // The text already there must survive, which shows that the writer appends to its output.
    std::string out = "kept:";
    ASSERT_TRUE(WriteFishEyeDoc(52, TwoViewBoxes(), TwoViewParams(), out));
    EXPECT_EQ(out, std::string("kept:") + kTwoViewDocument);
}

TEST(FishEyeDocument, ReaderTakesTheDocument) {
    int layout = 0;
    FishEyeDocBoxMap boxes;
    FishEyeParamMap views;
    ASSERT_TRUE(ReadFishEyeDoc(kTwoViewDocument, layout, boxes, views));
    EXPECT_EQ(layout, 52);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FLOAT_EQ(boxes[3].left, 0.56f);
    EXPECT_FLOAT_EQ(boxes[3].bottom, 0.6f);
    ASSERT_EQ(views.size(), 2u);
    // An exact match is possible because the short decimals in the text give the same floats as
    // the literals in TwoViewParams.
    EXPECT_TRUE(SameView(views[1], TwoViewParams()[1]));
    EXPECT_TRUE(SameView(views[2], TwoViewParams()[2]));
}

// What the writer gives, the reader takes back with the same values (to six significant
// digits), also for walls without boxes or views and under a comma-decimal locale.
TEST(FishEyeDocument, WrittenDocumentsReadBack) {
    struct Case {
        const char* name;
        int layout;
        FishEyeDocBoxMap boxes;
        FishEyeParamMap views;
    };
    // The last case sits on the limits: view ids 1 and 64, layout indexes 0 and 63, the whole int
    // range and a magnitude of 1e6, which the test of bad documents exceeds with 2e6. Layout 5
    // shows that the number itself need not belong to a fisheye layout.
    const Case cases[] = {
        {"two views", 52, TwoViewBoxes(), TwoViewParams()},
        {"boxes cleared", 2, {}, {{1, View(0, 256, 0.33f, 0.33f, 1, 0)}}},
        {"panorama view without box", 51, {}, {{1, View(2, 512, 0, 0, 1, 0.25f)}}},
        {"not a fisheye layout", 5, {}, {}},
        {"extreme values",
         3,
         {{1, {-0.05f, 1e-7f, 123456.7f, -999999.f}}, {64, {0, 0, 0, 0}}},
         {{0, View(INT32_MIN, INT32_MAX, 1.5e-5f, 3.0e5f, 1e6f, -1e6f)}, {63, View(-1, 0, 0, 0, 0, 0)}}},
    };
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    std::string saved = previous ? previous : "C";
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // When the locale is not installed, setlocale returns null and changes nothing, so the
        // cases run again under the locale before it. The trace then says "(missing)", as the
        // comma decimal was not put to the test.
        bool haveLocale = std::setlocale(LC_ALL, locale) != nullptr;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + locale + (haveLocale ? "" : " (missing)"));
            std::string text;
            ASSERT_TRUE(WriteFishEyeDoc(c.layout, c.boxes, c.views, text));
            int layout = 0;
            FishEyeDocBoxMap boxes;
            FishEyeParamMap views;
            ASSERT_TRUE(ReadFishEyeDoc(text, layout, boxes, views)) << text;
            EXPECT_EQ(layout, c.layout);
            // The size is checked before the loop, because boxes[id] would add a zero entry for an
            // id that was lost. The views below are handled in the same way.
            ASSERT_EQ(boxes.size(), c.boxes.size());
            for (const auto& [id, box] : c.boxes) {
                // The tolerance grows with the value. Six digits turn 123456.7 into 123457, off by
                // 0.3 where about 1.2 is allowed; a value of 0 has to come back as exactly 0.
                EXPECT_NEAR(boxes[id].left, box.left, std::fabs(box.left) * 1e-5f);
                EXPECT_NEAR(boxes[id].right, box.right, std::fabs(box.right) * 1e-5f);
                EXPECT_NEAR(boxes[id].top, box.top, std::fabs(box.top) * 1e-5f);
                EXPECT_NEAR(boxes[id].bottom, box.bottom, std::fabs(box.bottom) * 1e-5f);
            }
            ASSERT_EQ(views.size(), c.views.size());
            for (const auto& [index, p] : c.views) {
                EXPECT_EQ(views[index].updateType, p.updateType);
                EXPECT_EQ(views[index].placeAndCorrect, p.placeAndCorrect);
                EXPECT_NEAR(views[index].ptzY, p.ptzY, std::fabs(p.ptzY) * 1e-5f);
                EXPECT_NEAR(views[index].zoom, p.zoom, std::fabs(p.zoom) * 1e-5f);
                EXPECT_NEAR(views[index].wideScanOffset, p.wideScanOffset,
                            std::fabs(p.wideScanOffset) * 1e-5f);
            }
            // Writing what was read gives the same text again.
            std::string again;
            ASSERT_TRUE(WriteFishEyeDoc(layout, boxes, views, again));
            // Rounding happens once only: 123457 read back is written as 123457 again, so the text
            // no longer changes.
            EXPECT_EQ(again, text);
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_ALL, saved.c_str());
}

// Changes the first occurrence only. If the text is not found the test fails, since the case would
// otherwise use the good document unchanged. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

// Every kind of bad document is refused whole, and the outputs keep what they held.
TEST(FishEyeDocument, BadDocumentsAreRefusedAndChangeNothing) {
    const std::string good = kTwoViewDocument;
    std::string manyBoxes = "<fisheye layout=\"3\"><rects>";
    // One item more than the 64 allowed. All carry index 1, so no single id is out of range.
    for (int i = 0; i < 65; ++i)
        manyBoxes += "<item index=\"1\" left=\"0\" right=\"0\" top=\"0\" bottom=\"0\"/>";
    manyBoxes += "</rects><items/></fisheye>";
    // Most cases change one thing in the good document. 4294967348 is 2^32 + 52 and would pass as
    // layout 52 if cut to 32 bits. 1e39 lies beyond the largest float, while 2e6 fits a float but
    // not the allowed magnitude. Spaces after the root are legal XML, so only the length speaks
    // against "too long". \xC3 needs a continuation byte and "(" is none; \xC0\xAF is a two-byte
    // form of "/". The length 8 keeps the NUL, where a plain literal would end.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not XML", "fisheye layout=52"},
        {"unclosed", good.substr(0, good.size() - 10)},
        {"other root", Replace(Replace(good, "<fisheye ", "<fishy "), "</fisheye>", "</fishy>")},
        {"no layout", Replace(good, " layout=\"52\"", "")},
        {"layout 0", Replace(good, "layout=\"52\"", "layout=\"0\"")},
        {"layout too large", Replace(good, "layout=\"52\"", "layout=\"256\"")},
        {"layout not a number", Replace(good, "layout=\"52\"", "layout=\"five\"")},
        {"layout with trailing text", Replace(good, "layout=\"52\"", "layout=\"52x\"")},
        {"layout beyond int", Replace(good, "layout=\"52\"", "layout=\"4294967348\"")},
        {"no rects", Replace(Replace(good, "<rects>", "<other>"), "</rects>", "</other>")},
        {"no items", Replace(Replace(good, "<items>", "<other>"), "</items>", "</other>")},
        {"box without bottom", Replace(good, " bottom=\"0.6\" />", " />")},
        {"view id 0", Replace(good, "<item index=\"2\" left", "<item index=\"0\" left")},
        {"view id 65", Replace(good, "<item index=\"2\" left", "<item index=\"65\" left")},
        {"layout index 64", Replace(good, "<item index=\"1\">", "<item index=\"64\">")},
        {"view without wide_scan", Replace(good, "<wide_scan value=\"0\" />", "")},
        {"view without ptz y", Replace(good, "<ptz x=\"0.33\" y=\"0.5\" />", "<ptz x=\"0.33\" />")},
        {"not a number", Replace(good, "left=\"0.23\"", "left=\"nan\"")},
        {"infinite", Replace(good, "left=\"0.23\"", "left=\"inf\"")},
        {"float overflow", Replace(good, "left=\"0.23\"", "left=\"1e39\"")},
        {"beyond the magnitude", Replace(good, "<zoom value=\"1\" />", "<zoom value=\"2e6\" />")},
        {"comma decimal", Replace(good, "left=\"0.23\"", "left=\"0,23\"")},
        {"long number", Replace(good, "left=\"0.23\"", "left=\"0." + std::string(60, '2') + "\"")},
        {"more than 64 boxes", manyBoxes},
        {"too long", good + std::string(kFishEyeDocMaxBytes, ' ')},
        {"invalid UTF-8", Replace(good, "<rects>", "<rects>\xC3(")},
        {"overlong UTF-8", Replace(good, "<rects>", "<rects>\xC0\xAF")},
        {"NUL byte", Replace(good, "<rects>", std::string("<rects>\0", 8))},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // None of these values occur in the good document, which has layout 52, boxes 2 and 3 and
        // views 1 and 2. A reader that stored a part before it found the error would therefore be
        // caught.
        int layout = 7;
        FishEyeDocBoxMap boxes{{9, {1, 2, 3, 4}}};
        FishEyeParamMap views{{5, View(1, 2, 3, 4, 5, 6)}};
        EXPECT_FALSE(ReadFishEyeDoc(text, layout, boxes, views));
        EXPECT_EQ(layout, 7);
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(views.size(), 1u);
        EXPECT_TRUE(SameView(views[5], View(1, 2, 3, 4, 5, 6)));
    }
}

TEST(FishEyeDocument, WriterRefusesWhatCouldNotBeReadBack) {
    const float inf = std::numeric_limits<float>::infinity();
    std::string out = "kept";
    EXPECT_FALSE(WriteFishEyeDoc(0, {}, {}, out));
    // A box id of 0 is refused although a view may have layout index 0; for views the first index
    // refused is 64, tested below.
    EXPECT_FALSE(WriteFishEyeDoc(2, {{0, {}}}, {}, out));
    EXPECT_FALSE(WriteFishEyeDoc(2, {{1, {inf, 0, 0, 0}}}, {}, out));
    EXPECT_FALSE(WriteFishEyeDoc(2, {}, {{64, View(0, 0, 0, 0, 1, 0)}}, out));
    // NaN needs a check of its own kind, since a comparison such as "greater than the limit" is
    // false for it.
    EXPECT_FALSE(WriteFishEyeDoc(2, {}, {{1, View(0, 0, std::nanf(""), 0, 1, 0)}}, out));
    // Checked once after all five refusals: none of them may have appended even the start of a
    // document.
    EXPECT_EQ(out, "kept");
}

}  // namespace
