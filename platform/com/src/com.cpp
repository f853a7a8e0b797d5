/*
 * Provides a small COM runtime over dlopen: length-prefixed strings and variants, GUID and UTF
 * conversions, late-bound calls, event sinks and class activation. To create an object,
 * CoCreateInstance asks CoGetClassObject for a factory; that reads the library path from a freshly
 * loaded com::Registry and calls the library's DllGetClassObject. Loaded libraries stay in
 * g_modules, guarded by g_modules_lock, until CoFreeUnusedLibraries drops them. Events take
 * another path: ConnectionPoint keeps a reference to each advised sink, and Fire passes the
 * arguments on through InvokeMethod.
 */
#include "com/com.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IOleClientSite = {0x00000118, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleObject = {0x00000112, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IOleWindow = {0x00000114, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const IID IID_IPropertyPage = {0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool operator==(const GUID& a, const GUID& b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}
bool operator<(const GUID& a, const GUID& b) {
    return memcmp(&a, &b, sizeof(GUID)) < 0;
}

// ---- BSTR and VARIANT ----

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The block is a 32-bit byte count, the characters and a terminator: three characters take 4 +
    // 4 * 2 = 12 bytes with a count of 6. Widening to size_t before the + 1 keeps the largest UINT
    // from wrapping to zero.
    auto* block = static_cast<uint32_t*>(malloc(sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    *block = length * sizeof(OLECHAR);
    // Callers get a pointer past the count, so SysStringLen and SysFreeString have to step back by
    // one uint32_t to find it.
    auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
    if (text)
        memcpy(chars, text, length * sizeof(OLECHAR));
    else
        memset(chars, 0, length * sizeof(OLECHAR));
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    // Null stays null, while an empty text becomes a real block of length 0.
    if (!text) return nullptr;
    UINT length = 0;
    while (text[length]) ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text) free(reinterpret_cast<uint32_t*>(text) - 1);
}

UINT SysStringLen(BSTR text) {
    return text ? reinterpret_cast<uint32_t*>(text)[-1] / sizeof(OLECHAR) : 0;
}

// Overwrites without freeing, so it suits fresh memory; on a variant that holds a string it would
// leak the string, which is why VariantClear frees first.
void VariantInit(VARIANT* value) {
    if (!value) return;
    value->vt = VT_EMPTY;
    value->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
    if (!target || !source) return E_INVALIDARG;
    // Without this, clearing the target would free the very string that is to be copied.
    if (target == source) return S_OK;
    VariantClear(target);
    if (source->vt == VT_BSTR) {
        BSTR copy = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        // A null source string is no failure: it is copied as length 0. On a real failure the
        // target is already cleared and stays VT_EMPTY.
        if (source->bstrVal && !copy) return E_OUTOFMEMORY;
        target->vt = VT_BSTR;
        target->bstrVal = copy;
    } else {
        *target = *source;
    }
    return S_OK;
}

// ---- GUID texts ----

namespace com {

std::string TextFromGuid(const GUID& g) {
    // The text is 38 characters, 32 hex digits, 4 dashes and 2 braces, so it fits with its
    // terminator.
    char text[40];
    snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
             unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
             g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

}  // namespace com

int StringFromGUID2(const GUID& guid, LPOLESTR text, int size) {
    std::string ascii = com::TextFromGuid(guid);
    if (!text || size < int(ascii.size()) + 1) return 0;
    for (size_t i = 0; i < ascii.size(); ++i) text[i] = OLECHAR(ascii[i]);
    text[ascii.size()] = 0;
    return int(ascii.size()) + 1;
}

// Takes the braced 38-character form only and leaves clsid untouched on failure. Each position is
// checked before sscanf runs, because %x by itself accepts signs, leading spaces and short fields,
// and a field it failed to match would leave its variable unset.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    std::string ascii = com::Utf8FromUtf16(text);
    if (ascii.size() != 38 || ascii.front() != '{' || ascii.back() != '}') return E_INVALIDARG;
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? ascii[i] != '-' : !isxdigit(static_cast<unsigned char>(ascii[i]))) return E_INVALIDARG;
    }
    unsigned d1, d2, d3, b[8];
    sscanf(ascii.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2],
           &b[3], &b[4], &b[5], &b[6], &b[7]);
    clsid->Data1 = d1;
    clsid->Data2 = uint16_t(d2);
    clsid->Data3 = uint16_t(d3);
    for (int i = 0; i < 8; ++i) clsid->Data4[i] = uint8_t(b[i]);
    return S_OK;
}

// ---- text conversions ----

namespace com {

namespace {

// One code point (a valid one) as one or two UTF-16 units.
void AppendUtf16(std::u16string& out, char32_t code) {
    if (code >= 0x10000) {
        // U+1F600 leaves 0xF600 here; its top ten bits (0x3D) give 0xD83D and its low ten (0x200)
        // give 0xDE00.
        code -= 0x10000;
        out.push_back(char16_t(0xD800 + (code >> 10)));
        out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
        out.push_back(char16_t(code));
    }
}

}  // namespace

std::u16string Utf16FromUtf8(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t code = 0xFFFD;
        // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start
        // one, such as a stray continuation byte.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            ++i;
        } else {
            // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
            // E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
            code = length == 1 ? c : c & (0x7F >> length);
            bool valid = true;
            for (size_t k = 1; k < length; ++k) {
                unsigned char next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) valid = false;
                code = (code << 6) | (next & 0x3F);
            }
            if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
                // Only one byte is skipped, so a good character right after a broken lead byte
                // survives: C3 41 gives U+FFFD and then 'A'.
                ++i;
            } else {
                i += length;
            }
        }
        AppendUtf16(out, code);
    }
    return out;
}

namespace {

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

// Calls `emit` with each code point of UTF-16 text (a lone surrogate becomes U+FFFD).
template <typename Emit>
void DecodeUtf16(const std::u16string& text, Emit emit) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // A high surrogate counts only with a low one after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600, and both units are consumed.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        emit(code);
    }
}

}  // namespace

std::string Utf8FromUtf16(const std::u16string& text) {
    std::string out;
    DecodeUtf16(text, [&](char32_t code) { AppendUtf8(out, code); });
    return out;
}

std::wstring WideFromUtf16(const std::u16string& text) {
    std::wstring out;
    // One wchar_t per code point relies on the 32-bit wchar_t of Linux; a 16-bit one would cut
    // values above 0xFFFF.
    DecodeUtf16(text, [&](char32_t code) { out.push_back(wchar_t(code)); });
    return out;
}

std::u16string Utf16FromWide(const std::wstring& text) {
    std::u16string out;
    for (wchar_t wide : text) {
        char32_t code = char32_t(wide);
        // Each wchar_t is taken as a whole code point, so even a surrogate pair in wide text turns
        // into two U+FFFD.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        AppendUtf16(out, code);
    }
    return out;
}

BSTR AllocBstr(const std::string& utf8) {
    std::u16string wide = Utf16FromUtf8(utf8);
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// The stored length is used rather than the terminator, so embedded zeros survive. The BSTR stays
// the caller's to free.
std::string Utf8FromBstr(BSTR text) {
    return text ? Utf8FromUtf16(std::u16string(text, SysStringLen(text))) : std::string();
}

std::string Variant::ToText() const {
    switch (value_.vt) {
        case VT_I4:
            return std::to_string(value_.lVal);
        case VT_BSTR:
            return Utf8FromBstr(value_.bstrVal);
        default:
            return "empty";
    }
}

HRESULT InvokeMethod(IDispatch* dispatch, DISPID id, const std::vector<Variant>& arguments, Variant* result) {
    if (!dispatch) return E_POINTER;
    std::vector<VARIANT> reversed(arguments.size());
    // IDispatch::Invoke takes positional arguments last first, so (a, b, c) is passed as c, b, a.
    for (size_t i = 0; i < arguments.size(); ++i) reversed[arguments.size() - 1 - i] = arguments[i].value();
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    Variant ignored;
    return dispatch->Invoke(id, GUID_NULL, 0x409, DISPATCH_METHOD, &params,
                            result ? result->get() : ignored.get(), nullptr, nullptr);
}

HRESULT InvokeByName(IDispatch* dispatch, const std::string& name, const std::vector<Variant>& arguments,
                     Variant* result) {
    if (!dispatch) return E_POINTER;
    // Must outlive the lookup below, since names points into its buffer.
    std::u16string wide = Utf16FromUtf8(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id);
    if (FAILED(hr)) return hr;
    return InvokeMethod(dispatch, id, arguments, result);
}

// ---- connection points ----

ConnectionPoint::~ConnectionPoint() {
    UnadviseAll();
}

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    IDispatch* dispatch = nullptr;
    // A sink answers for the events interface itself or at least as an IDispatch.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        *cookie = 0;
        return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = next_cookie_++;
    // The reference from QueryInterface moves into sinks_ and is released by Unadvise. A sink
    // advised twice has two entries and gets each event twice.
    sinks_.emplace_back(*cookie, dispatch);
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
        if (it->first == cookie) {
            IDispatch* sink = it->second;
            // The entry goes before Release, since releasing may destroy the sink and run code
            // that comes back to this object and changes sinks_.
            sinks_.erase(it);
            sink->Release();
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

void ConnectionPoint::UnadviseAll() {
    while (!sinks_.empty()) Unadvise(sinks_.front().first);
}

void ConnectionPoint::Fire(DISPID id, const std::vector<Variant>& arguments) {
    // A copy, so that a sink may unadvise while it is called; each sink is held while called.
    auto sinks = sinks_;
    for (auto& [cookie, sink] : sinks) {
        sink->AddRef();
        // The result is ignored, so one failing sink does not keep the event from the others.
        InvokeMethod(sink, id, arguments, nullptr);
        sink->Release();
    }
}

}  // namespace com

// ---- in-process servers ----

namespace {

using GetClassObjectFunc = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunc = HRESULT (*)();

// Held while a server's DllGetClassObject or DllCanUnloadNow runs, and not recursive, so these
// must not call back into CoGetClassObject or CoFreeUnusedLibraries on the same thread.
std::mutex g_modules_lock;
std::map<std::string, void*> g_modules;  // native path -> dlopen handle

HRESULT LoadRegistry(com::Registry* registry) {
    // A missing registry file loads as an empty registry, so this fails only for a file that
    // exists but cannot be read or parsed.
    return registry->Load(com::Registry::DefaultPath()) ? S_OK : REGDB_E_CLASSNOTREG;
}

}  // namespace

// Reads the unnamed value of the key "<ProgID>\CLSID" and parses it; a malformed CLSID text there
// is reported like an unregistered class.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
    if (!prog_id || !clsid) return E_INVALIDARG;
    com::Registry registry;
    std::string text;
    if (FAILED(LoadRegistry(&registry)) ||
        !registry.GetValue(com::Utf8FromUtf16(prog_id) + "\\CLSID", "", &text))
        return REGDB_E_CLASSNOTREG;
    std::u16string wide = com::Utf16FromUtf8(text);
    return SUCCEEDED(CLSIDFromString(wide.c_str(), clsid)) ? S_OK : REGDB_E_CLASSNOTREG;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD /*context*/, void* /*server_info*/, REFIID iid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    com::Registry registry;
    std::string path;
    if (FAILED(LoadRegistry(&registry)) ||
        !registry.GetValue("CLSID\\" + com::TextFromGuid(clsid) + "\\InprocServer32", "", &path))
        return REGDB_E_CLASSNOTREG;
    std::lock_guard<std::mutex> lock(g_modules_lock);
    void*& module = g_modules[path];
    // RTLD_NOW makes unresolved functions fail here rather than at a later call, and RTLD_LOCAL
    // keeps one server's symbols from serving another's lookups.
    if (!module) module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // The null entry that the lookup inserted has to go, or CoFreeUnusedLibraries would hand
        // it to dlsym as a library handle.
        g_modules.erase(path);
        return CO_E_DLLNOTFOUND;
    }
    auto get = reinterpret_cast<GetClassObjectFunc>(dlsym(module, "DllGetClassObject"));
    return get ? get(clsid, iid, object) : CO_E_DLLNOTFOUND;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, iid, object);
    // The factory is needed only for this one call and is released whether or not creation worked.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::mutex> lock(g_modules_lock);
    for (auto it = g_modules.begin(); it != g_modules.end();) {
        // A library without this export is taken as still in use and stays loaded.
        auto can_unload = reinterpret_cast<CanUnloadNowFunc>(dlsym(it->second, "DllCanUnloadNow"));
        // Compared with S_OK itself, since the usual refusal, S_FALSE, is a success code too.
        if (can_unload && can_unload() == S_OK) {
            dlclose(it->second);
            it = g_modules.erase(it);
        } else {
            ++it;
        }
    }
}
