// The button list shared by the common and the hidden toolbar.
#include "PlayWindowUnit/ToolbarList.h"

#include <new>

#include "PlayWindowUnit/BtnStateSetters.h"
#include "PlayWindowUnit/ClingSlider.h"
#include "PlayWindowUnit/SkinUtil.h"
#include "PlayWindowUnit/ToolBtnMgr.h"
#include "qlog/qlog.h"

// Turns manager button records into list items and routes the list's notifications back to the
// manager. A toolbar first fetches the two templates with FindItemTemplates, then passes them to
// AppendToolItem for each button. The button id stored as the item's data is the link between the
// two sides: click and hover handling read it back and ask the manager for the current record, so
// no button state is kept here. The hover slider lives in a pointer owned by the caller.
bool FindItemTemplates(IDirectUI* surface, IDUIControlBase** btnForm, IDUIControlBase** ckForm,
                       const char* function) {
    *btnForm = FindSkinCtrl(surface, DUI_RESTYPE_OBJECT, "uifBtnItem", true);
    *ckForm = FindSkinCtrl(surface, DUI_RESTYPE_OBJECT, "uifCheckItem", true);
    // Both out pointers are written before this test, so after a false result one of them may
    // still be set.
    if (*btnForm && *ckForm) return true;
    qlog::log(4, "", "<%d>\t<%s>,pBtnForm = %p, pCkForm = %p", __LINE__, function,
              static_cast<void*>(*btnForm), static_cast<void*>(*ckForm));
    return false;
}

// The item stays in the list even when a later look-up fails and the function returns early; it
// then lacks its pictures and state.
void AppendToolItem(IDUIListCtrl* list, IDUIControlBase* btnForm, IDUIControlBase* ckForm,
                    const BTN_ITEM& item, CToolBtnMgr* mgr) {
    // Each call on the list is preceded by its own Select(list); the code keeps this pairing
    // throughout.
    Select(list);
    // The template is chosen before InsertItem so that the new item is built from it. Any type
    // other than 0 gets the check box form.
    list->SetItemTemplate(item.type != 0 ? ckForm : btnForm);
    long count = 0;
    Select(list);
    // The old count is the index of the new last item: with 5 items present, the insert goes to
    // index 5 and GetItem(5) fetches it.
    list->GetItemCount(&count);
    Select(list);
    list->InsertItem(count, CBStr(""), item.id, VARIANT_FALSE);
    IDUIListItem* listItem = nullptr;
    Select(list);
    list->GetItem(count, &listItem);
    if (!listItem) return;
    // Set before the form look-ups, so even an item without a usable form still maps to its
    // button.
    listItem->SetData(item.id);
    long formHandle = 0;
    listItem->GetHandle(&formHandle);
    IDUIControlBase* form = GetCtrlBase(formHandle);
    if (!form) return;
    if (item.type == 0) {
        IDUIControlBase* button = FindChildCtrl(form, DUI_RESTYPE_OBJECT, "btnItem", true);
        if (!button) return;
        SetBtnAllStatePngs(button, item.id, mgr);
        ApplyBtnItem(button, item);
    } else {
        IDUIControlBase* box = FindChildCtrl(form, DUI_RESTYPE_OBJECT, "chkItem", true);
        if (!box) return;
        SetChkAllStatePngs(box, item.id, mgr);
        ApplyChkItem(box, item);
    }
}

// The click goes to the manager first, which may flip the check state and run callbacks. The
// record is read only afterwards, so the box shows the result, including anything a callback
// changed.
void OnToolItemClick(IDUIListItem* item, CToolBtnMgr* mgr) {
    if (!item || !mgr) return;
    LONG_PTR data = 0;
    item->GetData(&data);
    int id = static_cast<int>(data);
    mgr->OnBtnClick(id, 0);
    BTN_ITEM info;
    if (!mgr->GetBtnInfo(id, &info) || !info.autoCheck || info.type != 1) return;
    long formHandle = 0;
    item->GetHandle(&formHandle);
    IDUIControlBase* box = FindChildCtrl(GetCtrlBase(formHandle), DUI_RESTYPE_OBJECT, "chkItem", true);
    ApplyChkItem(box, info);
}

namespace {

// False when the index has no item or the manager does not know its id; `info` is meaningful only
// on true.
bool ItemButton(IDUIListCtrl* list, long index, CToolBtnMgr* mgr, IDUIListItem** item, BTN_ITEM* info) {
    Select(list);
    list->GetItem(index, item);
    if (!*item) return false;
    LONG_PTR data = 0;
    (*item)->GetData(&data);
    return mgr->GetBtnInfo(static_cast<int>(data), info);
}

}  // namespace

// `slider` is a reference to the caller's pointer, so the slider made on one hover is reused by
// later ones.
void HandleToolListNotify(const DUILVNotifyInfo* info, IDUIListCtrl* list, CToolBtnMgr* mgr, CWndBase* host,
                          CClingSlider*& slider, bool offset, const char* function) {
    if (!info || !list || !mgr) return;
    switch (info->code) {
        case DUI_LVN_ITEMCLICK:
        case DUI_LVN_CHILDCLICK: {
            IDUIListItem* item = nullptr;
            Select(list);
            // The item comes from the list's own record of the click, not from info->itemIndex.
            list->GetClickedItem(&item);
            if (item) OnToolItemClick(item, mgr);
            break;
        }
        case DUI_LVN_ITEMENTER: {
            IDUIListItem* item = nullptr;
            BTN_ITEM button;
            Select(list);
            list->GetItem(info->itemIndex, &item);
            if (!item) break;
            LONG_PTR data = 0;
            item->GetData(&data);
            // The record is fetched anew on each hover, so the slider opens at the button's
            // present value.
            if (mgr->GetBtnInfo(static_cast<int>(data), &button) && button.hasValue) {
                if (!slider) {
                    slider = new (std::nothrow) CClingSlider;
                    if (!slider)
                        qlog::log(5, "", "<%d>\t<%s>,FAILED to new CClingSlider", __LINE__, function);
                }
                if (slider) {
                    RECT rect{};
                    item->GetItemRect(&rect);
                    // The item rectangle is converted through the host window because the slider
                    // is placed in screen coordinates.
                    host->ClientToScreen(&rect);
                    slider->Bind(button.id, button.linkId, mgr);
                    slider->ShowAt(rect.left, rect.top, offset);
                    slider->SetPos(button.value);
                }
            } else if (slider) {
                // Moving onto a button without a value hides the slider at once instead of waiting
                // for the timer.
                slider->ShowWindow(SW_HIDE);
            }
            break;
        }
        case DUI_LVN_ITEMLEAVE: {
            IDUIListItem* item = nullptr;
            BTN_ITEM button;
            // Without a slider the look-up is skipped, and leaving a button that carries no value
            // starts no timer.
            if (slider && ItemButton(list, info->itemIndex, mgr, &item, &button) && button.hasValue) {
                slider->StartHideTimer(200);
            }
            break;
        }
        default:
            break;
    }
}
