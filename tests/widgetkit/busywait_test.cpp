// The busy indicator: which text it paints, replacing the text while it paints, a missing
// background, and an orderly end.
#include "widgetkit/BusyWait.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fixture.h"
#include "polyglot/polyglot.h"

namespace wt = win32::testing;

namespace {

// Everything is judged from recorded GDI calls, so the GDI+ base class is needed for the skin
// pictures to load.
class BusyWait : public wkt::GdiKitTest {
  protected:
    // Records the painter's calls until it has drawn `passes` pictures (BitBlt to the window).
    std::vector<wt::GdiRecord> Record(int passes) {
        wt::StartGdiRecording();
        auto painted = [&] {
            // The whole record list is counted again at each poll, so the count starts from zero
            // every time.
            int n = 0;
            for (const auto& r : wt::GdiRecords())
                if (r.call == "BitBlt" && r.hwnd) ++n;
            return n >= passes;
        };
        // EXPECT rather than ASSERT, because the function returns a value. After a timeout the
        // recording is still stopped and the calls gathered so far are returned.
        EXPECT_TRUE(wt::PumpUntil(painted, 5000));
        return wt::StopGdiRecording();
    }
    // Keeps the drawing order, so back() is the text of the latest picture.
    static std::vector<std::string> Texts(const std::vector<wt::GdiRecord>& records) {
        std::vector<std::string> texts;
        for (const auto& r : records)
            if (r.call == "DrawTextA") texts.push_back(r.text);
        return texts;
    }
};

}  // namespace

TEST_F(BusyWait, PaintsTheTextOfItsType) {
    // Only the closing text gets a translation here. The loading row therefore expects the text
    // used when none is set.
    Polyglot_SetText("LAN_ONCLOSE_WAITING", "Closing...");
    struct Case {
        BUSY_WAIT_TYPE type;
        const char* text;
        std::string painted;  // "" : no text drawn
    };
    // A known type beats the caller's text: "mine" is passed with the closing type, yet
    // "Closing..." is painted. Type 0 falls back to the caller's text, and with null as well
    // nothing is drawn.
    const Case cases[] = {
        {BUSY_WAIT_CLOSING, "mine", "Closing..."},
        {BUSY_WAIT_LOADING, nullptr, "Loading, please wait..."},
        {static_cast<BUSY_WAIT_TYPE>(0), "mine", "mine"},
        {static_cast<BUSY_WAIT_TYPE>(0), nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.painted);
        void* busy = ShowBusyWait(c.type, c.text);
        ASSERT_NE(busy, nullptr);
        auto texts = Texts(Record(3));
        if (c.painted.empty()) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), c.painted);
        }
        // Both null calls must leave "replaced" standing: a null text is no replacement, and a
        // null handle is ignored.
        SetBusyText(busy, "replaced");
        SetBusyText(busy, nullptr);
        SetBusyText(nullptr, "ignored");
        texts = Texts(Record(3));
        ASSERT_FALSE(texts.empty());
        // Only the last text counts, since a picture begun before the replacement may still show
        // the old one.
        EXPECT_EQ(texts.back(), "replaced");
        HideBusyWait(busy);
    }
    HideBusyWait(nullptr);
}

TEST_F(BusyWait, DrawsItsPicturesAndFreesEverythingAtTheEnd) {
    // Counted before the object exists, so the checks at the end compare against what the fixture
    // already holds.
    int objects = wt::GdiObjectCount();
    int windows = wt::WindowCount();
    {
        CBusyWait busy(static_cast<BUSY_WAIT_TYPE>(0), std::string(2000, 'x').c_str());
        EXPECT_EQ(wt::WindowCount(), windows + 1);
        auto records = Record(2);
        auto texts = Texts(records);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), std::string(1023, 'x'));  // cut to 1023 characters
        bool background = false, frame = false;
        for (const auto& r : records) {
            // Calls are told apart by their rectangles: the background is stretched to 260 x 74,
            // while the symbol is a plain copy placed at (20, 20).
            if (r.call == "StretchBlt" && r.rect.right == 260 && r.rect.bottom == 74) background = true;
            if (r.call == "BitBlt" && r.rect.left == 20 && r.rect.top == 20) frame = true;
            if (r.call == "DrawTextA") {
                EXPECT_EQ(r.rect.left, 62);
                EXPECT_EQ(r.rect.right, 230);
                EXPECT_EQ(r.flags, static_cast<UINT>(DT_WORDBREAK | DT_NOPREFIX));
            }
        }
        EXPECT_TRUE(background);
        EXPECT_TRUE(frame);
        // Null is accepted on the object as well as through SetBusyText.
        busy.SetText(nullptr);
    }
    // Ended: the thread is joined and every bitmap, DC and font is gone.
    EXPECT_EQ(wt::WindowCount(), windows);
    EXPECT_EQ(wt::GdiObjectCount(), objects);
}

TEST_F(BusyWait, AMissingBackgroundLeavesSymbolAndText) {
    // Must exist before the indicator is shown, so that the pictures are looked up in the copied
    // folder, where one can be deleted.
    wkt::TempModuleDir module;
    std::remove((module.path() + "/skin/public/BusyWait/Res/loadingbg.png").c_str());
    void* busy = ShowBusyWait(static_cast<BUSY_WAIT_TYPE>(0), "waiting");
    auto records = Record(2);
    bool stretched = false, frame = false;
    for (const auto& r : records) {
        if (r.call == "StretchBlt") stretched = true;
        if (r.call == "BitBlt" && r.rect.left == 20) frame = true;
    }
    EXPECT_FALSE(stretched);
    EXPECT_TRUE(frame);
    EXPECT_EQ(Texts(records).back(), "waiting");
    HideBusyWait(busy);
}

TEST_F(BusyWait, AReplacedTextIsNeverPaintedTorn) {
    // The texts differ in letter and in length, so a mix of old and new characters, or new
    // characters with the old length, matches neither. Both stay below the cut at 1023.
    const std::string a(600, 'a'), b(900, 'b');
    void* busy = ShowBusyWait(static_cast<BUSY_WAIT_TYPE>(0), a.c_str());
    wt::StartGdiRecording();
    // Even steps set b and odd ones a, so the run ends with a (i = 2999).
    for (int i = 0; i < 3000; ++i) SetBusyText(busy, (i % 2 ? a : b).c_str());
    auto texts = Texts(Record(5));
    // The indicator ends before the assertions, so a failed one cannot leave it running. The texts
    // are copies and stay valid.
    HideBusyWait(busy);
    std::set<std::string> seen(texts.begin(), texts.end());
    ASSERT_FALSE(seen.empty());
    for (const auto& t : seen) EXPECT_TRUE(t == a || t == b) << t.size();
}

// Without GDI+ no picture can be read: the text must still stand out from what is behind it.
class BusyWaitWithoutPictures : public BusyWait {
  protected:
    // Goes past GdiKitTest straight to KitTest, so GDI+ is not started. TearDown has to match and
    // leave out the shutdown, but it still stops a recording.
    void SetUp() override { wkt::KitTest::SetUp(); }
    void TearDown() override {
        wt::StopGdiRecording();
        wkt::KitTest::TearDown();
    }
};

TEST_F(BusyWaitWithoutPictures, TextStaysLegible) {
    void* busy = ShowBusyWait(static_cast<BUSY_WAIT_TYPE>(0), "Loading the cameras");
    HWND window = nullptr;
    // ShowBusyWait returns an opaque pointer, so the window handle is taken from the recorded
    // copies to the window.
    for (const auto& r : Record(2))
        if (r.call == "BitBlt" && r.hwnd) window = r.hwnd;
    ASSERT_NE(window, nullptr);
    wt::Picture picture = wt::RenderWindow(window);
    // Weights 3, 6 and 1 out of 10 keep the result within 0 to 255: white gives (765 + 1530 + 255)
    // / 10 = 255.
    auto luminance = [](COLORREF c) { return (GetRValue(c) * 3 + GetGValue(c) * 6 + GetBValue(c)) / 10; };
    int darkest = 255, lightest = 0;
    // The columns are those of the text rectangle, 62 up to 230, so the symbol on the left does
    // not affect the contrast.
    for (int y = 26; y < 54; ++y)
        for (int x = 62; x < 230; ++x) {
            int l = luminance(picture.At(x, y));
            darkest = std::min(darkest, l);
            lightest = std::max(lightest, l);
        }
    HideBusyWait(busy);
    // A single flat colour would give a difference of 0. The order does not matter: light text on
    // dark passes as well as dark on light.
    EXPECT_GT(lightest - darkest, 150) << "text " << darkest << " on " << lightest;
}
