/*
 * Supplies toolbar buttons from a fixed table and loads their pictures from one skin that the
 * whole module shares. The skin is counted: it has to be acquired before pictures are loaded and
 * is closed with the last release. CToolBtnMgr keeps the buttons by id, their order in a separate
 * list, and the normal and checked pictures in two more maps. Its own lock guards buttons and
 * order, while the picture lock guards the skin and the picture maps. Where both are needed the
 * manager's lock is taken first, and that order must be kept to avoid a deadlock.
 */
#include "ToolBtnCatalogue.h"

#include "skin.h"
#include "win32/sysinfo.h"

namespace widgetkit {

namespace {

// The module's picture lock and the picture skin with its reference count.
KRT_Mutex& PictureLock() {
    // Created on first use, so it is ready even if called while other static objects are being
    // constructed.
    static KRT_Mutex lock;
    return lock;
}
IDUIRes* g_pictureSkin = nullptr;
int g_pictureRefs = 0;

struct Entry {
    int id;
    // In the table below, 1 goes with a checked tip and a checked picture, as for id 9, and 0 goes
    // with null for both, as for id 3.
    int type;
    const char* name;
    const char* tip;
    const char* tipChecked;
    const char* png;
    const char* pngChecked;
};
// The built-in buttons; a null key leaves the field empty.
const Entry kCatalogue[] = {
    {0, 1, "LAN_TOOLBAR_CAMERAINFO", "LAN_TOOLBAR_CAMERAINFO", "LAN_TOOLBAR_CAMERAINFO", "info", "info_on"},
    {3, 0, "LAN_TOOLBAR_LABEL", "LAN_TOOLBAR_LABEL", nullptr, "label", nullptr},
    {5, 1, "LAN_TOOLBAR_BTN_NAME_VOICE", "LAN_OPEN_SOUND", "LAN_CLOSE_SOUND", "soundoff", "sound"},
    {6, 1, "LAN_TOOLBAR_BTN_NAME_SUBSTREAM", "LAN_TOOLBAR_TOSUBSTREAM", "LAN_TOOLBAR_TOMAINSTREAM",
     "main-stream", "sub-stream"},
    {7, 1, "LAN_DIGITAL_ZOOM", "LAN_SPB_MI_ENTER_DIGTAL_ZOOM", "LAN_SPB_MI_EXIT_DIGTAL_ZOOM", "zoom-in",
     "zoom-in_on"},
    {8, 0, "LAN_TOOLBAR_BTN_NAME_INSTPLAY", "LAN_TOOLBAR_PB", nullptr, "playback", nullptr},
    {9, 1, "LAN_TOOLBAR_PTZ", "LAN_TOOLBAR_PTZ", "LAN_TOOLBAR_PTZ", "ptz", "ptz_on"},
    {10, 1, "LAN_TOOLBAR_URGENT_REC", "LAN_TOOLBAR_URGENT_REC", "LAN_PRECTRL_CLOSEREC", "record",
     "record_on"},
    {12, 0, "LAN_SNAP_ONE", "LAN_SNAP_ONE", nullptr, "snapshot", nullptr},
    {13, 0, nullptr, "LAN_TOOLBAR_CLOSE", nullptr, "close", nullptr},
    {14, 0, "LAN_TOOLBAR_TVWALL", "LAN_TOOLBAR_TVWALL", nullptr, "to-wall", nullptr},
    {17, 0, "LAN_CONTINOUS_SNAP", "LAN_CONTINOUS_SNAP", nullptr, "continuoussnapshot", nullptr},
    {18, 0, "LAN_TOOLBAR_VIDEO_TRNAFER", "LAN_TOOLBAR_VIDEO_TRNAFER", nullptr, "Video_Send", nullptr},
    {19, 0, "LAN_TOOLBAR_REPORT_GLITCH", "LAN_TOOLBAR_REPORT_GLITCH", nullptr, "FailureReport", nullptr},
    {20, 1, "LAN_TOOLBAR_BTN_NAME_AIPREVIEW", "LAN_TOOLBAR_START_ITELL_ANALYZE",
     "LAN_TOOLBAR_STOP_ITELL_ANALYZE", "bit-stream", "bit-stream-analyse"},
    {21, 0, "LAN_TOOLBAR_BTN_NAME_FISH", "LAN_TOOLBAR_BTN_NAME_FISH", nullptr, "yuyan", nullptr},
    {22, 1, "LANPTZ_3D_MODE", "LAN_PRECTRL_OPEN_3DZOOM", "LAN_PRECTRL_CLOSE_3DZOOM", "zoom-in_3d",
     "zoom-in_on_3d"},
    {24, 1, "LAN_TOOLBAR_BTN_NAME_TALK", "LAN_TOOLBAR_BTN_NAME_TALK", "LAN_TOOLBAR_BTN_NAME_TALK", "talk",
     "talk_on"},
    {32, 1, "LAN_TOOLBAR_BTN_NAME_CUT", "LAN_TOOLBAR_START_CLIP", "LAN_TOOLBAR_STOP_CLIP", "clip", "clip_on"},
    {33, 1, "LAN_TOOLBAR_TVWALL", "LAN_TOOLBAR_TVWALL", "LAN_TOOLBAR_STOP_TVWALL", "to-wall", "tv-wall-ing"},
    {1007, 1, "LAN_EAGLE_EYE", "LAN_OPEN_EAGLE_EYE", "LAN_CLOSE_EAGLE_EYE", "yingyan", "yingyan_on"},
    {1008, 1, "LAN_TOOLBAR_DONGHUANINFO", "LAN_TOOLBAR_DONGHUANINFO", "LAN_TOOLBAR_DONGHUANINFO", "donghuan",
     "donghuan_on"},
    {1009, 0, "LAN_PTZWND", "LAN_PTZWND", nullptr, "ptzwnd", nullptr},
    {1010, 0, "LAN_ALARM_IO", "LAN_ALARM_IO", nullptr, "alarm_io", nullptr},
};
// The close button, 13, is not listed because SetToolBarBtns leaves it to KeepCloseBtn.
const int kDefaultOrder[] = {5, 12, 17, 7, 22, 14, 33, 19, 0, 3, 24, 6, 9, 10, 18, 8, 20, 32, 21};
const int kCloseBtn = 13;

std::string TextOf(const char* key) {
    return key ? LanText(key) : std::string();
}

}  // namespace

// The skin is opened when the count leaves 0. The count rises even if opening fails, so each call
// needs its own release.
void AcquireToolBtnSkin() {
    KRT_Guard guard(PictureLock());
    if (g_pictureRefs++ == 0 && !g_pictureSkin)
        g_pictureSkin = OpenModuleSkin("skin\\public\\ListDrag\\ToolBtnPng.dui",
                                       "skin\\public\\ListDrag\\ToolBtnPng.skn");
}

void ReleaseToolBtnSkin() {
    KRT_Guard guard(PictureLock());
    // A release too many is ignored, so the count cannot go below 0. After two acquires the first
    // release leaves 1 and the skin stays open; the second closes it.
    if (g_pictureRefs > 0) --g_pictureRefs;
    if (g_pictureRefs == 0 && g_pictureSkin) {
        g_pictureSkin->CloseSkin();
        g_pictureSkin = nullptr;
    }
}

// The pointer is not counted for the caller, so it may be used only while a reference is held.
// Null means the skin is not open.
IDUIRes* ToolBtnSkin() {
    KRT_Guard guard(PictureLock());
    return g_pictureSkin;
}

// Builds four picture names from one base: "info" gives "info_normal", "info_hot", "info_press"
// and "info_disable". The first one missing ends the load with false and leaves the later slots
// null.
bool BtnStatePngs::LoadByName(const char* base) {
    if (!base) return false;
    // Cleared first, so a failed load does not leave pictures of an earlier name behind.
    for (auto& png : m_png) png = nullptr;
    IDUIRes* skin = ToolBtnSkin();
    if (!skin) {
        OutputDebugStringA("pDUIRes is NULL");
        return false;
    }
    const char* suffixes[4] = {"_normal", "_hot", "_press", "_disable"};
    const char* missing[4] = {"m_pPngNormal is NULL", "m_pPngHot is NULL", "m_pPngPress is NULL",
                              "m_pPngDisable is NULL"};
    for (int i = 0; i < 4; ++i) {
        m_png[i] = static_cast<IDUIImageBase*>(
            SkinGetResObject(true, skin, DUI_RESTYPE_IMAGE, std::string(base) + suffixes[i], 0));
        if (!m_png[i]) {
            OutputDebugStringA(missing[i]);
            return false;
        }
    }
    return true;
}

CToolBtnMgr::~CToolBtnMgr() {
    try {
        // The picture maps are used under this lock elsewhere, so they are emptied under it as
        // well.
        KRT_Guard guard(PictureLock());
        m_pngs.clear();
        m_pngsChecked.clear();
    } catch (...) {
    }
}

// Returns false for an id that is not in the table; out then has its id set and nothing else
// changed.
bool CToolBtnMgr::GetBuiltInBtnInfo(int id, BTN_ITEM& out) {
    out.id = id;
    for (const Entry& e : kCatalogue) {
        if (e.id != id) continue;
        out.type = e.type;
        out.name = TextOf(e.name);
        out.tip = TextOf(e.tip);
        out.tipChecked = TextOf(e.tipChecked);
        out.png = e.png ? e.png : "";
        out.pngChecked = e.pngChecked ? e.pngChecked : "";
        if (id == 5) {
            out.hasValue = true;
            out.linkId = 109;
        }
        return true;
    }
    return false;  // no script step in this catalogue
}

bool CToolBtnMgr::SetDefaultBtns() {
    std::vector<int> ids(std::begin(kDefaultOrder), std::end(kDefaultOrder));
    return SetToolBarBtns(ids);
}

// Adds the listed buttons and takes the list as the new order. Ids that are not in the table stay
// in the order without a button, so GetBtnInfo can fail for an id that Order returned: a first
// call with {5, 99} gives the order 5, 99, 13 and buttons for 5 and 13.
bool CToolBtnMgr::SetToolBarBtns(std::vector<int>& ids) {
    KRT_Guard guard(m_lock);
    for (int id : ids) {
        if (m_btns.count(id)) {
            // SetBtnShow takes m_lock again, so the lock must allow a second entry by the same
            // thread. A button that is already known keeps its data and is only made visible.
            SetBtnShow(id, true);
            continue;
        }
        BTN_ITEM item;
        if (GetBuiltInBtnInfo(id, item)) {
            item.show = true;
            m_btns[id] = item;
        }
    }
    m_order = ids;
    KeepCloseBtn();
    return LoadBtnStatePngs();
}

void CToolBtnMgr::KeepCloseBtn() {
    if (m_btns.count(kCloseBtn)) return;
    BTN_ITEM item;
    if (GetBuiltInBtnInfo(kCloseBtn, item)) m_btns[kCloseBtn] = item;
    m_order.push_back(kCloseBtn);
}

bool CToolBtnMgr::LoadBtnStatePngs() {
    if (m_btns.empty()) return false;
    // Held across LoadByName, which takes the same lock again through ToolBtnSkin, so this one
    // must allow re-entry too.
    KRT_Guard guard(PictureLock());
    bool ok = true;
    auto load = [&](std::map<int, std::unique_ptr<BtnStatePngs>>& table, int id, const std::string& base) {
        // Buttons without a picture name are no failure, and pictures already loaded are not
        // loaded again.
        if (base.empty() || table.count(id)) return;
        auto pngs = std::make_unique<BtnStatePngs>();
        if (pngs->LoadByName(base.c_str())) {
            // Only complete sets are stored. A failed one makes the result false, does not stop
            // the other buttons and is tried again on the next call.
            table[id] = std::move(pngs);
        } else {
            ok = false;
        }
    };
    for (const auto& btn : m_btns) {
        load(m_pngs, btn.first, btn.second.png);
        load(m_pngsChecked, btn.first, btn.second.pngChecked);
    }
    return ok;
}

// Hands out a copy made under the lock, so the caller's data does not change when the button does.
bool CToolBtnMgr::GetBtnInfo(int id, BTN_ITEM* out) {
    KRT_Guard guard(m_lock);
    auto it = m_btns.find(id);
    if (it == m_btns.end() || !out) return false;
    *out = it->second;
    return true;
}

// Looks only in the normal pictures, not the checked ones. Null means no complete set was loaded
// for the id.
IDUIImageBase* CToolBtnMgr::GetBtnStatePng(int id, int state) {
    KRT_Guard guard(PictureLock());
    auto it = m_pngs.find(id);
    return it == m_pngs.end() ? nullptr : it->second->GetPng(state);
}

bool CToolBtnMgr::SetBtnShow(int id, bool show) {
    KRT_Guard guard(m_lock);
    auto it = m_btns.find(id);
    if (it == m_btns.end()) return false;
    it->second.show = show;
    return true;
}

// Returns a copy, so the caller can walk through it without holding the lock.
std::vector<int> CToolBtnMgr::Order() {
    KRT_Guard guard(m_lock);
    return m_order;
}

}  // namespace widgetkit
