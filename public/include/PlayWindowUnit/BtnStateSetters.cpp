// Setters that make a toolbar control show one of the button manager's buttons.
#include "PlayWindowUnit/BtnStateSetters.h"

#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "qlog/qlog.h"

void SetBtnAllStatePngs(IDUIControlBase* button, int id, CToolBtnMgr* mgr) {
    if (!button || !mgr) return;
    struct Row {
        int mgrState;
        int btnStates[2];
        const char* names[2];
    };
    const Row rows[] = {
        {3, {DUI_BTN_DISABLE, -1}, {"DUI_BTN_DISABLE", nullptr}},
        {0, {DUI_BTN_FOCUS, DUI_BTN_NORMAL}, {"DUI_BTN_FOCUS", "DUI_BTN_NORMAL"}},
        {1, {DUI_BTN_HOT, -1}, {"DUI_BTN_HOT", nullptr}},
        {2, {DUI_BTN_PRESS, -1}, {"DUI_BTN_PRESS", nullptr}},
    };
    for (const Row& row : rows) {
        IDUIImageBase* image = mgr->GetBtnStatePng(id, row.mgrState, false);
        if (!image) {
            qlog::log(4, "", "<%d>\t<%s>,GetBtnStatePng(%d) for state %d FAILED", __LINE__,
                      "SetBtnAllStatePngs", id, row.mgrState);
            continue;
        }
        for (int i = 0; i < 2 && row.btnStates[i] >= 0; ++i) {
            Select(button);
            if (FAILED(button->SetGraphicsImage(row.btnStates[i], image, VARIANT_FALSE))) {
                qlog::log(4, "", "<%d>\t<%s>,SetGraphicsImage FAILED for button = %d at %s", __LINE__,
                          "SetBtnAllStatePngs", id, row.names[i]);
            }
        }
    }
}

void SetChkAllStatePngs(IDUIControlBase* checkBox, int id, CToolBtnMgr* mgr) {
    IDUICheckBox* box = DUICast<IDUICheckBox>(checkBox);
    if (!box || !mgr) return;
    const int order[] = {3, 1, 0, 2};
    for (bool checked : {false, true}) {
        for (int state : order) {
            IDUIImageBase* image = mgr->GetBtnStatePng(id, state, checked);
            if (!image) {
                qlog::log(4, "", "<%d>\t<%s>,GetBtnStatePng(%d) for state %d FAILED", __LINE__,
                          "SetChkAllStatePngs", id, state);
                continue;
            }
            Select(box);
            if (checked) {
                box->SetStateImage(state, 1, image, VARIANT_FALSE);
            } else {
                box->SetStateImage(state, 0, image, VARIANT_FALSE);
                box->SetStateImage(state, 2, image, VARIANT_FALSE);
            }
        }
    }
}

void ApplyBtnItem(IDUIControlBase* button, const BTN_ITEM& item) {
    if (!button) return;
    if (!item.enable) {
        Select(button);
        button->SetState(DUI_BTN_DISABLE);
    }
    CtlSetTip(button, item.CurrentTip());
}

void ApplyChkItem(IDUIControlBase* checkBox, const BTN_ITEM& item) {
    if (!checkBox) return;
    if (!item.enable) {
        Select(checkBox);
        checkBox->SetState(3);
    }
    CtlSetCheck(checkBox, item.check ? 1 : 0);
    CtlSetTip(checkBox, item.CurrentTip());
}
