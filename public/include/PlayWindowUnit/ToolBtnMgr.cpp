// The toolbar button manager of one play cell.
#include "PlayWindowUnit/ToolBtnMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PlayWindowUnit/SkinUtil.h"
#include "polyglot/polyglot.h"
#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "velum/Velum.h"
#include "win32/sysinfo.h"

namespace {

// The module's picture lock, shared by every manager.
KRT_Mutex g_pngLock;

// One row of the constant table from which GetBuiltInBtnInfo fills a BTN_ITEM. Type 1 marks a
// button that OnBtnClick can toggle, which is why such rows also carry a checked tip and a checked
// picture. The picture names are bases: the four state suffixes are added when the images load.
struct CatalogEntry {
    int id;
    int type;
    const char* nameKey;
    const char* tipKey;
    const char* tipCheckedKey;
    const char* png;
    const char* pngChecked;
    bool hasValue;
    int linkId;
};

// The built-in buttons. Keys are language keys; null leaves the field empty.
constexpr CatalogEntry kCatalog[] = {
    {0, 1, "LAN_TOOLBAR_CAMERAINFO", "LAN_TOOLBAR_CAMERAINFO", "LAN_TOOLBAR_CAMERAINFO", "info", "info_on",
     false, BTN_NO_ID},
    {3, 0, "LAN_TOOLBAR_LABEL", "LAN_TOOLBAR_LABEL", nullptr, "label", nullptr, false, BTN_NO_ID},
    {5, 1, "LAN_TOOLBAR_BTN_NAME_VOICE", "LAN_OPEN_SOUND", "LAN_CLOSE_SOUND", "soundoff", "sound", true, 109},
    {6, 1, "LAN_TOOLBAR_BTN_NAME_SUBSTREAM", "LAN_TOOLBAR_TOSUBSTREAM", "LAN_TOOLBAR_TOMAINSTREAM",
     "main-stream", "sub-stream", false, BTN_NO_ID},
    {7, 1, "LAN_DIGITAL_ZOOM", "LAN_SPB_MI_ENTER_DIGTAL_ZOOM", "LAN_SPB_MI_EXIT_DIGTAL_ZOOM", "zoom-in",
     "zoom-in_on", false, BTN_NO_ID},
    {8, 0, "LAN_TOOLBAR_BTN_NAME_INSTPLAY", "LAN_TOOLBAR_PB", nullptr, "playback", nullptr, false, BTN_NO_ID},
    {9, 1, "LAN_TOOLBAR_PTZ", "LAN_TOOLBAR_PTZ", "LAN_TOOLBAR_PTZ", "ptz", "ptz_on", false, BTN_NO_ID},
    {10, 1, "LAN_TOOLBAR_URGENT_REC", "LAN_TOOLBAR_URGENT_REC", "LAN_TOOLBAR_URGENT_REC", "record",
     "record_on", false, BTN_NO_ID},
    {12, 0, "LAN_SNAP_ONE", "LAN_SNAP_ONE", nullptr, "snapshot", nullptr, false, BTN_NO_ID},
    {13, 0, nullptr, "LAN_TOOLBAR_CLOSE", nullptr, "close", nullptr, false, BTN_NO_ID},
    {14, 0, "LAN_TOOLBAR_TVWALL", "LAN_TOOLBAR_TVWALL", nullptr, "to-wall", nullptr, false, BTN_NO_ID},
    {17, 0, "LAN_CONTINOUS_SNAP", "LAN_CONTINOUS_SNAP", nullptr, "continuoussnapshot", nullptr, false,
     BTN_NO_ID},
    {18, 0, "LAN_TOOLBAR_VIDEO_TRNAFER", "LAN_TOOLBAR_VIDEO_TRNAFER", nullptr, "Video_Send", nullptr, false,
     BTN_NO_ID},
    {19, 0, "LAN_TOOLBAR_REPORT_GLITCH", "LAN_TOOLBAR_REPORT_GLITCH", nullptr, "FailureReport", nullptr,
     false, BTN_NO_ID},
    {20, 1, "LAN_TOOLBAR_BTN_NAME_AIPREVIEW", "LAN_TOOLBAR_START_ITELL_ANALYZE",
     "LAN_TOOLBAR_STOP_ITELL_ANALYZE", "bit-stream", "bit-stream-analyse", false, BTN_NO_ID},
    {21, 0, "LAN_TOOLBAR_BTN_NAME_FISH", "LAN_TOOLBAR_BTN_NAME_FISH", nullptr, "yuyan", nullptr, false,
     BTN_NO_ID},
    {22, 1, "LANPTZ_3D_MODE", "LAN_PRECTRL_OPEN_3DZOOM", "LAN_PRECTRL_CLOSE_3DZOOM", "zoom-in_3d",
     "zoom-in_on_3d", false, BTN_NO_ID},
    {24, 1, "LAN_TOOLBAR_BTN_NAME_TALK", "LAN_TOOLBAR_BTN_NAME_TALK", "LAN_TOOLBAR_BTN_NAME_TALK", "talk",
     "talk_on", false, BTN_NO_ID},
    {32, 1, "LAN_TOOLBAR_BTN_NAME_CUT", "LAN_TOOLBAR_START_CLIP", "LAN_TOOLBAR_STOP_CLIP", "clip", "clip_on",
     false, BTN_NO_ID},
    {33, 1, "LAN_TOOLBAR_TVWALL", "LAN_TOOLBAR_TVWALL", "LAN_TOOLBAR_STOP_TVWALL", "to-wall", "tv-wall-ing",
     false, BTN_NO_ID},
    {1007, 1, "LAN_EAGLE_EYE", "LAN_OPEN_EAGLE_EYE", "LAN_CLOSE_EAGLE_EYE", "yingyan", "yingyan_on", false,
     BTN_NO_ID},
    {1008, 1, "LAN_TOOLBAR_DONGHUANINFO", "LAN_TOOLBAR_DONGHUANINFO", "LAN_TOOLBAR_DONGHUANINFO", "donghuan",
     "donghuan_on", false, BTN_NO_ID},
    {1009, 0, "LAN_PTZWND", "LAN_PTZWND", nullptr, "ptzwnd", nullptr, false, BTN_NO_ID},
    {1010, 0, "LAN_ALARM_IO", "LAN_ALARM_IO", nullptr, "alarm_io", nullptr, false, BTN_NO_ID},
};

// Null means the id is not built in, which sends GetBuiltInBtnInfo on to the script's buttons.
const CatalogEntry* FindCatalog(int id) {
    for (const CatalogEntry& entry : kCatalog) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

std::string Text(const char* key) {
    return key ? Polyglot_GetValue(key) : std::string();
}

void DebugText(const char* text) {
    OutputDebugStringA(text);
}

void DebugSkinError() {
    char text[128] = {0};
    std::snprintf(text, sizeof(text), "load dui skin error, code=0X%lX", DUIGetLastError());
    DebugText(text);
}

// The index is the button state: 0 normal, 1 hot, 2 pressed, 3 disabled. Both arrays and m_png
// share this order, so base "info" in state 1 looks for "info_hot".
const char* const kSuffix[4] = {"_normal", "_hot", "_press", "_disable"};
const char* const kMissing[4] = {"m_pPngNormal is NULL", "m_pPngHot is NULL", "m_pPngPress is NULL",
                                 "m_pPngDisable is NULL"};

IDUIImageBase* SkinImage(IDUIRes* skin, const std::string& name) {
    void* object = nullptr;
    skin->GetResObject(DUI_RESTYPE_IMAGE, CBStr(name), 0, VARIANT_TRUE, &object);
    return static_cast<IDUIImageBase*>(object);
}

// A script's picture name becomes a path under the module folder: it must stay there.
bool IsSafeRelativePath(const std::string& path) {
    // Refuses an empty name, one that starts at a root, and one with a colon, which could name a
    // drive.
    if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos)
        return false;
    std::vector<std::string> parts;
    std::string piece;
    // The added slash ends the last piece too, so a trailing ".." is also tested. Only a whole
    // piece counts: "a..b.png" passes, while "img/../x.png" is refused although it would end up
    // inside the folder.
    for (char c : path + "/") {
        if (c == '\\' || c == '/') {
            if (piece == "..") return false;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return true;
}

}  // namespace

// ---- BtnStatePngs ----

bool BtnStatePngs::LoadByName(const char* base) {
    if (!base) return false;
    // The old images are dropped first and loading stops at the first missing one, so a failure
    // can leave the set partly filled. LoadPngSet discards such a set.
    for (auto& png : m_png) png = nullptr;
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin) {
        DebugText("pDUIRes is NULL");
        DebugSkinError();
        return false;
    }
    for (int state = 0; state < 4; ++state) {
        m_png[state] = SkinImage(skin, std::string(base) + kSuffix[state]);
        if (!m_png[state]) {
            DebugText(kMissing[state]);
            DebugSkinError();
            return false;
        }
    }
    return true;
}

IDUIImageBase* BtnStatePngs::GetPng(int state) const {
    return state >= 0 && state < 4 ? m_png[state] : nullptr;
}

bool BtnStatePngs::SetPng(int state, const void* image) {
    if (!image) return false;
    if (state >= 0 && state < 4) m_png[state] = static_cast<IDUIImageBase*>(const_cast<void*>(image));
    return true;
}

bool BtnStatePngs::LoadStateByName(int state, const std::string& base) {
    IDUIRes* skin = SharedCellSkin::Instance().GetSkin();
    if (!skin) {
        DebugText("pDUIRes is NULL");
        return false;
    }
    // Replaces a single state; the other three keep their images.
    if (state >= 0 && state < 4) m_png[state] = SkinImage(skin, base + kSuffix[state]);
    return true;
}

// ---- CToolBtnMgr ----

CToolBtnMgr::~CToolBtnMgr() {
    // The tables are emptied here because the members themselves are destroyed after the body,
    // when the guard has already let go of the lock.
    KRT_Guard guard(g_pngLock);
    m_pngs.clear();
    m_pngsChecked.clear();
}

const std::vector<int>& CToolBtnMgr::MenuCapableIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (const CatalogEntry& entry : kCatalog) {
            // Ids 1007 to 1010 are left out, so GetMenuBtnInfo finds them only if they are already
            // in the table. The list is built once, on the first call.
            if (entry.id < 1007 || entry.id > 1010) v.push_back(entry.id);
        }
        return v;
    }();
    return ids;
}

const std::vector<int>& CToolBtnMgr::DefaultOrder() {
    static const std::vector<int> ids = {5,  12, 17, 7,    22, 14, 33, 19, 0,  3,
                                         24, 6,  9,  1009, 10, 18, 8,  20, 32, 21};
    return ids;
}

// Makes ids the toolbar's order. Script buttons are appended to the caller's own vector, so the
// caller sees them afterwards. The result is that of loading the pictures: on false the buttons
// are in place all the same.
bool CToolBtnMgr::SetToolBarBtns(std::vector<int>& ids) {
    // SetBtnShow and LoadBtnStatePngs take this lock again on the same thread, so it has to allow
    // re-entry. The Lua lock and the picture lock are taken inside it; taking them in the opposite
    // order elsewhere could deadlock.
    KRT_Guard guard(m_tableLock);
    AppendLuaBtnIds(ids);
    for (int id : ids) {
        // A known button keeps its check, enable and value and is merely shown again; only a new
        // id is filled from the catalogue or the script.
        if (m_btns.count(id)) {
            SetBtnShow(id, true);
            continue;
        }
        BTN_ITEM item;
        if (GetBuiltInBtnInfo(id, &item)) {
            item.show = true;
            m_btns[id] = item;
        }
    }
    // An id that neither source knows stays in the order, and GetToolBarBtns skips it.
    m_order = ids;
    KeepCloseBtn();
    return LoadBtnStatePngs();
}

bool CToolBtnMgr::SetDefaultBtns() {
    // A copy is needed, as SetToolBarBtns may append script ids to the vector it gets.
    std::vector<int> ids = DefaultOrder();
    return SetToolBarBtns(ids);
}

bool CToolBtnMgr::InsertToolBtns(const std::vector<BTN_ITEM>& items) {
    KRT_Guard guard(m_tableLock);
    for (const BTN_ITEM& item : items) {
        // The given item replaces an entry of the same id as a whole, state included, whereas
        // SetToolBarBtns keeps the existing entry.
        m_btns[item.id] = item;
        m_order.push_back(item.id);
    }
    KeepCloseBtn();
    return LoadBtnStatePngs();
}

// Hands out copies in toolbar order, so changing them does not affect the table. Buttons with show
// off are included; the caller has to look at the flag.
bool CToolBtnMgr::GetToolBarBtns(std::vector<BTN_ITEM>& out) {
    KRT_Guard guard(m_tableLock);
    out.clear();
    for (int id : m_order) {
        BTN_ITEM item;
        if (GetBtnInfo(id, &item)) out.push_back(item);
    }
    return !out.empty();
}

bool CToolBtnMgr::GetBtnInfo(int id, BTN_ITEM* out) {
    KRT_Guard guard(m_tableLock);
    auto it = m_btns.find(id);
    if (it == m_btns.end()) return false;
    // A null out makes this a plain test of whether the id is in the table.
    if (out) *out = it->second;
    return true;
}

bool CToolBtnMgr::GetMenuBtnInfo(int id, BTN_ITEM* out) {
    KRT_Guard guard(m_tableLock);
    if (GetBtnInfo(id, out)) return true;
    const std::vector<int>& capable = MenuCapableIds();
    if (std::find(capable.begin(), capable.end(), id) == capable.end()) return false;
    BTN_ITEM item;
    if (!GetBuiltInBtnInfo(id, &item)) return false;
    // The button enters the table hidden and is not added to m_order, so asking for a menu entry
    // does not make it appear on the toolbar. Later calls find it at once and see its stored
    // state.
    item.show = false;
    m_btns[id] = item;
    if (out) *out = item;
    return true;
}

// Out must not be null, and its id is set even when the look-up fails. Show, enable, check and
// value are not touched here, so a fresh BTN_ITEM keeps its defaults for them.
bool CToolBtnMgr::GetBuiltInBtnInfo(int id, BTN_ITEM* out) {
    out->id = id;
    const CatalogEntry* entry = FindCatalog(id);
    // The catalogue comes first: a script entry with BTN_ID 12 cannot change the built-in button
    // 12.
    if (!entry) return GetLuaBtnInfo(id, out);
    out->type = entry->type;
    out->name = Text(entry->nameKey);
    out->tip = Text(entry->tipKey);
    out->tipChecked = Text(entry->tipCheckedKey);
    out->png = entry->png ? entry->png : "";
    out->pngChecked = entry->pngChecked ? entry->pngChecked : "";
    out->hasValue = entry->hasValue;
    out->linkId = entry->linkId;
    return true;
}

namespace {

// One checked entry of the script's `ToolBarMenus`; false (with a log line) for an entry
// whose fields are missing or of the wrong type.
struct ScriptButton {
    int id = 0;
    int type = 0;
    std::string tip;
    std::string png;
};

// `log`: whether a skipped entry is reported (once per toolbar set-up is enough).
bool ReadScriptButton(const LuaPlus::LuaObject& entry, ScriptButton* out, bool log) {
    LuaPlus::LuaObject id = entry["BTN_ID"];
    LuaPlus::LuaObject type = entry["BTN_TYPE"];
    LuaPlus::LuaObject tip = entry["BTN_TIP"];
    LuaPlus::LuaObject png = entry["BTN_PNGFILE"];
    const char* problem = nullptr;
    // The tests form one chain, so only the first problem of an entry is reported. Type is
    // confirmed to be a number before its value is read, and the path is tested only once it is
    // known to be a string.
    if (!id.IsNumber()) {
        problem = "BTN_ID is not a number";
    } else if (!type.IsNumber() || (type.GetInteger() != 0 && type.GetInteger() != 1)) {
        problem = "BTN_TYPE is not 0 or 1";
    } else if (!tip.IsString()) {
        problem = "BTN_TIP is not a text";
    } else if (!png.IsString()) {
        problem = "BTN_PNGFILE is not a text";
    } else if (!IsSafeRelativePath(png.GetString())) {
        problem = "BTN_PNGFILE leaves the module folder";
    }
    if (problem) {
        if (log)
            qlog::log(4, "", "<%d>\t<%s>,ToolBarMenus entry skipped: %s", __LINE__, "ReadScriptButton",
                      problem);
        return false;
    }
    // Copied only after all tests have passed, so a refused entry leaves out as it was.
    out->id = id.GetInteger();
    out->type = type.GetInteger();
    out->tip = tip.GetString();
    out->png = png.GetString();
    return true;
}

}  // namespace

bool CToolBtnMgr::GetLuaBtnInfo(int id, BTN_ITEM* out) {
    // Taken before the load state is read and held to the end, so the table is walked under the
    // same lock.
    KRT_Guard luaGuard(GetLuaLock());
    if (GetLuaLoadState() != LUA_LOAD_LOADED || !GetLuaState()) return false;
    LuaPlus::LuaObject menus = GetLuaState()->GetGlobal("ToolBarMenus");
    if (!menus.IsTable()) return false;
    bool found = false;
    LuaPlus::LuaTableIterator it(menus);
    for (; it.IsValid(); it.Next()) {
        if (!it.GetValue().IsTable()) continue;
        ScriptButton button;
        // The loop goes on after a match, so of two entries with the same id the later one wins.
        // Reading to the end is also what lets Failed judge the whole table. Refused entries are
        // not logged here, because AppendLuaBtnIds reports them.
        if (!ReadScriptButton(it.GetValue(), &button, false) || button.id != id) continue;
        out->id = id;
        out->type = button.type;
        out->tip = button.tip;
        // The script's name is relative; the module folder is put in front of it, and
        // IsSafeRelativePath has already refused names that climb out.
        out->png = std::string(GetModulePath()) + button.png;
        found = true;
    }
    if (it.Failed()) {
        qlog::log(4, "", "<%d>\t<%s>,ToolBarMenus skipped: the table could not be read to its end", __LINE__,
                  "GetLuaBtnInfo");
        // Out may already hold an entry's fields at this point, so the caller must go by the
        // result.
        return false;
    }
    return found;
}

void CToolBtnMgr::AppendLuaBtnIds(std::vector<int>& ids) {
    KRT_Guard luaGuard(GetLuaLock());
    if (GetLuaLoadState() != LUA_LOAD_LOADED || !GetLuaState()) return;
    LuaPlus::LuaObject menus = GetLuaState()->GetGlobal("ToolBarMenus");
    if (!menus.IsTable()) return;
    // Remembers where the caller's ids end. With 20 given and 3 appended, a failed read cuts the
    // vector back to 20.
    const size_t before = ids.size();
    LuaPlus::LuaTableIterator it(menus);
    for (; it.IsValid(); it.Next()) {
        if (!it.GetValue().IsTable()) continue;
        ScriptButton button;
        if (!ReadScriptButton(it.GetValue(), &button, true)) continue;
        // Skips ids given by the caller as well as repeats within the script, so the script adds
        // an id at most once.
        if (std::find(ids.begin(), ids.end(), button.id) == ids.end()) ids.push_back(button.id);
    }
    if (it.Failed()) {
        // The script changed its own table while it was read, or spent the instruction budget
        // the load and the reads share: none of its buttons is trusted.
        ids.resize(before);
        qlog::log(4, "", "<%d>\t<%s>,ToolBarMenus skipped: the table could not be read to its end", __LINE__,
                  "AppendLuaBtnIds");
    }
}

void CToolBtnMgr::KeepCloseBtn() {
    if (m_btns.count(TBTN_CLOSE)) return;
    BTN_ITEM item;
    if (!GetBuiltInBtnInfo(TBTN_CLOSE, &item)) return;
    m_btns[TBTN_CLOSE] = item;
    // Goes to the end of the order, after the caller's and the script's buttons.
    m_order.push_back(TBTN_CLOSE);
}

// Loads the four state images of a button only when its picture name is new. The table remembers
// the name that loaded and the failed map the name that did not, so repeated calls neither reload
// a good set nor report a bad one again. False therefore means a failure that is new in this call.
bool CToolBtnMgr::LoadPngSet(std::map<int, PngSet>& table, std::map<int, std::string>& failed, int id,
                             const std::string& base) {
    // No name means no pictures are wanted, as for the checked pictures of button 12.
    if (base.empty()) return true;
    auto have = table.find(id);
    // The same name keeps the set as it stands, including images exchanged since through
    // SetBtnStateImg or SetBtnStateImgEx.
    if (have != table.end() && have->second.base == base) return true;
    auto bad = failed.find(id);
    if (bad != failed.end() && bad->second == base) return true;  // reported when it failed
    PngSet set;
    set.base = base;
    if (!set.pngs.LoadByName(base.c_str())) {
        table.erase(id);  // a changed picture name must not keep the old pictures
        failed[id] = base;
        return false;
    }
    table[id] = set;
    // Forgets the old failure, so the same bad name would be tried and reported again if it came
    // back.
    failed.erase(id);
    return true;
}

bool CToolBtnMgr::LoadBtnStatePngs() {
    KRT_Guard guard(m_tableLock);
    if (m_btns.empty()) return false;
    KRT_Guard pngGuard(g_pngLock);
    // A failure is noted but does not end the loop, so one missing picture does not keep the other
    // buttons from getting theirs.
    bool ok = true;
    for (const auto& [id, item] : m_btns) {
        if (!LoadPngSet(m_pngs, m_failedPngs, id, item.png)) ok = false;
        if (!LoadPngSet(m_pngsChecked, m_failedPngsChecked, id, item.pngChecked)) ok = false;
    }
    return ok;
}

IDUIImageBase* CToolBtnMgr::GetBtnStatePng(int id, int state, bool checked) {
    KRT_Guard guard(g_pngLock);
    const auto& table = checked ? m_pngsChecked : m_pngs;
    auto it = table.find(id);
    // Null covers both an id without a loaded set and a state outside 0 to 3.
    return it == table.end() ? nullptr : it->second.pngs.GetPng(state);
}

bool CToolBtnMgr::SetBtnStateImgEx(int id, int state, const std::string& base, bool checked) {
    KRT_Guard guard(g_pngLock);
    auto& table = checked ? m_pngsChecked : m_pngs;
    auto it = table.find(id);
    // Only a set that is already loaded can be changed. The name stored with the set stays the old
    // one, so LoadPngSet still takes it as loaded and does not undo the change.
    if (it == table.end()) return false;
    return it->second.pngs.LoadStateByName(state, base);
}

// The image must really be an IDUIImageBase, because SetPng casts the untyped pointer without a
// check.
bool CToolBtnMgr::SetBtnStateImg(int id, int state, const void* image, bool checked) {
    if (!image) return false;
    KRT_Guard guard(g_pngLock);
    auto& table = checked ? m_pngsChecked : m_pngs;
    auto it = table.find(id);
    if (it == table.end()) return false;
    return it->second.pngs.SetPng(state, image);
}

bool CToolBtnMgr::SetBtnState(int id, bool checked) {
    KRT_Guard guard(m_tableLock);
    // Applies to the whole table and succeeds even when that is empty; a single unknown id gives
    // false.
    if (id == TBTN_ALL) {
        for (auto& entry : m_btns) entry.second.check = checked;
        return true;
    }
    auto it = m_btns.find(id);
    if (it == m_btns.end()) return false;
    it->second.check = checked;
    return true;
}

bool CToolBtnMgr::SetBtnEnable(int id, bool enable) {
    KRT_Guard guard(m_tableLock);
    auto it = m_btns.find(id);
    if (it == m_btns.end()) return false;
    it->second.enable = enable;
    return true;
}

bool CToolBtnMgr::SetBtnShow(int id, bool show) {
    KRT_Guard guard(m_tableLock);
    auto it = m_btns.find(id);
    if (it == m_btns.end()) return false;
    it->second.show = show;
    return true;
}

bool CToolBtnMgr::SetBtnValue(int id, int value) {
    KRT_Guard guard(m_tableLock);
    auto it = m_btns.find(id);
    if (it == m_btns.end()) return false;
    // The value is dropped for a button without one, yet the result is still true: it says that
    // the button exists. In the catalogue only button 5 has a value.
    if (it->second.hasValue) it->second.value = value;
    return true;
}

bool CToolBtnMgr::SetBtnCallBack(void* owner, PlayUnitBtnCB fn) {
    // Callbacks stored under TBTN_ALL are called for every button id, next to those registered for
    // one id.
    return SetBtnIdCallBack(TBTN_ALL, owner, fn);
}

bool CToolBtnMgr::SetBtnIdCallBack(int id, void* owner, PlayUnitBtnCB fn) {
    if (!fn) return false;
    KRT_Guard guard(m_cbLock);
    // There is one function per id and owner; registering again replaces the earlier one.
    m_callbacks[id][owner] = fn;
    return true;
}

void CToolBtnMgr::RemoveBtnCallBack(void* owner) {
    KRT_Guard guard(m_cbLock);
    // Clears the owner from each id's list, the TBTN_ALL list included, so one call undoes all its
    // registrations.
    for (auto& entry : m_callbacks) entry.second.erase(owner);
}

int CToolBtnMgr::OnBtnClick(int id, int value) {
    {
        // The lock ends with this block, before the callbacks run, so they can call back into the
        // manager without this method still holding it.
        KRT_Guard guard(m_tableLock);
        auto it = m_btns.find(id);
        // An id without a table entry goes straight to the callbacks. The replay toolbar relies on
        // this: its ids 102 to 108 are not in the catalogue.
        if (it != m_btns.end()) {
            // A disabled button neither toggles nor notifies, and the 0 returned is the same as
            // when no callback is registered.
            if (!it->second.enable) return 0;
            // Toggled before the notification, so a callback that asks GetBtnInfo already sees the
            // new check.
            if (it->second.autoCheck && it->second.type == 1) it->second.check = !it->second.check;
        }
    }
    return NotifyBtnCallBacks(id, id, value);
}

int CToolBtnMgr::OnBtnValueChanged(int id, int linkId, int value) {
    SetBtnValue(id, value);
    // The value is stored and the callbacks are chosen under id, but they are told linkId. For
    // button 5, whose catalogue link is 109, a caller passing that link has the callbacks of 5
    // receive 109.
    return NotifyBtnCallBacks(id, linkId, value);
}

int CToolBtnMgr::NotifyBtnCallBacks(int id, int reportedId, int value) {
    // The callbacks are copied under the lock and called after it is released, so they may
    // register or remove callbacks without changing the map being walked.
    std::map<void*, PlayUnitBtnCB> calls;
    {
        KRT_Guard guard(m_cbLock);
        auto specific = m_callbacks.find(id);
        if (specific != m_callbacks.end()) calls = specific->second;
        auto all = m_callbacks.find(TBTN_ALL);
        // Insert does not overwrite, so an owner registered both for this id and for TBTN_ALL is
        // called once, through the function for the id.
        if (all != m_callbacks.end() && id != TBTN_ALL) calls.insert(all->second.begin(), all->second.end());
    }
    int result = 0;
    // The calls run in the order of the owner pointers, and the last one's result is returned;
    // without callbacks it is 0.
    for (const auto& [owner, fn] : calls) result = fn(owner, reportedId, value);
    return result;
}
