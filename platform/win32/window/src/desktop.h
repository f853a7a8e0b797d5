// What the shell calls do for a person when the windows are on a real screen: open files and
// folders through the desktop (xdg-open), offer a copied picture on the X clipboard and show
// the window system's own file dialog. Not a public header; shell.cpp chooses between these
// and its test scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/shell.h"
#include "win32/testing.h"
#include "win32/types.h"

namespace win32::detail {

// ---- Opening (desktop_open.cpp) ----
// ShellExecute's work on a screen: a program file is started with the parameters as its
// command line; any other existing file or folder is handed to `xdg-open` as one argument
// (never through a shell). "explorer.exe" is the desktop's file browser: "/select,PATH" opens
// the folder holding PATH, any other parameter is the folder to open. Returns > 32 when the
// program or xdg-open started, else SE_ERR_FNF (nothing there) or SE_ERR_NOASSOC
// (an unknown verb, or xdg-open missing or failing to start). Any thread.
int OpenOnDesktop(const std::string& verb, const std::string& file, const std::string& parameters,
                  const std::string& directory);

// ---- X clipboard (clipboard_x11.cpp) ----
// Takes the CLIPBOARD selection of the X server the windows are on and serves `png` as
// "image/png" (and the list of targets) to every program that asks, from a thread of its own,
// until another program takes the selection or ReleaseXClipboard is called. False when no
// screen is attached or the server refused the ownership. Any thread.
bool OfferPngOnXClipboard(std::vector<unsigned char> png);
// Gives the selection up (when still held) and forgets the picture.
void ReleaseXClipboard();
// The picture of a bitmap as PNG bytes; empty when `bitmap` is not one.
std::vector<unsigned char> BitmapToPng(HBITMAP bitmap);

// ---- File dialog (file_dialog.cpp) ----
// Shows the window system's own open or save dialog for the record, modal to its owner, and
// runs its loop on the calling thread until the person chooses (ok, the full path with '/',
// the 1-based type chosen) or cancels (not ok). The caller fills the record.
win32::testing::FileDialogAnswer RunFileDialog(const OPENFILENAMEA& ofn, bool save);
// The same dialog as a folder browser: folders only, starting in `start` (the home folder
// when that is none), with `title` as a line of text over its buttons; the answer is the
// folder typed, marked in the list or shown.
win32::testing::FolderAnswer RunFolderDialog(HWND owner, const std::string& title, const std::string& start);

}  // namespace win32::detail
