// A tile's fisheye correction sub-port and view manager on a real playing port, with the
// manager's window a real window of the window system.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FishEyeViewMgr.h"
#include "plainwin/wndbase.h"
#include "playctrl_fixture.h"
#include "qlog/qlog.h"
#include "win32/messages.h"
#include "win32/testing.h"

namespace {

using namespace playctrl_test;
namespace wt = win32::testing;

class ViewWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "FishEyeViewTestWnd"; }
};

struct Change {
    int kind;
    int id;
    std::vector<float> data;
};

class TileFishEye : public PlayTest {
  protected:
    void SetUp() override {
        PlayTest::SetUp();
        Bytes clip = media_test::MakeClip(dir_, 320, 240, 1);
        ASSERT_FALSE(clip.empty());
        port_ = OpenLive(media_test::Header(media_head::kSysPs, 1), Window(6000));
        ASSERT_TRUE(Feed(port_, media_test::Split(clip, 4096)));
        ASSERT_TRUE(media_test::WaitFor([&] { return Stats(port_).framesShown >= 1; }));
        ASSERT_EQ(VPLAY_FEC_Enable(port_), 0);
        // A 400 x 300 client area at (100, 50) on the screen.
        ASSERT_NE(wnd_.Create(nullptr, "view", WS_POPUP | WS_VISIBLE, 0, 100, 50, 400, 300), nullptr);
        ASSERT_TRUE(mgr_.Create(wnd_.GetHWND()));
        mgr_.SetChangeCallBack(&TileFishEye::OnChange, &changes_);
    }
    void TearDown() override {
        mgr_.Close();
        wnd_.DestroyWindow();
        wt::PumpUntilIdle();
        PlayTest::TearDown();
    }
    static void OnChange(CFishEyeViewMgr*, int kind, int id, const float* data, int size, void* user) {
        static_cast<std::vector<Change>*>(user)->push_back(
            {kind, id, std::vector<float>(data, data + size / static_cast<int>(sizeof(float)))});
    }
    // A mouse message at a client point of the view window.
    void Mouse(unsigned msg, int x, int y, int wheel = 0) {
        int sx = 100 + x, sy = 50 + y;
        mgr_.OnMouseMsg(msg, wheel << 16, (sy << 16) | (sx & 0xFFFF));
    }
    VPLAY_FEC_PARAM Param() {
        VPLAY_FEC_PARAM p{};
        mgr_.Logic()->GetParam(&p);
        return p;
    }

    int port_ = -1;
    ViewWnd wnd_;
    CFishEyeViewMgr mgr_;
    std::vector<Change> changes_;
};

TEST_F(TileFishEye, SubPortOpensOnlyWithAPortAndAWindowAndChecksTheViewKind) {
    qlog::Capture log;
    CFishEyeLogic logic;
    EXPECT_FALSE(logic.OpenPort(-1, wnd_.GetHWND(), false, 3, VPLAY_FEC_CORRECT_PTZ));
    EXPECT_FALSE(logic.OpenPort(port_, nullptr, false, 3, VPLAY_FEC_CORRECT_PTZ));
    EXPECT_EQ(logic.GetSubPort(), 0u);
    EXPECT_TRUE(log.contains("invalid param, playport = -1", 4));
    EXPECT_FALSE(logic.SetPtz(0.5f, 0.5f));  // no sub-port

    // A panorama cannot take a PTZ point; a PTZ view cannot be turned.
    ASSERT_TRUE(logic.OpenPort(port_, wnd_.GetHWND(), false, 3, VPLAY_FEC_CORRECT_PANORAMA));
    EXPECT_NE(logic.GetSubPort(), 0u);
    EXPECT_FALSE(logic.SetPtz(0.5f, 0.5f));
    EXPECT_TRUE(log.contains("correct type error, type = 512", 4));
    EXPECT_TRUE(logic.SetWideScanOffset(0.25f));
    EXPECT_FLOAT_EQ(logic.CachedParam().wideScanOffset, 0.25f);

    ASSERT_TRUE(logic.OpenPort(port_, wnd_.GetHWND(), false, 3, VPLAY_FEC_CORRECT_PTZ));
    EXPECT_FALSE(logic.SetWideScanOffset(0.1f));
    ASSERT_TRUE(logic.SetPtz(0.3f, 0.6f));
    ASSERT_TRUE(logic.SetPtzOffset(0.1f, -0.1f, 0.5f));
    VPLAY_FEC_PARAM p{};
    ASSERT_TRUE(logic.GetParam(&p));
    EXPECT_NEAR(p.ptzX, 0.4f, 1e-5);
    EXPECT_NEAR(p.ptzY, 0.5f, 1e-5);

    // Reopened, the view comes back where it was; opened anew it starts from the library's.
    ASSERT_TRUE(logic.OpenPort(port_, wnd_.GetHWND(), true, 3, VPLAY_FEC_CORRECT_PTZ));
    ASSERT_TRUE(logic.GetParam(&p));
    EXPECT_NEAR(p.ptzX, 0.4f, 1e-5);
    logic.Close();
    EXPECT_EQ(logic.GetSubPort(), 0u);
    EXPECT_FALSE(logic.GetParam(&p));
}

TEST_F(TileFishEye, APanoramaTurnTheLibraryRefusesIsReportedAsAFailure) {
    CFishEyeLogic logic;
    ASSERT_TRUE(logic.OpenPort(port_, wnd_.GetHWND(), false, 3, VPLAY_FEC_CORRECT_PANORAMA_FULL));
    // Switching the correction off deletes the sub-port under the object.
    ASSERT_EQ(VPLAY_FEC_Disable(port_), 0);
    EXPECT_FALSE(logic.SetWideScanOffset(0.2f));
}

TEST_F(TileFishEye, MovingAViewOrABoxFollowsTheOtherTile) {
    ASSERT_TRUE(mgr_.Open(port_, false, 3, VPLAY_FEC_CORRECT_PTZ));
    // Kind 0: this PTZ view looks at the centre of a box.
    const float box[4] = {0.2f, 0.6f, 0.1f, 0.5f};
    ASSERT_TRUE(mgr_.MoveView(0, 1, box, 16));
    EXPECT_NEAR(Param().ptzX, 0.4f, 1e-5);
    EXPECT_NEAR(Param().ptzY, 0.3f, 1e-5);

    // Kind 1: a box 0.2 wide centred at (0.95, 0.5) is pushed back inside.
    mgr_.SetBox({2, 0.1f, 0.3f, 0.1f, 0.3f});
    const float point[2] = {0.95f, 0.5f};
    ASSERT_TRUE(mgr_.MoveView(1, 2, point, 8));
    FishEyeBox moved;
    ASSERT_TRUE(mgr_.FindBox(2, &moved));
    EXPECT_FLOAT_EQ(moved.right, 1.0f);
    EXPECT_NEAR(moved.left, 0.8f, 1e-6);
    EXPECT_NEAR(moved.top, 0.4f, 1e-6);
    EXPECT_NEAR(moved.bottom, 0.6f, 1e-6);

    struct Bad {
        const char* what;
        int kind, id, size;
        bool data;
    } bad[] = {{"missing box", 1, 9, 8, true},
               {"null data", 0, 1, 16, false},
               {"size 0", 0, 1, 0, true},
               {"kind 0 with a point", 0, 1, 8, true},
               {"unknown kind", 2, 1, 16, true}};
    for (const Bad& b : bad)
        EXPECT_FALSE(mgr_.MoveView(b.kind, b.id, b.data ? box : nullptr, b.size)) << b.what;
}

TEST_F(TileFishEye, HitZonesOfTheSelectedBox) {
    // Box 3 covers (100, 75) to (300, 225) of the 400 x 300 window.
    mgr_.SetBox({3, 0.25f, 0.75f, 0.25f, 0.75f});
    EXPECT_EQ(mgr_.HitZone(POINT{200, 150}), 0);  // no box selected yet
    mgr_.SetSelBox(3);
    struct Case {
        int x, y, zone;
    } cases[] = {{200, 150, 1}, {101, 150, 2}, {98, 150, 2}, {97, 150, 0},  {299, 150, 3}, {200, 78, 4},
                 {200, 222, 5}, {100, 75, 6},  {300, 75, 7}, {100, 225, 8}, {300, 225, 9}, {10, 10, 0}};
    for (const Case& c : cases) EXPECT_EQ(mgr_.HitZone(POINT{c.x, c.y}), c.zone) << c.x << "," << c.y;
}

TEST_F(TileFishEye, DraggingDrawsMovesAndResizesTheSelectedBox) {
    mgr_.SetBox({3, 0.25f, 0.75f, 0.25f, 0.75f});
    mgr_.SetSelBox(3);
    FishEyeBox b;

    // Move: grab the middle and drag by (40, 30).
    Mouse(WM_LBUTTONDOWN, 200, 150);
    Mouse(WM_MOUSEMOVE, 240, 180);
    Mouse(WM_LBUTTONUP, 240, 180);
    ASSERT_TRUE(mgr_.FindBox(3, &b));
    EXPECT_NEAR(b.left, 140 / 400.0, 1e-6);
    EXPECT_NEAR(b.top, 105 / 300.0, 1e-6);
    ASSERT_FALSE(changes_.empty());
    EXPECT_EQ(changes_.back().kind, 0);
    EXPECT_EQ(changes_.back().id, 3);
    EXPECT_EQ(changes_.back().data.size(), 4u);

    // Resize: the right edge dragged far past the left one stops 20 pixels after it.
    Mouse(WM_LBUTTONDOWN, 340, 200);
    Mouse(WM_MOUSEMOVE, 20, 200);
    Mouse(WM_LBUTTONUP, 20, 200);
    ASSERT_TRUE(mgr_.FindBox(3, &b));
    EXPECT_NEAR((b.right - b.left) * 400, 20.0, 1e-3);

    // Draw anew outside the box; a box narrower than 20 pixels is not kept.
    size_t before = changes_.size();
    Mouse(WM_LBUTTONDOWN, 300, 20);
    Mouse(WM_MOUSEMOVE, 310, 100);
    Mouse(WM_LBUTTONUP, 310, 100);
    EXPECT_EQ(changes_.size(), before);
    Mouse(WM_LBUTTONDOWN, 300, 20);
    Mouse(WM_MOUSEMOVE, 380, 100);
    Mouse(WM_LBUTTONUP, 380, 100);
    ASSERT_TRUE(mgr_.FindBox(3, &b));
    EXPECT_NEAR(b.left, 300 / 400.0, 1e-6);
    EXPECT_NEAR(b.right, 380 / 400.0, 1e-6);
    EXPECT_NEAR(b.bottom, 100 / 300.0, 1e-6);
}

TEST_F(TileFishEye, DragsAndTheWheelMoveAPtzView) {
    ASSERT_TRUE(mgr_.Open(port_, false, 3, VPLAY_FEC_CORRECT_PTZ));
    mgr_.SetViewId(4);
    ASSERT_TRUE(mgr_.Logic()->SetPtz(0.5f, 0.5f));
    float zoom = Param().zoom;

    // Moves of at most 4 pixels both ways leave the view alone.
    Mouse(WM_LBUTTONDOWN, 200, 150);
    Mouse(WM_MOUSEMOVE, 204, 146);
    EXPECT_FLOAT_EQ(Param().ptzX, 0.5f);
    EXPECT_TRUE(changes_.empty());
    // 40 pixels right is a tenth of the width.
    Mouse(WM_MOUSEMOVE, 244, 146);
    Mouse(WM_LBUTTONUP, 244, 146);
    EXPECT_NEAR(Param().ptzX, 0.6f, 1e-5);
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0].kind, 1);
    EXPECT_EQ(changes_[0].id, 4);
    EXPECT_NEAR(changes_[0].data[0], 0.6f, 1e-5);

    Mouse(WM_MOUSEWHEEL, 200, 150, 120);
    EXPECT_NEAR(Param().zoom, zoom + 0.05f, 1e-5);
    Mouse(WM_MOUSEWHEEL, 200, 150, -120);
    EXPECT_NEAR(Param().zoom, zoom, 1e-5);
    // With a selected box (the main tile) or outside the window the wheel does nothing.
    Mouse(WM_MOUSEWHEEL, 600, 150, 120);
    EXPECT_NEAR(Param().zoom, zoom, 1e-5);
    mgr_.SetBox({1, 0.1f, 0.2f, 0.1f, 0.2f});
    mgr_.SetSelBox(1);
    Mouse(WM_MOUSEWHEEL, 200, 150, 120);
    EXPECT_NEAR(Param().zoom, zoom, 1e-5);
}

TEST_F(TileFishEye, APanoramaDragTurnsTheView) {
    ASSERT_TRUE(mgr_.Open(port_, false, 3, VPLAY_FEC_CORRECT_PANORAMA));
    Mouse(WM_LBUTTONDOWN, 100, 150);
    Mouse(WM_MOUSEMOVE, 180, 150);  // a fifth of the width
    EXPECT_NEAR(Param().wideScanOffset, 0.2f, 1e-5);
    // A single drag step turns at most half the width.
    Mouse(WM_MOUSEMOVE, 0, 150);
    Mouse(WM_LBUTTONUP, 0, 150);
    EXPECT_NEAR(Param().wideScanOffset, -0.25f, 1e-5);
}

}  // namespace
