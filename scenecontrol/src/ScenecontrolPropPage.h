// The control's property page: dialog 200 with its caption "常规" and a static note; the
// control has no properties, so the page never has changes and applying it does nothing.
// Made by its class factory (ProgID "SCENECONTROL.ScenecontrolPropPage.1"); a property
// frame gives it the objects to act on and a window to show itself in.
//
// Threads: the UI thread of the frame that uses it.
#pragma once

#include <atomic>
#include <vector>

#include "com/com.h"

class CScenecontrolPropPage final : public IPropertyPage {
  public:
    CScenecontrolPropPage();
    CScenecontrolPropPage(const CScenecontrolPropPage&) = delete;
    CScenecontrolPropPage& operator=(const CScenecontrolPropPage&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT Show(UINT cmd_show) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

  private:
    ~CScenecontrolPropPage();
    // Data exchange between the page and its objects: the page holds nothing to exchange.
    void DoDataExchange() {}

    std::atomic<ULONG> references_{1};
    std::vector<IUnknown*> objects_;
    HWND window_ = nullptr;
};
