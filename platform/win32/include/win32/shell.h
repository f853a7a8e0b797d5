// Clipboard, common dialogs, the folder browser, ShellExecute and MessageBox.
//
// On a real screen (win32/screen.h attached) they answer a person: the open and save dialogs
// and the folder browser are the window system's own modal dialog, ShellExecute hands files and folders to
// the desktop (xdg-open) and starts programs, and a bitmap put on the clipboard is also offered on the X
// server's CLIPBOARD selection as "image/png" for other programs to paste.
//
// In memory (no screen), and only for tests: the clipboard is an in-process store, and every
// dialog, shell call and message box is recorded and answered from a script that tests fill
// (win32/testing.h). With an empty script a dialog is cancelled, a message box answers
// IDCANCEL (IDOK for MB_OK) and ShellExecute succeeds with 42. Message boxes are scripted on
// a screen too.
//
// Thread-safety: every call may come from any thread; the clipboard is opened by one window
// at a time, as on Windows. A dialog runs its modal loop on the calling thread.
#pragma once

#include "win32/types.h"

// ---- Clipboard ----
BOOL OpenClipboard(HWND owner);  // FALSE while another window holds it open
BOOL CloseClipboard();
BOOL EmptyClipboard();  // frees the data it held (bitmaps are deleted)
// Ownership of `data` passes to the clipboard on success. CF_BITMAP data is an HBITMAP;
// any other format is kept as an opaque handle and never freed by the clipboard.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// ---- Open/save dialogs ----
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of zero-terminated texts, ended by an empty one
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;  // in and out (1-based)
    LPSTR lpstrFile;     // in: initial name; out: the chosen path
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;  // out: the file name part
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPVOID lpfnHook;
    LPCSTR lpTemplateName;
};
typedef OPENFILENAMEA* LPOPENFILENAMEA;
typedef OPENFILENAMEA OPENFILENAME;

// On a screen: a modal dialog (folder list, file name box, type choice, OK/Cancel, Enter/Esc)
// starting in lpstrInitialDir (else the folder of the name in lpstrFile, else the current
// folder) with the name of lpstrFile; lpstrDefExt is added to a name without an extension, a
// save over an existing file asks first under OFN_OVERWRITEPROMPT, and an open needs an
// existing file. The chosen path is reported with '/'.
// In memory: records the call and takes the next scripted answer.
// TRUE fills lpstrFile, lpstrFileTitle, nFileOffset, nFileExtension and (when the answer
// gives one) nFilterIndex; FALSE (cancel, or a path longer than nMaxFile - 1) leaves them as
// they were.
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
inline BOOL GetOpenFileName(LPOPENFILENAMEA ofn) {
    return GetOpenFileNameA(ofn);
}
inline BOOL GetSaveFileName(LPOPENFILENAMEA ofn) {
    return GetSaveFileNameA(ofn);
}

// ---- Folder browser and shell folders ----
// An item list is an opaque record allocated here; free it with ILFree (or CoTaskMemFree).
typedef struct ITEMIDLIST_ {
    int unused;
} * LPITEMIDLIST;
typedef const ITEMIDLIST_* LPCITEMIDLIST;
typedef int(CALLBACK* BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_EDITBOX 0x00000010
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_APPDATA 0x001A

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;  // out: the folder's display name (MAX_PATH bytes)
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
typedef BROWSEINFOA* LPBROWSEINFOA;

// An item list for the chosen folder, null when cancelled. On a screen: the open dialog as a
// folder browser (folders only; the folder typed, marked or shown is chosen), starting in
// pidlRoot's folder or the home folder. In memory: records the call and takes the next
// scripted folder answer.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
// The desktop is the user's home folder (or a folder a test sets).
LONG SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);  // 0 on success
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);                    // path holds MAX_PATH
void ILFree(LPITEMIDLIST list);
void CoTaskMemFree(LPVOID memory);  // frees item lists only

// ---- Shell execute and message boxes ----
// Results of ShellExecute at or below 32 are failures.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31
// On a screen, with the verb "open" (or none, or "explore"): a program file (executable, and
// named "X.exe" or without an extension) is started with the parameters as its command line
// ("X.exe" also finds a program "X"); any other existing
// file or folder is handed to the desktop with xdg-open; "explorer.exe" opens the folder of
// "/select,PATH", or the folder its parameter names. Returns > 32 once the program or
// xdg-open started; SE_ERR_FNF when there is nothing to open, SE_ERR_NOASSOC for another verb
// or when xdg-open is missing or cannot start. Every call is recorded, too.
// In memory: records (verb, file, parameters, folder, show) and returns the next scripted
// result (> 32 success, as on Windows); starts nothing.
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);
inline HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                              int show) {
    return ShellExecuteA(owner, verb, file, parameters, directory, show);
}
// Records (owner, text, caption, type) and returns the next scripted answer.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}
