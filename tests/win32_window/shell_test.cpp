// Clipboard, common dialogs, folder browser, ShellExecute and MessageBox scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "recorder.h"

using rec::WindowTest;
namespace wt = win32::testing;

namespace {

// The dialog structure holds raw pointers into this object's own buffers, so an instance must stay
// where it was built: a copy would still write its answer into the original.
struct SaveDialog {
    char file[32] = "initial.jpg";
    char title[16] = "";
    OPENFILENAMEA ofn{};
    SaveDialog() {
        ofn.lStructSize = sizeof ofn;
        // Descriptions and patterns alternate, each ended by a NUL. The literal's own terminator
        // supplies the second NUL that closes the list.
        ofn.lpstrFilter = "JPEG\0*.jpg\0BMP\0*.bmp\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = sizeof title;
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    }
};

}  // namespace

TEST_F(WindowTest, FileDialogsAreRecordedAndAnsweredFromTheScript) {
    struct Case {
        wt::FileDialogAnswer answer;
        bool pushed;
        BOOL result;
        const char* file;
        const char* title;
        DWORD filterIndex;
    };
    // In the first row the title is the path's last component. The last row is accepted by the
    // script, yet its path has 41 characters and the buffer holds 32 with the NUL, so the call
    // must fail and leave file, title and filter index as they were.
    const Case cases[] = {
        {{true, "C:\\pics\\shot.bmp", 2}, true, TRUE, "C:\\pics\\shot.bmp", "shot.bmp", 2},
        {{false, "", 0}, true, FALSE, "initial.jpg", "", 1},
        {{}, false, FALSE, "initial.jpg", "", 1},  // nothing scripted: cancelled
        {{true, "C:\\a\\very\\long\\path\\that\\does\\not\\fit.jpg", 0}, true, FALSE, "initial.jpg", "", 1},
    };
    for (const Case& c : cases) {
        // The check for exactly one recorded call relies on this reset, because the loop opens one
        // dialog per row.
        wt::ResetScripts();
        if (c.pushed) wt::PushFileDialogAnswer(c.answer);
        SaveDialog d;
        EXPECT_EQ(GetSaveFileNameA(&d.ofn), c.result) << c.file;
        EXPECT_STREQ(d.file, c.file);
        EXPECT_STREQ(d.title, c.title);
        EXPECT_EQ(d.ofn.nFilterIndex, c.filterIndex);
        auto calls = wt::FileDialogCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].save);
        EXPECT_EQ(calls[0].filter, (std::vector<std::string>{"JPEG", "*.jpg", "BMP", "*.bmp"}));
        // In the first row the buffer already holds the answer by now, so the record must have
        // copied the initial name before the answer was written.
        EXPECT_EQ(calls[0].initialFile, "initial.jpg");
        EXPECT_EQ(calls[0].flags,
                  static_cast<DWORD>(OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY));
    }
    SaveDialog ok;
    wt::PushFileDialogAnswer({true, "C:\\x\\y.jpg", 0});
    EXPECT_TRUE(GetOpenFileNameA(&ok.ofn));
    // Both offsets count from the start of the path: in C:\x\y.jpg the name begins at index 5 (y)
    // and the extension at index 7 (j, just after the dot).
    EXPECT_EQ(ok.ofn.nFileOffset, 5);
    EXPECT_EQ(ok.ofn.nFileExtension, 7);
    EXPECT_FALSE(wt::FileDialogCalls().back().save);
}

TEST_F(WindowTest, FolderBrowserAndDesktopFolder) {
    char display[MAX_PATH] = "";
    BROWSEINFOA bi{};
    bi.pszDisplayName = display;
    bi.lpszTitle = "Pick";
    bi.ulFlags = 0x41;
    // With no answer scripted the browser acts as cancelled, but the call is still recorded. That
    // is why two calls are expected later and the checked one has index 1.
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
    wt::PushFolderAnswer({true, "/data/records/"});
    LPITEMIDLIST list = SHBrowseForFolderA(&bi);
    ASSERT_TRUE(list);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListA(list, path));
    EXPECT_STREQ(path, "/data/records/");
    // The display name is the last folder of the path, found even though the answer ends with a
    // slash.
    EXPECT_STREQ(display, "records");
    // The returned item list belongs to the caller and has to be freed here.
    CoTaskMemFree(list);
    ASSERT_EQ(wt::FolderCalls().size(), 2u);
    EXPECT_EQ(wt::FolderCalls()[1].title, "Pick");
    wt::SetDesktopFolder("/home/desk");
    LPITEMIDLIST desk = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desk), 0);
    SHGetPathFromIDListA(desk, path);
    EXPECT_STREQ(path, "/home/desk");
    ILFree(desk);
}

TEST_F(WindowTest, ShellExecuteAndMessageBoxAreRecordedAndScripted) {
    // ShellExecute packs a number into its handle result, where values above 32 mean success.
    // Unscripted calls give 42; the scripted 2 is in the error range.
    EXPECT_EQ(HandleToInt(ShellExecuteA(nullptr, "open", "http://127.0.0.1/", nullptr, nullptr, SW_SHOW)),
              42);
    wt::PushShellResult(2);
    EXPECT_EQ(HandleToInt(ShellExecuteA(nullptr, "open", "missing.exe", "-x", "C:\\", SW_HIDE)), 2);
    auto calls = wt::ShellCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].file, "missing.exe");
    EXPECT_EQ(calls[1].parameters, "-x");
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK), IDOK);
    // Without a script a yes/no box gives IDCANCEL, which is neither of its buttons, so a caller
    // gets no accidental yes.
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO), IDCANCEL);
    wt::PushMessageBoxAnswer(IDYES);
    EXPECT_EQ(MessageBoxA(nullptr, "sure?", "c", MB_YESNO), IDYES);
    EXPECT_EQ(wt::MessageBoxCalls().back().text, "sure?");
}

TEST_F(WindowTest, ClipboardOwnsTheBitmapItIsGiven) {
    // Counted before the bitmap exists. The test never deletes the bitmap itself, so an equal
    // count at the end shows that the clipboard did.
    int before = wt::GdiObjectCount();
    HWND w = rec::Make("w");
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, 4, 3);
    // A refused call takes no ownership, so the same bitmap can be offered again below.
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bmp), nullptr) << "the clipboard must be open";
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(CF_BITMAP, reinterpret_cast<HANDLE>(0x1234)), nullptr) << "not a bitmap";
    // Success hands the bitmap to the clipboard; from here on the test must not delete it.
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bmp), bmp);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
    ASSERT_TRUE(OpenClipboard(nullptr));
    BITMAP bm;
    ASSERT_TRUE(GetObjectA(GetClipboardData(CF_BITMAP), sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 4);
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(wt::GdiObjectCount(), before) << "emptying frees the bitmap";
}
