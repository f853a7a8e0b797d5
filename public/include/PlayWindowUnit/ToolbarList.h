// The button list shared by the common and the hidden toolbar: building one list item for a
// button, the click on an item, and the list notifications (click, pointer over a value
// button opens the cling slider, pointer leaving starts its hide timer). UI thread only.
#pragma once

#include "PlayWindowUnit/PlayWindowDefs.h"
#include "velum/Velum.h"

class CToolBtnMgr;
class CClingSlider;
class CWndBase;

// The two item templates "uifBtnItem" and "uifCheckItem" of a surface; false (logged at
// level 4 under `function`) when either is missing.
bool FindItemTemplates(IDirectUI* surface, IDUIControlBase** btnForm, IDUIControlBase** ckForm,
                       const char* function);
// Appends one item for `item` (template by type, id as data, pictures and state).
void AppendToolItem(IDUIListCtrl* list, IDUIControlBase* btnForm, IDUIControlBase* ckForm,
                    const BTN_ITEM& item, CToolBtnMgr* mgr);
// Clicks the item's button in the manager; an autoCheck check box shows its new state now.
void OnToolItemClick(IDUIListItem* item, CToolBtnMgr* mgr);
// WM_DUI_LVNOTIFY of a toolbar list. `slider` is created on the first hover over a value
// button; `offset` places it as the hidden toolbar does.
void HandleToolListNotify(const DUILVNotifyInfo* info, IDUIListCtrl* list, CToolBtnMgr* mgr, CWndBase* host,
                          CClingSlider*& slider, bool offset, const char* function);
