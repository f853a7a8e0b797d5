// COM stand-in: reference-counted interfaces found by identifier, late-bound dispatch (by
// dispatch identifier, and by name through GetIDsOfNames), BSTR and VARIANT, class factories,
// in-process servers loaded from the registry, and connection points that deliver events to
// the client's sinks.
//
// Threads: the functions here may be called from any thread; objects keep whatever threading
// rules their own class states (the browser control is apartment-threaded: one UI thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/types.h"

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFIID;
typedef const GUID& REFCLSID;
typedef LONG DISPID;
typedef DWORD LCID;
typedef uint16_t VARTYPE;
typedef OLECHAR* BSTR;

#define E_NOTIMPL (static_cast<HRESULT>(0x80004001u))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_UNEXPECTED (static_cast<HRESULT>(0x8000FFFFu))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define CLASS_E_CLASSNOTAVAILABLE (static_cast<HRESULT>(0x80040111u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define CO_E_DLLNOTFOUND (static_cast<HRESULT>(0x8004F003u))
#define SELFREG_E_TYPELIB (static_cast<HRESULT>(0x80040200u))
#define SELFREG_E_CLASS (static_cast<HRESULT>(0x80040201u))
#define DISP_E_UNKNOWNINTERFACE (static_cast<HRESULT>(0x80020001u))
#define DISP_E_MEMBERNOTFOUND (static_cast<HRESULT>(0x80020003u))
#define DISP_E_TYPEMISMATCH (static_cast<HRESULT>(0x80020005u))
#define DISP_E_UNKNOWNNAME (static_cast<HRESULT>(0x80020006u))
#define DISP_E_BADPARAMCOUNT (static_cast<HRESULT>(0x8002000Eu))
#define CONNECT_E_NOCONNECTION (static_cast<HRESULT>(0x80040200u))
#define CONNECT_E_CANNOTCONNECT (static_cast<HRESULT>(0x80040202u))

#define DISPATCH_METHOD 0x1u
#define DISPID_UNKNOWN (-1)
#define DISPID_ABOUTBOX (-552)

enum : VARTYPE { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8 };

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
bool operator<(const GUID& a, const GUID& b);

// BSTR: a length-prefixed, zero-terminated UTF-16 text; null is the empty text.
BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

struct VARIANT {
    VARTYPE vt;
    union {
        LONG lVal;
        BSTR bstrVal;
    };
};
typedef VARIANT VARIANTARG;
void VariantInit(VARIANT* value);
// Frees what the value owns (its BSTR) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* value);
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);

// Arguments in reverse order, as dispatch passes them: rgvarg[cArgs - 1] is the first.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

struct IDispatch : IUnknown {
    // One name (UTF-16) per call here; names compare without regard to case.
    virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                           VARIANT* result, void* exception_info, UINT* argument_error) = 0;

  protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

  protected:
    ~IClassFactory() = default;
};

// An event source's outgoing interface: the client's sink (an IDispatch) is called by dispid.
struct IConnectionPoint : IUnknown {
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

  protected:
    ~IConnectionPoint() = default;
};
struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

  protected:
    ~IConnectionPointContainer() = default;
};

// The container's side of an embedded control, and the control's object and window.
struct IOleClientSite : IUnknown {
  protected:
    ~IOleClientSite() = default;
};
// A verb an object offers to its container (the name UTF-8 here, "&" before the mnemonic).
struct OLEVERB {
    LONG lVerb;
    std::string name;
    DWORD fuFlags;
    DWORD grfAttribs;
};
#define OLEIVERB_PROPERTIES (-7L)
#define OLEVERBATTRIB_ONCONTAINERMENU 0x2u
#define OLEOBJ_E_INVALIDVERB (static_cast<HRESULT>(0x80040181u))

struct IOleObject : IUnknown {
    // A site creates the control's window; null takes the site away.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    // Destroys the control's window.
    virtual HRESULT Close(DWORD save_option) = 0;
    // The verbs the object offers, in order (the whole list at once here).
    virtual HRESULT EnumVerbs(std::vector<OLEVERB>* verbs) = 0;
    // Carries a verb out; a window it opens (a modal one for OLEIVERB_PROPERTIES) is owned
    // by `parent`. OLEOBJ_E_INVALIDVERB for a verb the object does not offer.
    virtual HRESULT DoVerb(LONG verb, IOleClientSite* site, HWND parent) = 0;

  protected:
    ~IOleObject() = default;
};

// Property pages: an object names the classes of its pages, and each page shows itself as a
// child window of a property frame and acts on the objects it is given.
struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(std::vector<CLSID>* pages) = 0;

  protected:
    ~ISpecifyPropertyPages() = default;
};
struct PROPPAGEINFO {
    std::string title;  // UTF-8 here
    SIZE size;          // pixels
};
struct IPropertyPage : IUnknown {
    // The objects the page acts on (the page keeps a reference to each); 0 lets them go.
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    // Creates the page's window as a child of `parent` over `rect`, hidden; Deactivate
    // destroys it.
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT Show(UINT cmd_show) = 0;
    // S_OK when the page has changes to apply, else S_FALSE.
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;

  protected:
    ~IPropertyPage() = default;
};
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* window) = 0;

  protected:
    ~IOleWindow() = default;
};

extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IConnectionPoint;
extern const IID IID_IConnectionPointContainer;
extern const IID IID_IOleClientSite;
extern const IID IID_IOleObject;
extern const IID IID_IOleWindow;
extern const IID IID_ISpecifyPropertyPages;
extern const IID IID_IPropertyPage;
extern const GUID GUID_NULL;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case). StringFromGUID2 returns the characters
// written with the terminator (39), or 0 when the buffer is too small.
int StringFromGUID2(const GUID& guid, LPOLESTR text, int size);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

// In-process servers. CoCreateInstance finds the class's module in the registry
// ("CLSID\{...}\InprocServer32"), loads it, asks its DllGetClassObject for the factory and
// creates the object. Modules stay loaded until CoFreeUnusedLibraries finds that their
// DllCanUnloadNow says S_OK.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
void CoFreeUnusedLibraries();
#define CLSCTX_INPROC_SERVER 0x1u

namespace com {

// UTF-8 <-> UTF-16 and BSTR helpers (invalid sequences become U+FFFD).
std::u16string Utf16FromUtf8(const std::string& text);
std::string Utf8FromUtf16(const std::u16string& text);
BSTR AllocBstr(const std::string& utf8);
std::string Utf8FromBstr(BSTR text);
// Wide characters (wchar_t, the kernel's code-page functions) <-> UTF-16.
std::wstring WideFromUtf16(const std::u16string& text);
std::u16string Utf16FromWide(const std::wstring& text);
std::string TextFromGuid(const GUID& guid);

// A VARIANT that frees itself.
class Variant {
  public:
    Variant() { VariantInit(&value_); }
    explicit Variant(LONG number) : Variant() { value_.vt = VT_I4, value_.lVal = number; }
    explicit Variant(const std::string& utf8) : Variant() {
        value_.vt = VT_BSTR, value_.bstrVal = AllocBstr(utf8);
    }
    Variant(const Variant& other) : Variant() { VariantCopy(&value_, &other.value_); }
    Variant& operator=(const Variant& other) {
        if (this != &other) VariantCopy(&value_, &other.value_);
        return *this;
    }
    ~Variant() { VariantClear(&value_); }
    VARIANT* get() { return &value_; }
    const VARIANT& value() const { return value_; }
    // "empty", the number, or the text as UTF-8.
    std::string ToText() const;

  private:
    VARIANT value_;
};

// Calls `dispatch` by dispid with `arguments` in their natural order (reversed for the call).
HRESULT InvokeMethod(IDispatch* dispatch, DISPID id, const std::vector<Variant>& arguments, Variant* result);
// The same by name.
HRESULT InvokeByName(IDispatch* dispatch, const std::string& name, const std::vector<Variant>& arguments,
                     Variant* result);

// Reference counting for one object; `Release` deletes it at zero.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T** put() {
        reset();
        return &object_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (object_) object_->Release();
        object_ = nullptr;
    }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

// The connection point an event source owns: keeps its sinks and fires events to them by
// dispid. Fire runs on the caller's thread; a sink may unadvise itself while it is called.
class ConnectionPoint : public IConnectionPoint {
  public:
    ConnectionPoint(IUnknown* owner, const IID& events_iid) : owner_(owner), iid_(events_iid) {}
    ~ConnectionPoint();
    const IID& iid() const { return iid_; }
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    // Calls every sink with the arguments in natural order.
    void Fire(DISPID id, const std::vector<Variant>& arguments);
    void UnadviseAll();

  private:
    IUnknown* owner_;
    IID iid_;
    std::vector<std::pair<DWORD, IDispatch*>> sinks_;
    DWORD next_cookie_ = 1;
};

// The registry: keys with named string values (the name "" is the key's default value),
// kept in one text file. The file is $SCENE_COM_REGISTRY, else
// "$XDG_CONFIG_HOME/scene-com/registry" (XDG_CONFIG_HOME defaulting to "~/.config"). Key
// paths are '\'-separated and compared without regard to case.
class Registry {
  public:
    static std::string DefaultPath();
    // Loads the file (a missing file is an empty registry). False when it cannot be read or is
    // malformed.
    bool Load(const std::string& path);
    // Writes it whole (a temporary file, then renamed). False when it cannot be written.
    bool Save() const;
    void SetValue(const std::string& key, const std::string& name, const std::string& value);
    bool GetValue(const std::string& key, const std::string& name, std::string* value) const;
    bool HasKey(const std::string& key) const;
    // Removes the key, its values and every key below it.
    void DeleteTree(const std::string& key);
    const std::string& path() const { return path_; }

  private:
    struct Entry {
        std::string key, name, value;
    };
    std::string path_;
    std::vector<Entry> entries_;
};

}  // namespace com
