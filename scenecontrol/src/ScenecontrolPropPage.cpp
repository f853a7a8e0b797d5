/*
 * Implements a COM property page whose atomic reference count starts at 1 for its creator. A frame
 * hands it objects, Activate makes the window, Show needs that window, and Deactivate destroys it.
 * The destructor runs the same cleanup, so a page released while active leaves neither its window
 * nor its object references behind.
 */
#include "ScenecontrolPropPage.h"

#include "ScenecontrolDialogs.h"
#include "ScenecontrolModule.h"

CScenecontrolPropPage::CScenecontrolPropPage() {
    scenecontrol::ObjectCreated();
}

CScenecontrolPropPage::~CScenecontrolPropPage() {
    Deactivate();
    SetObjects(0, nullptr);
    // Comes last, so the module still counts this page while its window and objects are being let
    // go.
    scenecontrol::ObjectDestroyed();
}

HRESULT CScenecontrolPropPage::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPage) {
        *object = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CScenecontrolPropPage::AddRef() {
    return ++references_;
}

ULONG CScenecontrolPropPage::Release() {
    // Kept in a local because references_ is gone once the object deletes itself.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT CScenecontrolPropPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count && !objects) return E_POINTER;
    for (IUnknown* held : objects_) held->Release();
    objects_.clear();
    for (ULONG i = 0; i < count; ++i) {
        // Null entries are left out, so the release loop above can call through each stored
        // pointer.
        if (!objects[i]) continue;
        objects[i]->AddRef();
        objects_.push_back(objects[i]);
    }
    return S_OK;
}

HRESULT CScenecontrolPropPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    info->title = scenecontrol::kPropPageCaption;
    info->size = scenecontrol::PropPageSize();
    return S_OK;
}

HRESULT CScenecontrolPropPage::Activate(HWND parent, const RECT* rect, BOOL) {
    if (!rect) return E_POINTER;
    if (window_) return E_UNEXPECTED;
    window_ = scenecontrol::CreatePropPageWindow(parent, *rect);
    if (!window_) return E_FAIL;
    DoDataExchange();
    return S_OK;
}

HRESULT CScenecontrolPropPage::Deactivate() {
    // The window may already be gone, for instance destroyed with its parent. The handle is
    // cleared either way, so a second call does nothing.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
}

HRESULT CScenecontrolPropPage::Show(UINT cmd_show) {
    if (!window_) return E_UNEXPECTED;
    ShowWindow(window_, static_cast<int>(cmd_show));
    return S_OK;
}

HRESULT CScenecontrolPropPage::IsPageDirty() {
    return S_FALSE;
}

HRESULT CScenecontrolPropPage::Apply() {
    DoDataExchange();
    return S_OK;
}
