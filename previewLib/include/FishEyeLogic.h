// CFishEyeLogic: one fisheye correction sub-port of a play port. The play library renders
// the corrected view of the sub-port into a window; this object opens and closes the
// sub-port, moves the view (PTZ point, zoom, panorama offset) and keeps the last parameter
// record it read, so a reopened view comes back where it was.
//
// Threads: every operation on the host's UI thread. The draw callback runs on the play
// library's port thread; it may be set before or after the sub-port opens, and the play
// library makes no call after the sub-port is deleted.
#pragma once

#include <atomic>

#include "playctrl/playctrl.h"
#include "win32/types.h"

class CFishEyeLogic {
  public:
    // Drawing over every picture of the sub-port: (device context, width, height, user).
    typedef void (*DrawCallBack)(HDC dc, int width, int height, void* user);

    CFishEyeLogic() = default;
    // Closes the sub-port.
    ~CFishEyeLogic();
    CFishEyeLogic(const CFishEyeLogic&) = delete;
    CFishEyeLogic& operator=(const CFishEyeLogic&) = delete;

    // Opens a sub-port of `correcttype` (256 PTZ view, 512/768 panorama) on `playport`,
    // rendering into `wnd`. With `reopen` the cached record is applied (the view comes back
    // where it was), else the new sub-port's record is read into the cache. False, with no
    // sub-port left, for a negative port, a null window or a refusal of the play library.
    bool OpenPort(int playport, HWND wnd, bool reopen, int placetype, int correcttype);
    // Deletes the sub-port when there is one and repaints the window.
    void Close();
    // A new window for the open sub-port; false without one or when refused.
    bool SetWnd(HWND wnd);
    // PTZ views (256) only: the centre of the view, as fractions of the picture.
    bool SetPtz(float x, float y);
    // PTZ views only: moves the centre by (dx, dy) and the zoom by dz.
    bool SetPtzOffset(float dx, float dy, float dz);
    // Panoramas (512, 768) only: turns the view by `d` (fraction of the width). False also
    // when the play library refuses the new record.
    bool SetWideScanOffset(float d);
    // Takes the PTZ point, the four cycle values, the zoom and the wide-scan offset of
    // `given`; the rest of the sub-port's record stays as read.
    bool SetParam(const VPLAY_FEC_PARAM& given);
    // The sub-port's record (also kept as the cache); false without a sub-port.
    bool GetParam(VPLAY_FEC_PARAM* out);
    void SetDrawCallBack(DrawCallBack callback, void* user);

    int GetPlayPort() const { return m_playPort; }
    unsigned GetSubPort() const { return m_subPort; }
    HWND GetWnd() const { return m_wnd; }
    int GetCorrectType() const { return m_correctType; }
    const VPLAY_FEC_PARAM& CachedParam() const { return m_cache; }

  private:
    static void CALLBACK DrawEntry(void* user, int x, int y, HDC dc, int width, int height);
    bool CheckPtzView(const char* function, int line);
    bool ApplyPtz(float x, float y, float zoom, bool withZoom, const char* function, int line);

    int m_playPort = -1;
    unsigned m_subPort = 0;
    HWND m_wnd = nullptr;
    int m_placeType = 3;
    int m_correctType = VPLAY_FEC_CORRECT_PANORAMA_FULL;
    VPLAY_FEC_PARAM m_cache{};
    std::atomic<DrawCallBack> m_drawCB{nullptr};
    std::atomic<void*> m_drawUser{nullptr};
};
