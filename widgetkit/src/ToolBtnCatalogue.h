// widgetkit's own toolbar-button catalogue for the drag lists: the built-in buttons (names,
// tips, picture sets), the default order, and the pictures of each button's states, taken
// from a picture skin that the module keeps open while any catalogue user needs it.
//
// Its names live in namespace widgetkit, apart from the tile wall's button manager.
// Threads: any; the tables are guarded by the catalogue's lock, the pictures by the module's.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "krt/krt.h"
#include "velum/Velum.h"

namespace widgetkit {

struct BTN_ITEM {
    int id = 2147483647;
    int type = 0;  // 0 push button, 1 check button
    std::string name;
    std::string tip;
    std::string tipChecked;
    std::string png;
    std::string pngChecked;
    bool show = true;
    bool enable = true;
    bool check = false;
    bool autoCheck = false;
    bool hasValue = false;
    int linkId = 2147483647;
    int value = 0;
};

// The pictures of one button: normal, hot, press, disable.
class BtnStatePngs {
  public:
    // Takes base + "_normal", "_hot", "_press", "_disable" from the picture skin; false at
    // the first one missing (or without the skin).
    bool LoadByName(const char* base);
    IDUIImageBase* GetPng(int state) const { return state >= 0 && state < 4 ? m_png[state] : nullptr; }

  private:
    IDUIImageBase* m_png[4] = {};
};

// The module-wide picture skin ("skin\public\ListDrag\ToolBtnPng.dui/.skn"): the first
// reference opens it, the last release closes it.
void AcquireToolBtnSkin();
void ReleaseToolBtnSkin();
IDUIRes* ToolBtnSkin();

class CToolBtnMgr {
  public:
    CToolBtnMgr() = default;
    ~CToolBtnMgr();
    CToolBtnMgr(const CToolBtnMgr&) = delete;
    CToolBtnMgr& operator=(const CToolBtnMgr&) = delete;

    // The default order: 5, 12, 17, 7, 22, 14, 33, 19, 0, 3, 24, 6, 9, 10, 18, 8, 20, 32, 21.
    bool SetDefaultBtns();
    // Builds the records of the ids the catalogue knows, sets the order, keeps the close
    // button (13), loads the pictures; false when a picture set is missing.
    bool SetToolBarBtns(std::vector<int>& ids);
    bool GetBtnInfo(int id, BTN_ITEM* out);
    // The picture of a state (0-3) of the button's unchecked set; null when unknown.
    IDUIImageBase* GetBtnStatePng(int id, int state);
    bool SetBtnShow(int id, bool show);
    std::vector<int> Order();

  private:
    static bool GetBuiltInBtnInfo(int id, BTN_ITEM& out);
    void KeepCloseBtn();
    bool LoadBtnStatePngs();

    std::map<int, BTN_ITEM> m_btns;
    std::vector<int> m_order;
    KRT_Mutex m_lock;
    std::map<int, std::unique_ptr<BtnStatePngs>> m_pngs;
    std::map<int, std::unique_ptr<BtnStatePngs>> m_pngsChecked;
};

}  // namespace widgetkit
