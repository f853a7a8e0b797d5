// One fisheye correction sub-port.
#include "FishEyeLogic.h"

#include "qlog/qlog.h"
#include "win32/window.h"

namespace {
constexpr int kWarn = 4;
constexpr int kDetail = 2;
}  // namespace

// The library holds `this` as the user pointer of DrawEntry, so the sub-port is deleted before the
// object goes.
CFishEyeLogic::~CFishEyeLogic() {
    Close();
}

// Gets a sub-port, binds it to the window and registers DrawEntry. With `reopen` the view kept in
// m_cache is put onto the new sub-port; otherwise m_cache is filled from it. The result covers
// only getting the sub-port and setting its window; later steps do not change it.
bool CFishEyeLogic::OpenPort(int playport, HWND wnd, bool reopen, int placetype, int correcttype) {
    if (playport < 0 || !wnd) {
        qlog::log(kWarn, "", "<%d>\t<%s>,invalid param, playport = %d, wnd = %p", __LINE__, __FUNCTION__,
                  playport, static_cast<void*>(wnd));
        return false;
    }
    // Must run before the members below change: Close needs the old play port to delete the old
    // sub-port and the old window to repaint it.
    Close();
    m_playPort = playport;
    m_wnd = wnd;
    m_placeType = placetype;
    m_correctType = correcttype;
    unsigned sub = 0;
    int ret = VPLAY_FEC_GetSubPort(playport, &sub, placetype, correcttype);
    if (ret != 0) {
        qlog::log(kWarn, "",
                  "<%d>\t<%s>,FAILED to VPLAY_FEC_GetSubPort, ret = %d, playport = %d, subport = %u",
                  __LINE__, __FUNCTION__, ret, playport, sub);
        return false;
    }
    // Stored only on success. After Close it is 0, which means "no sub-port" to the other methods,
    // so a failure above leaves the object closed.
    m_subPort = sub;
    ret = VPLAY_FEC_SetWnd(playport, sub, wnd);
    if (ret != 0) {
        qlog::log(kWarn, "", "<%d>\t<%s>,FAILED to VPLAY_FEC_SetWnd, ret = %d, playport = %d, subport = %u",
                  __LINE__, __FUNCTION__, ret, playport, sub);
        // Gives back the sub-port just obtained, so a failed open leaves nothing behind.
        Close();
        return false;
    }
    ret = VPLAY_FEC_SetCallBack(playport, sub, &CFishEyeLogic::DrawEntry, this);
    qlog::log(kDetail, "",
              "<%d>\t<%s>,VPLAY_FEC_SetCallBack, ret = %d, err = %d, playport = %d, subport = %u", __LINE__,
              __FUNCTION__, ret, VPLAY_GetLastError(), playport, sub);
    if (reopen) {
        SetParam(m_cache);
    } else {
        GetParam(&m_cache);
    }
    return true;
}

// May be called repeatedly: the sub-port is deleted once, while the window is repainted each time.
// m_playPort, m_wnd and m_cache keep their values, which lets a later OpenPort with `reopen`
// restore the view.
void CFishEyeLogic::Close() {
    if (m_subPort != 0) {
        VPLAY_FEC_DelSubPort(m_playPort, m_subPort);
        m_subPort = 0;
    }
    // The window may already be destroyed by now, hence the IsWindow test.
    if (m_wnd && IsWindow(m_wnd)) InvalidateRect(m_wnd, nullptr, TRUE);
}

bool CFishEyeLogic::SetWnd(HWND wnd) {
    if (m_subPort == 0) {
        qlog::log(kWarn, "", "<%d>\t<%s>,invalid param, playport = %d, subport = %u", __LINE__, __FUNCTION__,
                  m_playPort, m_subPort);
        return false;
    }
    m_wnd = wnd;
    return VPLAY_FEC_SetWnd(m_playPort, m_subPort, wnd) == 0;
}

// Shared precondition of the PTZ moves: an open sub-port with PTZ correction. The caller hands in
// its own function name and line, so the log shows the caller and not this helper.
bool CFishEyeLogic::CheckPtzView(const char* function, int line) {
    if (m_subPort == 0) {
        qlog::log(kWarn, "", "<%d>\t<%s>,invalid param, playport = %d, subport = %u", line, function,
                  m_playPort, m_subPort);
        return false;
    }
    if (m_correctType != VPLAY_FEC_CORRECT_PTZ) {
        qlog::log(kWarn, "", "<%d>\t<%s>,correct type error, type = %d", line, function, m_correctType);
        return false;
    }
    return true;
}

// Reads the current parameters, changes the position (and the zoom if asked) and writes the whole
// structure back, so the remaining fields keep their values.
bool CFishEyeLogic::ApplyPtz(float x, float y, float zoom, bool withZoom, const char* function, int line) {
    VPLAY_FEC_PARAM param{};
    int ret = VPLAY_FEC_GetParam(m_playPort, m_subPort, &param);
    qlog::log(kDetail, "", "<%d>\t<%s>,VPLAY_FEC_GetParam, ret = %d", line, function, ret);
    param.ptzX = x;
    param.ptzY = y;
    // Without `withZoom` the `zoom` argument is ignored; SetPtz passes 0 there, which must not
    // reach the library.
    if (withZoom) param.zoom = zoom;
    ret = VPLAY_FEC_SetParam(m_playPort, m_subPort, &param);
    if (ret != 0) {
        if (withZoom) {
            qlog::log(
                kWarn, "",
                "<%d>\t<%s>,FAILED to VPLAY_FEC_SetParam, ret = %d, playport = %d, subport = %u, x = %0.2f, "
                "y = %0.2f, z = %0.2f",
                line, function, ret, m_playPort, m_subPort, x, y, zoom);
        } else {
            qlog::log(
                kWarn, "",
                "<%d>\t<%s>,FAILED to VPLAY_FEC_SetParam, ret = %d, playport = %d, subport = %u, x = %0.2f, "
                "y = %0.2f",
                line, function, ret, m_playPort, m_subPort, x, y);
        }
        return false;
    }
    // The cache is read back instead of copied from `param`, so it holds the values the library
    // reports after the change.
    VPLAY_FEC_GetParam(m_playPort, m_subPort, &m_cache);
    return true;
}

bool CFishEyeLogic::SetPtz(float x, float y) {
    if (!CheckPtzView(__FUNCTION__, __LINE__)) return false;
    return ApplyPtz(x, y, 0, false, __FUNCTION__, __LINE__);
}

// Turns offsets into absolute values by adding them to the current view: ptzX 0.5 with dx 0.1 asks
// for 0.6. The sums are not limited here.
bool CFishEyeLogic::SetPtzOffset(float dx, float dy, float dz) {
    if (!CheckPtzView(__FUNCTION__, __LINE__)) return false;
    VPLAY_FEC_PARAM param{};
    VPLAY_FEC_GetParam(m_playPort, m_subPort, &param);
    return ApplyPtz(param.ptzX + dx, param.ptzY + dy, param.zoom + dz, true, __FUNCTION__, __LINE__);
}

// Adds `d` to the present wide-scan offset, so successive calls accumulate. Only the two panorama
// corrections accept it.
bool CFishEyeLogic::SetWideScanOffset(float d) {
    if (m_subPort == 0) {
        qlog::log(kWarn, "", "<%d>\t<%s>,invalid param, playport = %d, subport = %u", __LINE__, __FUNCTION__,
                  m_playPort, m_subPort);
        return false;
    }
    if (m_correctType != VPLAY_FEC_CORRECT_PANORAMA && m_correctType != VPLAY_FEC_CORRECT_PANORAMA_FULL) {
        qlog::log(kWarn, "", "<%d>\t<%s>,correct type error, type = %d", __LINE__, __FUNCTION__,
                  m_correctType);
        return false;
    }
    VPLAY_FEC_PARAM param{};
    VPLAY_FEC_GetParam(m_playPort, m_subPort, &param);
    param.wideScanOffset += d;
    int ret = VPLAY_FEC_SetParam(m_playPort, m_subPort, &param);
    qlog::log(kDetail, "", "<%d>\t<%s>,VPLAY_FEC_SetParam, ret = %d, offset = %0.2f", __LINE__, __FUNCTION__,
              ret, param.wideScanOffset);
    // Read back after a refusal too, so the cache follows the library and not the wish.
    VPLAY_FEC_GetParam(m_playPort, m_subPort, &m_cache);
    // A refused turn is reported: the caller must not think the view moved.
    return ret == 0;
}

// Lays eight fields of `given` over the current parameters. OpenPort passes m_cache itself as
// `given`, so m_cache must not be written before these fields are copied.
bool CFishEyeLogic::SetParam(const VPLAY_FEC_PARAM& given) {
    if (m_subPort == 0) {
        qlog::log(kWarn, "", "<%d>\t<%s>,invalid param, playport = %d, subport = %u", __LINE__, __FUNCTION__,
                  m_playPort, m_subPort);
        return false;
    }
    VPLAY_FEC_PARAM param{};
    VPLAY_FEC_GetParam(m_playPort, m_subPort, &param);
    param.ptzX = given.ptzX;
    param.ptzY = given.ptzY;
    param.cycleLeft = given.cycleLeft;
    param.cycleRight = given.cycleRight;
    param.cycleTop = given.cycleTop;
    param.cycleBottom = given.cycleBottom;
    param.zoom = given.zoom;
    param.wideScanOffset = given.wideScanOffset;
    int ret = VPLAY_FEC_SetParam(m_playPort, m_subPort, &param);
    if (ret != 0) {
        qlog::log(
            kWarn, "",
            "<%d>\t<%s>,FAILED to VPLAY_FEC_SetParam, ret = %d, playport = %d, subport = %u, x = %0.2f, y = "
            "%0.2f, z = %0.2f, offset = %0.2f",
            __LINE__, __FUNCTION__, ret, m_playPort, m_subPort, param.ptzX, param.ptzY, param.zoom,
            param.wideScanOffset);
        return false;
    }
    VPLAY_FEC_GetParam(m_playPort, m_subPort, &m_cache);
    return true;
}

// Also refreshes m_cache. OpenPort passes &m_cache as `out`, in which case the assignment below
// copies the cache onto itself.
bool CFishEyeLogic::GetParam(VPLAY_FEC_PARAM* out) {
    if (m_subPort == 0 || !out) return false;
    int ret = VPLAY_FEC_GetParam(m_playPort, m_subPort, out);
    qlog::log(kDetail, "", "<%d>\t<%s>,VPLAY_FEC_GetParam, ret = %d", __LINE__, __FUNCTION__, ret);
    m_cache = *out;
    return true;
}

void CFishEyeLogic::SetDrawCallBack(DrawCallBack callback, void* user) {
    m_drawCB = nullptr;  // never a new function with the old user, or the reverse
    m_drawUser = user;
    m_drawCB = callback;
}

// Static entry for the library; `user` is the object given to VPLAY_FEC_SetCallBack.
void CALLBACK CFishEyeLogic::DrawEntry(void* user, int, int, HDC dc, int width, int height) {
    auto* self = static_cast<CFishEyeLogic*>(user);
    if (!self) return;
    // Copied once, so that the test and the call use the same pointer even if SetDrawCallBack
    // clears the member in between.
    DrawCallBack callback = self->m_drawCB;
    if (callback) callback(dc, width, height, self->m_drawUser);
}
