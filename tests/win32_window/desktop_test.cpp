// The shell calls on a real screen (Xvfb started by each test), as a person meets them: the
// save and open dialogs filled in through the X server's keyboard and pointer, files and
// folders handed to the desktop's handler through xdg-open, and a copied picture pasted by
// another program from the X clipboard.
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_handler.h"
#include "win32/gdi.h"
#include "win32/paths.h"
#include "win32/screen.h"
#include "win32/shell.h"
#include "win32/testing.h"
#include "win32/window.h"
#include "xserver.h"

namespace wt = win32::testing;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) chmod(path.c_str(), 0755);
}

// What the server shows of an X window, as a PNG file; false when nothing is shown.
bool ServerPng(const xserver::Xvfb& x, uint32_t xid, int width, int height, const std::string& path) {
    std::vector<uint32_t> pixels = x.Read(xid, 0, 0, width, height);
    if (pixels.empty()) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; y++)
        std::memcpy(data + y * stride, &pixels[static_cast<size_t>(y) * width], width * 4);
    cairo_surface_mark_dirty(s);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Waits (bounded) for `done`, pumping the calling thread's messages.
bool Eventually(const std::function<bool()>& done, DWORD ms = 15000) {
    return wt::PumpUntil(done, ms);
}

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(x_.ok()) << x_.error();
        ASSERT_TRUE(win32::screen::Attach(x_.name().c_str()));
        char pattern[] = "/tmp/desktop_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        wt::SetModalStartHook(nullptr);
        if (driver_.joinable()) driver_.join();
        wt::DestroyThreadWindows();
        wt::ResetScripts();
        win32::screen::Detach();
        for (auto& [name, value] : savedEnv_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void SetEnv(const std::string& name, const char* value) {
        if (!savedEnv_.count(name)) {
            const char* old = getenv(name.c_str());
            savedEnv_[name] = {old != nullptr, old ? old : ""};
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

    // Runs a command line with this test's X server as DISPLAY; its output.
    std::string Run(const std::string& command) {
        std::string line = "DISPLAY=" + x_.name() + " timeout 10 " + command;
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe) return {};
        std::string out;
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
        return out;
    }

    // When the next modal dialog starts, a person's hands on the X server: `steps` runs on a
    // thread of its own with the dialog's X window, once the server shows it.
    void WhenDialogShows(std::function<void(const std::string& xid)> steps) {
        wt::SetModalStartHook([this, steps](HWND dialog) {
            dialog_ = dialog;
            driver_ = std::thread([this, dialog, steps] {
                uint32_t xid = x_.WaitForWindow([dialog] { return win32::screen::XWindowOf(dialog); });
                if (!xid) return;
                win32::screen::WaitPresented();
                // The window manager's part: the new dialog gets the keyboard.
                x_.Xdotool({"windowfocus", "--sync", std::to_string(xid)});
                steps(std::to_string(xid));
            });
        });
    }
    void Type(const std::string& text) { x_.Xdotool({"type", "--delay", "5", text}); }
    void Key(const std::string& key) { x_.Xdotool({"key", key}); }
    // A pause for the dialog's thread to take in what was typed before it looks.
    static void Later() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

    xserver::Xvfb x_{1280, 900};
    std::string dir_;
    std::thread driver_;
    HWND dialog_ = nullptr;
    std::map<std::string, std::pair<bool, std::string>> savedEnv_;
};

struct SaveRecord {
    char file[260] = "Lobby";
    char title[64] = "";
    OPENFILENAMEA ofn{};
    explicit SaveRecord(const std::string& folder, const char* filter = "mp4 Files(*.mp4)\0*.mp4\0") {
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = filter;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = sizeof title;
        ofn.lpstrInitialDir = initialDir.assign(folder).c_str();
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    }
    std::string initialDir;
};

TEST_F(DesktopTest, SaveDialogTakesTheFolderAndTheNameAPersonTypes) {
    fs::create_directories(dir_ + "/clips");
    Write(dir_ + "/clips/older.mp4", "x");
    Write(dir_ + "/notes.txt", "x");
    SaveRecord record(dir_);
    record.ofn.lpstrDefExt = "mp4";
    std::string shot = ::testing::TempDir() + "save_dialog_on_screen.png";
    WhenDialogShows([&](const std::string& xid) {
        // Into the folder by its name, then the new name over the one offered.
        Type("clips");
        Key("Return");
        Later();
        win32::screen::WaitPresented();
        Type("saved");
        Later();
        win32::screen::WaitPresented();
        ServerPng(x_, static_cast<uint32_t>(std::stoul(xid)), 620, 452, shot);
        Key("Return");
    });
    ASSERT_TRUE(GetSaveFileNameA(&record.ofn));
    EXPECT_STREQ(record.file, (dir_ + "/clips/saved.mp4").c_str());
    EXPECT_STREQ(record.title, "saved.mp4");
    EXPECT_EQ(record.ofn.nFilterIndex, 1u);
    EXPECT_EQ(record.ofn.nFileOffset, dir_.size() + 7);
    EXPECT_FALSE(IsWindow(dialog_));
}

TEST_F(DesktopTest, SaveDialogAsksBeforeReplacingAndEscapeCancels) {
    Write(dir_ + "/older.mp4", "kept");
    struct Case {
        const char* what;
        std::vector<std::string> keys;  // typed, or a key name after '!'
        BOOL chosen;
    };
    const Case cases[] = {
        {"replace confirmed", {"older.mp4", "!Return", "!Return"}, TRUE},
        {"replace declined, then cancelled", {"older.mp4", "!Return", "!Escape", "!Escape"}, FALSE},
        {"declined, then another name", {"older.mp4", "!Return", "!Escape", "newer", "!Return"}, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveRecord record(dir_);
        WhenDialogShows([&](const std::string&) {
            for (const std::string& k : c.keys) {
                if (k[0] == '!')
                    Key(k.substr(1));
                else
                    Type(k);
                Later();
            }
        });
        EXPECT_EQ(GetSaveFileNameA(&record.ofn), c.chosen);
        driver_.join();
        if (c.chosen && std::string(c.what).find("another") != std::string::npos)
            EXPECT_STREQ(record.file, (dir_ + "/newer").c_str()) << "no default extension asked for";
        else if (c.chosen)
            EXPECT_STREQ(record.file, (dir_ + "/older.mp4").c_str());
        else
            EXPECT_STREQ(record.file, "Lobby") << "a cancel leaves the record";
        EXPECT_EQ(ReadAll(dir_ + "/older.mp4"), "kept");
    }
}

TEST_F(DesktopTest, OpenDialogFollowsThePointerAndRefusesAMissingFile) {
    fs::create_directories(dir_ + "/shots");
    Write(dir_ + "/shots/a.jpg", "a");
    Write(dir_ + "/shots/b.jpg", "b");
    Write(dir_ + "/shots/c.bmp", "c");
    char file[260] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "JPEG\0*.jpg;*.jpeg\0All\0*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = dir_.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST;
    std::string shot = ::testing::TempDir() + "open_dialog_on_screen.png";
    WhenDialogShows([&](const std::string& xid) {
        // A name that is not there is refused and the dialog stays.
        Type("missing.jpg");
        Key("Return");
        Later();
        // Double-click the folder (the list's first row), then click the second file and Open.
        x_.Xdotool({"mousemove", "--window", xid, "60", "64"});
        x_.Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        Later();
        x_.Xdotool({"mousemove", "--window", xid, "60", "88"});
        x_.Xdotool({"click", "1"});
        Later();
        win32::screen::WaitPresented();
        ServerPng(x_, static_cast<uint32_t>(std::stoul(xid)), 620, 452, shot);
        x_.Xdotool({"mousemove", "--window", xid, "450", "428"});
        x_.Xdotool({"click", "1"});
    });
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_STREQ(file, (dir_ + "/shots/b.jpg").c_str());
    EXPECT_EQ(ofn.nFilterIndex, 1u);
    EXPECT_FALSE(wt::FileDialogCalls().back().save);
}

TEST_F(DesktopTest, FolderBrowserOpensFoldersAndChoosesTheOneShown) {
    fs::create_directories(dir_ + "/records/2026");
    Write(dir_ + "/a file.txt", "x");
    SetEnv("HOME", dir_.c_str());
    struct Case {
        std::vector<std::string> keys;
        const char* chosen;  // below the home folder; null: cancelled
    };
    const Case cases[] = {
        {{"Down", "Return", "Tab", "Tab", "Return"}, "/records"},  // into the first folder, then OK
        {{"Down", "Return", "Down", "Tab", "Tab", "Return"}, "/records/2026"},  // the one marked
        {{"Down", "Escape"}, nullptr},
    };
    for (const Case& c : cases) {
        char display[MAX_PATH] = "";
        BROWSEINFOA info{};
        info.pszDisplayName = display;
        info.lpszTitle = "Where the pictures go";
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        WhenDialogShows([&](const std::string& xid) {
            for (size_t i = 0; i < c.keys.size(); i++) {
                if (i + 1 == c.keys.size() && c.chosen) {  // what the person sees before choosing
                    win32::screen::WaitPresented();
                    ServerPng(x_, static_cast<uint32_t>(std::stoul(xid)), 620, 452,
                              ::testing::TempDir() + "folder_dialog_on_screen.png");
                }
                Key(c.keys[i]);
                Later();
            }
        });
        LPITEMIDLIST list = SHBrowseForFolderA(&info);
        driver_.join();
        if (!c.chosen) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr) << c.chosen;
        char path[MAX_PATH] = "";
        ASSERT_TRUE(SHGetPathFromIDListA(list, path));
        EXPECT_STREQ(path, (dir_ + c.chosen).c_str());
        EXPECT_STREQ(display, fs::path(c.chosen).filename().c_str());
        ILFree(list);
    }
    EXPECT_EQ(wt::FolderCalls().back().title, "Where the pictures go");
}

// Opening through a desktop of the test's own (xserver::DesktopHandler).
class OpenTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        desktop_ = std::make_unique<xserver::DesktopHandler>(
            dir_, std::vector<std::string>{"inode/directory", "text/plain", "text/x-shellscript"});
        SetEnv("DISPLAY", nullptr);  // the desktop is the one of the X server the windows are on
    }
    void TearDown() override {
        desktop_.reset();
        DesktopTest::TearDown();
    }
    std::vector<std::string> Got(size_t count) { return desktop_->Received(count); }
    std::unique_ptr<xserver::DesktopHandler> desktop_;
};

TEST_F(OpenTest, FilesAndFoldersReachTheDesktopsHandlerAsOneArgumentEach) {
    fs::create_directories(dir_ + "/Snap Shot");
    std::string picture = dir_ + "/Snap Shot/cam 1; $(touch x).txt";
    Write(picture, "text");
    const std::string folder = dir_ + "/Snap Shot";
    const std::string marked = folder + "/run me.txt";  // a document with the executable mark
    Write(marked, "#!/bin/sh\ntouch '" + dir_ + "/ran'\n", true);
    struct Case {
        const char *what, *verb;
        std::string file, parameters;
        std::string expected;  // the handler's argument
    };
    const Case cases[] = {
        {"a folder", "open", folder, "", folder},
        {"a file, named with '\\'", nullptr, win32::ToWindowsPath(picture), "", picture},
        {"the file browser selecting a file", "open", "explorer.exe",
         " /select, \"" + win32::ToWindowsPath(picture) + "\"", folder},
        {"the file browser on a folder", "open", "explorer.exe", "\"" + win32::ToWindowsPath(dir_) + "\"",
         dir_},
        {"a document marked executable", "open", marked, "", marked},
    };
    // All at once (the desktop takes its time over each); the handler's lines in any order.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HINSTANCE result =
            ShellExecuteA(nullptr, c.verb, c.file.c_str(),
                          c.parameters.empty() ? nullptr : c.parameters.c_str(), nullptr, SW_SHOWNORMAL);
        EXPECT_GT(HandleToInt(result), 32);
        expected.push_back(c.expected);
    }
    std::vector<std::string> got = Got(expected.size());
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(fs::exists(dir_ + "/Snap Shot/x")) << "the name went through a shell";
    EXPECT_FALSE(fs::exists(dir_ + "/ran")) << "a document was run";
    EXPECT_EQ(wt::ShellCalls().size(), std::size(cases)) << "calls are still recorded";
}

TEST_F(OpenTest, WhatCannotBeOpenedReportsFailure) {
    Write(dir_ + "/note.txt", "text");
    struct Case {
        const char *what, *verb;
        std::string file, parameters;
        int expected;
    };
    const Case cases[] = {
        {"a missing file", "open", dir_ + "/gone.txt", "", SE_ERR_FNF},
        {"the file browser selecting a missing folder's file", "open", "explorer.exe",
         "/select,\"" + dir_ + "/gone/a.txt\"", SE_ERR_FNF},
        {"a verb the desktop has not", "print", dir_ + "/note.txt", "", SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HandleToInt(
                      ShellExecuteA(nullptr, c.verb, c.file.c_str(), c.parameters.c_str(), nullptr, SW_SHOW)),
                  c.expected);
    }
    // No xdg-open to be found.
    fs::create_directories(dir_ + "/empty");
    SetEnv("PATH", (dir_ + "/empty").c_str());
    EXPECT_EQ(
        HandleToInt(ShellExecuteA(nullptr, "open", (dir_ + "/note.txt").c_str(), nullptr, nullptr, SW_SHOW)),
        SE_ERR_NOASSOC);
    EXPECT_TRUE(desktop_->Received(1, 300).empty());
}

TEST_F(OpenTest, AProgramFileIsStartedInTheFolderGiven) {
    std::string program = dir_ + "/viewer";
    // (A script's own name reaches it as $0; the command line is the kernel tests' part.)
    std::string log = dir_ + "/started.txt";
    Write(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$PWD\" >> '" + log + "'\n", true);
    HINSTANCE result =
        ShellExecuteA(nullptr, "open", win32::ToWindowsPath(program + ".exe").c_str(), "\"/data/a b.jpg\"",
                      win32::ToWindowsPath(dir_ + "/home").c_str(), SW_SHOWNORMAL);
    EXPECT_GT(HandleToInt(result), 32);
    const std::string expected = program + "\n" + dir_ + "/home\n";
    Eventually([&] { return ReadAll(log) == expected; });
    EXPECT_EQ(ReadAll(log), expected);
}

// Copies a picture of 64 x 40, red on its left half and blue on its right, as a program does.
void CopyTwoColourPicture() {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 64, 40);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT left{0, 0, 32, 40}, right{32, 0, 64, 40};
    HBRUSH red = CreateSolidBrush(RGB(220, 20, 20)), blue = CreateSolidBrush(RGB(20, 20, 220));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(red);
    DeleteObject(blue);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_EQ(SetClipboardData(CF_BITMAP, bitmap), bitmap);
    ASSERT_TRUE(CloseClipboard());
}

// Another program asks the X server for the clipboard: what it gets, and whether it ended well.
TEST_F(DesktopTest, ACopiedPictureIsPastedByAnotherProgramFromTheXClipboard) {
    ASSERT_NO_FATAL_FAILURE(CopyTwoColourPicture());
    std::string targets = Run("xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_NE(targets.find("TARGETS"), std::string::npos) << targets;
    std::string pasted = dir_ + "/pasted.png";
    Run("xclip -selection clipboard -t image/png -o > '" + pasted + "'");
    cairo_surface_t* png = cairo_image_surface_create_from_png(pasted.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << ReadAll(pasted).size() << " bytes";
    EXPECT_EQ(cairo_image_surface_get_width(png), 64);
    EXPECT_EQ(cairo_image_surface_get_height(png), 40);
    cairo_surface_flush(png);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(png));
    EXPECT_EQ(row[5] & 0xFFFFFF, 0xDC1414u);
    EXPECT_EQ(row[60] & 0xFFFFFF, 0x1414DCu);
    cairo_surface_destroy(png);

    // Another program copies (and serves one paste): the picture is no longer offered from here.
    const uint32_t ours = x_.SelectionOwner("CLIPBOARD");
    ASSERT_NE(ours, 0u);
    {
        xserver::Program copier(x_, {"xclip", "-selection", "clipboard", "-i", "-loops", "1", "-quiet"},
                                "other");
        ASSERT_TRUE(copier.started()) << copier.error();
        ASSERT_NE(x_.WaitForSelectionOwner("CLIPBOARD", ours), 0u) << "xclip did not take the clipboard";
        EXPECT_EQ(Run("xclip -selection clipboard -t TARGETS -o").find("image/png"), std::string::npos);
        EXPECT_EQ(Run("xclip -selection clipboard -o"), "other");
        EXPECT_EQ(copier.Wait(10000), 0) << "xclip served no paste";
    }
    // Ours again after a new copy.
    HBITMAP again = CreateCompatibleBitmap(nullptr, 8, 8);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    ASSERT_EQ(SetClipboardData(CF_BITMAP, again), again);
    CloseClipboard();
    EXPECT_NE(Run("xclip -selection clipboard -t TARGETS -o").find("image/png"), std::string::npos);
}

// Only the server tells the owner that another program took the clipboard: the same notice
// sent by a client takes nothing away.
TEST_F(DesktopTest, ASelectionClearSentByAnotherClientLeavesThePictureOffered) {
    ASSERT_NO_FATAL_FAILURE(CopyTwoColourPicture());
    const uint32_t ours = x_.SelectionOwner("CLIPBOARD");
    ASSERT_NE(ours, 0u);
    ASSERT_TRUE(x_.SendSelectionClear(ours, "CLIPBOARD"));
    std::string targets = Run("xclip -selection clipboard -t TARGETS -o");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    EXPECT_EQ(x_.SelectionOwner("CLIPBOARD"), ours);
}

}  // namespace
