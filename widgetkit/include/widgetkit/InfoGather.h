// CInfoGather: a skinned modal dialog with a tree ("TREETarget", filled with a fixed sample)
// and OK, Cancel and Close buttons. A callback may refuse the OK.
//
// Threads: the caller's UI thread; the callback runs there, inside DoModal.
#pragma once

#include "win32/types.h"

class CInfoGatherWnd;

// Called at OK with (null, 0, user); false keeps the dialog open.
typedef bool (*InfoGatherCallback)(const void* data, int length, void* user);

class CInfoGather {
  public:
    CInfoGather();
    // Forgets the window; the owner calls DestroyWindow first.
    virtual ~CInfoGather();
    // Copies share the window.
    CInfoGather(const CInfoGather& other) = default;
    CInfoGather& operator=(const CInfoGather& other) = default;

    // Creates the hidden dialog; null when the handle already has one or creation fails.
    HWND Create(HWND parent);
    void DestroyWindow();
    // Runs the dialog: 1 for OK, 2 for Cancel or Close (or when the dialog was closed by
    // other means); -1 without a window.
    int DoModal(InfoGatherCallback callback, void* user);
    // Both only report whether the handle has a window; no data moves.
    bool SetData(const void* data, int length);
    bool GetData(void* data, int& length);

  private:
    CInfoGatherWnd* m_pWnd = nullptr;
};
