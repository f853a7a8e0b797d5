/*
 * Shows captured picture files as a list of thumbnails that the user can save, copy to the
 * clipboard or discard. Adding a picture stores its path in a map under a number that is also put
 * on the list row, and each later action on a row goes from that number back to the path. The
 * listed files are treated as temporary: clearing the list, which closing the window also does,
 * deletes them from disk unless the same file was the target of a save. CSnapShotCtrl checks that
 * a file exists, passes it on and brings the window to the front.
 */
#include "widgetkit/SnapShotCtrl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "plainwin/wndbase.h"
#include "skin.h"
#include "widgetkit/InfoCtrl.h"
#include "widgetkit/WidgetKit.h"
#include "win32/atlimage.h"
#include "win32/files.h"
#include "win32/gdi.h"
#include "win32/gdiplus.h"
#include "win32/shell.h"

using widgetkit::LanText;
using widgetkit::Select;

namespace {
const size_t kMaxPictures = 100;
const unsigned int kMaxBytes = 104857600;  // 100 MiB
// Longest target folder accepted, in the units that GetWideLength counts.
const int kMaxFolderUnits = 128;

// A path written with '\' and in lower case, for comparing saved copies with listed files.
std::string Normalised(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
        // Bytes above 0x7F are negative where char is signed, and tolower is undefined for those,
        // hence the cast to unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return path;
}

// Folders have attributes too, so a directory of that name also counts as existing.
bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

IDUIControlBase* FindIn(IDUIControlBase* container, const char* caption) {
    return SkinFindChild(container, caption);
}
}  // namespace

class CSnapshotWnd : public CWndBase {
  public:
    LPCSTR GetWindowClassName() const override { return "CSnapshotWnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND) override {
        if (m_pSkin) m_pSkin->CloseSkin();
        m_pSkin = nullptr;
        m_pDirectUI = nullptr;
        // HandleMessage takes a null list or check box as the sign that the controls are gone, and
        // then ignores skin messages.
        m_pList = nullptr;
        m_pChkAll = nullptr;
    }

    void Add(const std::string& path, const std::string& title);
    bool CheckCount(char* buffer, int size);
    void Clear();

  private:
    void Load();
    // Gives null when there is no list, so callers test the result before using it.
    IDUIListCtrl* List() { return DUICast<IDUIListCtrl>(Select(m_pList)); }
    long ItemCount();
    IDUIListItem* Item(long index);
    IDUIControlBase* Container(IDUIListItem* item);
    const std::string* PathOf(IDUIListItem* item);
    bool IsTicked(long index);
    void UpdateCheckAll();
    void OnItemClick(const DUILVNotifyInfo& info);
    void SaveChecked();
    void SaveOne(IDUIListItem* item);
    bool CopyToClipboard(const std::string& path);
    void Box(INFO_DIALOG_TYPE type, const std::string& text) { InfoCtrlShow(GetHWND(), type, text); }

    bool m_bLoaded = false;
    IDUIRes* m_pSkin = nullptr;
    IDirectUI* m_pDirectUI = nullptr;
    IDUIControlBase* m_pList = nullptr;
    IDUIControlBase* m_pChkAll = nullptr;
    IDUIControlBase* m_pBtnClose = nullptr;
    IDUIControlBase* m_pBtnCloseDlg = nullptr;
    IDUIControlBase* m_pBtnSave = nullptr;
    IDUIControlBase* m_pBtnPrint = nullptr;
    IDUIImageBase* m_pPressImage = nullptr;
    // The key is the row's index at the time it was added. Clear empties the rows and this map
    // together, so numbering starts again at 0.
    std::map<int, std::string> m_pictures;
    // Every copy the user saved of each picture (not only the last), so that clearing keeps
    // whatever file a save made, whichever picture it came from.
    std::map<std::string, std::vector<std::string>> m_savedCopies;
    // Bytes of the pictures whose thumbnails were made; Clear sets it back to 0.
    unsigned int m_totalSize = 0;
};

void CSnapshotWnd::Load() {
    if (m_bLoaded) {
        CenterWindow();
        return;
    }
    m_pSkin = widgetkit::OpenModuleSkin("skin\\public\\Snapshot\\Snapshot.dui",
                                        "skin\\public\\Snapshot\\Snapshot.skn");
    if (m_pSkin) m_pDirectUI = SkinCreateDirectUI(m_pSkin, "DUISnapshot", GetHWND());
    if (!m_pDirectUI) return;
    m_pList = SkinFindControl(true, m_pDirectUI, "LVWPic");
    m_pChkAll = SkinFindControl(true, m_pDirectUI, "CHKAll");
    m_pPressImage =
        static_cast<IDUIImageBase*>(SkinGetResObject(true, m_pSkin, DUI_RESTYPE_IMAGE, "item_press", 0));
    m_pBtnClose = SkinFindControl(true, m_pDirectUI, "BTNClose");
    m_pBtnCloseDlg = SkinFindControl(true, m_pDirectUI, "BTNCloseDlg");
    m_pBtnSave = SkinFindControl(true, m_pDirectUI, "BTNSave");
    m_pBtnPrint = SkinFindControl(true, m_pDirectUI, "BTNPrint");
    if (m_pBtnPrint) SkinSetVisible(m_pBtnPrint, false);
    m_pDirectUI->AddHostMessage(WM_MOUSEMOVE);
    // Set only once the controls have been looked up, so a load that failed earlier is not taken
    // as done.
    m_bLoaded = true;
    CenterWindow();
}

long CSnapshotWnd::ItemCount() {
    IDUIListCtrl* list = List();
    long count = 0;
    if (list) list->GetItemCount(&count);
    return count;
}

IDUIListItem* CSnapshotWnd::Item(long index) {
    IDUIListCtrl* list = List();
    IDUIListItem* item = nullptr;
    if (list) list->GetItem(index, &item);
    return item;
}

// The row's container is reached through its handle. The check box, picture, title and buttons of
// a row are all looked up inside it by caption.
IDUIControlBase* CSnapshotWnd::Container(IDUIListItem* item) {
    long handle = 0;
    if (!item || FAILED(item->GetHandle(&handle))) return nullptr;
    return GetCtrlBase(handle);
}

// Points into m_pictures, so the result is good only until Clear runs; copy the string to keep it
// longer. Null means the row has no known picture.
const std::string* CSnapshotWnd::PathOf(IDUIListItem* item) {
    // No key is negative, so a row whose data was left at -1 is simply not found.
    LONG_PTR data = -1;
    if (!item || FAILED(item->GetData(&data))) return nullptr;
    auto it = m_pictures.find(static_cast<int>(data));
    return it == m_pictures.end() ? nullptr : &it->second;
}

bool CSnapshotWnd::IsTicked(long index) {
    IDUIControlBase* box = FindIn(Container(Item(index)), "CHKItem");
    return box && SkinGetCheck(box) == 1;
}

// Registers the path before it tries to read the picture. A file that cannot be decoded therefore
// keeps its row and is still deleted by Clear.
void CSnapshotWnd::Add(const std::string& path, const std::string& title) {
    IDUIListCtrl* list = List();
    // The limits are tested before the new file is counted, so the last one may go over: at 99 MiB
    // a 5 MiB picture is accepted, and the next one is refused.
    if (!list || m_pictures.size() >= kMaxPictures || m_totalSize >= kMaxBytes) return;
    // The count before insertion is the new row's index, so the third picture gets key 2.
    long key = ItemCount();
    m_pictures[static_cast<int>(key)] = path;
    BSTR text = widgetkit::ToBstr(title);
    Select(m_pList);
    list->InsertItem(key, text, key, VARIANT_TRUE);
    SysFreeString(text);
    IDUIListItem* item = Item(key);
    if (!item) return;
    // This is the link that PathOf follows from a row to its file.
    item->SetData(key);
    IDUIControlBase* container = Container(item);
    if (!container) return;

    // GDI+ must be running before any of the Gdip calls below.
    widgetkit::EnsureGdiplus();
    // The GDI+ functions take wide paths only.
    std::wstring wide = AnsiToWide(path.c_str());
    Gdiplus::GpBitmap* picture = nullptr;
    if (GdipCreateBitmapFromFile(wide.c_str(), &picture) != Gdiplus::Ok || !picture) return;
    HBITMAP thumbnail = nullptr;
    if (GdipCreateHBITMAPFromBitmap(picture, &thumbnail, 0xFF000000) == Gdiplus::Ok && thumbnail) {
        if (IDUIControlBase* pic = FindIn(container, "StcPic")) Select(pic)->SetBitmap(thumbnail);
        // The handle belongs to this method and is deleted whether or not the row has a picture
        // control.
        DeleteObject(thumbnail);
        if (IDUIControlBase* name = FindIn(container, "StcTitle")) {
            SkinSetText(name, title);
            SkinSetText2(name, title);
        }
        // Reached only when the thumbnail was made, so an unreadable file takes up one of the 100
        // places but no bytes.
        m_totalSize += GetFileSizeByName(path.c_str());
    }
    // GDI+ keeps the file locked while the bitmap lives. Without this call Clear could not delete
    // the picture.
    GdipDisposeImage(picture);
}

// Tells whether one more picture may be added. The limit text is written to the buffer in either
// case, before the limits are tested, so the return value is what counts.
bool CSnapshotWnd::CheckCount(char* buffer, int size) {
    if (buffer && size >= 2) {
        std::string text = widgetkit::FormatNumbers(LanText("LAN_SNAP_MAX_LIMIT"), {100, 100});
        // Text that is too long is cut. With size 10 at most 8 bytes are copied and the terminator
        // follows; with size 2 the buffer ends up as an empty string.
        size_t n = std::min(text.size(), static_cast<size_t>(size - 2));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    if (m_pictures.size() >= kMaxPictures) return false;
    return m_totalSize < kMaxBytes;
}

void CSnapshotWnd::Clear() {
    if (IDUIListCtrl* list = List()) list->DeleteAllItems();
    if (m_pChkAll) SkinSetCheck(m_pChkAll, 0);
    // A user may save a picture onto itself or onto another listed file. The comparison uses
    // normalised paths, so a copy saved as "C:/Pics/A.jpg" protects the listed "c:\pics\a.jpg".
    std::set<std::string> kept;
    for (const auto& copies : m_savedCopies)
        for (const auto& copy : copies.second) kept.insert(Normalised(copy));
    for (const auto& picture : m_pictures)
        if (!kept.count(Normalised(picture.second))) DeleteFileA(picture.second.c_str());
    m_pictures.clear();
    m_savedCopies.clear();
    m_totalSize = 0;
}

// Ticks the box for all rows when there is at least one row and none is found unticked. A row
// without a check box does not count against it, and an empty list clears it.
void CSnapshotWnd::UpdateCheckAll() {
    long count = ItemCount();
    bool all = count > 0;
    for (long i = 0; i < count && all; ++i) {
        IDUIControlBase* box = FindIn(Container(Item(i)), "CHKItem");
        if (box && SkinGetCheck(box) != 1) all = false;
    }
    SkinSetCheck(m_pChkAll, all ? 1 : 0);
}

void CSnapshotWnd::SaveChecked() {
    // The paths are copied out first, so the dialogs and the copy loop below do not depend on rows
    // or map entries staying in place.
    std::vector<std::string> paths;
    long count = ItemCount();
    for (long i = 0; i < count; ++i)
        if (IsTicked(i))
            if (const std::string* path = PathOf(Item(i))) paths.push_back(*path);
    if (paths.empty()) {
        Box(INFO_DLG_TIP, LanText("LAN_SEL_SAVE_PIC"));
        return;
    }
    std::string folder;
    // A false result ends the save without a message.
    if (!ShowBrowseFolderDialog(GetHWND(), folder)) return;
    int units = GetWideLength(folder.c_str());
    if (units == 0) {
        Box(INFO_DLG_ERROR, LanText("LAN_OPEN_FOLDER_FAILED"));
        return;
    }
    if (units > kMaxFolderUnits) {
        std::string text = widgetkit::FormatNumbers(LanText("LAN_SAVEFOLDER_LIMIT"), {kMaxFolderUnits});
        Box(INFO_DLG_ERROR, text.substr(0, 254));
        return;
    }
    // One failed copy does not stop the others. With five ticked pictures and one failure, four
    // are saved and a single error is shown at the end.
    bool failed = false;
    for (const std::string& path : paths) {
        std::string copy = folder + "/" + GetFileNameFromPath(path.c_str());
        // FALSE lets the copy replace a file of the same name in the folder.
        CopyFileA(path.c_str(), copy.c_str(), FALSE);
        if (FileExists(copy)) {
            m_savedCopies[path].push_back(copy);
        } else {
            failed = true;
        }
    }
    if (failed) {
        Box(INFO_DLG_ERROR, LanText("LAN_SNAP_KEEP_FAILED"));
    } else {
        Box(INFO_DLG_TIP, LanText("LAN_SAVE_SUCC"));
    }
}

void CSnapshotWnd::SaveOne(IDUIListItem* item) {
    const std::string* found = PathOf(item);
    if (!found) return;
    // Copied because the pointer leads into m_pictures and a dialog is opened before the path is
    // used again.
    std::string path = *found;
    std::string ext = GetFileExt(path.c_str());
    // The picture's own extension is the one file type offered, since the file is copied byte for
    // byte and not converted.
    std::string chosen =
        ShowSaveFileDialog(GetHWND(), {{ext, ext}}, GetFileNameFromPath(path.c_str()).c_str());
    if (chosen.empty()) return;
    CopyFileA(path.c_str(), chosen.c_str(), FALSE);
    if (!FileExists(chosen)) {
        Box(INFO_DLG_ERROR, LanText("LAN_SNAP_KEEP_FAILED"));
        return;
    }
    m_savedCopies[path].push_back(chosen);
}

// Draws the picture into a screen-compatible bitmap and hands that to the clipboard. Returns true
// only when the clipboard has accepted it.
bool CSnapshotWnd::CopyToClipboard(const std::string& path) {
    CImage image;
    if (FAILED(image.Load(path.c_str()))) return false;
    int width = image.GetWidth(), height = image.GetHeight();
    HDC screen = GetDC(GetHWND());
    if (!screen) return false;
    bool copied = false;
    if (OpenClipboard(GetHWND())) {
        // Besides removing the old content, this makes the window the clipboard owner, which
        // SetClipboardData relies on.
        EmptyClipboard();
        HDC memory = CreateCompatibleDC(screen);
        // The bitmap is made from the screen DC on purpose: a fresh memory DC holds a monochrome
        // bitmap, so one made to match it would lose the colours.
        HBITMAP bitmap = memory ? CreateCompatibleBitmap(screen, width, height) : nullptr;
        if (bitmap) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            image.Draw(memory, 0, 0, width, height);
            // The bitmap must be out of the DC before it is given to the clipboard.
            SelectObject(memory, old);
            // On success the system owns the bitmap and it must not be deleted here; on failure it
            // is still ours.
            copied = SetClipboardData(CF_BITMAP, bitmap) != nullptr;
            if (!copied) DeleteObject(bitmap);
        }
        CloseClipboard();
        if (memory) DeleteDC(memory);
    }
    ReleaseDC(GetHWND(), screen);
    return copied;
}

void CSnapshotWnd::OnItemClick(const DUILVNotifyInfo& info) {
    if (info.code != DUI_LVN_CHILDCLICK) return;
    IDUIListItem* item = Item(info.itemIndex);
    IDUIControlBase* container = Container(item);
    if (!container) return;
    std::string child = info.caption;
    if (child == "CHKItem") {
        IDUIControlBase* box = FindIn(container, "CHKItem");
        // Ticking a row calls for a look at all rows, as it may have been the last one missing.
        // Unticking needs no such scan: one unticked row is enough to clear the box for all.
        if (box && SkinGetCheck(box) == 1) {
            Select(container)->SetBkImage(m_pPressImage);
            UpdateCheckAll();
        } else {
            Select(container)->SetBkImage(nullptr);
            if (IDUIListCtrl* list = List()) {
                list->SetSelection(0, 0);
                Select(m_pList);
                list->SetItemState(info.itemIndex, 1);
            }
            SkinSetCheck(m_pChkAll, 0);
        }
        Select(container)->Redraw(0);
    } else if (child == "BTNSave") {
        SaveOne(item);
    } else if (child == "BTNCopy") {
        const std::string* path = PathOf(item);
        // A row without a known path gets the same message as a failed copy.
        if (!path || !CopyToClipboard(*path)) Box(INFO_DLG_ERROR, LanText("LAN_COPYTO_CLIP_FAILED"));
    }
}

LRESULT CSnapshotWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // For WM_DUI_LVNOTIFY the same parameter points to a DUILVNotifyInfo instead, so that branch
    // does not use this variable.
    auto* control = reinterpret_cast<IDUIControlBase*>(wParam);
    if (uMsg == WM_CREATE) {
        Load();
    } else if (uMsg == WM_DUI_LBUTTONUP && control && m_pList) {
        if (control == m_pBtnCloseDlg || control == m_pBtnClose) {
            Clear();
            // The window is hidden, not destroyed, so the next picture can reuse it with its list
            // empty.
            ShowWindow(SW_HIDE);
        } else if (control == m_pChkAll) {
            // The state of the main box is copied to every row, ticked or not.
            int state = SkinGetCheck(m_pChkAll);
            long count = ItemCount();
            for (long i = 0; i < count; ++i)
                if (IDUIControlBase* box = FindIn(Container(Item(i)), "CHKItem")) SkinSetCheck(box, state);
        } else if (control == m_pBtnSave) {
            SaveChecked();
        }
    } else if (uMsg == WM_DUI_LVNOTIFY && wParam && m_pChkAll) {
        OnItemClick(*reinterpret_cast<DUILVNotifyInfo*>(wParam));
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

// ---- CSnapShotCtrl ----

CSnapShotCtrl::CSnapShotCtrl() = default;

// Handles can share one window object through assignment, so it is freed in DestroyWindow and not
// here.
CSnapShotCtrl::~CSnapShotCtrl() {
    m_pWnd = nullptr;
}

CSnapShotCtrl& CSnapShotCtrl::operator=(const CSnapShotCtrl& other) {
    m_pWnd = other.m_pWnd;
    return *this;
}

void CSnapShotCtrl::Create(HWND parent, DWORD style) {
    if (!m_pWnd) m_pWnd = new (std::nothrow) CSnapshotWnd();
    if (!m_pWnd) return;
    // An existing window is left alone, so the parent and style of later calls have no effect.
    if (!m_pWnd->GetHWND()) {
        RECT empty{0, 0, 0, 0};
        m_pWnd->Create(parent, nullptr, style, WS_EX_TOOLWINDOW, empty);
    }
}

void CSnapShotCtrl::ShowWindow(int nCmdShow) {
    if (m_pWnd) m_pWnd->ShowWindow(nCmdShow);
}

void CSnapShotCtrl::AddSnapItem(const char* path) {
    if (!m_pWnd || !path) return;
    std::vector<std::string> pieces;
    SplitByBar(path, pieces);
    // Only the first piece of the text is used as the path. If there is none, the empty path fails
    // the file test below and nothing is shown.
    std::string picture = pieces.empty() ? std::string() : pieces.front();
    std::string title = GetFileNamePart(picture.c_str(), false);
    if (GetFileAttributesA(picture.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    m_pWnd->Add(picture, title);
    // Runs even if Add refused the picture because of a limit; CheckCount tells callers
    // beforehand.
    m_pWnd->ShowWindow(SW_SHOW);
    SetForegroundWindow(m_pWnd->GetHWND());
}

// Without a window object the answer is false and the buffer is left untouched.
bool CSnapShotCtrl::CheckCount(char* buffer, int size) {
    return m_pWnd && m_pWnd->CheckCount(buffer, size);
}

void CSnapShotCtrl::ClearItem() {
    if (m_pWnd) m_pWnd->Clear();
}

void CSnapShotCtrl::DestroyWindow() {
    if (!m_pWnd) return;
    m_pWnd->DestroyWindow();
    delete m_pWnd;
    m_pWnd = nullptr;
}
