// The browser control: a COM object with a window. Creating its window (when the container
// gives it a site) starts the pipe server and the host program and waits for the host's
// window; each scripting method then becomes one command to the host, each resize a
// placement, and each event the host sends back is fired to the page's sinks.
//
// Threads: the UI thread (the one that set the site) runs creation, the methods, resize,
// event firing and destruction, and blocks in each call to the host. The pipe's thread only
// stores the connection and the host's window, signals the start-up event or posts a message
// to the control's window.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "CenterServiceImply.h"
#include "ScenecontrolIds.h"
#include "com/com.h"
#include "win32/process.h"
#include "win32/window.h"

class CScenecontrolCtrl final : public IDispatch,
                                public IOleObject,
                                public IOleWindow,
                                public IConnectionPointContainer,
                                public ISpecifyPropertyPages {
  public:
    CScenecontrolCtrl();
    CScenecontrolCtrl(const CScenecontrolCtrl&) = delete;
    CScenecontrolCtrl& operator=(const CScenecontrolCtrl&) = delete;

    // IUnknown
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // IDispatch: the ten scripting members; events are not reachable here.
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   void* exception_info, UINT* argument_error) override;
    // IOleObject, IOleWindow, IConnectionPointContainer
    HRESULT SetClientSite(IOleClientSite* site) override;
    HRESULT Close(DWORD save_option) override;
    // One verb: Properties, which shows the control's property page in a modal frame.
    HRESULT EnumVerbs(std::vector<OLEVERB>* verbs) override;
    HRESULT DoVerb(LONG verb, IOleClientSite* site, HWND parent) override;
    HRESULT GetWindow(HWND* window) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    // ISpecifyPropertyPages: the one page, CScenecontrolPropPage.
    HRESULT GetPages(std::vector<CLSID>* pages) override;

    // Scripting methods. AboutBox shows the about box (dialog 1) modally.
    void AboutBox();
    void PVX_SetLocalParam(BSTR lpXml);
    LONG PVX_StartPreview(BSTR lpCamera);
    void PVX_Set3DMode(BSTR lpXml);
    void PVX_SetSpeed(BSTR lpXml);
    void PVX_ShowExceptionMsg(BSTR lpXml);
    void PVX_SetPTZPoint(BSTR lpXml);
    void PVX_SetLanguageType(BSTR lpType);
    void PVX_Snap(BSTR lpXml);
    void TestIsOcxInstalled() {}

    // Swallows a key-down of Enter or Escape (true: translated); everything else is the
    // container's to handle.
    bool PreTranslateMessage(const MSG* msg);

    // The wait for the host's window at start-up, from SCENECONTROL_HOST_WAIT_MS (30000).
    static DWORD HostWindowWait();
    // The control's window class; removed when the module unloads, so that no class keeps a
    // procedure of an unloaded module.
    static bool EnsureWindowClass();
    static void RemoveWindowClass();

  private:
    ~CScenecontrolCtrl();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    int OnCreate();
    void OnDestroy();
    void OnSize();
    LRESULT OnFireEvent(WPARAM type, FireEventRecord* record);
    void OnHostGone();
    void OnDraw(HDC dc, const RECT& bounds);
    // The Properties verb: the property pages in a modal frame over `parent`.
    HRESULT OnProperties(HWND parent);

    bool __StartNewProcess(const char* guid_text);
    // The host is started again when it ended and nothing is connected.
    bool RestartHostIfGone();
    void EndHost();
    // One command to the host: false when there is no endpoint or connection.
    bool SendCommand(int cmd, BSTR text);

    // Pipe-thread callbacks.
    void OnConnect(void* connection);
    static void OnExeWnd(ExeWndRecord* record);
    static void OnFireEventCallback(unsigned event_type, FireEventRecord* record);

    void Fire(DISPID id, const std::vector<com::Variant>& arguments) { events_.Fire(id, arguments); }

    std::atomic<ULONG> references_{1};
    com::ConnectionPoint events_;
    IOleClientSite* site_ = nullptr;
    HWND window_ = nullptr;
    std::string guid_text_;

    BOOL process_started_ = FALSE;
    PROCESS_INFORMATION process_info_ = {};
    std::atomic<int> host_window_{0};
    std::atomic<void*> connection_{nullptr};
    CenterServiceImply* endpoint_ = nullptr;
    HANDLE host_window_event_ = nullptr;
};
