// Windows of two processes: a window of a peer process placed inside a window of the test is
// part of the test window's picture, with the peer's pop-ups over it, and takes clicks and
// typed text there.
#include "win32/display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>

#include "win32/gdi.h"
#include "win32/messages.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace wt = win32::testing;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0),
                   kBlue = RGB(0, 0, 255), kYellow = RGB(255, 255, 0), kMagenta = RGB(255, 0, 255);

LRESULT CALLBACK WhiteProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rect;
        GetClientRect(hwnd, &rect);
        FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// The peer process (display_peer beside this program), its window inside `parent`.
class Peer {
  public:
    explicit Peer(HWND parent) {
        std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "win32_display_peer").string();
        std::string handle = std::to_string(HandleToInt(parent));
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(to[0], 0);
            dup2(from[1], 1);
            execl(program.c_str(), program.c_str(), handle.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(to[0]);
        close(from[1]);
        input_ = to[1];
        output_ = from[0];
        char line[64] = {};
        size_t used = 0;
        pollfd pfd{output_, POLLIN, 0};
        while (used < sizeof line - 1 && poll(&pfd, 1, 10000) > 0) {
            if (read(output_, line + used, 1) != 1 || line[used] == '\n') break;
            used++;
        }
        if (sscanf(line, "READY %d", &child_) != 1) child_ = 0;
    }
    // Ends the peer as it ends itself (its standard input closed), within 5 s.
    ~Peer() {
        if (input_ >= 0) close(input_);
        input_ = -1;
        for (int i = 0; i < 100 && pid_ > 0; i++) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                pid_ = -1;
            else
                usleep(50000);
        }
        Kill();
    }
    // Kills the peer before closing its input, so it has no chance to end by itself.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
        input_ = output_ = -1;
    }
    DWORD pid() const { return static_cast<DWORD>(pid_); }
    HWND window() const { return IntToHandle<HWND>(child_); }

  private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    int child_ = 0;
};

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &WhiteProc;
        wc.lpszClassName = "DisplayTestPage";
        RegisterClassExA(&wc);
        page_ = CreateWindowExA(0, "DisplayTestPage", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
    }
    void TearDown() override { wt::DestroyThreadWindows(); }

    // Renders until the point shows `colour` (the peer paints on its own time), at most 5 s.
    COLORREF WaitFor(int x, int y, COLORREF colour) {
        COLORREF seen = CLR_INVALID;
        for (int i = 0; i < 100 && seen != colour; i++) {
            if (i) usleep(50000);
            seen = wt::RenderWindow(page_).At(x, y);
        }
        return seen;
    }
    HWND page_ = nullptr;
};

TEST_F(DisplayTest, APeerWindowInsideShowsAtItsPlaceWithItsPopupsAndTakesClicks) {
    Peer peer(page_);
    ASSERT_NE(peer.window(), nullptr) << "the peer did not start";
    EXPECT_FALSE(IsWindow(peer.window())) << "handles of two processes must differ";
    EXPECT_EQ(wt::RenderWindow(page_).At(30, 40), kWhite) << "not embedded yet: the page's own picture";
    ASSERT_TRUE(win32::EmbedWindowOfProcess(page_, peer.pid(), peer.window()));

    EXPECT_EQ(WaitFor(30, 40, kRed), kRed);
    wt::Picture picture = wt::RenderWindow(page_);
    struct Point {
        int x, y;
        COLORREF colour;
        const char* what;
    } const points[] = {
        {5, 5, kWhite, "the page"},
        {10, 20, kRed, "the window's corner"},
        {59, 59, kRed, "its far corner"},
        {60, 40, kWhite, "right of it"},
        {165, 75, kGreen, "the peer's pop-up"},
        {195, 95, kWhite, "the page beside the pop-up"},
    };
    for (const Point& p : points) EXPECT_EQ(picture.At(p.x, p.y), p.colour) << p.what;

    EXPECT_TRUE(win32::ClickEmbeddedWindow(page_, 30, 40));
    EXPECT_EQ(WaitFor(30, 40, kBlue), kBlue) << "the click reached the peer's window";
    EXPECT_FALSE(win32::ClickEmbeddedWindow(page_, 5, 5)) << "no window of the peer there";
    EXPECT_TRUE(win32::TypeIntoEmbeddedWindow(page_, "y"));
    EXPECT_EQ(WaitFor(30, 40, kYellow), kYellow) << "typed text reached the peer's focus window";
    // A click on the pop-up gives it the keyboard, though the peer's focus stays where it was.
    EXPECT_TRUE(win32::ClickEmbeddedWindow(page_, 165, 75));
    EXPECT_EQ(WaitFor(165, 75, kBlue), kBlue);
    EXPECT_TRUE(win32::TypeIntoEmbeddedWindow(page_, "y"));
    EXPECT_EQ(WaitFor(165, 75, kYellow), kYellow) << "typed text follows the click";
    EXPECT_TRUE(win32::MoveOverEmbeddedWindow(page_, 160, 70));
}

// A wait for a change of what the peer shows ends when the peer draws (the click that makes it
// draw is answered while the wait is pending), and a picture taken after it shows the drawing.
TEST_F(DisplayTest, AWaitForAChangeOfThePeerEndsWhenItDrawsAndThePictureThenShowsIt) {
    EXPECT_EQ(win32::WaitForEmbeddedChange(page_, 0, 0), 0u) << "nothing embedded";
    Peer peer(page_);
    ASSERT_NE(peer.window(), nullptr);
    ASSERT_TRUE(win32::EmbedWindowOfProcess(page_, peer.pid(), peer.window()));
    ASSERT_EQ(WaitFor(30, 40, kRed), kRed);
    uint64_t seen = win32::WaitForEmbeddedChange(page_, 0, 5000);
    ASSERT_GT(seen, 0u) << "a first wait answers at once";
    EXPECT_EQ(win32::WaitForEmbeddedChange(page_, seen, 100), seen) << "nothing changed meanwhile";

    auto waiting =
        std::async(std::launch::async, [&] { return win32::WaitForEmbeddedChange(page_, seen, 5000); });
    ASSERT_TRUE(win32::ClickEmbeddedWindow(page_, 30, 40));
    const uint64_t changed = waiting.get();
    EXPECT_GT(changed, seen);
    // The click may show as more than one change (the activation, then the drawing): each
    // wait ends at the next one, and the drawing is in the picture after the last.
    seen = changed;
    COLORREF colour = wt::RenderWindow(page_).At(30, 40);
    for (int i = 0; i < 10 && colour != kBlue; i++) {
        const uint64_t next = win32::WaitForEmbeddedChange(page_, seen, 5000);
        ASSERT_GT(next, seen) << "the peer's drawing never came";
        seen = next;
        colour = wt::RenderWindow(page_).At(30, 40);
    }
    EXPECT_EQ(colour, kBlue);
}

TEST_F(DisplayTest, AnEndedPeerOrAnEndedEmbeddingLeavesThePagesOwnPicture) {
    Peer peer(page_);
    ASSERT_NE(peer.window(), nullptr);
    ASSERT_TRUE(win32::EmbedWindowOfProcess(page_, peer.pid(), peer.window()));
    ASSERT_EQ(WaitFor(30, 40, kRed), kRed);

    ASSERT_TRUE(win32::EmbedWindowOfProcess(page_, 0, nullptr));
    EXPECT_EQ(wt::RenderWindow(page_).At(30, 40), kWhite);
    EXPECT_FALSE(win32::ClickEmbeddedWindow(page_, 30, 40));

    ASSERT_TRUE(win32::EmbedWindowOfProcess(page_, peer.pid(), peer.window()));
    peer.Kill();
    EXPECT_EQ(wt::RenderWindow(page_).At(30, 40), kWhite);
    EXPECT_FALSE(win32::ClickEmbeddedWindow(page_, 30, 40));
    EXPECT_FALSE(win32::TypeIntoEmbeddedWindow(page_, "y"));
    EXPECT_FALSE(win32::EmbedWindowOfProcess(nullptr, peer.pid(), peer.window())) << "stale parent";
}

// The display sockets live in the user's runtime folder, however deep it is; the socket of a
// peer that was killed goes away with the next request to it or with the next peer's start.
class DeepDisplayTest : public DisplayTest {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/displaytest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        std::string runtime = base_;
        while (runtime.size() < 300) {
            runtime += "/" + std::string(std::min<size_t>(120, 300 - runtime.size() - 1), 'd');
            ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        }
        const char* old = getenv("XDG_RUNTIME_DIR");
        if (old) old_runtime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        sockets_ = runtime + "/win32-display/";
        DisplayTest::SetUp();
    }
    void TearDown() override {
        DisplayTest::TearDown();
        if (old_runtime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    bool HasSocket(DWORD pid) { return std::filesystem::exists(sockets_ + std::to_string(pid)); }

    std::string base_, old_runtime_, sockets_;
};

TEST_F(DeepDisplayTest, PeersServeFromADeepFolderAndTheSocketsOfKilledPeersGo) {
    {
        Peer peer(page_);
        ASSERT_NE(peer.window(), nullptr) << "the peer did not start";
        ASSERT_TRUE(win32::EmbedWindowOfProcess(page_, peer.pid(), peer.window()));
        EXPECT_EQ(WaitFor(30, 40, kRed), kRed);
        EXPECT_TRUE(win32::ClickEmbeddedWindow(page_, 30, 40));
        EXPECT_EQ(WaitFor(30, 40, kBlue), kBlue);
        const DWORD pid = peer.pid();
        ASSERT_TRUE(HasSocket(pid));
        peer.Kill();
        EXPECT_TRUE(HasSocket(pid)) << "a killed process cannot remove its socket";
        EXPECT_EQ(wt::RenderWindow(page_).At(30, 40), kWhite);
        EXPECT_FALSE(HasSocket(pid)) << "the asker removes the socket nobody listens on";
    }
    Peer killed(page_);
    ASSERT_NE(killed.window(), nullptr);
    const DWORD killed_pid = killed.pid();
    killed.Kill();
    ASSERT_TRUE(HasSocket(killed_pid));
    Peer next(page_);
    ASSERT_NE(next.window(), nullptr);
    EXPECT_FALSE(HasSocket(killed_pid)) << "the next process that serves removes the killed one's socket";
    EXPECT_TRUE(HasSocket(next.pid()));
}

}  // namespace
