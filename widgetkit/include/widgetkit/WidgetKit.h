// widgetkit: the shared library of skinned controls of the client. This header holds what
// all controls share and what the library offers besides them: the module folder, the
// skin-variant resolver, and the text, time, file and dialog utilities.
//
// Texts are narrow strings in the process's ANSI code page (win32/codepage.h).
//
// Threads: the controls live on the thread that created their windows (the caller's UI
// thread). The utilities may be called from any thread, except CMultiSkinMgr (one shared
// key string, one thread at a time) and the two dialogs (the calling thread runs them).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "win32/crt.h"
#include "win32/types.h"

// The folder of the widgetkit module, with a trailing backslash, computed on the first call
// and kept for the library's life; "" when the module cannot be found.
const char* GetModuleDir();

// Resolves skin file paths to the variant configured by "Skin" in section "APP" of
// "DefCfg.ini" in the module folder (missing: "default"). The key is read again on every
// call. One thread at a time.
class CMultiSkinMgr {
  public:
    CMultiSkinMgr() = default;
    ~CMultiSkinMgr() = default;
    CMultiSkinMgr& operator=(const CMultiSkinMgr&) { return *this; }

    // `path` with the key (first letter upper-cased) inserted before its last '.', when that
    // file exists (a relative path is tested against the current folder); `path` itself for
    // the key "lightblue", an empty key or a missing variant file.
    const std::string GetMultiSkinPath(const std::string& path) const;

  private:
    const std::string& GetSkinVersionKey() const;
};

// GetMultiSkinPath of one function-static CMultiSkinMgr.
std::string GetMultiSkinPathEx(const std::string& path);

// ---- Text ----
// Appends every non-empty piece of `text` between '|' separators to `out`; nothing for null.
void SplitByBar(const char* text, std::vector<std::string>& out);
// The text after the last '\' or '/'; the whole text without either; "" for null.
std::string GetFileNameFromPath(const char* path);
// The file name of `path`; without its extension (from the last '.') unless `keepExt`.
std::string GetFileNamePart(const char* path, bool keepExt);
// The text after the last '.'; "" when there is none or for null.
std::string GetFileExt(const char* path);
// True when `text` holds one of \ / : * ? " < | ' % > ; false for null.
bool HasInvalidNameChar(const char* text);
// The 11 characters HasInvalidNameChar refuses, in that order.
extern const char kInvalidNameChars[];
// Removes leading and trailing blanks (0x20 only) in place; returns `text`.
std::string& TrimSpaces(std::string& text);
// "%d".
std::string IntToText(int value);
// UTF-16 units of `text` (ANSI code page); 0 for null or a failed conversion.
int GetWideLength(const char* text);
// `text` converted from the ANSI code page; "" for null.
std::wstring AnsiToWide(const char* text);

// ---- Time ----
// The local time as "%Y-%m-%d %H:%M:%S"; "" when the time cannot be converted.
std::string FormatTime(const __time64_t& time);

// ---- Files and settings ----
// The low 32 bits of the file's size; 0 for null or a file that cannot be opened.
DWORD GetFileSizeByName(const char* path);
// "Skin" of section "APP" in GetModuleDir() + "DefCfg.ini", `fallback` when missing.
std::string ReadSkinKey(const char* fallback);

// ---- Dialogs (modal, on the calling thread) ----
// A save-file dialog with the (description, extension) filters; the chosen path, "" when
// cancelled. A typed name whose extension differs from the chosen filter's gets that
// extension appended.
std::string ShowSaveFileDialog(HWND owner, const std::vector<std::pair<std::string, std::string> >& filters,
                               const char* defaultName);
// A folder picker rooted at the desktop; true with `folder` set when the user chose one.
bool ShowBrowseFolderDialog(HWND owner, std::string& folder);
