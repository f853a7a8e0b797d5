// The MFC module state and resources of this platform layer: each module (the program, a
// library with its own dialogs) keeps its dialog templates, strings and icons in an
// AFX_MODULE_STATE; AFX_MANAGE_STATE makes a module's state the calling thread's current one
// for a scope, so resource ids resolve in that module (two modules may use the same id).
//
// Threads: registration and look-up are safe from any thread; the current state is per
// thread (a thread the framework did not start begins with the program's state).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "win32/types.h"

// A dialog template in dialog units, as the resource compiler would hold it (no controls).
struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    const char* caption = "";
};

class AFX_MODULE_STATE {
  public:
    explicit AFX_MODULE_STATE(const char* module_name) : name_(module_name ? module_name : "") {}
    AFX_MODULE_STATE(const AFX_MODULE_STATE&) = delete;
    AFX_MODULE_STATE& operator=(const AFX_MODULE_STATE&) = delete;

    const std::string& name() const { return name_; }

    // Resources of the module. A later registration of an id replaces the earlier one.
    void AddDialog(UINT id, const DialogTemplate& dialog);
    void AddString(UINT id, const std::string& text);
    void AddIcon(UINT id);
    // False (and nothing written) for an id the module does not hold.
    bool FindDialog(UINT id, DialogTemplate* dialog) const;
    bool FindString(UINT id, std::string* text) const;
    // The icon's handle (the same for every load), null for an unknown id.
    HICON FindIcon(UINT id) const;

  private:
    std::string name_;
    mutable std::mutex mutex_;
    std::map<UINT, DialogTemplate> dialogs_;
    std::map<UINT, std::string> strings_;
    std::map<UINT, HICON> icons_;
};

// The program's own module state.
AFX_MODULE_STATE* AfxGetAppModuleState();
// The calling thread's current module state (the program's unless AFX_MANAGE_STATE says other).
AFX_MODULE_STATE* AfxGetModuleState();
// In this layer a module's static state is the one it declares; the program's is the default.
inline AFX_MODULE_STATE* AfxGetStaticModuleState() {
    return AfxGetAppModuleState();
}

// Makes `state` the calling thread's current module state until the object goes away.
class AFX_MAINTAIN_STATE2 {
  public:
    explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
    ~AFX_MAINTAIN_STATE2();
    AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
    AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

  private:
    AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _afxManageState(p)

// Loads from the current module: the icon handle (null when unknown) and a string (false and
// an empty text when unknown).
HICON AfxLoadIcon(UINT id);
bool AfxLoadString(UINT id, std::string* text);
