// The module folder, the skin-variant resolver, the skin wrappers and the utilities.
#include <cctype>
#include <cstring>
#include <mutex>

#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "skin.h"
#include "velum/Velum.h"
#include "widgetkit/WidgetKit.h"
#include "widgetkit/testing.h"
#include "win32/gdiplus.h"
#include "win32/kernel.h"
#include "win32/shell.h"

namespace {

// Finds the folder of the module this code is linked into, loads and drives skins relative to it,
// and supplies text, time, file and dialog helpers. The folder is looked up once and cached under
// a mutex, and both skin loading and the settings file path build on it. Skin wrappers share one
// pattern: select the control, convert ANSI text to a temporary BSTR, make the call, and turn null
// or failure into an empty result. The variant resolver reads the skin key from the settings file
// on each call and falls back to the plain path when no variant exists on disk.
const char kDefaultSkinKey[] = "default";
const char kPlainSkinKey[] = "lightblue";

// A function-local static exists by the time of its first use, so the folder can be asked for even
// while another file's globals are being initialised.
std::mutex& ModuleDirMutex() {
    static std::mutex mutex;
    return mutex;
}
char g_moduleDir[1024];
// True once the lookup has been tried, not once it has succeeded; a failed lookup is remembered as
// "" and is not repeated until ForgetModuleDir clears this.
bool g_moduleDirKnown = false;

}  // namespace

// ---- Module folder ----

const char* GetModuleDir() {
    // The lock covers the whole first lookup, so a second thread waits for the finished path
    // instead of seeing a half-filled buffer. The returned pointer refers to the shared buffer,
    // not to a copy.
    std::lock_guard<std::mutex> lock(ModuleDirMutex());
    if (!g_moduleDirKnown) {
        g_moduleDirKnown = true;
        g_moduleDir[0] = '\0';
        HMODULE module = nullptr;
        // Passing this function's own address finds the module that contains this code, which in a
        // DLL differs from the host program. The reference count is left unchanged, so there is no
        // handle to release afterwards.
        if (GetModuleHandleExA(
                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                reinterpret_cast<LPCSTR>(&GetModuleDir), &module)) {
            char path[1024] = {0};
            DWORD n = GetModuleFileNameA(module, path, 1023);
            if (n > 0) {
                // The kernel hands out '\' paths; '/' is accepted as well.
                char* cut = std::strrchr(path, '\\');
                char* slash = std::strrchr(path, '/');
                // The later of the two separators wins, so a mixed path is cut at its real last
                // component.
                if (!cut || (slash && slash > cut)) cut = slash;
                if (cut) {
                    // Keeps the separator itself: "C:\app\kit.dll" becomes "C:\app\". ReadSkinKey
                    // relies on this when it appends a file name directly.
                    cut[1] = '\0';
                    std::memcpy(g_moduleDir, path, std::strlen(path) + 1);
                }
            }
        }
    }
    return g_moduleDir;
}

namespace widgetkit::testing {
void ForgetModuleDir() {
    std::lock_guard<std::mutex> lock(ModuleDirMutex());
    g_moduleDirKnown = false;
    g_moduleDir[0] = '\0';
}
}  // namespace widgetkit::testing

namespace widgetkit {

std::string EnterModuleDir() {
    char current[260] = {0};
    DWORD n = GetCurrentDirectoryA(sizeof current, current);
    // A result of at least the buffer size is the length that would have been needed, not a stored
    // path. Without a saved folder there would be nothing to go back to, so no switch is made.
    if (n == 0 || n >= sizeof current) return std::string();
    const char* module = GetModuleDir();
    if (!module[0] || !SetCurrentDirectoryA(module)) return std::string();
    return current;
}

void LeaveModuleDir(const std::string& saved) {
    // An empty string means EnterModuleDir switched nothing, so the current folder is left alone.
    if (!saved.empty()) SetCurrentDirectoryA(saved.c_str());
}

IDUIRes* OpenModuleSkin(const char* dui, const char* skn) {
    // The guard lives until the return value has been computed, so the relative names resolve
    // against the module folder and the old folder comes back afterwards. The current folder
    // belongs to the whole process, so other threads see the switch too.
    ModuleDirGuard guard;
    return OpenSkinA(dui, skn, nullptr, 0, 0);
}

namespace {
struct GdiplusSession {
    ULONG_PTR token = 0;
    bool started = false;
    ~GdiplusSession() {
        // Shuts down only after a successful start, since the token has no meaning otherwise.
        if (started) Gdiplus::GdiplusShutdown(token);
    }
};
}  // namespace

void EnsureGdiplus() {
    static std::mutex mutex;
    static GdiplusSession session;
    std::lock_guard<std::mutex> lock(mutex);
    if (session.started) return;
    Gdiplus::GdiplusStartupInput input;
    // A failed start leaves the flag false, so the next call tries again.
    session.started = Gdiplus::GdiplusStartup(&session.token, &input, nullptr) == Gdiplus::Ok;
}

// Walks the format once, consuming numbers from left to right. "%d of %d, 5%%" with {3, 8} gives
// "3 of 8, 5%"; with only {3} it gives "3 of %d, 5%". Surplus numbers are ignored.
std::string FormatNumbers(const std::string& format, std::initializer_list<long> numbers) {
    std::string out;
    auto next = numbers.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A '%' at the very end has no conversion letter after it and is copied like ordinary
        // text.
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        char conversion = format[i + 1];
        if (conversion == '%') {
            out.push_back('%');
            ++i;
        } else if ((conversion == 'd' || conversion == 'i' || conversion == 'u') && next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            // Only the '%' is copied here; the following character goes through the loop as plain
            // text, so "%5d" comes out unchanged and takes no number.
            out.push_back(c);
        }
    }
    return out;
}

std::string LanText(const char* key) {
    return Polyglot_GetValue(key);
}

BSTR ToBstr(const std::string& text) {
    // Goes through UTF-16 explicitly because a BSTR holds 16-bit units, whatever the width of
    // wchar_t.
    std::u16string wide = win32::WideToUtf16(win32::AnsiToWide(text));
    return SysAllocString(wide.c_str());
}

std::string FromBstr(BSTR text) {
    if (!text) return std::string();
    return win32::WideToAnsi(win32::Utf16ToWide(text));
}

IDUIControlBase* Select(IDUIControlBase* control) {
    // Returning the pointer lets the wrappers test for null and select in a single expression.
    if (control) control->SetCurObject(control->GetObjectID());
    return control;
}

}  // namespace widgetkit

// ---- Skin wrappers ----

using widgetkit::FromBstr;
using widgetkit::Select;
using widgetkit::ToBstr;

namespace {
// A BSTR freed at the end of the scope.
class Bstr {
  public:
    // Used as a temporary in a call's arguments, it lives until the whole call expression ends, so
    // the callee can read the string throughout the call.
    explicit Bstr(const std::string& text) : b_(ToBstr(text)) {}
    ~Bstr() { SysFreeString(b_); }
    // Copying is barred because two owners would free the same string twice.
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return b_; }

  private:
    BSTR b_;
};

// Takes ownership: the text is copied out first and then freed, so the caller must not use the
// BSTR again. Null gives "".
std::string TakeBstr(BSTR text) {
    std::string out = FromBstr(text);
    SysFreeString(text);
    return out;
}
}  // namespace

IDirectUI* SkinCreateDirectUI(IDUIRes* skin, const std::string& name, HWND host) {
    if (!skin) return nullptr;
    IDirectUI* surface = nullptr;
    if (FAILED(skin->CreateDirectUI(Bstr(name), host, &surface))) return nullptr;
    return surface;
}

IDUIControlBase* SkinFindControl(bool flag, IDirectUI* surface, const std::string& caption) {
    if (!surface) return nullptr;
    long handle = 0;
    // The handle starts at 0 and is the only thing tested, so a caption that is not found yields
    // null. VARIANT_TRUE is -1, not 1, hence the explicit mapping of the flag.
    surface->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr(caption), flag ? VARIANT_TRUE : VARIANT_FALSE,
                                &handle);
    return handle ? GetCtrlBase(handle) : nullptr;
}

// The result is untyped; the caller has to cast it to the interface that matches the `type` it
// asked for.
void* SkinGetResObject(bool flag, IDUIRes* skin, int type, const std::string& name, int reserved) {
    if (!skin) return nullptr;
    void* object = nullptr;
    if (FAILED(skin->GetResObject(type, Bstr(name), reserved, flag ? VARIANT_TRUE : VARIANT_FALSE, &object)))
        return nullptr;
    return object;
}

void SkinSetText(IDUIControlBase* control, const std::string& text) {
    if (Select(control)) control->SetText(Bstr(text));
}

void SkinSetText2(IDUIControlBase* control, const std::string& text) {
    if (Select(control)) control->SetText2(Bstr(text));
}

std::string SkinGetText(IDUIControlBase* control) {
    if (!Select(control)) return std::string();
    BSTR text = nullptr;
    if (FAILED(control->GetText(&text))) return std::string();
    return TakeBstr(text);
}

std::string SkinGetEditText(IDUIControlBase* control) {
    auto* edit = DUICast<IDUIEditCtrl>(Select(control));
    if (!edit) return std::string();
    BSTR text = nullptr;
    if (FAILED(edit->GetText(&text))) return std::string();
    return TakeBstr(text);
}

void SkinSetEditSel(IDUIControlBase* control, int start, int end) {
    if (auto* edit = DUICast<IDUIEditCtrl>(Select(control))) edit->SetSel(start, end, 0);
}

void SkinInitEdit(IDUIControlBase* control) {
    if (auto* edit = DUICast<IDUIEditCtrl>(Select(control))) {
        edit->SetMultiLine(0);
        // Selects again before the second setting, keeping to the rule that each operation follows
        // its own selection.
        Select(control);
        edit->SetWordWrap(0);
    }
}

int SkinGetCheck(IDUIControlBase* control) {
    // Stays 0 for a null control, so callers read that as unchecked.
    long check = 0;
    if (Select(control)) control->GetCheck(&check);
    return static_cast<int>(check);
}

void SkinSetCheck(IDUIControlBase* control, int state) {
    if (Select(control)) control->SetCheck(state);
}

void SkinSetVisible(IDUIControlBase* control, bool visible) {
    if (Select(control)) control->SetVisible(visible ? VARIANT_TRUE : VARIANT_FALSE, -1, 0);
}

IDUIControlBase* SkinFindChild(IDUIControlBase* container, const std::string& caption) {
    if (!Select(container)) return nullptr;
    long handle = 0;
    container->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr(caption), VARIANT_TRUE, &handle);
    return handle ? GetCtrlBase(handle) : nullptr;
}

void SkinSetEnable(IDUIControlBase* control, bool enable) {
    if (Select(control)) control->SetEnable(enable ? VARIANT_TRUE : VARIANT_FALSE, -1);
}

bool SkinAttachChildWnd(IDUIControlBase* control, HWND child) {
    if (!Select(control)) return false;
    VARIANT_BOOL result = VARIANT_FALSE;
    // Both the call and its out value must report success; either one alone is not enough.
    return SUCCEEDED(control->AttachWindow(child, &result)) && result != VARIANT_FALSE;
}

// Returns the new item's id, which serves as `parent` for its children or as the item to expand; 0
// means nothing was inserted.
long SkinTreeInsertItem(IDUIControlBase* tree, long parent, const std::string& text, bool flag) {
    auto* t = DUICast<IDUISimpleTree>(Select(tree));
    if (!t) return 0;
    long item = 0;
    if (FAILED(t->InsertItem(parent, Bstr(text), flag ? VARIANT_TRUE : VARIANT_FALSE, &item))) return 0;
    return item;
}

bool SkinTreeExpandItem(IDUIControlBase* tree, long item) {
    auto* t = DUICast<IDUISimpleTree>(Select(tree));
    if (!t) return false;
    return SUCCEEDED(t->Expand(item, VARIANT_TRUE));
}

// ---- Skin variants ----

const std::string& CMultiSkinMgr::GetSkinVersionKey() const {
    static std::string key = kDefaultSkinKey;
    // Rereads the settings file on every call, so a changed skin key takes effect without a
    // restart. The returned reference is to one string shared by all instances, and the next call
    // rewrites it.
    key = ReadSkinKey(kDefaultSkinKey);
    return key;
}

// Puts the capitalised key before the extension: with key "blue", "skin\main.dui" becomes
// "skin\mainBlue.dui" if that file exists, otherwise the path comes back unchanged.
const std::string CMultiSkinMgr::GetMultiSkinPath(const std::string& path) const {
    std::string result = path;
    std::string suffix = GetSkinVersionKey();
    // Only this key stands for the unsuffixed files; "default" is treated as a variant and looks
    // for "mainDefault.dui". The emptiness test that follows also protects the access to
    // suffix[0].
    if (suffix == kPlainSkinKey) suffix.clear();
    if (suffix.empty()) return path;
    suffix[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0])));
    size_t dot = result.rfind('.');
    if (dot == std::string::npos) return path;  // callers always pass a file name with an extension
    result.insert(dot, suffix);
    // Mode 0 tests for existence only. A relative path is checked against the current folder, so
    // the answer depends on what is current at the call.
    if (_access(result.c_str(), 0) == -1) result = path;
    return result;
}

std::string GetMultiSkinPathEx(const std::string& path) {
    static CMultiSkinMgr manager;
    return manager.GetMultiSkinPath(path);
}

// ---- Text ----

const char kInvalidNameChars[] = "\\/:*?\"<|'%>";

// Empty pieces are dropped and results are appended to whatever `out` already holds: "a||b|" adds
// "a" and "b".
void SplitByBar(const char* text, std::vector<std::string>& out) {
    if (!text) return;
    std::string piece;
    for (const char* p = text;; ++p) {
        // The terminating NUL closes a piece just as a bar does, so the last piece is stored
        // before the loop ends.
        if (*p == '|' || *p == '\0') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
            if (*p == '\0') break;
        } else {
            piece.push_back(*p);
        }
    }
}

namespace {
// Without a separator the whole text is the name; a path ending in one gives "". The result points
// into the argument and lives only as long as it does.
const char* AfterLastSeparator(const char* path) {
    const char* back = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    const char* cut = back;
    if (!cut || (slash && slash > cut)) cut = slash;
    return cut ? cut + 1 : path;
}
}  // namespace

std::string GetFileNameFromPath(const char* path) {
    if (!path) return std::string();
    return AfterLastSeparator(path);
}

std::string GetFileNamePart(const char* path, bool keepExt) {
    if (!path || !*path) return std::string();
    std::string name = AfterLastSeparator(path);
    if (!keepExt) {
        // Cuts at the last dot of the name alone, after the folders are gone: "a.tar.gz" gives
        // "a.tar", and ".cfg" gives "".
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
    }
    return name;
}

std::string GetFileExt(const char* path) {
    if (!path) return std::string();
    const char* dot = std::strrchr(path, '.');
    return dot ? std::string(dot + 1) : std::string();
}

// Besides the characters Windows forbids in file names, the set also refuses ' and %. Null and
// empty text count as having no invalid character.
bool HasInvalidNameChar(const char* text) {
    if (!text) return false;
    return std::strpbrk(text, kInvalidNameChars) != nullptr;
}

// Works in place and returns the same string for chaining. Only the space character is trimmed;
// tabs and line breaks stay.
std::string& TrimSpaces(std::string& text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    size_t last = text.find_last_not_of(' ');
    // For "  ab " first is 2 and last is 3, so two characters are kept from position 2.
    text = text.substr(first, last - first + 1);
    return text;
}

std::string IntToText(int value) {
    char buffer[50];
    StringCchPrintfA(buffer, sizeof buffer, "%d", value);
    return buffer;
}

int GetWideLength(const char* text) {
    if (!text) return 0;
    if (!*text) return 0;
    // Serves only as a test that the text converts. The length returned comes from the second
    // conversion and counts UTF-16 units, so a character beyond the 16-bit range counts as two.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return 0;
    return static_cast<int>(win32::WideToUtf16(win32::AnsiToWide(text)).size());
}

std::wstring AnsiToWide(const char* text) {
    if (!text) return std::wstring();
    return win32::AnsiToWide(text);
}

// ---- Time ----

std::string FormatTime(const __time64_t& time) {
    struct tm local {};
    // Converts to local time, so the same value prints differently under another time zone; a
    // value that cannot be converted gives "".
    if (_localtime64_s(&local, &time) != 0) return std::string();
    char buffer[256] = {0};
    if (strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::string();
    return buffer;
}

// ---- Files and settings ----

DWORD GetFileSizeByName(const char* path) {
    if (!path) return 0;
    // Sharing only for reading means the open fails while another handle has the file open for
    // writing. That returns 0, which the caller cannot tell from an empty file.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD size = GetFileSize(file, nullptr);
    CloseHandle(file);
    return size == INVALID_FILE_SIZE ? 0 : size;
}

std::string ReadSkinKey(const char* fallback) {
    char buffer[1024] = {0};
    std::string file = std::string(GetModuleDir()) + "DefCfg.ini";
    // The fallback applies when the file, section or key is missing; a key present with no value
    // gives "", which GetMultiSkinPath takes as no variant.
    GetPrivateProfileStringA("APP", "Skin", fallback ? fallback : "", buffer, 1023, file.c_str());
    return buffer;
}

// ---- Dialogs ----

std::string ShowSaveFileDialog(HWND owner, const std::vector<std::pair<std::string, std::string> >& filters,
                               const char* defaultName) {
    char filter[512] = {0};
    size_t used = 0;
    auto append = [&](const char* piece) {
        size_t len = std::strlen(piece) + 1;  // with its NUL
        // Stopping at 511 of 512 zeroed bytes leaves a spare NUL after the last piece, the double
        // NUL that ends a dialog filter list.
        if (used + len > 511) return false;
        std::memcpy(filter + used, piece, len);
        used += len;
        return true;
    };
    for (const auto& f : filters) {
        char piece[127];
        // Each filter adds a label and a pattern, each with its NUL: {"Text", "txt"} gives
        // "Text(*.txt)" and "*.txt", 12 + 6 = 18 bytes.
        StringCchPrintfA(piece, sizeof piece, "%s(*.%s)", f.first.c_str(), f.second.c_str());
        if (!append(piece)) break;
        StringCchPrintfA(piece, sizeof piece, "*.%s", f.second.c_str());
        if (!append(piece)) break;
    }

    char file[512] = {0};
    // Copies at most 511 characters into a zeroed buffer of 512, so the name stays terminated even
    // when it is cut.
    if (defaultName) std::strncpy(file, defaultName, 511);
    char title[256] = {0};

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    // Used both ways: it offers the default name and receives the full chosen path.
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.Flags = 0x2802;  // overwrite prompt, path must exist, create prompt
    // Cancelling and failing look the same to the caller: both give "".
    if (GetSaveFileNameA(&ofn) != TRUE) return std::string();

    std::string name = file;
    // The dialog writes back the chosen filter, counted from 1, so both ends are checked before it
    // is used as an index.
    if (ofn.nFilterIndex >= 1 && ofn.nFilterIndex <= filters.size()) {
        const std::string& wanted = filters[ofn.nFilterIndex - 1].second;
        auto lower = [](std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        // Compares without regard to case and appends rather than replaces: with "png" chosen,
        // "a.PNG" stays, "a" becomes "a.png" and "a.jpg" becomes "a.jpg.png".
        if (lower(GetFileExt(name.c_str())) != lower(wanted)) return name + "." + wanted;
    }
    return name;
}

// `folder` is written only on success, so after a cancel the caller's previous value survives.
bool ShowBrowseFolderDialog(HWND owner, std::string& folder) {
    LPITEMIDLIST root = nullptr;
    SHGetSpecialFolderLocation(owner, CSIDL_DESKTOP, &root);
    char display[1024] = {0};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = root;
    info.pszDisplayName = display;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    bool ok = false;
    if (chosen) {
        char path[MAX_PATH] = {0};
        // Fails for shell items that have no file-system path; the result then stays false
        // although something was chosen.
        if (SHGetPathFromIDListA(chosen, path)) {
            folder = path;
            ok = true;
        }
        // The shell hands ownership of the item list to the caller, so it is freed whether or not
        // a path came out of it; the root list is freed likewise below.
        ILFree(chosen);
    }
    if (root) ILFree(root);
    return ok;
}
