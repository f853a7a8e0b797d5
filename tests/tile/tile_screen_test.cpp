// A tile on a real screen (Xvfb started by the test): saving an instant playback goes through
// the save dialog a person fills in with the X server's keyboard.
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tile_fixture.h"
#include "win32/screen.h"
#include "xserver.h"

namespace tiletest {
namespace {

class TileOnScreen : public TileTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << x_.error();
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
        TileTest::SetUp();
        folder_ = std::string(::testing::TempDir()) + "tile-screen-" + std::to_string(getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        wt::SetModalStartHook(nullptr);
        if (hands_.joinable()) hands_.join();
        TileTest::TearDown();
        win32::screen::Detach();
        std::filesystem::remove_all(folder_);
    }
    xserver::Xvfb x_;
    std::string folder_;
    std::thread hands_;
};

TEST_F(TileOnScreen, SavingAnInstantPlaybackWritesTheFileThePersonTyped) {
    std::string settings = ModuleFolder::DefaultSettings();
    settings.insert(settings.find("[Test]\n") + 7, "InstTime=3\n");
    ModuleFolder::Instance().WriteSettings(settings);
    StartAndPlay();
    auto until = std::chrono::steady_clock::now() + 3s;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    ASSERT_TRUE(ClickButton(TBTN_INSTANT_PLAYBACK));
    ASSERT_TRUE(tile_->Logic().IsInstantPlayback());

    // The person: the dialog offers the camera's name; they type a path of their own over it
    // and press Enter.
    HWND dialog = nullptr;
    wt::SetModalStartHook([&](HWND modal) {
        if (dialog) {  // an error box after the dialog: a failure, closed so the test goes on
            ADD_FAILURE() << "unexpected modal box";
            if (IDirectUI* surface = vt::FindSurface(modal)) vt::Click(surface, "BTNClose");
            return;
        }
        dialog = modal;
        hands_ = std::thread([this, modal] {
            uint32_t xid = x_.WaitForWindow([modal] { return win32::screen::XWindowOf(modal); });
            if (!xid) return;
            win32::screen::WaitPresented();
            x_.Xdotool({"windowfocus", "--sync", std::to_string(xid)});
            x_.Xdotool({"type", "--delay", "5", folder_ + "/gate evening"});
            std::this_thread::sleep_for(300ms);
            x_.Xdotool({"key", "Return"});
        });
    });
    tile_->OnToolBtn(TBTN_REPLAY_SAVE, 0);
    ASSERT_NE(dialog, nullptr) << "no dialog was shown";
    ASSERT_FALSE(wt::FileDialogCalls().empty());
    EXPECT_EQ(wt::FileDialogCalls().back().initialFile, "Lobby");

    const std::string target = folder_ + "/gate evening.mp4";
    std::vector<Business> saved;
    for (const Business& b : owner_.BusinessMsgs())
        if (b.code == BUSINES_MSG_PB_SAVED) saved.push_back(b);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].text, target);
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_GT(std::filesystem::file_size(target), 0u);
    EXPECT_FALSE(IsWindow(dialog));
}

}  // namespace
}  // namespace tiletest
