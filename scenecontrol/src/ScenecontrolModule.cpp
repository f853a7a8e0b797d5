// The control module: its class factories, its registration in the registry and the four
// exported entry points of an in-process server.
#include "ScenecontrolModule.h"

#include <atomic>
#include <new>

#include "ScenecontrolCtrl.h"
#include "ScenecontrolDialogs.h"
#include "ScenecontrolIds.h"
#include "ScenecontrolPropPage.h"
#include "win32/paths.h"

namespace {

// Moved by ObjectCreated and ObjectDestroyed; together with `g_locks` it decides whether
// DllCanUnloadNow lets the module go.
std::atomic<long> g_objects{0};
// Counts references to either factory as well as LockServer calls.
std::atomic<long> g_locks{0};

using scenecontrol::kControlTypeName;
using scenecontrol::kPropPageName;
constexpr char kLibraryName[] = "ScenecontrolLib";
// The two descriptions in use have 35 and 50 characters and pass uncut.
constexpr size_t kCategoryDescriptionMax = 127;

// The factory of one class; a static of the module, so its references only lock the server.
class ClassFactory : public IClassFactory {
  public:
    // One class serves both factories; the CLSID kept here selects what CreateInstance makes.
    explicit ClassFactory(const CLSID& clsid) : clsid_(clsid) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count is shared by both factories and nothing is deleted at zero, so the returned number
    // is not the count of one factory.
    ULONG AddRef() override { return ULONG(++g_locks); }
    ULONG Release() override { return ULONG(--g_locks); }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Neither class can be part of an outer object, so a request for aggregation is refused
        // before anything is made.
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = nullptr;
        // The casts go through one chosen interface because the control inherits IUnknown by
        // several paths, and a direct conversion would be ambiguous. A failed allocation stays
        // null through the cast and is caught below.
        if (clsid_ == CLSID_Scenecontrol)
            made = static_cast<IDispatch*>(new (std::nothrow) CScenecontrolCtrl());
        else if (clsid_ == CLSID_ScenecontrolPropPage)
            made = static_cast<IPropertyPage*>(new (std::nothrow) CScenecontrolPropPage());
        else
            return CLASS_E_CLASSNOTAVAILABLE;
        if (!made) return E_OUTOFMEMORY;
        HRESULT hr = made->QueryInterface(iid, object);
        // Gives up the reference the new object started with. After a successful query the
        // caller's reference is left; after a failed one the object goes away here.
        made->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        // Each lock needs its unlock, or DllCanUnloadNow keeps answering S_FALSE.
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }

  private:
    CLSID clsid_;
};

ClassFactory g_control_factory(CLSID_Scenecontrol);
ClassFactory g_proppage_factory(CLSID_ScenecontrolPropPage);

// Removes the window classes when the module unloads.
struct ModuleGuard {
    ~ModuleGuard() {
        CScenecontrolCtrl::RemoveWindowClass();
        scenecontrol::RemoveDialogClasses();
    }
} g_module_guard;

std::string ModulePath() {
    HMODULE module = nullptr;
    // Looks the module up by the address of this function, which yields the library and not the
    // program that loaded it. The reference count is left alone, so the lookup does not keep the
    // module loaded.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModulePath), &module);
    char path[4096] = {};
    GetModuleFileNameA(module, path, sizeof(path));
    return win32::ToNativePath(path);
}

std::string ClassKey(const GUID& clsid) {
    return "CLSID\\" + com::TextFromGuid(clsid);
}

void RegisterTypeLibrary(com::Registry& registry, const std::string& module) {
    std::string key = "TypeLib\\" + com::TextFromGuid(LIBID_ScenecontrolLib) + "\\1.0";
    registry.SetValue(key, "", kLibraryName);
    // 409 is the hexadecimal locale id of US English; the category descriptions use it as their
    // value name.
    registry.SetValue(key + "\\409\\win32", "", module);
    registry.SetValue(key + "\\FLAGS", "", "0");
}

// Writes the category itself, then the control's membership in it. The membership is the mere
// presence of the key, hence the empty value.
void RegisterCategory(com::Registry& registry, const GUID& category, const std::string& description) {
    registry.SetValue("Component Categories\\" + com::TextFromGuid(category), "409",
                      description.substr(0, kCategoryDescriptionMax));
    registry.SetValue(
        ClassKey(CLSID_Scenecontrol) + "\\Implemented Categories\\" + com::TextFromGuid(category), "", "");
}

void RegisterClasses(com::Registry& registry, const std::string& module) {
    RegisterCategory(registry, CATID_SafeForScripting, "Controls that are safely scriptable");
    RegisterCategory(registry, CATID_SafeForInitializing,
                     "Controls safely initializable from persistent data");
    std::string key = ClassKey(CLSID_Scenecontrol);
    std::string clsid = com::TextFromGuid(CLSID_Scenecontrol);
    registry.SetValue(key, "", kControlTypeName);
    registry.SetValue(key + "\\ProgID", "", kScenecontrolProgId);
    registry.SetValue(key + "\\InprocServer32", "", module);
    // Tells COM to run the object in a single-threaded apartment, so calls arrive on the thread
    // that owns it, as the control's window needs.
    registry.SetValue(key + "\\InprocServer32", "ThreadingModel", "Apartment");
    registry.SetValue(key + "\\Control", "", "");
    registry.SetValue(key + "\\Insertable", "", "");
    // The number after the comma is the id of the bitmap resource in the module.
    registry.SetValue(key + "\\ToolboxBitmap32", "", module + ", 1");
    registry.SetValue(key + "\\MiscStatus", "", "0");
    // The subkey 1 stands for the content aspect (DVASPECT_CONTENT); the value above it is the
    // default for the other aspects.
    registry.SetValue(key + "\\MiscStatus\\1", "", std::to_string(kScenecontrolMiscStatus));
    registry.SetValue(key + "\\TypeLib", "", com::TextFromGuid(LIBID_ScenecontrolLib));
    registry.SetValue(key + "\\Version", "", "1.0");
    registry.SetValue(kScenecontrolProgId, "", kControlTypeName);
    // The ProgID leads to the CLSID here, and the CLSID's ProgID key leads back; the page's
    // entries below are linked the same way.
    registry.SetValue(std::string(kScenecontrolProgId) + "\\CLSID", "", clsid);
    std::string page = ClassKey(CLSID_ScenecontrolPropPage);
    registry.SetValue(page, "", kPropPageName);
    registry.SetValue(page + "\\ProgID", "", kScenecontrolPropPageProgId);
    registry.SetValue(page + "\\InprocServer32", "", module);
    registry.SetValue(page + "\\InprocServer32", "ThreadingModel", "Apartment");
    registry.SetValue(kScenecontrolPropPageProgId, "", kPropPageName);
    registry.SetValue(std::string(kScenecontrolPropPageProgId) + "\\CLSID", "",
                      com::TextFromGuid(CLSID_ScenecontrolPropPage));
}

}  // namespace

namespace scenecontrol {
// Has to be paired with ObjectDestroyed for each object: a missing decrement keeps the module
// loaded, an extra one could let it unload under a live object.
void ObjectCreated() {
    ++g_objects;
}
void ObjectDestroyed() {
    --g_objects;
}
}  // namespace scenecontrol

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The factory handed out holds a lock until the client releases it.
    if (clsid == CLSID_Scenecontrol) return g_control_factory.QueryInterface(iid, object);
    if (clsid == CLSID_ScenecontrolPropPage) return g_proppage_factory.QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Both counts must be zero. A client holding just a factory gives 0 objects and 1 lock, so the
    // answer is S_FALSE.
    return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

// Writes the type library's and the classes' keys into the registry (see com::Registry).
__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
    com::Registry registry;
    std::string module = ModulePath();
    if (!registry.Load(com::Registry::DefaultPath())) return SELFREG_E_TYPELIB;
    RegisterTypeLibrary(registry, module);
    // Saving after each half lets the error code tell which one failed. When the second save
    // fails, the type library's keys are already written.
    if (!registry.Save()) return SELFREG_E_TYPELIB;
    RegisterClasses(registry, module);
    if (!registry.Save()) return SELFREG_E_CLASS;
    return S_OK;
}

// The entries under Component Categories are left in place, since other controls may belong to the
// same categories; the control's own membership goes with its CLSID tree.
__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
    com::Registry registry;
    if (!registry.Load(com::Registry::DefaultPath())) return SELFREG_E_TYPELIB;
    registry.DeleteTree("TypeLib\\" + com::TextFromGuid(LIBID_ScenecontrolLib) + "\\1.0");
    if (!registry.HasKey("TypeLib\\" + com::TextFromGuid(LIBID_ScenecontrolLib) + "\\1.0") &&
        !registry.Save())
        return SELFREG_E_TYPELIB;
    registry.DeleteTree(ClassKey(CLSID_Scenecontrol));
    registry.DeleteTree(kScenecontrolProgId);
    registry.DeleteTree(ClassKey(CLSID_ScenecontrolPropPage));
    registry.DeleteTree(kScenecontrolPropPageProgId);
    if (!registry.Save()) return SELFREG_E_CLASS;
    return S_OK;
}

}  // extern "C"
