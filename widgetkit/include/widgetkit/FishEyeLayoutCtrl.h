// CFishEyeLayoutCtrl: a pop-up chooser for the layout of a fisheye camera's views. It shows
// the layout buttons that suit the camera's mounting, reports the chosen layout code to a
// callback (btn_1_1 1, btn_2_1 51, btn_1_2 52, btn_2_2 2, btn_3_3 3) and hides itself when
// it loses the focus.
//
// Threads: the caller's UI thread; the callback runs there.
#pragma once

#include "win32/types.h"

// Mounting types of a fisheye camera, as the play library names them.
#ifndef VPLAY_FEC_PLACETYPE_DEFINED
#define VPLAY_FEC_PLACETYPE_DEFINED
enum VPLAY_FEC_PLACETYPE : int {
    VPLAY_FEC_PLACE_WALL = 1,
    VPLAY_FEC_PLACE_FLOOR = 2,
    VPLAY_FEC_PLACE_CEILING = 3,
};
#endif

class CFishEyeLayoutWnd;

typedef void (*FishEyeLayoutCallback)(int layout, void* user);

// Owns its window (the destructor destroys and deletes it), so it cannot be copied.
class CFishEyeLayoutCtrl {
  public:
    CFishEyeLayoutCtrl();
    virtual ~CFishEyeLayoutCtrl();
    CFishEyeLayoutCtrl(const CFishEyeLayoutCtrl&) = delete;
    CFishEyeLayoutCtrl& operator=(const CFishEyeLayoutCtrl&) = delete;

    // Creates the hidden chooser once; its HWND, null when there is none.
    HWND Create(HWND parent);
    void DestroyWindow();
    // ShowWindow with a show command; false without window.
    bool ShowWindow(int nCmdShow);
    bool IsVisible();
    // Stores the callback; false (and the previous one kept) for a null fn or no window.
    bool SetCallback(FishEyeLayoutCallback fn, void* user);
    // 1 shows the "fm_1_2" group, 2 and 3 the "fm_2_1" group; another value is logged and
    // refused (false, nothing changed). False without window.
    bool SetIntallType(VPLAY_FEC_PLACETYPE type);
    // Places the chooser with its bottom-right corner at (x, y); false on failure.
    bool ResetPos(int x, int y);

  private:
    CFishEyeLayoutWnd* m_pWnd = nullptr;
};
