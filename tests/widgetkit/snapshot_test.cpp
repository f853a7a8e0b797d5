// The snapshot list: adding within the limits, the limit text, saving (one, ticked ones),
// the tick boxes, the clipboard, and which files clearing deletes; on a real screen, the
// copied picture pasted by another program.
#include <cairo.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "polyglot/polyglot.h"
#include "widgetkit/SnapShotCtrl.h"
#include "win32/files.h"
#include "win32/gdi.h"
#include "win32/screen.h"
#include "win32/shell.h"
#include "xserver.h"

namespace vt = velum::test;
namespace wt = win32::testing;

namespace {

class Snapshot : public wkt::KitTest {
  protected:
    void SetUp() override {
        wkt::KitTest::SetUp();
        char pattern[] = "/tmp/widgetkit_snap_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        mkdir((dir_ + "/keep").c_str(), 0700);
        list_.Create(Owner(), WS_POPUP);
        // Information boxes opened by the list are recorded and confirmed.
        wt::SetModalStartHook([this](HWND box) {
            boxes_.push_back(wkt::View(box, "STADescription").text);
            wkt::ClickCtrl(box, IsWindowVisible(box) && wkt::View(box, "BTNConfirmClose").shown
                                    ? "BTNConfirmClose"
                                    : "BTNConfirm");
        });
    }
    void TearDown() override {
        list_.DestroyWindow();
        std::string cmd = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        wkt::KitTest::TearDown();
    }
    // A PNG picture of w x h in the capture folder.
    std::string Picture(const std::string& name, int w = 8, int h = 6) {
        std::string path = dir_ + "/" + name;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
        cairo_paint(cr);
        cairo_destroy(cr);
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
        return path;
    }
    IDUIControlBase* List() { return wkt::Ctrl(Wnd(), "LVWPic"); }
    // The list's window, known once an add has brought it to the front.
    HWND Wnd() {
        HWND front = GetForegroundWindow();
        if (!hwnd_ && front && wkt::ClassOf(front) == "CSnapshotWnd") hwnd_ = front;
        return hwnd_;
    }
    long Count() { return static_cast<long>(vt::Inspect(List()).items.size()); }
    void ClickItem(long index, const char* child) {
        vt::ClickListItem(List(), index, child);
        wt::PumpUntilIdle();
    }
    void Click(const char* caption) {
        wkt::ClickCtrl(Wnd(), caption);
        wt::PumpUntilIdle();
    }
    static bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

    std::string dir_;
    CSnapShotCtrl list_;
    HWND hwnd_ = nullptr;
    std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(Snapshot, AddingListsExistingPicturesAndShowsTheWindow) {
    list_.AddSnapItem((dir_ + "/missing.png").c_str());
    list_.AddSnapItem(nullptr);
    EXPECT_EQ(Wnd(), nullptr);  // nothing shown

    std::string a = Picture("a.png");
    list_.AddSnapItem((a + "|extra").c_str());
    ASSERT_NE(Wnd(), nullptr);
    EXPECT_TRUE(IsWindowVisible(Wnd()));
    EXPECT_FALSE(wkt::View(Wnd(), "BTNPrint").visible);
    ASSERT_EQ(Count(), 1);
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(List(), 0, "StcTitle")).text, "a");
}

TEST_F(Snapshot, CheckCountStopsAt100PicturesAndAt100MiB) {
    std::string small = Picture("p.png");
    for (int i = 0; i < 99; ++i) list_.AddSnapItem(small.c_str());
    EXPECT_TRUE(list_.CheckCount(nullptr, 0));
    list_.AddSnapItem(small.c_str());
    EXPECT_FALSE(list_.CheckCount(nullptr, 0));
    list_.AddSnapItem(small.c_str());  // refused silently
    EXPECT_EQ(Count(), 100);
    list_.ClearItem();
    EXPECT_FALSE(Exists(small));

    // A picture file of 100 MiB less one byte, then one byte more.
    std::string big = Picture("big.png");
    ASSERT_EQ(truncate(big.c_str(), 104857599), 0);
    list_.AddSnapItem(big.c_str());
    EXPECT_TRUE(list_.CheckCount(nullptr, 0));
    std::string tiny = Picture("tiny.png");
    list_.AddSnapItem(tiny.c_str());
    EXPECT_FALSE(list_.CheckCount(nullptr, 0));
}

TEST_F(Snapshot, TheLimitTextIsCutAndTakesNumbersOnly) {
    Polyglot_SetText("LAN_SNAP_MAX_LIMIT", "At most %d pictures of %d MB");
    char buffer[64];
    EXPECT_TRUE(list_.CheckCount(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "At most 100 pictures of 100 MB");
    std::memset(buffer, 'z', sizeof buffer);
    list_.CheckCount(buffer, 10);
    EXPECT_STREQ(buffer, "At most ");  // size - 2 characters
    std::memset(buffer, 'z', sizeof buffer);
    list_.CheckCount(buffer, 1);
    EXPECT_EQ(buffer[0], 'z');                                    // nothing written
    Polyglot_SetText("LAN_SNAP_MAX_LIMIT", "%s and %d%% of %x");  // a translation with other conversions
    list_.CheckCount(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "%s and 100% of %x");
}

TEST_F(Snapshot, ClearingDeletesCapturesButNeverAFileTheUserSaved) {
    std::string a = Picture("a.png"), b = Picture("b.png"), c = Picture("c.png"), d = Picture("d.png");
    std::string e = Picture("e.png"), f = Picture("f.png");
    for (const std::string& p : {a, b, c, d, e, f}) list_.AddSnapItem(p.c_str());
    ASSERT_EQ(Count(), 6);

    // a: saved into another folder.
    wt::PushFileDialogAnswer({true, dir_ + "/keep/a.png", 0});
    ClickItem(0, "BTNSave");
    // b: saved onto itself, spelled with other slashes.
    std::string bSelf = b;
    bSelf.replace(bSelf.rfind('/'), 1, "\\");
    wt::PushFileDialogAnswer({true, bSelf, 0});
    ClickItem(1, "BTNSave");
    // c: saved onto itself in other letter case (another file here; the test keeps both).
    std::string cUpper = dir_ + "/C.PNG";
    wt::PushFileDialogAnswer({true, cUpper, 0});
    ClickItem(2, "BTNSave");
    // d: saved by the user under the path of e, another listed picture.
    wt::PushFileDialogAnswer({true, e, 0});
    ClickItem(3, "BTNSave");
    // f: saved onto itself, and later into another folder as well.
    wt::PushFileDialogAnswer({true, f, 0});
    ClickItem(5, "BTNSave");
    wt::PushFileDialogAnswer({true, dir_ + "/keep/f.png", 0});
    ClickItem(5, "BTNSave");
    EXPECT_TRUE(boxes_.empty());

    list_.ClearItem();
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(Exists(a));
    EXPECT_TRUE(Exists(dir_ + "/keep/a.png"));
    EXPECT_TRUE(Exists(b));
    EXPECT_TRUE(Exists(c));
    EXPECT_FALSE(Exists(d));
    EXPECT_TRUE(Exists(e));  // holds the copy the user saved there
    EXPECT_TRUE(Exists(f));
    EXPECT_TRUE(Exists(dir_ + "/keep/f.png"));

    // The close button clears too, and hides the window.
    std::string g = Picture("g.png");
    list_.AddSnapItem(g.c_str());
    Click("BTNCloseDlg");
    EXPECT_FALSE(Exists(g));
    EXPECT_FALSE(IsWindowVisible(Wnd()));
}

TEST_F(Snapshot, SavingTheTickedPictures) {
    std::string a = Picture("a.png"), b = Picture("b.png");
    list_.AddSnapItem(a.c_str());
    list_.AddSnapItem(b.c_str());
    Polyglot_SetText("LAN_SAVEFOLDER_LIMIT", "At most %d characters");

    Click("BTNSave");  // nothing ticked
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Select the pictures to save."}));
    EXPECT_TRUE(wt::FolderCalls().empty());

    ClickItem(1, "CHKItem");
    boxes_.clear();
    wt::PushFolderAnswer({false, ""});  // cancelled: silent
    Click("BTNSave");
    wt::PushFolderAnswer({true, "/" + std::string(128, 'x')});
    Click("BTNSave");
    wt::PushFolderAnswer({true, dir_ + "/keep"});
    Click("BTNSave");
    EXPECT_EQ(boxes_, (std::vector<std::string>{"At most 128 characters", "Saved."}));
    EXPECT_TRUE(Exists(dir_ + "/keep/b.png"));
    EXPECT_FALSE(Exists(dir_ + "/keep/a.png"));

    boxes_.clear();
    wt::PushFolderAnswer({true, dir_ + "/no/such/folder"});
    Click("BTNSave");
    EXPECT_EQ(boxes_, (std::vector<std::string>{"The pictures could not be saved."}));
}

TEST_F(Snapshot, TickBoxesAndTheAllBox) {
    for (const char* name : {"a.png", "b.png", "c.png"}) list_.AddSnapItem(Picture(name).c_str());
    auto all = [&] { return wkt::View(Wnd(), "CHKAll").check; };
    ClickItem(0, "CHKItem");
    ClickItem(1, "CHKItem");
    EXPECT_EQ(all(), 0);
    EXPECT_EQ(vt::Inspect(vt::FindItemControl(List(), 0, "CHKItem")).check, 1);
    ClickItem(2, "CHKItem");
    EXPECT_EQ(all(), 1);
    ClickItem(1, "CHKItem");  // unticked again
    EXPECT_EQ(all(), 0);

    Click("CHKAll");  // ticks every item
    for (long i = 0; i < 3; ++i) EXPECT_EQ(vt::Inspect(vt::FindItemControl(List(), i, "CHKItem")).check, 1);
    Click("CHKAll");
    for (long i = 0; i < 3; ++i) EXPECT_EQ(vt::Inspect(vt::FindItemControl(List(), i, "CHKItem")).check, 0);

    ClickItem(0, "BTNPrint");  // does nothing
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Snapshot, CopyPutsThePictureOnTheClipboard) {
    list_.AddSnapItem(Picture("a.png", 12, 7).c_str());
    ClickItem(0, "BTNCopy");
    EXPECT_TRUE(boxes_.empty());
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    ASSERT_TRUE(OpenClipboard(Owner()));
    HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    BITMAP info{};
    ASSERT_NE(GetObjectA(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 12);
    EXPECT_EQ(info.bmHeight, 7);
    CloseClipboard();

    // A picture that disappeared cannot be copied.
    std::remove((dir_ + "/a.png").c_str());
    ClickItem(0, "BTNCopy");
    EXPECT_EQ(boxes_, (std::vector<std::string>{"The picture could not be copied to the clipboard."}));
}

namespace {

// The list on a real screen (Xvfb started by the test), used with the X server's pointer.
class SnapshotOnScreen : public Snapshot {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << x_.error();
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
        Snapshot::SetUp();
    }
    void TearDown() override {
        Snapshot::TearDown();
        win32::screen::Detach();
    }
    // Points at an item's button through the server and clicks it.
    void ClickOnScreen(long index, const char* child) {
        ASSERT_TRUE(win32::screen::WaitPresented());
        IDUIControlBase* button = vt::FindItemControl(List(), index, child);
        ASSERT_NE(button, nullptr) << child;
        // The item's buttons show whether or not the pointer is on the item.
        ASSERT_TRUE(vt::Inspect(button).shown) << child;
        RECT r = vt::Inspect(button).rect;
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(Wnd(), &p);
        ASSERT_TRUE(x_.Xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}));
        ASSERT_TRUE(x_.Xdotool({"click", "1"}));
    }
    // Another program's paste: what xclip gets from the server's CLIPBOARD for `target`.
    std::string Paste(const std::string& target) {
        std::string out;
        std::thread paste([&] {
            std::string line =
                "DISPLAY=" + x_.name() + " timeout 10 xclip -selection clipboard -t " + target + " -o";
            if (FILE* pipe = popen(line.c_str(), "r")) {
                char buffer[65536];
                size_t n;
                while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
                pclose(pipe);
            }
        });
        paste.join();
        return out;
    }
    xserver::Xvfb x_;
};

TEST_F(SnapshotOnScreen, SavingOnePictureWritesItWhereThePersonTyped) {
    list_.AddSnapItem(Picture("a.png", 12, 7).c_str());
    // The person: in the save dialog, a path of their own over the name offered, then Enter.
    std::thread hands;
    wt::SetModalStartHook([&](HWND dialog) {
        wt::SetModalStartHook(nullptr);
        hands = std::thread([this, dialog] {
            uint32_t xid = x_.WaitForWindow([dialog] { return win32::screen::XWindowOf(dialog); });
            if (!xid) return;
            win32::screen::WaitPresented();
            x_.Xdotool({"windowfocus", "--sync", std::to_string(xid)});
            x_.Xdotool({"type", "--delay", "5", dir_ + "/keep/kept"});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            x_.Xdotool({"key", "Return"});
        });
    });
    ClickOnScreen(0, "BTNSave");
    bool saved = wt::PumpUntil([&] { return Exists(dir_ + "/keep/kept.png"); }, 15000);
    if (hands.joinable()) hands.join();
    EXPECT_TRUE(saved) << "the type's extension is added to the name typed";
    EXPECT_TRUE(Exists(dir_ + "/a.png"));
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(SnapshotOnScreen, ACopiedPictureIsPastedByAnotherProgram) {
    list_.AddSnapItem(Picture("a.png", 12, 7).c_str());
    ClickOnScreen(0, "BTNCopy");
    ASSERT_TRUE(wt::PumpUntil([] { return IsClipboardFormatAvailable(CF_BITMAP) != FALSE; }, 5000));
    EXPECT_TRUE(boxes_.empty());
    EXPECT_NE(Paste("TARGETS").find("image/png"), std::string::npos);
    std::string png = Paste("image/png");
    std::string pasted = dir_ + "/pasted.png";
    FILE* file = std::fopen(pasted.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
    cairo_surface_t* picture = cairo_image_surface_create_from_png(pasted.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << png.size() << " bytes pasted";
    EXPECT_EQ(cairo_image_surface_get_width(picture), 12);
    EXPECT_EQ(cairo_image_surface_get_height(picture), 7);
    cairo_surface_flush(picture);
    // The list's picture is 0.2, 0.6, 0.9.
    uint32_t pixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture));
    EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 51, 2);
    EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 153, 2);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 230, 2);
    cairo_surface_destroy(picture);
}

}  // namespace
