/*
 * Runs the file calls against a scratch folder and checks both the result and the last-error code,
 * since callers tell failures apart by that code. Paths go in with backslashes through
 * folder.windows(), while folder.write() and folder.read() set up and inspect the same files by
 * another route. The last-error value is shared by the calls on a thread, so it is read right
 * after the call it belongs to. The disk-space test also installs a replacement source and removes
 * it again.
 */
#include "win32/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"
#include "win32/error.h"
#include "win32/sync.h"

TEST(Win32Files, FoldersAndAttributes) {
    ScratchFolder folder;
    std::string sub = folder.windows("a");
    EXPECT_EQ(GetFileAttributesA(sub.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The parent x does not exist, which is reported as a missing path, not as a missing file.
    EXPECT_FALSE(CreateDirectoryA(folder.windows("x\\y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA(sub.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);

    folder.write("a/f.txt", "x");
    std::string file = sub + "\\f.txt";
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    // Only the hidden bit was set, yet a regular file still reports the archive bit beside it.
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(_access(file.c_str(), 0), 0);
    EXPECT_FALSE(DeleteFileA(sub.c_str()));  // a folder is not a file
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    EXPECT_EQ(_access(file.c_str(), 0), -1);
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Succeeds because the only file inside was deleted above; a folder must be empty to be
    // removed.
    EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
}

TEST(Win32Files, CopyAndMoveRespectExistingTargets) {
    ScratchFolder folder;
    folder.write("src.bin", "source bytes");
    folder.write("old.bin", "old");
    std::string src = folder.windows("src.bin"), old = folder.windows("old.bin");
    // The last argument TRUE means fail if the target exists. The old content is read back to show
    // that the refusal came before anything was written.
    EXPECT_FALSE(CopyFileA(src.c_str(), old.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(folder.read("old.bin"), "old");
    EXPECT_TRUE(CopyFileA(src.c_str(), old.c_str(), FALSE));
    EXPECT_EQ(folder.read("old.bin"), "source bytes");
    EXPECT_FALSE(CopyFileA(folder.windows("none").c_str(), old.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A copy onto the file itself, under another spelling of its path, leaves it whole.
    std::string same = folder.windows("old.bin");
    // Swaps the last separator for a slash, so the two strings differ while naming one file.
    // Comparing the names as text would miss this, and opening the target for writing would empty
    // the source.
    same.replace(same.rfind('\\'), 1, "/");
    EXPECT_FALSE(CopyFileA(old.c_str(), same.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(folder.read("old.bin"), "source bytes");

    // A move has no overwrite flag and refuses an existing target, with a different code from the
    // copy's ERROR_FILE_EXISTS.
    EXPECT_FALSE(MoveFileA(src.c_str(), old.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    std::string moved = folder.windows("moved.bin");
    EXPECT_TRUE(MoveFileA(src.c_str(), moved.c_str()));
    EXPECT_EQ(folder.read("moved.bin"), "source bytes");
    EXPECT_EQ(_access(src.c_str(), 0), -1);
}

TEST(Win32Files, CreateWriteReadAndSize) {
    ScratchFolder folder;
    std::string path = folder.windows("data.bin");
    // OPEN_EXISTING does not create the file, and failure is INVALID_HANDLE_VALUE, not null.
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    // The size is asked for while the handle is still open for writing, so the ten bytes must
    // already count.
    EXPECT_EQ(GetFileSize(file, nullptr), 10u);
    EXPECT_TRUE(CloseHandle(file));
    // Closing the same handle twice must fail with an error and not disturb anything else.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Here the last error is set although the call succeeded; it is how a caller learns that
    // OPEN_ALWAYS found a file.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // opened, not created
    CloseHandle(file);
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

    file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[16] = {0};
    DWORD got = 0;
    // Asks for 16 bytes from a file of 10. A short read at the end is a success, and got holds the
    // true count.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    CloseHandle(file);
    EXPECT_EQ(folder.read("data.bin"), "0123456789");
}

TEST(Win32Files, DiskSpaceFromTheFileSystemOrATestSource) {
    ULARGE_INTEGER caller{}, total{}, free{};
    EXPECT_TRUE(GetDiskFreeSpaceExA("\\tmp", &caller, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // The caller's share can be smaller than the free space, for example under a quota or a
    // reserve, but not larger.
    EXPECT_LE(caller.QuadPart, free.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExA("\\no\\such\\folder", &caller, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // The source receives the native form of the path: C:\Record arrives as /Record. The three
    // values differ, so swapped output arguments would show up.
    win32::SetDiskSpaceSource([](const char* folder, uint64_t* c, uint64_t* t, uint64_t* f) {
        if (std::string(folder) != "/Record") return false;
        *c = 1;
        *t = 3;
        *f = 2;
        return true;
    });
    EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\Record", &caller, &total, &free));
    EXPECT_EQ(caller.QuadPart, 1u);
    EXPECT_EQ(total.QuadPart, 3u);
    EXPECT_EQ(free.QuadPart, 2u);
    // The source is process-wide, so leaving it installed would affect later tests.
    win32::SetDiskSpaceSource(nullptr);
}

TEST(Win32Files, FindListsMatchingEntriesSortedWithDotEntries) {
    ScratchFolder folder;
    // The files are created out of name order, so the sorted lists below cannot come from creation
    // order.
    folder.write("b_1.jpg", "12345");
    folder.write("a_1.jpg", "1");
    folder.write("noext", "");
    CreateDirectoryA(folder.windows("sub").c_str(), nullptr);

    // Walks one pattern to its end and returns the names in the order found; a pattern without a
    // match gives an empty list. The first entry comes from FindFirstFileA itself, hence the
    // do-while loop.
    auto list = [&](const std::string& pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data{};
        HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            names.push_back(data.cFileName);
            if (names.back() == "b_1.jpg") {
                EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
                EXPECT_EQ(data.nFileSizeLow, 5u);
            }
            if (names.back() == "sub") {
                EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
            }
        } while (FindNextFileA(find, &data));
        // Must be read before FindClose, which could change the last error. It separates a normal
        // end from a failure.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(find));
        return names;
    };
    // By the Windows rule *.* matches names without a dot too, so noext and sub are listed.
    EXPECT_EQ(list(folder.windows() + "\\*.*"),
              (std::vector<std::string>{".", "..", "a_1.jpg", "b_1.jpg", "noext", "sub"}));
    EXPECT_EQ(list(folder.windows() + "\\*.jpg"), (std::vector<std::string>{"a_1.jpg", "b_1.jpg"}));
    EXPECT_EQ(list(folder.windows() + "\\?_1.*"), (std::vector<std::string>{"a_1.jpg", "b_1.jpg"}));

    WIN32_FIND_DATAA data{};
    // An existing folder without a match and a missing folder give different codes.
    EXPECT_EQ(FindFirstFileA((folder.windows() + "\\*.mp4").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA((folder.windows() + "\\none\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}
