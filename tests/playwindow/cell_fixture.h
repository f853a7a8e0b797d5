// A play cell on a host window, with an owner that records what the cell reports.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "PlayWindowUnit/CommonToolbar.h"
#include "PlayWindowUnit/PlayWindowUnit.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/WindowToolBar.h"
#include "velum/velum_test.h"
#include "win32/testing.h"

namespace wt = win32::testing;
namespace vt = velum::test;

// Test-only helpers: each test file gets its own copy.
namespace {

// Puts a play cell inside a plain host window on the scripted window system and records what the
// cell reports to its owner. SetUp makes the host before the cell, connects the owner's two
// callbacks and empties the message queue, so a test starts with nothing pending. A test then acts
// on the cell, pumps messages and reads the events and clicks that were stored. TearDown deletes
// the cell before its host and checks that the shared skin was closed with it.
class HostWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "PlayCellTestHost"; }
};

struct Event {
    unsigned msg;
    int wParam;
    int lParam;
};

struct Owner {
    std::vector<Event> events;
    std::vector<std::pair<int, int>> clicks;
    static int OnMsg(unsigned msg, int wParam, int lParam, void* user) {
        static_cast<Owner*>(user)->events.push_back({msg, wParam, lParam});
        return 0;
    }
    static int OnBtn(void* owner, int id, int value) {
        static_cast<Owner*>(owner)->clicks.emplace_back(id, value);
        return 0;
    }
    int Count(unsigned msg) const {
        int n = 0;
        for (const Event& e : events) n += e.msg == msg;
        return n;
    }
    // Searches from the newest event back. The pointer goes into the vector, so the next recorded
    // event may make it invalid.
    const Event* Last(unsigned msg) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->msg == msg) return &*it;
        return nullptr;
    }
};

[[maybe_unused]] int PackedX(int lParam) {
    // The cast to short brings the sign back: 0xFFFD reads as -3, not 65533.
    return static_cast<short>(lParam & 0xFFFF);
}
[[maybe_unused]] int PackedY(int lParam) {
    return static_cast<short>((lParam >> 16) & 0xFFFF);
}

class CellTest : public ::testing::Test {
  protected:
    // Passed on to the cell's Create; a derived fixture can override it.
    virtual bool WithPlayback() const { return false; }
    void SetUp() override {
        wt::ResetScripts();
        // The host sits at (100, 100), so a point in the cell has screen coordinates 100 higher on
        // both axes.
        host_.Create(nullptr, "wall", WS_POPUP | WS_VISIBLE, 0, 100, 100, 900, 600);
        ASSERT_NE(host_.GetHWND(), nullptr);
        unit_ = new CPlayWindowUnit;
        ASSERT_TRUE(unit_->Create(host_.GetHWND(), true, WithPlayback()));
        unit_->MoveWindow(0, 0, 400, 300, TRUE);
        unit_->SetMsgCallBack(&Owner::OnMsg, &owner_);
        unit_->SetBtnCallBack(&owner_, &Owner::OnBtn);
        wt::PumpUntilIdle();
    }
    void TearDown() override {
        delete unit_;
        host_.DestroyWindow();
        wt::PumpUntilIdle();
        wt::ResetScripts();
        vt::SetMenuScript(nullptr);
        EXPECT_EQ(SharedCellSkin::Instance().GetSkin(), nullptr);  // the last unit closed it
    }
    // Plays with the toolbar always shown.
    void Play(std::vector<int> ids) {
        unit_->SetToolBarShowMode(1);
        unit_->SetToolBarBtns(ids);
        unit_->SetPlayState(true, false);
        wt::PumpUntilIdle();
    }
    // Null until the first play has made the toolbar.
    CCommonToolbar* Toolbar() const { return unit_->ToolBar() ? unit_->ToolBar()->CommonToolbar() : nullptr; }
    HWND Video() const { return unit_->GetPlayHWND(); }

    // Declared before the windows, so it is destroyed after them.
    wt::VirtualClock clock_;
    HostWnd host_;
    CPlayWindowUnit* unit_ = nullptr;
    Owner owner_;
};

}  // namespace
