// CSnapShotCtrl: a tool window that collects the pictures just captured, as thumbnails with
// their names and tick boxes, and lets the user keep them: save the ticked ones into a
// folder, save one under a name of the user's choice, or copy one to the clipboard.
//
// The list treats the files handed to it as temporary captures it owns: clearing it (by the
// caller, or by the user closing the window) deletes every listed file except one that is
// the destination of a save the user made. It holds at most 100 pictures and 100 MiB.
//
// Threads: the caller's UI thread.
#pragma once

#include "win32/types.h"

class CSnapshotWnd;

class CSnapShotCtrl {
  public:
    CSnapShotCtrl();
    // Forgets the window; the owner calls DestroyWindow first.
    ~CSnapShotCtrl();
    // Copies share the window.
    CSnapShotCtrl(const CSnapShotCtrl& other) = default;
    CSnapShotCtrl& operator=(const CSnapShotCtrl& other);

    // Makes the window object once and creates its window (with WS_EX_TOOLWINDOW) when it
    // has none.
    void Create(HWND parent, DWORD style);
    void ShowWindow(int nCmdShow);
    // Hands over a captured picture ("path" or "path|anything"): a missing file is ignored;
    // otherwise the picture is listed (within the limits) and the window shown in front.
    void AddSnapItem(const char* path);
    // Whether one more picture may be added. `buffer` (when not null) receives the text of
    // "LAN_SNAP_MAX_LIMIT" with the two limits, cut to size - 2 characters.
    bool CheckCount(char* buffer, int size);
    // Clears the list (see above).
    void ClearItem();
    void DestroyWindow();

  private:
    CSnapshotWnd* m_pWnd = nullptr;
};
