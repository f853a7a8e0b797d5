// Setters that make a toolbar control show one of the button manager's buttons: its state
// pictures, and the enable state, check state and tip of its BTN_ITEM. Shared by the common
// and the hidden toolbar. UI thread only. Failures are logged (level 4) and skipped.
#pragma once

#include "PlayWindowUnit/PlayWindowDefs.h"

class IDUIControlBase;
class CToolBtnMgr;

// The button's pictures from the unchecked set: manager state 3 -> DUI_BTN_DISABLE,
// 0 -> DUI_BTN_FOCUS and DUI_BTN_NORMAL, 1 -> DUI_BTN_HOT, 2 -> DUI_BTN_PRESS.
void SetBtnAllStatePngs(IDUIControlBase* button, int id, CToolBtnMgr* mgr);
// The check box's eight pictures: the unchecked set for check values 0 and 2, the checked
// set for check value 1, states in the order 3, 1, 0, 2.
void SetChkAllStatePngs(IDUIControlBase* checkBox, int id, CToolBtnMgr* mgr);
// A disabled item's button shows DUI_BTN_DISABLE; the tip is the item's current tip.
void ApplyBtnItem(IDUIControlBase* button, const BTN_ITEM& item);
// A disabled item's check box shows state 3; the check follows `check`; the current tip.
void ApplyChkItem(IDUIControlBase* checkBox, const BTN_ITEM& item);
