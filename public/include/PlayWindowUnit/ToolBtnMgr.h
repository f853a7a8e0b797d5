// CToolBtnMgr: the toolbar buttons of one play cell: the button records (from the built-in
// catalogue, the toolbar script's `ToolBarMenus` table or the caller), the order the
// toolbar shows them in, the state pictures of every button, and the callbacks a click
// reaches.
//
// Threads: every operation may be called from any thread. The table lock and the callback
// lock belong to one manager; the picture lock is shared by all managers. Lock order: table
// lock, then the Lua lock or the picture lock. Callbacks run on the calling thread outside
// every lock and may call back into the manager.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "krt/krt.h"

class IDUIImageBase;

// The four state pictures of one button (0 normal, 1 hot, 2 press, 3 disable), taken from
// the shared cell skin. The images belong to the skin.
class BtnStatePngs {
  public:
    // base + "_normal", "_hot", "_press", "_disable"; stops at the first missing one (false).
    bool LoadByName(const char* base);
    IDUIImageBase* GetPng(int state) const;
    // False for a null image; another state than 0-3 changes nothing.
    bool SetPng(int state, const void* image);
    // The one state's image base + suffix (null when the skin lacks it); false when the
    // shared skin is not open.
    bool LoadStateByName(int state, const std::string& base);

  private:
    IDUIImageBase* m_png[4] = {nullptr, nullptr, nullptr, nullptr};
};

class CToolBtnMgr {
  public:
    CToolBtnMgr() = default;
    ~CToolBtnMgr();
    CToolBtnMgr(const CToolBtnMgr&) = delete;
    CToolBtnMgr& operator=(const CToolBtnMgr&) = delete;

    // The toolbar becomes `ids` (script ids appended to the caller's vector first); unknown
    // ids are built from the catalogue or the script, or dropped; the close button (13) is
    // kept in the table. False when a picture set loaded by this call failed; the records
    // are stored all the same.
    bool SetToolBarBtns(std::vector<int>& ids);
    bool SetDefaultBtns();
    // Stores caller-made records (replacing those of the same id) and appends their ids.
    // Result as SetToolBarBtns.
    bool InsertToolBtns(const std::vector<BTN_ITEM>& items);
    // Copies of the records of the toolbar order that are known; true when not empty.
    bool GetToolBarBtns(std::vector<BTN_ITEM>& out);
    bool GetBtnInfo(int id, BTN_ITEM* out);
    // The menu's look-up: a menu-capable id not yet known is built and stored hidden.
    bool GetMenuBtnInfo(int id, BTN_ITEM* out);

    IDUIImageBase* GetBtnStatePng(int id, int state, bool checked);
    // Replace one state picture of a loaded set; false when nothing was set.
    bool SetBtnStateImgEx(int id, int state, const std::string& base, bool checked);
    bool SetBtnStateImg(int id, int state, const void* image, bool checked);

    bool SetBtnState(int id, bool checked);  // id -1: every record
    bool SetBtnEnable(int id, bool enable);
    bool SetBtnShow(int id, bool show);
    bool SetBtnValue(int id, int value);

    bool SetBtnCallBack(void* owner, PlayUnitBtnCB fn);
    bool SetBtnIdCallBack(int id, void* owner, PlayUnitBtnCB fn);
    void RemoveBtnCallBack(void* owner);

    // A click: ignored (0) for a disabled button; flips an autoCheck check button; then the
    // callbacks for the id and for every button, with (id, value). The last result.
    int OnBtnClick(int id, int value);
    // Stores the value (when the button carries one), then the callbacks with (linkId, value).
    int OnBtnValueChanged(int id, int linkId, int value);

    // Ids the cell's menu may show; the default toolbar order.
    static const std::vector<int>& MenuCapableIds();
    static const std::vector<int>& DefaultOrder();

  private:
    struct PngSet {
        std::string base;
        BtnStatePngs pngs;
    };
    bool GetBuiltInBtnInfo(int id, BTN_ITEM* out);
    bool GetLuaBtnInfo(int id, BTN_ITEM* out);
    void AppendLuaBtnIds(std::vector<int>& ids);
    void KeepCloseBtn();
    bool LoadBtnStatePngs();
    bool LoadPngSet(std::map<int, PngSet>& table, std::map<int, std::string>& failed, int id,
                    const std::string& base);
    int NotifyBtnCallBacks(int id, int reportedId, int value);

    std::map<int, BTN_ITEM> m_btns;
    std::vector<int> m_order;
    KRT_Mutex m_tableLock;
    std::map<int, std::map<void*, PlayUnitBtnCB>> m_callbacks;
    KRT_Mutex m_cbLock;
    std::map<int, PngSet> m_pngs;
    std::map<int, PngSet> m_pngsChecked;
    // Picture bases that failed to load, by id: not retried, not reported again.
    std::map<int, std::string> m_failedPngs;
    std::map<int, std::string> m_failedPngsChecked;
};
