// The clipboard, common dialogs, the folder browser, ShellExecute and MessageBox: an
// in-process clipboard and a record of every call. On a screen the dialogs, the shell calls
// and the clipboard's pictures go to the person (desktop.h); in memory the tests' scripts
// answer.
#include "win32/shell.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop.h"
#include "internal.h"
#include "win32/gdi.h"
#include "win32/screen.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace {

using Guard = std::lock_guard<std::mutex>;

// The object behind an item ID list made here. Callers hold it through a cast pointer and the
// functions below cast it back to read the path. It comes from new and must be freed once, through
// ILFree or CoTaskMemFree.
struct ItemList {
    int unused = 0;
    std::string path;
};

// One mutex guards all of it. The script queues are used up from the front, one answer per call,
// while the call records grow until ResetScripts clears them.
struct Shell {
    std::mutex mu;
    // clipboard
    HWND clipOwner = nullptr;
    bool clipOpen = false;
    // The clipboard belongs to the thread that opened it, not to the owner window. The id stays
    // behind after closing, so it means something only while clipOpen is true.
    DWORD clipThread = 0;
    // One handle per format. A bitmap in here belongs to the clipboard, which deletes it when it
    // is replaced or emptied.
    std::map<UINT, HANDLE> clip;
    // scripts
    std::deque<win32::testing::FileDialogAnswer> fileAnswers;
    std::vector<win32::testing::FileDialogCall> fileCalls;
    std::deque<win32::testing::FolderAnswer> folderAnswers;
    std::vector<win32::testing::FolderCall> folderCalls;
    std::deque<int> shellResults;
    std::vector<win32::testing::ShellCall> shellCalls;
    std::deque<int> boxAnswers;
    std::vector<win32::testing::MessageBoxCall> boxCalls;
    std::string desktop;
};

Shell& Sh() {
    static Shell* s = new Shell;
    return *s;
}

// A null string is recorded as an empty one; building a std::string straight from null would be
// undefined.
std::string Str(LPCSTR s) {
    return s ? s : "";
}

// Only bitmaps are deleted; a handle of another format is just forgotten. The callers take the
// handle out of the map first and call this after releasing the mutex.
void FreeClipData(UINT format, HANDLE data) {
    if (format == CF_BITMAP && data) DeleteObject(data);
}

// The shared body of the open and save dialogs: it records the request, takes an answer from the
// person or from the script, then writes it back into the caller's structure. With no screen and
// no scripted answer the dialog counts as cancelled.
BOOL FileDialog(LPOPENFILENAMEA ofn, bool save) {
    if (!ofn || ofn->lStructSize < sizeof(OPENFILENAMEA)) return FALSE;
    win32::testing::FileDialogAnswer answer;
    bool onScreen = win32::screen::Attached();
    {
        // The lock ends before the on-screen dialog runs: a person may take minutes, and other
        // threads need this state meanwhile.
        Guard g(Sh().mu);
        win32::testing::FileDialogCall call{
            save,
            ofn->hwndOwner,
            {},
            ofn->nFilterIndex,
            ofn->lpstrFile ? std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)) : "",
            Str(ofn->lpstrInitialDir),
            ofn->Flags,
            ofn->nMaxFile};
        // The filter is a run of null-terminated strings closed by an empty one: "Text\0*.txt\0\0"
        // gives the two entries "Text" and "*.txt".
        for (const char* p = ofn->lpstrFilter; p && *p; p += strlen(p) + 1) call.filter.push_back(p);
        Sh().fileCalls.push_back(call);
        if (!onScreen) {
            if (Sh().fileAnswers.empty()) return FALSE;
            answer = Sh().fileAnswers.front();
            Sh().fileAnswers.pop_front();
        }
    }
    if (onScreen) answer = win32::detail::RunFileDialog(*ofn, save);
    // The buffer must also hold the terminator, so nMaxFile of 260 takes a path of at most 259
    // bytes. On this return the caller's structure is still untouched.
    if (!answer.ok || !ofn->lpstrFile || answer.path.size() + 1 > ofn->nMaxFile) return FALSE;
    memcpy(ofn->lpstrFile, answer.path.c_str(), answer.path.size() + 1);
    size_t slash = answer.path.find_last_of("\\/");
    size_t name = slash == std::string::npos ? 0 : slash + 1;
    // For "C:\docs\a.txt" the name starts at 8 and the extension at 10. A dot before the last
    // slash belongs to a folder, so "/a.b/file" gets 9, the position of the terminator.
    size_t dot = answer.path.find_last_of('.');
    ofn->nFileOffset = static_cast<WORD>(name);
    ofn->nFileExtension =
        static_cast<WORD>(dot == std::string::npos || dot < name ? answer.path.size() : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string title = answer.path.substr(name);
        // Unlike the full path, a title that is too long is cut to fit and the call still
        // succeeds.
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    if (answer.filterIndex > 0) ofn->nFilterIndex = static_cast<DWORD>(answer.filterIndex);
    return TRUE;
}

}  // namespace

// ---- Clipboard ----

BOOL OpenClipboard(HWND owner) {
    // The same thread may open again and name a new owner. Opens are not counted, so one
    // CloseClipboard ends them all.
    Guard g(Sh().mu);
    DWORD me = win32::CurrentThreadId();
    if (Sh().clipOpen && Sh().clipThread != me) return FALSE;
    Sh().clipOpen = true;
    Sh().clipThread = me;
    Sh().clipOwner = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    Guard g(Sh().mu);
    if (!Sh().clipOpen || Sh().clipThread != win32::CurrentThreadId()) return FALSE;
    Sh().clipOpen = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::map<UINT, HANDLE> old;
    {
        Guard g(Sh().mu);
        if (!Sh().clipOpen || Sh().clipThread != win32::CurrentThreadId()) return FALSE;
        old.swap(Sh().clip);
    }
    // The map was swapped out under the lock, so no other thread can still find these handles when
    // they are deleted.
    for (auto& [format, data] : old) FreeClipData(format, data);
    win32::detail::ReleaseXClipboard();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    HANDLE old = nullptr;
    {
        Guard g(Sh().mu);
        if (!Sh().clipOpen || Sh().clipThread != win32::CurrentThreadId()) return nullptr;
        if (format == CF_BITMAP && GetObjectType(data) != OBJ_BITMAP) return nullptr;
    }
    // On a screen a picture is for other programs too: failing to offer it fails the call.
    if (format == CF_BITMAP && win32::screen::Attached() &&
        !win32::detail::OfferPngOnXClipboard(win32::detail::BitmapToPng(static_cast<HBITMAP>(data))))
        return nullptr;
    {
        Guard g(Sh().mu);
        // The lock was dropped while the picture was encoded and offered, so whether this thread
        // still has the clipboard open is checked again.
        if (!Sh().clipOpen || Sh().clipThread != win32::CurrentThreadId()) return nullptr;
        auto it = Sh().clip.find(format);
        // Setting the same handle again must not delete it, so it does not count as a replaced
        // one.
        if (it != Sh().clip.end() && it->second != data) old = it->second;
        Sh().clip[format] = data;
    }
    FreeClipData(format, old);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    Guard g(Sh().mu);
    if (!Sh().clipOpen || Sh().clipThread != win32::CurrentThreadId()) return nullptr;
    auto it = Sh().clip.find(format);
    // The handle stays in the clipboard: a bitmap got here is deleted by a later EmptyClipboard or
    // by a different bitmap set in its place.
    return it == Sh().clip.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Guard g(Sh().mu);
    return Sh().clip.count(format) ? TRUE : FALSE;
}

// ---- Dialogs ----

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    return FileDialog(ofn, false);
}
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) {
    return FileDialog(ofn, true);
}

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
    if (!info) return nullptr;
    win32::testing::FolderAnswer answer;
    bool onScreen = win32::screen::Attached();
    {
        Guard g(Sh().mu);
        Sh().folderCalls.push_back({info->hwndOwner, Str(info->lpszTitle), info->ulFlags});
        if (!onScreen) {
            if (Sh().folderAnswers.empty()) return nullptr;
            answer = Sh().folderAnswers.front();
            Sh().folderAnswers.pop_front();
        }
    }
    if (onScreen) {
        std::string start;
        // The root serves as the starting folder of the on-screen dialog and is read as an
        // ItemList, so it must come from one of the functions here.
        if (info->pidlRoot) start = reinterpret_cast<const ItemList*>(info->pidlRoot)->path;
        if (start.empty()) {
            const char* home = getenv("HOME");
            start = home ? home : "/";
        }
        answer = win32::detail::RunFolderDialog(info->hwndOwner, Str(info->lpszTitle), start);
    }
    if (!answer.ok) return nullptr;
    if (info->pszDisplayName) {
        std::string path = answer.path;
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
        // "/home/me/docs/" has lost its last slash by now and gives "docs"; the root "/" keeps its
        // slash and gives an empty name.
        size_t slash = path.find_last_of("\\/");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        snprintf(info->pszDisplayName, MAX_PATH, "%s", name.c_str());
    }
    auto* list = new ItemList;
    list->path = answer.path;
    return reinterpret_cast<LPITEMIDLIST>(list);
}

LONG SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* out) {
    if (!out) return static_cast<LONG>(E_INVALIDARG);
    *out = nullptr;
    std::string path;
    {
        Guard g(Sh().mu);
        path = Sh().desktop;
    }
    if (path.empty()) {
        const char* home = getenv("HOME");
        path = home ? home : "/tmp";
    }
    // The three folders accepted here share one path: the one from SetDesktopFolder, else HOME,
    // else /tmp.
    if (folder != CSIDL_DESKTOP && folder != CSIDL_PERSONAL && folder != CSIDL_APPDATA)
        return static_cast<LONG>(E_FAIL);
    auto* list = new ItemList;
    list->path = path;
    *out = reinterpret_cast<LPITEMIDLIST>(list);
    return 0;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    if (!list || !path) return FALSE;
    const auto* item = reinterpret_cast<const ItemList*>(list);
    // MAX_PATH counts the terminator, so the longest path that fits has MAX_PATH - 1 bytes.
    if (item->path.size() >= MAX_PATH) return FALSE;
    memcpy(path, item->path.c_str(), item->path.size() + 1);
    return TRUE;
}

void ILFree(LPITEMIDLIST list) {
    delete reinterpret_cast<ItemList*>(list);
}

void CoTaskMemFree(LPVOID memory) {
    // The block is deleted as an ItemList so that its string is freed too; it must therefore be a
    // list made here, or null.
    delete static_cast<ItemList*>(memory);
}

// ---- Shell and message boxes ----

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
    {
        Guard g(Sh().mu);
        Sh().shellCalls.push_back({owner, Str(verb), Str(file), Str(parameters), Str(directory), show});
        if (!win32::screen::Attached()) {
            // Callers of ShellExecute read a result above 32 as success, so a call without a
            // scripted result succeeds.
            int result = 42;
            if (!Sh().shellResults.empty()) {
                result = Sh().shellResults.front();
                Sh().shellResults.pop_front();
            }
            return IntToHandle<HINSTANCE>(result);
        }
    }
    return IntToHandle<HINSTANCE>(
        win32::detail::OpenOnDesktop(Str(verb), Str(file), Str(parameters), Str(directory)));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    Guard g(Sh().mu);
    Sh().boxCalls.push_back({owner, Str(text), Str(caption), type});
    if (!Sh().boxAnswers.empty()) {
        int a = Sh().boxAnswers.front();
        Sh().boxAnswers.pop_front();
        return a;
    }
    // The low four bits of the type choose the buttons. A box with just OK gives IDOK, and any
    // other set, such as MB_YESNO, gives IDCANCEL.
    return (type & 0xF) == MB_OK ? IDOK : IDCANCEL;
}

// ---- Test hooks ----

namespace win32::testing {

void PushFileDialogAnswer(const FileDialogAnswer& answer) {
    Guard g(Sh().mu);
    Sh().fileAnswers.push_back(answer);
}
std::vector<FileDialogCall> FileDialogCalls() {
    Guard g(Sh().mu);
    return Sh().fileCalls;
}
void PushFolderAnswer(const FolderAnswer& answer) {
    Guard g(Sh().mu);
    Sh().folderAnswers.push_back(answer);
}
std::vector<FolderCall> FolderCalls() {
    Guard g(Sh().mu);
    return Sh().folderCalls;
}
void SetDesktopFolder(const std::string& path) {
    Guard g(Sh().mu);
    Sh().desktop = path;
}
void PushShellResult(int result) {
    Guard g(Sh().mu);
    Sh().shellResults.push_back(result);
}
std::vector<ShellCall> ShellCalls() {
    Guard g(Sh().mu);
    return Sh().shellCalls;
}
void PushMessageBoxAnswer(int answer) {
    Guard g(Sh().mu);
    Sh().boxAnswers.push_back(answer);
}
std::vector<MessageBoxCall> MessageBoxCalls() {
    Guard g(Sh().mu);
    return Sh().boxCalls;
}

void ResetScripts() {
    std::map<UINT, HANDLE> clip;
    {
        Guard g(Sh().mu);
        Shell& s = Sh();
        s.fileAnswers.clear();
        s.fileCalls.clear();
        s.folderAnswers.clear();
        s.folderCalls.clear();
        s.shellResults.clear();
        s.shellCalls.clear();
        s.boxAnswers.clear();
        s.boxCalls.clear();
        s.desktop.clear();
        // The handles leave the map under the lock and are deleted after it. clipThread needs no
        // reset because it is read only together with clipOpen.
        clip.swap(s.clip);
        s.clipOpen = false;
        s.clipOwner = nullptr;
    }
    for (auto& [format, data] : clip) FreeClipData(format, data);
    detail::ReleaseXClipboard();
    detail::ResetWindowScripts();
}

}  // namespace win32::testing
